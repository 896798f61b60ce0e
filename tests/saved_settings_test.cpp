// The window's settings file without a window: what it keeps, what it
// refuses, and where it lives.
#include "ui/saved_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/test_util.h"

namespace veilwright {
namespace {

using testing_util::TempDir;

SavedSettings changed_settings() {
  SavedSettings s;
  s.inputs = {"/data/a", "/data/b c.docx"};
  s.user_set_output = true;
  s.auto_output = false;
  s.output_dir = "/out";
  s.config_path = "/cfg.json";
  s.dry_run = s.pdf_redacted_copy = s.deep_scan = s.ocr = s.more_formats = true;
  s.cn_resident_id = s.cn_uscc = s.bank_card = true;
  s.cn_labeled_fields = s.cn_header_columns = s.cn_numbers = true;
  s.output_mode_label = "镜像输出（保持结构）";
  s.phone_keep_prefix = 0;
  s.phone_keep_suffix = 4;
  s.phone_mask_char = "#";
  s.xlsx_enable_column_rules = s.xlsx_column_rules_priority = false;
  s.xlsx_header_row = 3;
  s.xlsx_column_rules = {ColumnRule::make(true, "letter", "b", "text", 1, 1, "x")};
  s.rule_settings.allow_values = {"ops@example.com"};
  s.rule_settings.custom_rules = {{true, "EMP", "employee", "EMP-[0-9]{4}", 0.9, "mask"}};
  s.rule_settings.custom_rules[0].keep_prefix = 4;
  return s;
}

TEST(SavedSettings, EverySettingComesBackFromTheFile) {
  TempDir d;
  const std::string path = d.str() + "/cfg/veilwright/settings.json";
  // The first load looks for a file under folders that do not exist yet. It returns no settings
  // and an empty problem, so a missing file is not treated as an error.
  EXPECT_FALSE(load_saved_settings(path).settings);  // first start: nothing, no problem
  EXPECT_EQ(load_saved_settings(path).problem, "");
  const SavedSettings s = changed_settings();
  // The store writes into cfg/veilwright, which does not exist before this call. The successful
  // load that follows shows that storing creates the missing folders.
  store_saved_settings(path, s);
  LoadedSettings back = load_saved_settings(path);
  ASSERT_TRUE(back.settings) << back.problem;
  EXPECT_EQ(*back.settings, s);
  // The top-level "version" field is the same one the refusal test raises by one to simulate a
  // file from a newer program.
  EXPECT_EQ(Json::parse(testing_util::read_file(path))["version"], SAVED_SETTINGS_VERSION);
}

TEST(SavedSettings, DamagedOrNewerFilesAreRefusedWithAReason) {
  struct Row {
    const char* name;
    std::string text;
    const char* reason_part;
  };
  // Each damaged document starts from a valid serialised one with a single change. A refusal can
  // then only come from that change.
  Json newer = saved_settings_json(changed_settings());
  // The "newer version" row below expects the text "版本 2". That holds only while
  // SAVED_SETTINGS_VERSION is 1.
  newer["version"] = SAVED_SETTINGS_VERSION + 1;
  Json wrong_kind = saved_settings_json(changed_settings());
  wrong_kind["settings"]["phone_keep_prefix"] = "three";
  Json bad_rule = saved_settings_json(changed_settings());
  // This pattern is one the rule check refuses. The row shows that loading applies the same rule
  // validation as a run.
  bad_rule["settings"]["rules"]["custom_rules"][0]["pattern"] = "(?<=a)b";
  const Row rows[] = {
      {"cut short", "{\"version\": 1, \"sett", ""},
      {"not an object", "[1, 2]", "不是 JSON 对象"},
      {"no version", R"({"settings": {}})", "没有版本号"},
      {"newer version", newer.dump(), "版本 2"},
      {"a value of the wrong kind", wrong_kind.dump(), "phone_keep_prefix"},
      {"a rule a run would refuse", bad_rule.dump(), "规则有误"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir d;
    LoadedSettings l = load_saved_settings(d.write("settings.json", row.text));
    EXPECT_FALSE(l.settings);
    EXPECT_NE(l.problem, "");
    EXPECT_NE(l.problem.find(row.reason_part), std::string::npos) << l.problem;
  }
}

// settings_folder receives the platform flag and an environment lookup as arguments. Both the
// Windows and the XDG branches can therefore be tested on any host.
TEST(SavedSettings, FolderFollowsThePlatformsVariables) {
  struct Row {
    const char* name;
    bool windows;
    std::map<std::string, std::string> env;
    std::string expected;
  };
  const Row rows[] = {
      {"XDG folder", false, {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}}, "/x/cfg/veilwright"},
      {"relative XDG folder is ignored",
       false,
       {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}},
       "/h/.config/veilwright"},
      {"home only", false, {{"HOME", "/h"}}, "/h/.config/veilwright"},
      {"nothing set", false, {}, ""},
      {"Windows",
       true,
       {{"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}, {"HOME", "/h"}},
       "C:\\Users\\u\\AppData\\Roaming\\Veilwright"},
      {"Windows without APPDATA", true, {{"HOME", "/h"}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // An unset variable comes back as an empty string, the same as one set to "". In the "nothing
    // set" row this leads to an empty folder, meaning there is no place for the file.
    auto env = [&](const char* name) {
      auto it = row.env.find(name);
      return it == row.env.end() ? std::string() : it->second;
    };
    EXPECT_EQ(settings_folder(row.windows, env), row.expected);
  }
}

}  // namespace
}  // namespace veilwright
