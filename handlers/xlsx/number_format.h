// How numbers stored in a worksheet read as text: plain numbers in their
// shortest exact decimal form, and numbers formatted as dates or times the
// way a user sees them, in ISO 8601 order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veilwright {

enum class DateStyle : std::uint8_t { none, date, time, date_time, elapsed_time };

// Built-in format ids: 14-22 and 45-47, and the ids that East Asian
// versions of Excel fill with dates and times (27-36, 50-58).
DateStyle builtin_date_style(std::uint32_t num_fmt_id);

// Classifies a custom format code by its first section: date parts (y, d,
// or m away from h and s), time parts (h, s, AM/PM) or elapsed time ([h],
// [mm], [ss]). Quoted text, escaped characters, colours and conditions do
// not count.
DateStyle date_style_of_format_code(std::string_view code);

// The shortest decimal that reads back to the same double, written out in
// full (whole numbers without ".0"); scientific ("1e+21") only below 1e-7
// and from 1e21 on.
std::string number_text(double value);

// "YYYY-MM-DD", "HH:MM:SS", "YYYY-MM-DD HH:MM:SS" or, for elapsed time,
// "H:MM:SS" with all the hours, rounded to the second. Serial 0 and 60 of
// the 1900 system show as Excel shows them ("1900-01-00", "1900-02-29").
// Nothing for DateStyle::none, a negative serial or one past 9999-12-31.
std::optional<std::string> serial_text(double serial, DateStyle style, bool date1904);

}  // namespace veilwright
