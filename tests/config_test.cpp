#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/json_text.h"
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

TEST(Config, DefaultsAreFreshPerCall) {
  Json a = load_config(std::nullopt);
  a["rules"]["enable_ip"] = false;
  EXPECT_EQ(load_config(std::nullopt)["rules"]["enable_ip"], true);
}

}  // namespace
}  // namespace veilwright
