#include "engine/char_classes.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <vector>

namespace veilwright {

namespace {

constexpr char32_t kMaxCodepoint = 0x10FFFF;

bool is_word_char_icu(char32_t c) {
  if (c == U'_') return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

using Bits = std::vector<std::uint64_t>;

template <typename Pred>
Bits make_bits(Pred pred) {
  Bits b((kMaxCodepoint + 64) / 64, 0);
  for (char32_t c = 0; c <= kMaxCodepoint; ++c)
    if (pred(c)) b[c >> 6] |= std::uint64_t{1} << (c & 63);
  return b;
}

bool test_bit(const Bits& b, char32_t c) {
  return c <= kMaxCodepoint && ((b[c >> 6] >> (c & 63)) & 1);
}

// One bit per code point: the word test sits on the hot path of every
// boundary check, where an ICU call per character would dominate.
const Bits& word_bits() {
  static const Bits bits = make_bits(is_word_char_icu);
  return bits;
}

const Bits& digit_bits() {
  static const Bits bits = make_bits([](char32_t c) { return decimal_digit_value(c) >= 0; });
  return bits;
}

void append_hex(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

template <typename Pred>
std::string class_body(Pred pred) {
  std::string out;
  char32_t c = 0;
  while (c <= kMaxCodepoint) {
    if (!pred(c)) {
      ++c;
      continue;
    }
    char32_t first = c;
    while (c + 1 <= kMaxCodepoint && pred(c + 1)) ++c;
    append_hex(out, first);
    if (c != first) {
      out += '-';
      append_hex(out, c);
    }
    ++c;
  }
  return out;
}

}  // namespace

bool is_word_char(char32_t c) { return test_bit(word_bits(), c); }

bool is_decimal_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return test_bit(digit_bits(), c);
}

namespace {

// The non-ASCII letters that match an ASCII letter when letter case is
// ignored: the Kelvin sign, the long s and the dotted capital / dotless small
// i. The predicates and expression classes below all derive from this table.
struct CaselessPartner {
  char ascii_lower;
  char32_t partner;
};
constexpr CaselessPartner kCaselessPartners[] = {
    {'i', 0x130}, {'i', 0x131}, {'s', 0x17F}, {'k', 0x212A}};

}  // namespace

bool caseless_letter_is(char32_t c, char ascii_lower) {
  if (c < 0x80)
    return c == static_cast<char32_t>(ascii_lower) || c + 32 == static_cast<char32_t>(ascii_lower);
  for (const CaselessPartner& p : kCaselessPartners)
    if (p.partner == c && p.ascii_lower == ascii_lower) return true;
  return false;
}

bool is_caseless_ascii_letter(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  for (const CaselessPartner& p : kCaselessPartners)
    if (p.partner == c) return true;
  return false;
}

const std::string& word_class_body() {
  static const std::string body = class_body([](char32_t c) { return is_word_char(c); });
  return body;
}

const std::string& digit_class_body() {
  static const std::string body =
      class_body([](char32_t c) { return decimal_digit_value(c) >= 0; });
  return body;
}

const std::string& space_class_body() {
  static const std::string body = class_body([](char32_t c) { return is_unicode_space(c); });
  return body;
}

const std::string& caseless_letters_body() {
  static const std::string body = [] {
    std::string out = "A-Za-z";
    for (const CaselessPartner& p : kCaselessPartners) append_hex(out, p.partner);
    return out;
  }();
  return body;
}

std::string caseless_letter_class(char ascii_lower) {
  std::string out = "[";
  out += ascii_lower;
  out += static_cast<char>(ascii_lower - 32);
  for (const CaselessPartner& p : kCaselessPartners)
    if (p.ascii_lower == ascii_lower) append_hex(out, p.partner);
  out += ']';
  return out;
}

}  // namespace veilwright
