#include "core/records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "core/hashing.h"
#include "core/paths.h"
#include "core/values.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::TempDir;

TEST(Clip, CutsAtLimitAndFlattensLineFeeds) {
  std::string s80, s81;
  for (int i = 0; i < 80; ++i) s80 += "中";
  s81 = s80 + "x";
  EXPECT_EQ(clip(s80), s80);
  std::string expect;
  for (int i = 0; i < 79; ++i) expect += "中";
  EXPECT_EQ(clip(s81), expect + "…");
  EXPECT_EQ(clip("a\r\nb\n"), "a\r b ");
  EXPECT_EQ(clip(std::nullopt), "");
}

TEST(Records, StatusLabelsAndTime) {
  EXPECT_EQ(status_zh("scanned"), "已扫描");
  EXPECT_EQ(status_zh("skipped"), "已跳过");
  EXPECT_EQ(status_zh("error"), "错误");
  EXPECT_EQ(status_zh("other"), "other");
  EXPECT_TRUE(std::regex_match(utc_iso_now(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
}

TEST(Records, FindingJsonWritesAbsentAsNull) {
  Finding f{"EMAIL", "email", "a@b.co", 0.95, 3, 4, std::nullopt, std::nullopt};
  Json j = finding_to_json(f);
  EXPECT_EQ(
      j.dump(),
      R"({"rule_id":"EMAIL","type":"email","preview":"a@b.co","confidence":0.95,"line":3,"col":4,"cell":null})");
}

TEST(Hashing, BytesAndFiles) {
  TempDir dir;
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(sha256_bytes(""), empty);
  EXPECT_EQ(sha256_file(dir.write("e", "")), empty);
  std::string big(3 * 1048576 + 17, 'x');
  EXPECT_EQ(sha256_file(dir.write("big", big)), sha256_bytes(big));
  EXPECT_THROW(sha256_file(dir.str() + "/missing"), std::runtime_error);
}

TEST(Paths, EnsureDirAndRelpath) {
  TempDir dir;
  ensure_dir(dir.str() + "/a/b/c");
  ensure_dir(dir.str() + "/a/b/c");
  EXPECT_THROW(ensure_dir(dir.write("file", "x")), std::runtime_error);
  EXPECT_THROW(ensure_dir(""), std::runtime_error);
  EXPECT_EQ(relpath_safe("/x/y/z.txt", "/x"), "y/z.txt");
  EXPECT_EQ(relpath_safe("/x", "/x"), ".");
  EXPECT_EQ(relpath_safe("/x/a.txt", "/x/y"), "../a.txt");
}

TEST(Values, TruthinessAndWholeNumbers) {
  for (const char* falsy : {"false", "0", "0.0", "null", "\"\"", "[]", "{}"})
    EXPECT_FALSE(is_truthy(Json::parse(falsy))) << falsy;
  for (const char* truthy : {"true", "1", "-0.5", "\"no\"", "[0]", "{\"a\":0}"})
    EXPECT_TRUE(is_truthy(Json::parse(truthy))) << truthy;
  struct Row {
    const char* json;
    long long expect;
  } ok[] = {{"20", 20},
            {"20.9", 20},
            {"-3.7", -3},
            {"true", 1},
            {"false", 0},
            {"\" 12 \"", 12},
            {"\"-4\"", -4},
            {"\"\xEF\xBC\x91\xEF\xBC\x92\"", 12},
            // Past 64 bits: the nearest end of the range, by sign.
            {"9223372036854775807", INT64_MAX},
            {"9223372036854775808", INT64_MAX},
            {"18446744073709551616", INT64_MAX},
            {"1e19", INT64_MAX},
            {"1e300", INT64_MAX},
            {"-1e20", INT64_MIN},
            {"-9223372036854775808", INT64_MIN},
            {"-9223372036854775809", INT64_MIN},
            {"\"99999999999999999999999\"", INT64_MAX},
            {"\" -99999999999999999999999 \"", INT64_MIN},
            {"\"-9223372036854775808\"", INT64_MIN}};
  for (const auto& r : ok)
    EXPECT_EQ(whole_number_value(Json::parse(r.json), "x"), r.expect) << r.json;
  for (const char* bad : {"\"1.5\"", "\"abc\"", "\"\"", "null", "[1]", "{}"})
    EXPECT_THROW(whole_number_value(Json::parse(bad), "x"), std::runtime_error) << bad;
}

}  // namespace
}  // namespace veilwright
