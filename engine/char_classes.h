// Character classes shared by the detectors. The hand-written scanners and the
// compiled expressions both take their classes from here, so a character is
// a word character, a digit or white space in exactly the same cases for both.
//
// Word characters are letters (Lu Ll Lt Lm Lo), numbers (Nd Nl No) and "_";
// combining marks and connector punctuation other than "_" are not.
// Decimal digits and white space are those of core/utf8.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace veilwright {

bool is_word_char(char32_t c);

// Han ideographs (with their radicals, extensions and compatibility forms),
// kana, bopomofo and Hangul: the scripts written without blanks between
// words. With rules.enable_cn_boundaries they end a word for the boundaries
// of the e-mail, phone, IP and ID detectors, so an item glued to Chinese text
// is found whole.
bool is_cjk_char(char32_t c);

// A word character that is not a CJK character.
inline bool is_word_char_outside_cjk(char32_t c) { return is_word_char(c) && !is_cjk_char(c); }

// A Unicode decimal digit (category Nd); the same set as decimal_digit_value
// of core/utf8.h, looked up in a table.
bool is_decimal_digit(char32_t c);

inline bool is_ascii_word_byte(unsigned char b) {
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_';
}

// The letters that match an ASCII letter when letter case is ignored: the
// ASCII letter in both cases plus, for k, s and i, the Kelvin sign, the long s
// and the dotted capital / dotless small i.
bool caseless_letter_is(char32_t c, char ascii_lower);

// A letter of [A-Za-z] or one of the four non-ASCII letters whose simple case
// partner is an ASCII letter.
bool is_caseless_ascii_letter(char32_t c);

// Bodies of expression classes (the part between "[" and "]") listing every
// code point of the class as \x{..} ranges.
const std::string& word_class_body();
// The word class without the CJK characters.
const std::string& word_outside_cjk_class_body();
const std::string& digit_class_body();
const std::string& space_class_body();

// "[A-Za-z\x{130}\x{131}\x{17F}\x{212A}]" without the brackets: what [A-Z]
// matches when letter case is ignored.
const std::string& caseless_letters_body();

// An expression class that matches `ascii_lower` in any letter case, the
// special partners included, e.g. "[kK\x{212A}]".
std::string caseless_letter_class(char ascii_lower);

// Code point ending just before byte offset `i` of valid UTF-8 (i > 0);
// `start` receives its first byte.
inline char32_t prev_codepoint(std::string_view s, std::size_t i, std::size_t* start = nullptr) {
  std::size_t j = i - 1;
  while (j > 0 && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80) --j;
  if (start) *start = j;
  std::size_t k = j;
  unsigned char c = static_cast<unsigned char>(s[j]);
  if (c < 0x80) return c;
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
  for (int n = 1; n < len && k + n < s.size(); ++n)
    cp = (cp << 6) | (static_cast<unsigned char>(s[k + n]) & 0x3F);
  return cp;
}

// Whether a word character ends just before / starts at byte offset `i`.
inline bool word_before(std::string_view s, std::size_t i) {
  if (i == 0) return false;
  unsigned char b = static_cast<unsigned char>(s[i - 1]);
  if (b < 0x80) return is_ascii_word_byte(b);
  return is_word_char(prev_codepoint(s, i));
}
inline bool word_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return false;
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return is_ascii_word_byte(b);
  return is_word_char(next_codepoint(s, i));
}

// Whether "\b" holds at byte offset `i`.
inline bool word_boundary_at(std::string_view s, std::size_t i) {
  return word_before(s, i) != word_at(s, i);
}

// "\b" with CJK characters counted as non-word characters.
inline bool word_boundary_outside_cjk_at(std::string_view s, std::size_t i) {
  bool before = i > 0 && is_word_char_outside_cjk(prev_codepoint(s, i));
  bool at = i < s.size() && is_word_char_outside_cjk(next_codepoint(s, i));
  return before != at;
}

}  // namespace veilwright
