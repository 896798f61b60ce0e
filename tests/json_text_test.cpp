/*
 * Checks the JSON text writer: how strings are escaped, that doubles print in the shortest form
 * that parses back exactly, the single-line and indented layouts with and without sorted keys, and
 * that the configuration hash ignores key order but not the form of a number.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace veilwright {
namespace {

TEST(JsonText, StringEscapes) {
  std::string s;
  json_write_string(s, std::string("a\"b\\c/d\b\f\n\r\t\x01\x1f\x7f 中文 é", 26));
  EXPECT_EQ(s, "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\\u0001\\u001f\x7f 中文 é\\u0000\"");
}

TEST(JsonText, NumbersInShortestRoundTripForm) {
  struct Row {
    double d;
    const char* text;
  } rows[] = {{0.95, "0.95"},     {0.8, "0.8"},
              {20.0, "20.0"},     {0.1 + 0.2, "0.30000000000000004"},
              {1e16, "1e+16"},    {1e15, "1000000000000000.0"},
              {0.0001, "0.0001"}, {1e-05, "1e-05"},
              {-2.5, "-2.5"},     {1.5e300, "1.5e+300"},
              {0.0, "0.0"},       {123456.789, "123456.789"}};
  // Whole values keep .0 up to 1e15 and switch to exponent form at 1e16; below 1e-4 the exponent
  // is written with two digits, as 1e-05.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(json_format_double(r.d), r.text);
  }
  // The fixed seed 7 gives the same 2000 bit patterns on every run; NaN and infinities are skipped
  // since JSON cannot hold them.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    EXPECT_EQ(std::strtod(json_format_double(d).c_str(), nullptr), d);
  }
  // Integers stay integers, 20 and 20.0 stay distinct, and the largest 64-bit unsigned value
  // prints exactly.
  EXPECT_EQ(json_dumps_line(Json::parse("[20, 20.0, -3, 18446744073709551615]")),
            "[20, 20.0, -3, 18446744073709551615]");
}

TEST(JsonText, Layouts) {
  Json v = Json::parse(R"({"b": [1, {"x": null}], "a": {}, "c": [], "d": {"z": true, "y": "s"}})");
  // The single line keeps insertion order; passing true sorts keys at every depth.
  EXPECT_EQ(json_dumps_line(v),
            R"({"b": [1, {"x": null}], "a": {}, "c": [], "d": {"z": true, "y": "s"}})");
  EXPECT_EQ(json_dumps_line(v, true),
            R"({"a": {}, "b": [1, {"x": null}], "c": [], "d": {"y": "s", "z": true}})");
  // Two-space indent, empty containers kept as {} and [], and the optional second argument sets
  // the line ending.
  EXPECT_EQ(json_dumps_indented(v),
            "{\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"x\": null\n"
            "    }\n"
            "  ],\n"
            "  \"a\": {},\n"
            "  \"c\": [],\n"
            "  \"d\": {\n"
            "    \"z\": true,\n"
            "    \"y\": \"s\"\n"
            "  }\n"
            "}");
  EXPECT_EQ(json_dumps_indented(Json::parse("[1]"), "\r\n"), "[\r\n  1\r\n]");
  EXPECT_EQ(json_dumps_indented(Json::object()), "{}");
}

TEST(JsonText, ConfigHashSortsKeysAtEveryLevel) {
  Json a = Json::parse(R"({"b": {"y": 1, "x": 2}, "a": "中"})");
  Json b = Json::parse(R"({"a": "中", "b": {"x": 2, "y": 1}})");
  // Key order differs at both levels, yet the hash is the same and 16 characters long.
  EXPECT_EQ(config_hash(a), config_hash(b));
  EXPECT_EQ(config_hash(a).size(), 16u);
  // sha256 of {"a": "中", "b": {"x": 2, "y": 1}}
  EXPECT_EQ(json_dumps_line(a, true), R"({"a": "中", "b": {"x": 2, "y": 1}})");
  // 2.0 prints differently from 2, so the hash changes.
  EXPECT_NE(config_hash(a), config_hash(Json::parse(R"({"a": "中", "b": {"x": 2.0, "y": 1}})")));
}

}  // namespace
}  // namespace veilwright
