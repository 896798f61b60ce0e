// is_valid_utf8 takes a vector path on most machines and a scalar path on
// the others; both run here on the same tables, which put every kind of
// invalid sequence at every offset around the 32-byte blocks the vector path
// works in, and compare with a plain decoder.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace veilwright {
namespace {

// Well-formed UTF-8 as the Unicode standard's table of byte sequences gives it.
bool plain_valid(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned c = b(i);
    int len = c < 0x80                 ? 1
              : c >= 0xC2 && c <= 0xDF ? 2
              : c >= 0xE0 && c <= 0xEF ? 3
              : c >= 0xF0 && c <= 0xF4 ? 4
                                       : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (int k = 1; k < len; ++k)
      if ((b(i + k) & 0xC0) != 0x80) return false;
    if (len > 1) {
      unsigned c1 = b(i + 1);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) ||
          (c == 0xF4 && c1 > 0x8F))
        return false;
    }
    i += len;
  }
  return true;
}

// Every implementation this machine can run, scalar first.
std::vector<Utf8Validator> validators() {
  std::vector<Utf8Validator> v = {Utf8Validator::scalar};
  if (utf8_vector_validator_available()) v.push_back(Utf8Validator::vector);
  return v;
}

TEST(Utf8Validation, EveryFaultAtEveryBlockOffset) {
  const std::vector<std::string> faults = {"\x80",
                                           "\xBF",
                                           "\xC0\x80",
                                           "\xC1\xBF",
                                           "\xE0\x80\x80",
                                           "\xED\xA0\x80",
                                           "\xF0\x80\x80\x80",
                                           "\xF4\x90\x80\x80",
                                           "\xF5\x80\x80\x80",
                                           "\xFF",
                                           "\xE4\xB8",
                                           "\xF0\x9F\x98",
                                           "\xC3",
                                           "\xE4\x41\x80"};
  const std::vector<std::string> fine = {"a",
                                         "é",
                                         "中",
                                         "\xF0\x9F\x98\x80",
                                         "\xEF\xBB\xBF",
                                         "\xF4\x8F\xBF\xBF",
                                         "\xED\x9F\xBF",
                                         "\xE0\xA0\x80"};
  for (Utf8Validator v : validators()) {
    SCOPED_TRACE(v == Utf8Validator::scalar ? "scalar" : "vector");
    for (std::size_t offset = 0; offset < 70; ++offset) {
      std::string prefix(offset, 'x');
      for (const std::string& f : faults) {
        EXPECT_FALSE(is_valid_utf8_by(v, prefix + f)) << offset;
        EXPECT_FALSE(is_valid_utf8_by(v, prefix + f + std::string(40, 'y'))) << offset;
      }
      for (const std::string& g : fine)
        EXPECT_TRUE(is_valid_utf8_by(v, prefix + g + prefix)) << offset;
    }
  }
}

TEST(Utf8Validation, AgreesWithPlainDecoderOnRandomBytes) {
  std::mt19937_64 rng(7);
  auto byte = [&] {
    unsigned r = static_cast<unsigned>(rng());
    switch (r % 6) {
      case 0:
        return static_cast<char>(r >> 8 & 0x7F);
      case 1:
      case 2:
        return static_cast<char>(0x80 | (r >> 8 & 0x3F));
      case 3:
        return static_cast<char>(0xE0 | (r >> 8 & 0x0F));
      default:
        return static_cast<char>(r >> 8);
    }
  };
  int valid = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string s;
    std::size_t n = rng() % 80;
    for (std::size_t k = 0; k < n; ++k) s += byte();
    bool expected = plain_valid(s);
    valid += expected;
    for (Utf8Validator v : validators()) ASSERT_EQ(is_valid_utf8_by(v, s), expected) << i;
    ASSERT_EQ(is_valid_utf8(s), expected) << i;
  }
  EXPECT_GT(valid, 1000);  // the mix must produce valid texts too
}

}  // namespace
}  // namespace veilwright
