// The caseless-letter set as the hand-written scanners test it and as the
// compiled expressions spell it: both must name the same code points, or the
// two would find different items.
#include "engine/char_classes.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace veilwright
