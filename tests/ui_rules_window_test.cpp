// The parameter, phone masking and column-rule panels on a real Tk
// interpreter, and what of them reaches a run.
#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tests/ui_window_fixture.h"

namespace veilwright::ui_test {
namespace {

using Row = std::vector<std::string>;

// Reads the column-rule treeview back as rows of strings and drives it the way a user would.
class RulesWindowTest : public WindowTest {
 protected:
  // Children of "" lists the top-level item ids; each item's -values is split into its column
  // texts.
  std::vector<Row> rule_rows() {
    std::vector<Row> rows;
    auto ids = split_tcl_list(call({app().rule_tree, "children", ""})).value();
    for (const auto& id : ids)
      rows.push_back(split_tcl_list(call({app().rule_tree, "item", id, "-values"})).value());
    return rows;
  }
  // The `update()` delivers <<TreeviewSelect>>, which loads the topmost selected rule into the
  // editor fields.
  void select_rules(const std::vector<std::string>& ids) {
    call({app().rule_tree, "selection", "set", merge_tcl_list(ids)});
    tk().update();  // delivers <<TreeviewSelect>>
  }
  // The counts are set as raw Tcl values, so text such as "x" or "3.9" reaches the add handler
  // exactly as the toolkit holds it.
  void edit(const char* type_label, const char* match, const char* kind_label, const char* kp,
            const char* ks, const char* mask) {
    app().rule_match_type_label.set(type_label);
    app().rule_match_value.set(match);
    app().rule_kind_label.set(kind_label);
    tk().set_var(app().rule_keep_prefix.name(), kp);
    tk().set_var(app().rule_keep_suffix.name(), ks);
    app().rule_mask_char.set(mask);
  }
};

// The window opens with one phone rule keyed on the 电话 header, and the tree's columns, headings,
// widths and select mode as listed.
TEST_F(RulesWindowTest, StartsWithThePhoneRuleAndTheTabledColumns) {
  EXPECT_EQ(rule_rows(), (std::vector<Row>{{"是", "按表头名称", "电话", "手机号", "3", "0", "*"}}));
  EXPECT_EQ(split_tcl_list(call({app().rule_tree, "cget", "-columns"})).value(),
            (Row{"enabled", "match_type", "match", "kind", "kp", "ks", "mc"}));
  EXPECT_EQ(call({app().rule_tree, "heading", "match", "-text"}), "列/表头");
  EXPECT_EQ(call({app().rule_tree, "column", "match", "-width"}), "220");
  EXPECT_EQ(call({app().rule_tree, "column", "mc", "-minwidth"}), "70");
  EXPECT_EQ(call({app().rule_tree, "column", "enabled", "-anchor"}), "center");
  EXPECT_EQ(call({app().rule_tree, "cget", "-selectmode"}), "extended");
  EXPECT_EQ(split_tcl_list(call({app().cb_kind, "cget", "-values"})).value(),
            (Row{"手机号", "文本", "地址", "机构名称"}));
  EXPECT_EQ(split_tcl_list(call({app().mode_cb, "cget", "-values"})).value(),
            (Row{"副本输出（推荐）", "镜像输出（保持结构）"}));
  EXPECT_EQ(app().rule_match_type_label.get(), "按表头名称");
  EXPECT_EQ(app().rule_kind_label.get(), "文本");
  // Every editor button lies inside the opened window.
  int window_right =
      std::stoi(call({"winfo", "rootx", "."})) + std::stoi(call({"winfo", "width", "."}));
  int button_right = std::stoi(call({"winfo", "rootx", app().btn_add_presets})) +
                     std::stoi(call({"winfo", "width", app().btn_add_presets}));
  EXPECT_LE(button_right, window_right);
  EXPECT_EQ(call({"winfo", "ismapped", app().btn_add_presets}), "1");
}

// "b" and "B" are one key once upper-cased, so the second add updates; header matches keep their
// case, so "Phone" and "phone" are two rules.
TEST_F(RulesWindowTest, AddUpdateAndTheRuleKey) {
  edit("按列字母", "b", "手机号", "3", "4", "#");
  invoke(app().btn_add_rule);
  EXPECT_EQ(last_log(), "已添加列脱敏规则");
  edit("按列字母", "B", "文本", "1", "1", "*");
  invoke(app().btn_add_rule);
  EXPECT_EQ(last_log(), "已更新列脱敏规则");
  edit("按表头名称", "Phone", "手机号", "3", "0", "*");
  invoke(app().btn_add_rule);
  edit("按表头名称", "phone", "手机号", "3", "0", "*");
  invoke(app().btn_add_rule);
  EXPECT_EQ(rule_rows(),
            (std::vector<Row>{{"是", "按表头名称", "电话", "手机号", "3", "0", "*"},
                              {"是", "按列字母", "B", "文本", "1", "1", "*"},
                              {"是", "按表头名称", "Phone", "手机号", "3", "0", "*"},
                              {"是", "按表头名称", "phone", "手机号", "3", "0", "*"}}));
}

// Selecting row 1 loads every editor field from that rule.
TEST_F(RulesWindowTest, SelectingLoadsTheRuleAndUpdatesReplaceInPlace) {
  edit("按列字母", "C", "地址", "2", "2", "#");
  invoke(app().btn_add_rule);
  select_rules({"1"});
  EXPECT_EQ(app().rule_match_type_label.get(), "按列字母");
  EXPECT_EQ(app().rule_match_value.get(), "C");
  EXPECT_EQ(app().rule_kind_label.get(), "地址");
  EXPECT_EQ(app().rule_keep_prefix.get(), 2);
  EXPECT_EQ(app().rule_mask_char.get(), "#");

  // Changing only the counts replaces the rule in its position.
  tk().set_var(app().rule_keep_prefix.name(), "5");
  invoke(app().btn_add_rule);
  EXPECT_EQ(rule_rows()[1], (Row{"是", "按列字母", "C", "地址", "5", "2", "#"}));
  EXPECT_EQ(rule_rows().size(), 2u);
  EXPECT_EQ(call({app().rule_tree, "selection"}), "");  // a rebuild selects nothing

  // Changing the match adds a rule and leaves the selected one.
  select_rules({"1"});
  app().rule_match_value.set("D");
  invoke(app().btn_add_rule);
  EXPECT_EQ(rule_rows().size(), 3u);
  EXPECT_EQ(rule_rows()[1][2], "C");
  EXPECT_EQ(rule_rows()[2][2], "D");

  // Several rows selected: the topmost one is loaded.
  select_rules({"2", "0"});
  EXPECT_EQ(app().rule_match_value.get(), "电话");
}

// Counts are parsed as the toolkit parses them: "" and "x" are refused, "3.9" becomes 3 and "-5"
// becomes 0. The mask takes its first non-blank character, and a blank mask gives "*".
TEST_F(RulesWindowTest, EditorFieldsAreReadAsTheToolkitReadsThem) {
  struct Case {
    std::string name;
    const char* kp;
    const char* ks;
    const char* match;
    const char* mask;
    std::string warning;  // empty: added
    Row row;
  };
  std::vector<Case> cases = {
      {"empty counts and empty match", "", "0", "", "*", "前保留/后保留必须是数字。", {}},
      {"empty match", "1", "1", "  ", "*", "请填写“列/表头”。", {}},
      {"text in a count", "1", "x", "A", "*", "前保留/后保留必须是数字。", {}},
      {"negative", "-5", "0", "N1", "*", "", {"是", "按表头名称", "N1", "文本", "0", "0", "*"}},
      {"decimal", "3.9", "0", "N2", "*", "", {"是", "按表头名称", "N2", "文本", "3", "0", "*"}},
      {"above the range",
       "250",
       "0",
       "N3",
       "*",
       "",
       {"是", "按表头名称", "N3", "文本", "250", "0", "*"}},
      {"mask with blank first",
       "1",
       "0",
       "N4",
       " #x",
       "",
       {"是", "按表头名称", "N4", "文本", "1", "0", "#"}},
      {"blank mask", "1", "0", "N5", "  ", "", {"是", "按表头名称", "N5", "文本", "1", "0", "*"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the dialogs and recording the row and log counts lets each refused case show that
    // nothing was added or logged.
    dialogs_.shown.clear();
    std::size_t before = rule_rows().size();
    std::size_t lines = log_messages().size();
    edit("按表头名称", c.match, "文本", c.kp, c.ks, c.mask);
    invoke(app().btn_add_rule);
    if (c.warning.empty()) {
      EXPECT_TRUE(dialogs_.shown.empty());
      // An accepted rule is appended as the last row.
      EXPECT_EQ(rule_rows().back(), c.row);
    } else {
      ASSERT_EQ(dialogs_.shown.size(), 1u);
      EXPECT_EQ(dialogs_.shown[0].kind, "warning");
      EXPECT_EQ(dialogs_.shown[0].title, "提示");
      EXPECT_EQ(dialogs_.shown[0].message, c.warning);
      EXPECT_EQ(rule_rows().size(), before);
      EXPECT_EQ(log_messages().size(), lines);
    }
  }
}

// Presets add 2 rules and then 0, delete with no selection logs nothing, and clearing logs even
// when the list is already empty.
TEST_F(RulesWindowTest, PresetsDeletionAndClearing) {
  invoke(app().btn_add_presets);
  EXPECT_EQ(last_log(), "已添加常用预设：2 条");
  invoke(app().btn_add_presets);
  EXPECT_EQ(last_log(), "已添加常用预设：0 条");
  EXPECT_EQ(rule_rows(), (std::vector<Row>{{"是", "按表头名称", "电话", "手机号", "3", "0", "*"},
                                           {"是", "按表头名称", "手机号", "手机号", "3", "0", "*"},
                                           {"是", "按表头名称", "地址", "地址", "8", "0", "*"}}));

  std::size_t lines = log_messages().size();
  invoke(app().btn_delete_rule);  // nothing selected
  EXPECT_EQ(log_messages().size(), lines);
  select_rules({"0", "2"});
  invoke(app().btn_delete_rule);
  EXPECT_EQ(last_log(), "已删除 2 条列规则");
  EXPECT_EQ(rule_rows(),
            (std::vector<Row>{{"是", "按表头名称", "手机号", "手机号", "3", "0", "*"}}));

  invoke(app().btn_clear_rules);
  EXPECT_EQ(last_log(), "已清空列脱敏规则");
  EXPECT_TRUE(rule_rows().empty());
  invoke(app().btn_clear_rules);
  EXPECT_EQ(last_log(), "已清空列脱敏规则");
}

TEST_F(RulesWindowTest, ParameterAndPhoneControls) {
  testing_util::TempDir dir;
  std::string cfg = dir.write("c.json", "{}");
  // The single queued answer serves the first choice only, so the next choice gets no file.
  dialogs_.file_answer = {cfg};
  invoke(app().btn_choose_config);
  EXPECT_EQ(dialogs_.asked_titles.back(), "选择配置文件");
  EXPECT_EQ(dialogs_.last_file_types, (FileTypes{{"JSON 文件", "*.json"}, {"所有文件", "*.*"}}));
  EXPECT_EQ(app().config_path.get(), cfg);
  EXPECT_EQ(last_log(), "已选择配置文件：" + cfg);
  std::size_t lines = log_messages().size();
  invoke(app().btn_choose_config);  // cancelled
  EXPECT_EQ(app().config_path.get(), cfg);
  invoke(app().btn_clear_config);
  EXPECT_EQ(app().config_path.get(), "");
  // Clearing the config path adds no log line.
  EXPECT_EQ(log_messages().size(), lines);

  struct Preset {
    std::size_t button;
    std::int64_t kp, ks;
  };
  // Buttons 0, 1 and 2 set the kept counts to (3,4), (3,0) and (0,4), and each one resets the mask
  // from "#" to "*".
  for (const Preset& p : {Preset{0, 3, 4}, Preset{1, 3, 0}, Preset{2, 0, 4}}) {
    SCOPED_TRACE(p.button);
    app().phone_mask_char.set("#");
    invoke(app().phone_preset_buttons.at(p.button));
    EXPECT_EQ(app().phone_keep_prefix.get(), p.kp);
    EXPECT_EQ(app().phone_keep_suffix.get(), p.ks);
    EXPECT_EQ(app().phone_mask_char.get(), "*");
  }
  // The spin boxes step by 1 within 0..20.
  call({app().phone_prefix_spin, "set", "20"});
  call({"ttk::spinbox::Spin", app().phone_prefix_spin, "1"});
  EXPECT_EQ(app().phone_keep_prefix.get(), 20);
}

// Each read-only combobox keeps a Button-1 binding of its own; `safe_post_combobox` maps its
// popdown, and Unpost closes it again before the next one.
TEST_F(RulesWindowTest, ClickOpensReadOnlyListsAndKeepsOtherBindings) {
  for (const auto& cb : {app().mode_cb, app().cb_match, app().cb_kind}) {
    SCOPED_TRACE(cb);
    EXPECT_TRUE(readonly(cb));
    EXPECT_NE(call({"bind", cb, "<Button-1>"}), "");
    safe_post_combobox(tk(), cb);
    tk().update();
    EXPECT_EQ(call({"winfo", "ismapped", cb + ".popdown"}), "1");
    call({"ttk::combobox::Unpost", cb});
    tk().update();
  }
  // A failing post is ignored.
  safe_post_combobox(tk(), ".no.such.combobox");
}

// The window's settings replace the file's: copy mode, the window's column rules,
// enable_column_rules true and header row 1. The salt is taken from the file, mask "#ab" is cut to
// "#", and "3.7" becomes 3.
TEST_F(RulesWindowTest, RunTakesTheWindowSettingsNotTheFiles) {
  testing_util::TempDir dir;
  app().inputs = {dir.write("in/a.xlsx", "x")};
  app()._refresh_output_dir_if_auto();
  app().config_path.set(dir.write("c.json", R"({"output_mode": "mirror", "salt": "s",
      "xlsx": {"column_rules": [{"enabled": true, "match_type": "letter", "match": "Z",
      "kind": "text", "keep_prefix": 0, "keep_suffix": 0, "mask_char": "#"}],
      "enable_column_rules": false, "header_row": 7}})"));
  app().phone_mask_char.set("#ab");
  tk().set_var(app().phone_keep_prefix.name(), "3.7");
  run_to_end();
  ASSERT_EQ(fake_->runs, 1);
  const Json& cfg = fake_->cfg;
  EXPECT_EQ(cfg["output_mode"], "copy");
  EXPECT_EQ(cfg["salt"], "s");
  EXPECT_EQ(cfg["redaction"]["phone_mask_char"], "#");
  EXPECT_EQ(cfg["redaction"]["phone_keep_prefix"], 3);
  EXPECT_EQ(cfg["xlsx"]["enable_column_rules"], true);
  EXPECT_EQ(cfg["xlsx"]["header_row"], 1);
  EXPECT_EQ(cfg["xlsx"]["column_rules"], column_rules_to_json(default_ui_rules()));

  // After clearing the rules a run applies none; edits during a run do not reach it.
  invoke(app().btn_clear_rules);
  app().output_mode_label.set("镜像输出（保持结构）");
  fake_->gate.close();
  invoke(app().btn_start);
  ASSERT_TRUE(wait_until([&] { return fake_->runs == 2; }));
  invoke(app().btn_add_presets);
  app()._set_phone_mask(0, 4);
  fake_->gate.release();
  ASSERT_TRUE(wait_until([&] { return !app().polling(); }));
  EXPECT_EQ(fake_->cfg["xlsx"]["column_rules"], Json::array());
  EXPECT_EQ(fake_->cfg["output_mode"], "mirror");
  EXPECT_EQ(fake_->cfg["redaction"]["phone_keep_prefix"], 3);

  // A header row that is no number stops Start.
  tk().set_var(app().xlsx_header_row.name(), "第一行");
  // A header row that is not a number shows 配置错误, and `runs` stays at 2, so no run starts.
  dialogs_.shown.clear();
  invoke(app().btn_start);
  ASSERT_EQ(dialogs_.shown.size(), 1u);
  EXPECT_EQ(dialogs_.shown[0].title, "配置错误");
  EXPECT_EQ(fake_->runs, 2);
}

}  // namespace
}  // namespace veilwright::ui_test
