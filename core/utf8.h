// UTF-8 helpers: validation, code-point iteration and the Unicode character
// classes that several components share (white space, decimal digits).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veilwright {

// True when `s` is strict UTF-8: no overlong forms, no surrogates, nothing
// above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view s);

// The two implementations is_valid_utf8 chooses between by the processor it
// runs on, callable one by one so that tests cover both on any machine.
enum class Utf8Validator { scalar, vector };
// True when this build and processor have the vector implementation.
bool utf8_vector_validator_available();
// is_valid_utf8 by the given implementation; `vector` requires
// utf8_vector_validator_available().
bool is_valid_utf8_by(Utf8Validator validator, std::string_view s);

// `text` without the Unicode white space (is_unicode_space) at both ends.
std::string_view trim_unicode_space(std::string_view text);

// The first code point of `s` (empty for an empty text; an invalid first
// sequence as its bytes up to the next character).
std::string_view first_codepoint(std::string_view s);

// The decimal digits of `s` (any script's, as decimal_digit_value counts
// them), in order and as written, everything else left out.
std::string decimal_digits_of(std::string_view s);

// `s` with the ASCII letters A-Z lower-cased and every other byte as it is
// (for names that compare without regard to ASCII case: part names, schemes).
std::string ascii_lower(std::string_view s);

// `s` with every invalid byte sequence replaced by U+FFFD (one per maximal
// invalid subpart, as the Unicode standard recommends).
std::string sanitize_utf8(std::string_view s);

// Decodes strict UTF-8; invalid sequences become U+FFFD.
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);
void append_utf8(std::string& out, char32_t cp);

// Number of code points in valid UTF-8 text (continuation bytes not counted).
std::size_t codepoint_count(std::string_view s);

// Byte offset of the code point with index `cp_index` (or s.size()).
std::size_t byte_offset_of_codepoint(std::string_view s, std::size_t cp_index);

// White space in the Unicode sense: tab, LF, VT, FF, CR, U+001C..U+001F,
// blank, U+0085 and the space, line and paragraph separators (Zs, Zl, Zp).
bool is_unicode_space(char32_t c);

// The value 0..9 of a Unicode decimal digit (category Nd), or -1.
int decimal_digit_value(char32_t c);

// The value 0..15 of an ASCII hexadecimal digit, or -1.
inline int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the code point starting at s[i] of valid UTF-8 and advances i.
inline char32_t next_codepoint(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  char32_t cp = c & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
  for (int k = 1; k < len && i + k < s.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

}  // namespace veilwright
