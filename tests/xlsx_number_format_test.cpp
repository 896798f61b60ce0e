/*
 * Checks the number-format helpers in two halves. The first sorts a format code or a built-in
 * format id into no date, date, time, elapsed time or date with time. The second writes plain
 * numbers and date serials as the text a user sees, including rounding near midnight, the gap
 * around serial 60 and out-of-range serials that yield no text.
 */
#include <gtest/gtest.h>

#include "handlers/xlsx/number_format.h"

namespace veilwright {
namespace {

TEST(NumberFormat, TellsDatesAndTimesFromOtherFormats) {
  struct Case {
    const char* code;
    DateStyle expected;
  };
  // Quoted literals and backslash escapes hide letters such as d, so "days" and \d leave a format
  // plain; a locale prefix like [$-804] or a trailing @ section does not hide a date.
  const Case cases[] = {
      {"General", DateStyle::none},
      {"0.00E+00", DateStyle::none},
      {"#,##0.00;[Red]-#,##0.00", DateStyle::none},
      {"0 \"days\"", DateStyle::none},
      {"0\\d", DateStyle::none},
      {"yyyy/m/d", DateStyle::date},
      {"mmm-yy", DateStyle::date},
      {"yyyy\"年\"m\"月\"d\"日\"", DateStyle::date},
      {"[$-804]yyyy-mm-dd;@", DateStyle::date},
      {"h:mm AM/PM", DateStyle::time},
      {"mm:ss", DateStyle::time},
      {"[h]:mm:ss", DateStyle::elapsed_time},
      {"m/d/yy h:mm", DateStyle::date_time},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(date_style_of_format_code(c.code), c.expected);
  }
  EXPECT_EQ(builtin_date_style(14), DateStyle::date);
  EXPECT_EQ(builtin_date_style(31), DateStyle::date);  // yyyy"年"m"月"d"日" in Chinese Excel
  EXPECT_EQ(builtin_date_style(2), DateStyle::none);
}

TEST(NumberFormat, WritesNumbersAndSerialsAsAUserSeesThem) {
  EXPECT_EQ(number_text(1000000), "1000000");
  EXPECT_EQ(number_text(-0.0), "0");
  EXPECT_EQ(number_text(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(number_text(110101199003077000.0), "110101199003077000");
  EXPECT_EQ(number_text(-1.5e-3), "-0.0015");
  EXPECT_EQ(number_text(123.456), "123.456");
  EXPECT_EQ(number_text(1e21), "1e+21");
  EXPECT_EQ(number_text(1.5e-8), "1.5e-08");
  EXPECT_EQ(serial_text(45306.999999, DateStyle::date_time, false), "2024-01-16 00:00:00");
  // Elapsed hours run past 24: 1.5 days times 24 is 36 hours.
  EXPECT_EQ(serial_text(1.5, DateStyle::elapsed_time, false), "36:00:00");
  EXPECT_EQ(serial_text(59, DateStyle::date, false), "1900-02-28");
  EXPECT_EQ(serial_text(61, DateStyle::date, false), "1900-03-01");
  EXPECT_EQ(serial_text(-1, DateStyle::date, false), std::nullopt);
  EXPECT_EQ(serial_text(3e6, DateStyle::date, false), std::nullopt);
}

}  // namespace
}  // namespace veilwright
