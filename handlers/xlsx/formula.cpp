/*
 * translate_formula walks the formula once, left to right, and builds the moved text in `out`.
 * Quoted strings, bracketed parts and error literals are copied unchanged. Each run of token
 * characters is then tested: as a function or sheet prefix (copied), as a cell reference (moved),
 * or as one end of a whole-column or whole-row range (moved along one axis). A Part carries an
 * axis value and its "$" flag, so anchored parts are written back unchanged.
 */
#include "handlers/xlsx/formula.h"

#include "handlers/xlsx/coords.h"

namespace veilwright {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_token_char(char c) {
  // A token is a maximal run of these characters, so "$A$1" or a dotted name is taken whole before
  // anything decides whether it is a reference.
  return is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '\\';
}

// One axis of a reference: a 1-based column ("A" = 1) or row number, and whether "$" fixed it.
struct Part {
  bool anchored = false;
  std::int64_t value = 0;
};

// Parses "$AB" / "AB" (letters) or "$12" / "12" (digits) exactly.
bool parse_column_part(std::string_view s, Part& p) {
  p.anchored = !s.empty() && s[0] == '$';
  if (p.anchored) s.remove_prefix(1);
  // The length caps keep the value small before the grid check; three letters at most here and
  // seven digits for rows.
  if (s.empty() || s.size() > 3) return false;
  p.value = 0;
  for (char c : s) {
    if (!is_letter(c)) return false;
    // The OR with 0x20 folds upper case to lower, so "AB" and "ab" both give 1*26 + 2 = 28.
    p.value = p.value * 26 + ((c | 0x20) - 'a' + 1);
  }
  return p.value <= kXlsxMaxColumns;
}

bool parse_row_part(std::string_view s, Part& p) {
  p.anchored = !s.empty() && s[0] == '$';
  if (p.anchored) s.remove_prefix(1);
  if (s.empty() || s.size() > 7) return false;
  p.value = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    p.value = p.value * 10 + (c - '0');
  }
  // Row 0 is rejected as well as rows past the grid.
  return p.value >= 1 && p.value <= kXlsxMaxRows;
}

// Steps back over the trailing digits and one optional "$": "$B$12" splits into "$B" and "$12".
// Requiring both sides to be non-empty keeps a bare "12" or "AB" from counting as a cell.
bool split_cell(std::string_view tok, Part& col, Part& row) {
  std::size_t i = tok.size();
  while (i > 0 && is_digit(tok[i - 1])) --i;
  if (i > 0 && tok[i - 1] == '$') --i;
  return i > 0 && i < tok.size() && parse_column_part(tok.substr(0, i), col) &&
         parse_row_part(tok.substr(i), row);
}

// Moves a part; false when it leaves the grid.
bool move(Part& p, std::int64_t delta, std::int64_t limit) {
  // An anchored part never moves and never fails. Otherwise "B3" moved by -3 rows reaches row 0,
  // and the caller writes "#REF!".
  if (p.anchored) return true;
  p.value += delta;
  return p.value >= 1 && p.value <= limit;
}

void append_column(std::string& out, const Part& p) {
  if (p.anchored) out += '$';
  append_column_letters(out, static_cast<std::uint32_t>(p.value));
}

void append_row(std::string& out, const Part& p) {
  if (p.anchored) out += '$';
  out += std::to_string(p.value);
}

// Copies a quoted run starting at f[i] (doubled quotes stay inside).
std::size_t copy_quoted(std::string& out, std::string_view f, std::size_t i) {
  // A doubled quote, as in 'It''s', stays inside the run. An unclosed quote copies to the end of
  // the formula. The return value is the index just past the closing quote.
  char q = f[i];
  std::size_t j = i + 1;
  while (j < f.size()) {
    if (f[j] == q) {
      if (j + 1 < f.size() && f[j + 1] == q) {
        j += 2;
        continue;
      }
      ++j;
      break;
    }
    ++j;
  }
  out.append(f.substr(i, j - i));
  return j;
}

std::size_t copy_bracketed(std::string& out, std::string_view f, std::size_t i) {
  // Nesting is counted, so a structured reference like "[[#This Row],[Col]]" is copied up to its
  // matching "]". An unbalanced one copies to the end.
  int depth = 0;
  std::size_t j = i;
  for (; j < f.size(); ++j) {
    if (f[j] == '[')
      ++depth;
    else if (f[j] == ']' && --depth == 0) {
      ++j;
      break;
    }
  }
  out.append(f.substr(i, j - i));
  return j;
}

std::size_t token_end(std::string_view f, std::size_t i) {
  while (i < f.size() && is_token_char(f[i])) ++i;
  return i;
}

}  // namespace

std::string translate_formula(std::string_view f, std::int64_t drow, std::int64_t dcol) {
  std::string out;
  // A moved reference or "#REF!" can be longer than the text it replaces, hence the small extra
  // room.
  out.reserve(f.size() + 8);
  std::size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      i = copy_quoted(out, f, i);
      continue;
    }
    if (c == '[') {
      i = copy_bracketed(out, f, i);
      continue;
    }
    // The literal is copied whole, so its letters and digits are never tested as tokens.
    if (c == '#') {  // error literal such as #N/A or #DIV/0!
      std::size_t j = i + 1;
      while (j < f.size() && (is_letter(f[j]) || is_digit(f[j]) || f[j] == '/')) ++j;
      if (j < f.size() && (f[j] == '!' || f[j] == '?')) ++j;
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    if (!is_token_char(c)) {
      out += c;
      ++i;
      continue;
    }
    std::size_t e = token_end(f, i);
    std::string_view tok = f.substr(i, e - i);
    char after = e < f.size() ? f[e] : '\0';
    // A token before "(" is a function and one before "!" is a sheet, so "LOG10(" stays as it is
    // even though it splits like the cell LOG10.
    if (after == '(' || after == '!') {
      out.append(tok);
      i = e;
      continue;
    }
    Part col, row;
    // With 1 row and 2 columns of offset, "B2" becomes "D3" and "$B2" becomes "$B3". "A1:B2" is
    // handled here one end at a time, because ":" is copied as a non-token character.
    if (split_cell(tok, col, row)) {
      if (move(col, dcol, kXlsxMaxColumns) && move(row, drow, kXlsxMaxRows)) {
        append_column(out, col);
        append_row(out, row);
      } else {
        out += "#REF!";
      }
      i = e;
      continue;
    }
    // Whole columns (A:C) and whole rows (2:5) move along one axis only.
    if (after == ':' && e + 1 < f.size()) {
      std::size_t e2 = token_end(f, e + 1);
      std::string_view tok2 = f.substr(e + 1, e2 - e - 1);
      Part a, b;
      if (parse_column_part(tok, a) && parse_column_part(tok2, b)) {
        if (move(a, dcol, kXlsxMaxColumns) && move(b, dcol, kXlsxMaxColumns)) {
          append_column(out, a);
          out += ':';
          append_column(out, b);
        } else {
          out += "#REF!";
        }
        i = e2;
        continue;
      }
      if (parse_row_part(tok, a) && parse_row_part(tok2, b)) {
        if (move(a, drow, kXlsxMaxRows) && move(b, drow, kXlsxMaxRows)) {
          append_row(out, a);
          out += ':';
          append_row(out, b);
        } else {
          out += "#REF!";
        }
        i = e2;
        continue;
      }
    }
    // Names and numbers such as "3.5" fall through unchanged: "3." does not parse as column
    // letters. For a name range like "Start:End", each side is copied separately.
    out.append(tok);
    i = e;
  }
  return out;
}

}  // namespace veilwright
