// The character classes as the hand-written scanners test them and as the
// compiled expressions spell them: both must name the same code points, or
// the two would find different items.
#include "engine/char_classes.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <memory>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "engine/pcre_pattern.h"

namespace veilwright {
namespace {

TEST(CaselessLetters, PredicatesAndExpressionClassesNameTheSameLetters) {
  PcrePattern any("^[" + caseless_letters_body() + "]$");
  std::vector<std::unique_ptr<PcrePattern>> per_letter;
  for (char l = 'a'; l <= 'z'; ++l)
    per_letter.push_back(std::make_unique<PcrePattern>("^" + caseless_letter_class(l) + "$"));
  PcreMatcher m;
  int partners = 0;
  for (char32_t c = 1; c < 0x3000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    std::string s;
    append_utf8(s, c);
    bool some = false;
    for (char l = 'a'; l <= 'z'; ++l) {
      bool is = caseless_letter_is(c, l);
      ASSERT_EQ(m.find(*per_letter[l - 'a'], s, 0, true, "T"), is)
          << "U+" << std::hex << static_cast<unsigned>(c) << " letter " << l;
      some = some || is;
    }
    ASSERT_EQ(is_caseless_ascii_letter(c), some) << "U+" << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(m.find(any, s, 0, true, "T"), some) << "U+" << std::hex << static_cast<unsigned>(c);
    partners += some && c >= 0x80;
  }
  EXPECT_EQ(partners, 4);
  EXPECT_TRUE(caseless_letter_is(0x212A, 'k'));
  EXPECT_TRUE(caseless_letter_is(0x17F, 's'));
  EXPECT_TRUE(caseless_letter_is(0x130, 'i'));
  EXPECT_TRUE(caseless_letter_is(0x131, 'i'));
  EXPECT_FALSE(caseless_letter_is(0x212A, 's'));
  EXPECT_TRUE(is_caseless_ascii_letter(0x212A));
}

// The code points an expression-class body lists ("\x{A}-\x{B}\x{C}...").
std::vector<bool> listed(const std::string& body) {
  std::vector<bool> in(0x110000, false);
  std::size_t i = 0;
  auto hex = [&] {
    EXPECT_EQ(body.compare(i, 3, "\\x{"), 0) << body.substr(i, 20);
    std::size_t end = body.find('}', i);
    char32_t c = static_cast<char32_t>(std::stoul(body.substr(i + 3, end - i - 3), nullptr, 16));
    i = end + 1;
    return c;
  };
  while (i < body.size()) {
    char32_t first = hex(), last = first;
    if (i < body.size() && body[i] == '-') {
      ++i;
      last = hex();
    }
    for (char32_t c = first; c <= last; ++c) in[c] = true;
  }
  return in;
}

// The tables are built from ranges of general categories; each must give
// what asking for every code point on its own gives, over the whole range.
TEST(CharClasses, TablesAndExpressionClassesMatchTheDefinitionsOnEveryCodePoint) {
  // Letters and numbers by ICU's category masks, "_" besides.
  auto word = [](char32_t c) {
    return c == U'_' ||
           (U_MASK(u_charType(static_cast<UChar32>(c))) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
  };
  const std::vector<bool> words = listed(word_class_body()), digits = listed(digit_class_body()),
                          spaces = listed(space_class_body());
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool is_word = word(c), is_digit = decimal_digit_value(c) >= 0,
               is_space = is_unicode_space(c);
    ASSERT_EQ(is_word_char(c), is_word) << "U+" << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(words[c], is_word) << "U+" << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(is_decimal_digit(c), is_digit) << "U+" << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(digits[c], is_digit) << "U+" << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(spaces[c], is_space) << "U+" << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(is_word_char(0x110000));
  EXPECT_TRUE(spaces[0x3000] && spaces[0x85] && spaces[0x09] && !spaces[0x200B]);
}

}  // namespace
}  // namespace veilwright
