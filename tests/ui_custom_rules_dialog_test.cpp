// The custom rules dialog on a real Tk interpreter: opening from the 参数
// panel, editing rules, the live preview and saving a file that loads.
#include <gtest/gtest.h>

#include "core/config.h"
#include "tests/ui_window_fixture.h"

namespace veilwright::ui_test {
namespace {

class CustomRulesDialogTest : public WindowTest {
 protected:
  CustomRulesDialog& dialog() { return *app().custom_rules_dialog; }
  std::string result() { return call({dialog().result_text, "get", "1.0", "end-1c"}); }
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

  type_sample("工单 T-42 电话 13800138000");
  EXPECT_EQ(result(),
            "命中 1 项：\n  PHONE（phone）第 1 行第 12 列：13800138000\n脱敏结果：\n"
            "工单 T-42 电话 138********");
  EXPECT_EQ(call({dialog().sample_text, "tag", "ranges", "hit"}), "1.11 1.22");

  dialog().rule_id.set("TICKET");
  dialog().rule_type.set("ticket");
  dialog().rule_pattern.set("T-[0-9]+");
  dialog().rule_mode_label.set("固定文本");
  dialog().on_add_or_update();
  EXPECT_EQ(last_log(), "已添加自定义规则");
  ASSERT_EQ(app().rule_settings.custom_rules.size(), 1u);
  EXPECT_EQ(call({dialog().rule_tree, "item", "0", "-values"}),
            "是 TICKET ticket {T-[0-9]+} 0.8 固定文本");
  EXPECT_EQ(result(),
            "命中 2 项：\n  TICKET（ticket）第 1 行第 4 列：T-42\n"
            "  PHONE（phone）第 1 行第 12 列：13800138000\n脱敏结果：\n"
            "工单 [REDACTED:TICKET] 电话 138********");

  call({dialog().allow_text, "insert", "1.0", "13800138000\n"});
  tk().update();
  EXPECT_EQ(app().rule_settings.allow_values, std::vector<std::string>{"13800138000"});
  EXPECT_EQ(result(),
            "命中 1 项：\n  TICKET（ticket）第 1 行第 4 列：T-42\n脱敏结果：\n"
            "工单 [REDACTED:TICKET] 电话 13800138000");
  EXPECT_EQ(call({dialog().sample_text, "tag", "ranges", "hit"}), "1.3 1.7");

  dialog().rule_pattern.set("T-(");
  dialog().on_add_or_update();
  EXPECT_EQ(result().rfind("配置错误：自定义规则 TICKET：正则表达式无效", 0), 0u) << result();
  // Start refuses with the configuration box before any file is touched.
  std::string in = dir_.write("in/a.txt", "x");
  app().inputs = {in};
  app().output_dir.set(dir_.str() + "/out");
  invoke(app().btn_start);
  ASSERT_FALSE(dialogs_.shown.empty());
  EXPECT_EQ(dialogs_.shown.back().title, "配置错误");
  EXPECT_EQ(fake_->runs.load(), 0);
}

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
