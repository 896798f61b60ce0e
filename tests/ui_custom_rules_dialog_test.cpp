// The custom rules dialog on a real Tk interpreter: opening from the 参数
// panel, editing rules, the live preview and saving a file that loads.
#include <gtest/gtest.h>

#include "core/config.h"
#include "engine/rule_engine.h"
#include "tests/ui_window_fixture.h"

namespace veilwright::ui_test {
namespace {

// Fixture that reaches the dialog object the app holds; `dir_` gives each test its own folder for
// rule files, removed when the test ends.
class CustomRulesDialogTest : public WindowTest {
 protected:
  // Dereferences the app's pointer, so it is only valid once a dialog exists: one made by the
  // rules button, or one a test installs with its own hooks.
  CustomRulesDialog& dialog() { return *app().custom_rules_dialog; }
  // "end-1c" leaves out the newline a Tk text widget always keeps at its end, so the text compares
  // equal to the literals below.
  std::string result() { return call({dialog().result_text, "get", "1.0", "end-1c"}); }
  // Replaces the whole sample; the preview is only read after `update()` has let the pending
  // events rebuild it.
  void type_sample(const std::string& text) {
    call({dialog().sample_text, "delete", "1.0", "end"});
    call({dialog().sample_text, "insert", "1.0", text});
    tk().update();
  }
  testing_util::TempDir dir_;
};

TEST_F(CustomRulesDialogTest, PreviewFollowsRulesAllowListAndSample) {
  invoke(app().btn_custom_rules);
  ASSERT_TRUE(dialog().is_open());
  EXPECT_EQ(call({"wm", "title", dialog().top}), "自定义规则");

  // The phone starts at character index 11 (after 工单, a blank, T-42, a blank, 电话 and a blank), so
  // it is column 12 once counted from 1.
  type_sample("工单 T-42 电话 13800138000");
  // The 11 digits keep their first three and the other eight become '*'.
  EXPECT_EQ(result(),
            "命中 1 项：\n  PHONE（phone）第 1 行第 12 列：13800138000\n脱敏结果：\n"
            "工单 T-42 电话 138********");
  // Tk text indices count characters from 0 and the end is exclusive: 1.11 to 1.22 spans exactly
  // the 11 digits.
  EXPECT_EQ(call({dialog().sample_text, "tag", "ranges", "hit"}), "1.11 1.22");

  dialog().rule_id.set("TICKET");
  dialog().rule_type.set("ticket");
  dialog().rule_pattern.set("T-[0-9]+");
  // The 固定文本 mode replaces the whole match with the [REDACTED:TICKET] text that the result below
  // checks.
  dialog().rule_mode_label.set("固定文本");
  dialog().on_add_or_update();
  EXPECT_EQ(last_log(), "已添加自定义规则");
  ASSERT_EQ(app().rule_settings.custom_rules.size(), 1u);
  // The row is read back as a Tcl list, which braces the pattern because it holds brackets; 0.8 is
  // shown although the test never set that column.
  EXPECT_EQ(call({dialog().rule_tree, "item", "0", "-values"}),
            "是 TICKET ticket {T-[0-9]+} 0.8 固定文本");
  // Hits are listed by position: T-42 at column 4 comes before the phone at column 12.
  EXPECT_EQ(result(),
            "命中 2 项：\n  TICKET（ticket）第 1 行第 4 列：T-42\n"
            "  PHONE（phone）第 1 行第 12 列：13800138000\n脱敏结果：\n"
            "工单 [REDACTED:TICKET] 电话 138********");

  // Each line of the allow text becomes one allow value once `update()` runs; the allowed number
  // then drops out of the hits and stays unmasked.
  call({dialog().allow_text, "insert", "1.0", "13800138000\n"});
  tk().update();
  EXPECT_EQ(app().rule_settings.allow_values, std::vector<std::string>{"13800138000"});
  EXPECT_EQ(result(),
            "命中 1 项：\n  TICKET（ticket）第 1 行第 4 列：T-42\n脱敏结果：\n"
            "工单 [REDACTED:TICKET] 电话 13800138000");
  EXPECT_EQ(call({dialog().sample_text, "tag", "ranges", "hit"}), "1.3 1.7");

  // The sample stays while the window is open, across closing the dialog.
  call({"destroy", dialog().top});
  // Reopening after `destroy` shows the same sample, and the preview is built again from it with
  // the allow list still applied.
  invoke(app().btn_custom_rules);
  EXPECT_EQ(call({dialog().sample_text, "get", "1.0", "end-1c"}), "工单 T-42 电话 13800138000");
  // `rfind(..., 0) == 0` checks that the result begins with the text.
  EXPECT_EQ(result().rfind("命中 1 项", 0), 0u) << result();
}

// Each row below must be refused by the dialog: a reason appears in `rule_error` and the custom
// rule list stays exactly as it was.
TEST_F(CustomRulesDialogTest, RulesARunWouldRefuseStayOutOfTheListWithTheReasonBesideThem) {
  invoke(app().btn_custom_rules);
  dialog().rule_id.set("KEEP");
  dialog().rule_pattern.set("K-[0-9]+");
  dialog().on_add_or_update();
  ASSERT_EQ(app().rule_settings.custom_rules.size(), 1u);
  EXPECT_EQ(dialog().rule_error.get(), "");
  // A copy of the list holding only the accepted KEEP rule, which every refused row is compared
  // against.
  const auto kept = app().rule_settings.custom_rules;

  struct Row {
    const char* name;
    const char* id;
    const char* pattern;
    const char* keep_prefix;
  };
  // The first row reuses the existing id KEEP, so a refused edit must not replace the stored rule
  // in place either.
  const Row rows[] = {
      {"look-behind", "KEEP", "(?<=K-)[0-9]+", "0"},
      {"matches empty text", "NEW", "[0-9]*", "0"},
      {"built-in id", "EMAIL", "x@y", "0"},
      {"unbalanced bracket", "NEW", "K-(", "0"},
      {"back-reference", "NEW", "(a)\\1", "0"},
      {"kept count not a number", "NEW", "N-[0-9]+", "two"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    dialog().rule_id.set(row.id);
    dialog().rule_pattern.set(row.pattern);
    dialog().rule_keep_prefix.set(row.keep_prefix);
    dialog().on_add_or_update();
    EXPECT_NE(dialog().rule_error.get(), "");
    // Equality with `kept` shows that the faulty rule was neither appended nor used to overwrite
    // KEEP.
    EXPECT_EQ(app().rule_settings.custom_rules, kept);
    // A run started now would not be refused: nothing faulty reached it.
    RuleEngine engine(app()._load_cfg_for_run());
  }
  // The last row left "two" in the field; it is reset so the next rule is not refused for the
  // count.
  dialog().rule_keep_prefix.set("0");

  // A good rule with mask settings clears the reason and reaches the run.
  dialog().rule_id.set("NEW");
  dialog().rule_pattern.set("N-[0-9]+");
  dialog().rule_keep_prefix.set("2");
  dialog().rule_mask_char.set("#");
  dialog().on_add_or_update();
  EXPECT_EQ(dialog().rule_error.get(), "");
  // Index 1, because KEEP sits at 0 and the new rule is appended after it.
  Json rule = app()._load_cfg_for_run()["custom_rules"][1];
  EXPECT_EQ(rule["keep_prefix"], 2);
  EXPECT_EQ(rule["mask_char"], "#");
  call({dialog().sample_text, "insert", "1.0", "N-123456"});
  tk().update();
  // keep_prefix 2 keeps "N-" and the six digits become '#'.
  EXPECT_NE(result().find("脱敏结果：\nN-######"), std::string::npos) << result();
}

// The test installs its own dialog so that the save and load paths come from the hooks and no file
// chooser is shown.
TEST_F(CustomRulesDialogTest, LoadsASavedFileBackAndRefusesAFileARunWouldRefuse) {
  std::string path = dir_.str() + "/rules.json";
  std::string load_answer;
  CustomRulesDialog::Hooks hooks;
  hooks.run_config = [this] { return app()._load_cfg_for_run(); };
  hooks.ask_save_path = [path] { return path; };
  // Captured by reference, so the test can change what later loads are answered with.
  hooks.ask_load_path = [&load_answer] { return load_answer; };
  hooks.log = [this](const std::string& l) { app().log_line(l); };
  // Replaces the app's dialog, so the rules button below opens this one.
  app().custom_rules_dialog =
      std::make_unique<CustomRulesDialog>(tk(), dialogs_, app().rule_settings, hooks);
  UiCustomRule fixed{true, "T", "ticket", "T-[0-9]+", 0.9, "fixed"};
  fixed.replacement = "[工单]";
  UiCustomRule masked{false, "M", "custom", "M-[0-9]+", 0.5, "mask"};
  masked.keep_suffix = 2;
  masked.mask_char = "●";
  // The saved settings hold one allow value, one enabled rule with a fixed replacement, and one
  // disabled mask rule with a kept suffix and a multi-byte mask, so a reload must bring back every
  // one of these fields.
  const RuleSettings saved{{"ops@example.com"}, {fixed, masked}};
  app().rule_settings = saved;
  invoke(app().btn_custom_rules);
  dialog().on_save();
  // Clearing the rules and the allow text, then updating, empties the settings before the load.
  dialog().on_clear();
  call({dialog().allow_text, "delete", "1.0", "end"});
  tk().update();
  ASSERT_TRUE(app().rule_settings.empty());

  load_answer = path;
  dialog().on_load();
  EXPECT_EQ(last_log(), "已载入规则设置：" + path);
  EXPECT_EQ(app().rule_settings.allow_values, saved.allow_values);
  EXPECT_EQ(app().rule_settings.custom_rules, saved.custom_rules);
  // The single allow value is written back as one line, followed by a newline.
  EXPECT_EQ(call({dialog().allow_text, "get", "1.0", "end-1c"}), "ops@example.com\n");
  EXPECT_EQ(split_tcl_list(call({dialog().rule_tree, "children", ""}))->size(), 2u);

  struct Row {
    const char* name;
    const char* text;
  };
  // The three files cover a parse error, a pattern the run refuses, and an id used twice.
  const Row bad[] = {
      {"not JSON", "{"},
      {"a rule with look-behind", R"({"custom_rules": [{"id": "A", "pattern": "(?<=x)y"}]})"},
      {"a repeated id",
       R"({"custom_rules": [{"id": "A", "pattern": "a"}, {"id": "A", "pattern": "b"}]})"},
  };
  for (const Row& row : bad) {
    SCOPED_TRACE(row.name);
    // Every row overwrites the same bad.json file, and the load hook returns its path.
    load_answer = dir_.write("bad.json", row.text);
    dialogs_.shown.clear();
    dialog().on_load();
    // Exactly one error dialog is shown, and the loaded rules stay as they were.
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].title, "载入失败");
    EXPECT_EQ(app().rule_settings.custom_rules, saved.custom_rules);
  }

  // Saving never writes a rule a run would refuse.
  app().rule_settings.custom_rules.push_back({true, "BAD", "custom", "(", 0.8, "mask"});
  // The appended "(" pattern is unbalanced, so the save must show 保存失败 and leave the earlier file
  // byte for byte unchanged.
  std::string before = testing_util::read_file(path);
  dialogs_.shown.clear();
  dialog().on_save();
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "保存失败");
  EXPECT_EQ(testing_util::read_file(path), before);
}

// The saved file is read back with `load_config`; the allow values sit under allow_list.values and
// each rule keeps its id and pattern.
TEST_F(CustomRulesDialogTest, SavesAFileThatLoadsAsConfiguration) {
  std::string path = dir_.str() + "/rules.json";
  app().rule_settings.custom_rules = {{true, "EMP", "employee", "EMP-[0-9]{4}", 0.9, "mask"}};
  app().rule_settings.allow_values = {"ops@example.com"};
  CustomRulesDialog::Hooks hooks;
  hooks.run_config = [this] { return app()._load_cfg_for_run(); };
  hooks.ask_save_path = [path] { return path; };
  hooks.log = [this](const std::string& l) { app().log_line(l); };
  app().custom_rules_dialog =
      std::make_unique<CustomRulesDialog>(tk(), dialogs_, app().rule_settings, hooks);
  invoke(app().btn_custom_rules);  // opens the dialog made above
  EXPECT_EQ(call({dialog().allow_text, "get", "1.0", "end-1c"}), "ops@example.com\n");
  // One rule, so the tree holds one item, whose id is "0".
  EXPECT_EQ(call({dialog().rule_tree, "children", ""}), "0");
  dialog().on_save();
  EXPECT_EQ(last_log(), "已保存规则设置：" + path);
  Json cfg = load_config(path);
  EXPECT_EQ(cfg["allow_list"]["values"], Json::array({"ops@example.com"}));
  EXPECT_EQ(cfg["custom_rules"][0]["id"], "EMP");
  EXPECT_EQ(cfg["custom_rules"][0]["pattern"], "EMP-[0-9]{4}");
}

}  // namespace
}  // namespace veilwright::ui_test
