/*
 * Checks that translate_formula shifts the cell references in a formula by a row and column
 * offset. Absolute ($) parts, quoted strings, structured table references, function names and
 * numbers stay unchanged. A shift above row 1 or past column XFD yields #REF!.
 */
#include <gtest/gtest.h>

#include "handlers/xlsx/formula.h"

namespace veilwright {
namespace {

TEST(TranslateFormula, MovesRelativeReferencesOnly) {
  struct Case {
    const char* formula;
    int drow, dcol;
    const char* expected;
  };
  const Case cases[] = {
      {"A1*2", 1, 0, "A2*2"},
      {"$A$1+A$1+$A1", 2, 3, "$A$1+D$1+$A3"},
      {"SUM(B2:C3)", 1, 1, "SUM(C3:D4)"},
      {"SUM(A:B)+SUM(1:2)", 3, 1, "SUM(B:C)+SUM(4:5)"},
      {"Sheet2!A1+'My Sheet'!B2", 1, 0, "Sheet2!A2+'My Sheet'!B3"},
      {"\"A1\"&A1", 1, 0, "\"A1\"&A2"},
      {"LOG10(A1)+1.5E+10", 1, 0, "LOG10(A2)+1.5E+10"},
      {"Table1[[#This Row],[A1]]+A1", 1, 0, "Table1[[#This Row],[A1]]+A2"},
      {"IF(ISNA(A1),#N/A,A1)", 1, 0, "IF(ISNA(A2),#N/A,A2)"},
      {"A1", -1, 0, "#REF!"},
      {"XFD1", 0, 1, "#REF!"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the formula under test.
    SCOPED_TRACE(c.formula);
    EXPECT_EQ(translate_formula(c.formula, c.drow, c.dcol), c.expected);
  }
}

}  // namespace
}  // namespace veilwright
