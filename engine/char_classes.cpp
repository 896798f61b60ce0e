#include "engine/char_classes.h"

#include <unicode/uchar.h>

#include <cstdio>
#include <initializer_list>
#include <vector>

namespace veilwright {

namespace {

constexpr char32_t kMaxCodepoint = 0x10FFFF;

using Bits = std::vector<std::uint64_t>;

void set_bit(Bits& b, char32_t c) { b[c >> 6] |= std::uint64_t{1} << (c & 63); }

bool test_bit(const Bits& b, char32_t c) {
  return c <= kMaxCodepoint && ((b[c >> 6] >> (c & 63)) & 1);
}

// One bit for each code point whose general category `wanted` accepts, plus
// the `extra` code points. ICU hands out ranges of one category at a time,
// a few thousand in all: much faster than asking for each of the 1.1 million
// code points, which every run would otherwise pay for at start-up.
Bits bits_of_categories(bool (*wanted)(UCharCategory), std::initializer_list<char32_t> extra) {
  struct Walk {
    Bits bits = Bits((kMaxCodepoint + 64) / 64, 0);
    bool (*wanted)(UCharCategory);
  } walk{.wanted = wanted};
  u_enumCharTypes(
      [](const void* context, UChar32 start, UChar32 limit, UCharCategory type) -> UBool {
        auto* w = const_cast<Walk*>(static_cast<const Walk*>(context));
        if (w->wanted(type))
          for (UChar32 c = start; c < limit; ++c) set_bit(w->bits, static_cast<char32_t>(c));
        return true;
      },
      &walk);
  for (char32_t c : extra) set_bit(walk.bits, c);
  return walk.bits;
}

// Letters (Lu Ll Lt Lm Lo), numbers (Nd Nl No) and "_".
bool is_word_category(UCharCategory type) {
  switch (type) {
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

// One bit per code point: the word test sits on the hot path of every
// boundary check, where an ICU call per character would dominate.
const Bits& word_bits() {
  static const Bits bits = bits_of_categories(is_word_category, {U'_'});
  return bits;
}

// Decimal digits (Nd), as decimal_digit_value has them.
const Bits& digit_bits() {
  static const Bits bits =
      bits_of_categories([](UCharCategory t) { return t == U_DECIMAL_DIGIT_NUMBER; }, {});
  return bits;
}

// White space as is_unicode_space has it: the separators (Zs Zl Zp) and the
// ASCII controls and U+0085 it adds.
const Bits& space_bits() {
  static const Bits bits = bits_of_categories(
      [](UCharCategory t) {
        return t == U_SPACE_SEPARATOR || t == U_LINE_SEPARATOR || t == U_PARAGRAPH_SEPARATOR;
      },
      {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x85});
  return bits;
}

void append_hex(std::string& out, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out += buf;
}

// The set bits as expression-class ranges; 64 code points at a time where
// none is set.
std::string class_body(const Bits& bits) {
  std::string out;
  char32_t c = 0;
  while (c <= kMaxCodepoint) {
    if ((c & 63) == 0 && bits[c >> 6] == 0) {
      c += 64;
      continue;
    }
    if (!test_bit(bits, c)) {
      ++c;
      continue;
    }
    char32_t first = c;
    while (c + 1 <= kMaxCodepoint && test_bit(bits, c + 1)) ++c;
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

bool is_cjk_char(char32_t c) {
  if (c < 0x2E80) return false;
  return c <= 0x2FDF ||                     // radicals
         (c >= 0x3005 && c <= 0x3007) ||    // iteration mark, closing mark, zero
         (c >= 0x3021 && c <= 0x3029) ||    // Hangzhou numerals
         (c >= 0x3031 && c <= 0x3035) ||    // kana repeat marks
         (c >= 0x3038 && c <= 0x303C) ||    // more Hangzhou numerals, masu mark
         (c >= 0x3041 && c <= 0x31FF) ||    // kana, bopomofo, Hangul jamo, strokes
         (c >= 0x3400 && c <= 0x4DBF) ||    // extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||    // unified ideographs
         (c >= 0xA960 && c <= 0xA97F) ||    // Hangul jamo extended A
         (c >= 0xAC00 && c <= 0xD7FF) ||    // Hangul syllables and jamo extended B
         (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
         (c >= 0xFF66 && c <= 0xFFDC) ||    // half-width kana and Hangul
         (c >= 0x1B000 && c <= 0x1B16F) ||  // kana supplement and extended A
         (c >= 0x20000 && c <= 0x3FFFF);    // extensions B and later
}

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
  static const std::string body = class_body(word_bits());
  return body;
}

const std::string& word_outside_cjk_class_body() {
  static const std::string body = [] {
    Bits bits = word_bits();
    for (char32_t c = 0x2E80; c <= 0x3FFFF; ++c)
      if (is_cjk_char(c)) bits[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
    return class_body(bits);
  }();
  return body;
}

const std::string& digit_class_body() {
  static const std::string body = class_body(digit_bits());
  return body;
}

const std::string& space_class_body() {
  static const std::string body = class_body(space_bits());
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
