/*
 * Converts 1-based column numbers to letters and back, and parses A1-style cell references and
 * ranges within the worksheet grid. Parsing rejects out-of-grid values digit by digit, so the
 * accumulators never overflow.
 */
#include "handlers/xlsx/coords.h"

#include <algorithm>

namespace veilwright {

void append_column_letters(std::string& out, std::uint32_t col) {
  char buf[8];
  int n = 0;
  // Bijective base 26: one is subtracted before each digit. For 27, the remainder 0 gives 'A' and
  // col becomes 1, which gives another 'A', so the result is "AA". A col of 0 yields no letters.
  while (col > 0 && n < 8) {
    std::uint32_t rem = (col - 1) % 26;
    buf[n++] = static_cast<char>('A' + rem);
    col = (col - 1) / 26;
  }
  while (n > 0) out += buf[--n];
}

std::string column_letters(std::uint32_t col) {
  std::string s;
  append_column_letters(s, col);
  return s;
}

std::string cell_coordinate(std::uint32_t row, std::uint32_t col) {
  std::string s;
  append_column_letters(s, col);
  s += std::to_string(row);
  return s;
}

bool parse_cell_reference(std::string_view ref, std::uint32_t& row, std::uint32_t& col) {
  std::size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  std::uint32_t c = 0;
  std::size_t letters = 0;
  for (; i < ref.size(); ++i, ++letters) {
    char ch = ref[i];
    int v = ch >= 'A' && ch <= 'Z' ? ch - 'A' + 1 : ch >= 'a' && ch <= 'z' ? ch - 'a' + 1 : 0;
    if (v == 0) break;
    if (letters >= 3) return false;
    c = c * 26 + static_cast<std::uint32_t>(v);
  }
  if (letters == 0 || c > kXlsxMaxColumns) return false;
  if (i < ref.size() && ref[i] == '$') ++i;
  std::uint32_t r = 0;
  std::size_t digits = 0;
  for (; i < ref.size(); ++i, ++digits) {
    char ch = ref[i];
    if (ch < '0' || ch > '9') return false;
    r = r * 10 + static_cast<std::uint32_t>(ch - '0');
    // Leading zeros are accepted, so "A007" reads as row 7, but "A0" fails the zero check below.
    if (r > kXlsxMaxRows) return false;
  }
  if (digits == 0 || r == 0) return false;
  row = r;
  col = c;
  return true;
}

bool parse_cell_range(std::string_view ref, CellRange& range) {
  std::size_t colon = ref.find(':');
  std::string_view a = ref.substr(0, colon);
  // Without a colon, both corners are the same cell. A leading colon leaves `a` empty, which fails
  // to parse.
  std::string_view b = colon == std::string_view::npos ? a : ref.substr(colon + 1);
  std::uint32_t r1, c1, r2, c2;
  if (!parse_cell_reference(a, r1, c1) || !parse_cell_reference(b, r2, c2)) return false;
  // "C3:A1" becomes rows 1 to 3 and columns 1 to 3.
  range = {std::min(r1, r2), std::min(c1, c2), std::max(r1, r2), std::max(c1, c2)};
  return true;
}

}  // namespace veilwright
