#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "core/json_text.h"
#include "core/values.h"
#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::TempDir;

TEST(Config, DefaultsHaveDocumentedKeysAndOrder) {
  Json cfg = load_config(std::nullopt);
  std::vector<std::string> keys;
  for (auto it = cfg.begin(); it != cfg.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"output_mode", "include_exts", "exclude_dirs",
                                            "exclude_paths_contains", "max_file_mb", "salt",
                                            "redaction", "rules", "xlsx"}));
  ASSERT_EQ(cfg["include_exts"].size(), 30u);
  EXPECT_EQ(cfg["include_exts"][0], ".c");
  EXPECT_EQ(cfg["include_exts"][5], ".docx");
  EXPECT_EQ(cfg["include_exts"][29], ".yml");
  EXPECT_EQ(TEXT_EXTS.size(), 27u);
  // The default tree is pinned whole: its extension list is made from the
  // handler table, and a row added there must not change a default run.
  EXPECT_EQ(config_hash(cfg), "611027f0dae3e2ca");
  EXPECT_EQ(load_config(std::string()), cfg);
  EXPECT_EQ(json_dumps_line(cfg["xlsx"]["column_rules"][0]),
            R"({"enabled": true, "match_type": "header", "match": "电话", "kind": "phone", )"
            R"("keep_prefix": 3, "keep_suffix": 0, "mask_char": "*"})");
}

TEST(Config, MergesFileOverDefaults) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* json;
    std::function<void(const Json&)> check;
  };
  std::vector<Case> cases = {
      {"empty object", "{}", [](const Json& c) { EXPECT_EQ(c, _default_config()); }},
      {"one rule flag", R"({"rules": {"enable_ip": false}})",
       [](const Json& c) {
         EXPECT_EQ(c["rules"]["enable_ip"], false);
         EXPECT_EQ(c["rules"]["enable_email"], true);
         EXPECT_EQ(c["rules"].size(), 6u);
       }},
      {"list replaced whole", R"({"exclude_dirs": ["x"]})",
       [](const Json& c) { EXPECT_EQ(c["exclude_dirs"], Json::array({"x"})); }},
      {"null replaces map", R"({"redaction": null})",
       [](const Json& c) { EXPECT_TRUE(c["redaction"].is_null()); }},
      {"unknown keys appended", R"({"zzz": 1, "rules": {"extra": "y"}})",
       [](const Json& c) {
         EXPECT_EQ(std::prev(c.end()).key(), "zzz");
         EXPECT_EQ(std::prev(c["rules"].end()).key(), "extra");
         EXPECT_NE(config_hash(c), config_hash(_default_config()));
       }},
      {"column_rules map repaired", R"({"xlsx": {"column_rules": {"a": 1}}})",
       [](const Json& c) { EXPECT_EQ(c["xlsx"]["column_rules"], _default_column_rules()); }},
      {"column_rules null repaired", R"({"xlsx": {"column_rules": null, "header_row": 3}})",
       [](const Json& c) {
         EXPECT_EQ(c["xlsx"]["column_rules"].size(), 2u);
         EXPECT_EQ(c["xlsx"]["header_row"], 3);
       }},
      {"fraction stays fraction", R"({"max_file_mb": 20.0})",
       [](const Json& c) { EXPECT_TRUE(c["max_file_mb"].is_number_float()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(load_config(dir.write("c.json", c.json)));
  }
}

TEST(Config, FailuresNameTheCause) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string path;
    const char* expect_in_message;
  };
  std::string unreadable = dir.write("noaccess.json", "{}");
  ::chmod(unreadable.c_str(), 0);
  std::vector<Case> cases = {
      {"missing", (dir.path() / "nope.json").string(), "：文件或文件夹不存在"},
      {"folder", dir.str(), "文件夹"},
      {"bad utf8", dir.write("u.json", "{\"a\": \"\xff\"}"), "UTF-8"},
      {"bom", dir.write("b.json", "\xEF\xBB\xBF{}"), "BOM"},
      {"bad json", dir.write("j.json", "{\n  \"a\": ,\n}"), "第 2 行第 8 列"},
      {"array top", dir.write("a.json", "[1]"), "顶层"},
      {"xlsx list", dir.write("x.json", R"({"xlsx": []})"), "xlsx"},
      {"absurd nesting", dir.write("n.json", "{\"a\": " + std::string(100000, '[')), "嵌套"},
  };
  if (::geteuid() != 0) cases.push_back({"no access", unreadable, "：权限不足"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      load_config(c.path);
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect_in_message), std::string::npos) << e.what();
    }
  }
}

TEST(Config, JsonSyntaxErrorsGiveLineAndColumnInChinese) {
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"missing value", "{\n  \"a\": ,\n}", "配置文件不是有效的 JSON：第 2 行第 8 列"},
      {"Chinese key counts code points", "{\"名字\": tru}",
       "配置文件不是有效的 JSON：第 1 行第 11 列"},
      {"unterminated object", "{\"a\": 1", "配置文件不是有效的 JSON：第 1 行第 8 列"},
      // A number no double holds is placed at its own start.
      {"number past a double", "{\"x\": 1e400}", "配置文件不是有效的 JSON：第 1 行第 7 列"},
      {"negative number past a double", "{\n  \"x\": [1, -2E+999]\n}",
       "配置文件不是有效的 JSON：第 2 行第 12 列"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      config_from_text(c.text, "c.json");
      ADD_FAILURE() << "no error";
    } catch (const ConfigError& e) {
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

// Whole numbers past 64 bits stay as written: the hash text shows every
// digit, and counts read them by their sign.
TEST(Config, WideWholeNumbersStayExact) {
  struct Row {
    const char* name;
    const char* file;
    const char* in_hash_text;
    std::int64_t as_count;
  } rows[] = {
      {"2^64", R"({"x": 18446744073709551616})", R"("x": 18446744073709551616)", INT64_MAX},
      {"2^64 + 1", R"({"x": 18446744073709551617})", R"("x": 18446744073709551617)", INT64_MAX},
      {"long negative", R"({"x": -123456789012345678901234567890})",
       R"("x": -123456789012345678901234567890)", INT64_MIN},
      {"in a list", R"({"x": [100000000000000000000000]})", R"("x": [100000000000000000000000])",
       0},
      {"largest unsigned stays a number", R"({"x": 18446744073709551615})",
       R"("x": 18446744073709551615)", INT64_MAX},
      {"fraction stays a double", R"({"x": 1e20})", R"("x": 1e+20)", INT64_MAX},
  };
  std::set<std::string> hashes;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Json cfg = config_from_text(row.file, "c.json");
    EXPECT_NE(json_dumps_line(cfg, true).find(row.in_hash_text), std::string::npos)
        << json_dumps_line(cfg["x"]);
    if (!cfg["x"].is_array()) {
      EXPECT_EQ(whole_number_value(cfg["x"], "x"), row.as_count);
    }
    hashes.insert(config_hash(cfg));
  }
  EXPECT_EQ(hashes.size(), std::size(rows));  // no two numbers hash alike
}

TEST(Config, DefaultsAreFreshPerCall) {
  Json a = load_config(std::nullopt);
  a["rules"]["enable_ip"] = false;
  EXPECT_EQ(load_config(std::nullopt)["rules"]["enable_ip"], true);
}

}  // namespace
}  // namespace veilwright
