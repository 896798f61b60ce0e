// Settings that last: the window saves them when it closes and a new window
// on the same settings file shows them again. The file lives in the test's
// temporary folder, never in the real home.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/test_util.h"
#include "tests/ui_window_fixture.h"

namespace veilwright::ui_test {
namespace {

namespace fs = std::filesystem;

class SavedSettingsWindowTest : public WindowTest {
 protected:
  // Closes the window under test and opens a new one on the settings file.
  void reopen() {
    if (app_) {
      app_->on_close();
      app_.reset();
    }
    AppOptions o;
    o.quit = [](bool) {};
    o.settings_path = path_;
    app_ = std::make_unique<App>(tk(), dialogs_, make_service(), o);
    tk().update();
  }
  bool hint_shown() { return call({"winfo", "manager", app().cn_rules_hint}) == "grid"; }

  testing_util::TempDir dir_;
  std::string path_ = (dir_.path() / "config" / "veilwright" / "settings.json").string();
};

TEST_F(SavedSettingsWindowTest, SecondStartShowsWhatTheFirstLeftAndRestoringDefaultsClearsIt) {
  reopen();
  EXPECT_TRUE(hint_shown());  // a first start
  const SavedSettings defaults = app()._current_settings();

  std::string in = dir_.write("in/a.txt", "a");
  dialogs_.file_answers = {{in}};
  invoke(app().btn_add_files);
  dialogs_.dir_answers = {dir_.str() + "/out"};
  invoke(app().btn_choose_output);
  app().config_path.set(dir_.write("cfg.json", "{}"));
  for (const std::string& box :
       {app().chk_dry_run, app().chk_pdf_copy, app().chk_deep_scan, app().chk_more_formats,
        app().chk_cn_rules[0], app().chk_cn_rules[2], app().chk_cn_rules[4]})
    invoke(box);
  app().output_mode_label.set("镜像输出（保持结构）");
  invoke(app().phone_preset_buttons[2]);
  app().xlsx_header_row.set(2);
  invoke(app().btn_add_presets);
  app().rule_settings.allow_values = {"ops@example.com"};
  app().rule_settings.custom_rules = {{true, "EMP", "employee", "EMP-[0-9]{4}", 0.9, "mask"}};
  const SavedSettings changed = app()._current_settings();
  ASSERT_NE(changed, defaults);

  reopen();
  EXPECT_EQ(app()._current_settings(), changed);
  EXPECT_EQ(app().tree_rows(), std::vector<std::string>{in});
  EXPECT_FALSE(hint_shown());
  // The restored boxes reach the run as ticked boxes do.
  EXPECT_EQ(app()._load_cfg_for_run()["rules"]["enable_bank_card"], true);

  invoke(app().btn_restore_defaults);
  EXPECT_EQ(last_log(), "已恢复默认设置");
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(app()._current_settings(), defaults);
}

TEST_F(SavedSettingsWindowTest, DamagedOrNewerFileIsIgnoredWithALogLine) {
  const char* files[] = {"{not json", R"({"version": 99, "settings": {}})"};
  for (const char* text : files) {
    SCOPED_TRACE(text);
    dir_.write("config/veilwright/settings.json", text);
    app_.reset();
    reopen();
    EXPECT_EQ(last_log().rfind("未使用保存的设置（", 0), 0u) << last_log();
    EXPECT_TRUE(app().inputs.empty());
  }
}

}  // namespace
}  // namespace veilwright::ui_test
