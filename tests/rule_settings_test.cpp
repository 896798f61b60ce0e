// The window's rule settings without a window: the editor's reading of its
// fields, how the settings join a run configuration and a saved file, and the
// sample preview under them.
#include "run/rule_settings.h"

#include <gtest/gtest.h>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "tests/test_util.h"
#include "ui/run_config.h"

namespace veilwright {
namespace {

TEST(RuleSettings, EditorFieldsBecomeARuleOrAWarning) {
  struct Row {
    const char* name;
    CustomRuleFields fields;
    std::string warning;  // empty: a rule is made
  } rows[] = {
      {"complete", {" EMP ", "", "EMP-[0-9]+", "0.7", "固定文本", false}, ""},
      {"empty id", {"  ", "t", "x", "", "掩码", true}, "请填写规则 ID。"},
      {"empty pattern", {"A", "t", " ", "", "掩码", true}, "请填写正则表达式。"},
      {"confidence not a number",
       {"A", "t", "x", "high", "掩码", true},
       "置信度必须是 0 到 1 之间的数。"},
      {"confidence above 1",
       {"A", "t", "x", "1.5", "掩码", true},
       "置信度必须是 0 到 1 之间的数。"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto made = custom_rule_from_fields(row.fields);
    if (row.warning.empty()) {
      ASSERT_TRUE(std::holds_alternative<UiCustomRule>(made));
      const UiCustomRule& r = std::get<UiCustomRule>(made);
      EXPECT_EQ(r, (UiCustomRule{false, "EMP", "custom", "EMP-[0-9]+", 0.7, "fixed"}));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(made));
      EXPECT_EQ(std::get<std::string>(made), row.warning);
    }
  }
  std::vector<UiCustomRule> rules;
  EXPECT_FALSE(add_or_update_custom_rule(rules, {true, "A", "t", "a", 0.8, "mask"}));
  EXPECT_FALSE(add_or_update_custom_rule(rules, {true, "B", "t", "b", 0.8, "mask"}));
  EXPECT_TRUE(add_or_update_custom_rule(rules, {true, "A", "t", "aa", 0.8, "fixed"}));
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].pattern, "aa");
  EXPECT_EQ(allow_list_lines(" a@b.io \n\n\t10.0.0.1\r\n"),
            (std::vector<std::string>{"a@b.io", "10.0.0.1"}));
}

TEST(RuleSettings, JoinTheRunConfigurationOnlyWhenNotEmpty) {
  testing_util::TempDir dir;
  std::string path = dir.write("cfg.json", R"({
    "allow_list": {"values": ["file@x.io"], "patterns": ["10\\..*"]},
    "custom_rules": [{"id": "FROM_FILE", "pattern": "F-[0-9]+"}]})");
  WindowRunSettings s;
  s.config_path = path;
  s.output_mode_label = "副本输出（推荐）";
  Json untouched = build_run_config(s);
  EXPECT_EQ(untouched["allow_list"]["values"], Json::array({"file@x.io"}));
  EXPECT_EQ(untouched["custom_rules"][0]["id"], "FROM_FILE");

  s.rule_settings.allow_values = {"ui@x.io"};
  s.rule_settings.custom_rules = {{true, "FROM_UI", "ticket", "T-[0-9]+", 0.9, "fixed"}};
  Json cfg = build_run_config(s);
  EXPECT_EQ(cfg["allow_list"]["values"], Json::array({"ui@x.io"}));
  EXPECT_EQ(cfg["allow_list"]["patterns"], Json::array({"10\\..*"}));
  EXPECT_EQ(cfg["custom_rules"],
            Json::parse(R"([{"id": "FROM_UI", "type": "ticket", "pattern": "T-[0-9]+",
                            "confidence": 0.9, "mode": "fixed", "enabled": true}])"));

  // Nothing set: the defaults stay exactly the defaults.
  WindowRunSettings plain;
  plain.output_mode_label = "副本输出（推荐）";
  Json defaults = build_run_config(plain);
  EXPECT_FALSE(defaults.contains("allow_list"));
  EXPECT_FALSE(defaults.contains("custom_rules"));

  // A faulty rule reaches the configuration as written; the engine refuses it.
  s.rule_settings.custom_rules[0].pattern = "T-(";
  Json faulty = build_run_config(s);
  EXPECT_EQ(faulty["custom_rules"][0]["pattern"], "T-(");
  EXPECT_THROW(RuleEngine{faulty}, ConfigError);
}

TEST(RuleSettings, SavedFileLoadsAsAConfiguration) {
  RuleSettings settings;
  settings.allow_values = {"ops@example.com"};
  settings.custom_rules = {{true, "TICKET", "ticket", "T-[0-9]+", 0.5, "placeholder"}};
  testing_util::TempDir dir;
  std::string path = dir.write("rules.json", rule_settings_json(settings).dump());
  Json cfg = load_config(path);
  Explanation e = preview_sample(cfg, "ops@example.com T-12 bob@example.com");
  ASSERT_EQ(e.findings.size(), 2u);
  EXPECT_EQ(e.findings[0].finding.rule_id, "TICKET");
  EXPECT_EQ(e.findings[1].finding.rule_id, "EMAIL");
  EXPECT_EQ(e.redacted.substr(0, 24), "ops@example.com [TICKET_");
  EXPECT_EQ(rule_settings_json(RuleSettings{}), Json::object());
}

}  // namespace
}  // namespace veilwright
