/*
 * Table test for find_marked_texts. It covers which strings in a content stream count as the
 * /ActualText, /Alt or /E text of a marked-content property list, how each string is decoded, and
 * that each reported span covers the whole string token. Look-alikes in shown strings, comments,
 * loose keys and inline image data must yield nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handlers/pdf/marked_content.h"

namespace veilwright {
namespace {

TEST(PdfMarkedContent, FindsTheTextsOfPropertyListsAndNothingThatOnlyLooksLikeOne) {
  struct Row {
    const char* name;
    std::string content;
    std::vector<std::string> expected;
  };
  // The length 28 is given because the data starts with a NUL byte, and building from a C string
  // would stop there.
  const std::string binary("\x00\xff<< /Alt (in the image) >>\n", 28);
  const std::vector<Row> rows = {
      {"replacement text", "/Span << /ActualText (mail a@b.cn) >> BDC (x) Tj EMC", {"mail a@b.cn"}},
      {"escapes, octal and nested brackets",
       "/Span <</ActualText (a\\(b\\)c\\101 (d)\\\nz)>> BDC",
       {"a(b)cA (d)z"}},
      {"UTF-16 in hexadecimal, an odd digit",
       "/Span <</ActualText <FEFF00 41 0>>> BDC",
       {std::string("\xFE\xFF\x00\x41\x00", 5)}},
      {"expansion and description, nested dictionary",
       "/Span << /E (e-text) /MCID 3 /Sub << /Alt (alt-text) >> >> BDC",
       {"e-text", "alt-text"}},
      {"a key outside any dictionary", "/ActualText (shown) Tj", {}},
      {"a key inside a shown string", "((<< /ActualText \\(x\\) >>)) Tj", {}},
      {"a key in a comment", "% << /ActualText (x) >> BDC\n(y) Tj", {}},
      {"a key that is not one of them", "/Span << /Lang (en-US) /Title (t) >> BDC", {}},
      {"inline image data",
       "BI /W 2 /H 1 /BPC 8 /CS /G ID " + binary + " EI /P <</Alt (after)>> BDC",
       {"after"}},
      {"inline image whose dictionary names /ID", "BI /ID 1 /W 1 ID \x01 EI <</E (e)>> BDC", {"e"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto found = find_marked_texts(row.content);
    std::vector<std::string> texts;
    for (const MarkedText& t : found) {
      texts.push_back(t.bytes);
      // The span is the whole string token.
      const char first = row.content[t.start], last = row.content[t.end - 1];
      EXPECT_TRUE((first == '(' && last == ')') || (first == '<' && last == '>'))
          << row.content.substr(t.start, t.end - t.start);
    }
    EXPECT_EQ(texts, row.expected);
  }
  // Bytes are written as uppercase hex digits inside angle brackets.
  EXPECT_EQ(hex_string_token(std::string("\xFE\x01", 2)), "<FE01>");
}

}  // namespace
}  // namespace veilwright
