// The "自定义规则" dialog: a window beside the main window where a person
// edits the allow-list (one text a line), the custom rules (a table with
// add/update, delete and clear, like the column rules) and watches a preview:
// a pasted sample with every finding of the current settings highlighted,
// the findings with their rules, and the redacted text. The settings it edits
// belong to the App and reach the next run (run_config.h); they can also be
// saved as a JSON file that `-c` takes, and loaded back from one. A rule the
// engine would refuse never enters the list: 添加/更新 shows why beside the
// fields instead.
//
// Runs on the window thread only. The logic it shows lives in
// run/rule_settings.h; this class reads widgets and shows results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "run/rule_settings.h"
#include "ui/dialogs.h"
#include "ui/tk.h"

namespace veilwright {

class CustomRulesDialog {
 public:
  struct Hooks {
    // The run configuration as Start would build it (settings included);
    // throws what building it throws.
    std::function<Json()> run_config;
    std::function<void(const std::string&)> log;
    // Path chosen in a save dialog; "" when cancelled. Defaults to the
    // toolkit's save-file dialog.
    std::function<std::string()> ask_save_path;
    // Path chosen in an open dialog; "" when cancelled. Defaults to the
    // toolkit's open-file dialog.
    std::function<std::string()> ask_load_path;
  };

  // `settings` must outlive the dialog.
  CustomRulesDialog(Tk& tk, Dialogs& dialogs, RuleSettings& settings, Hooks hooks);
  ~CustomRulesDialog();
  CustomRulesDialog(const CustomRulesDialog&) = delete;
  CustomRulesDialog& operator=(const CustomRulesDialog&) = delete;

  // Builds the dialog, or raises it when it is open already.
  void open();
  bool is_open();

  // Handlers of its controls.
  void on_allow_changed();
  void on_add_or_update();
  void on_delete();
  void on_clear();
  void on_select();
  void on_save();
  // "载入 JSON…": replaces the allow-list and the custom rules with those of
  // a saved file; a file a run would refuse changes nothing.
  void on_load();
  void refresh_preview();

  // Controls and editor variables (widget paths and Tk variables).
  std::string top, allow_text, rule_tree, sample_text, result_text, mode_cb, error_label;
  StringVar rule_id, rule_type, rule_pattern, rule_confidence, rule_mode_label;
  StringVar rule_keep_prefix, rule_keep_suffix, rule_mask_char, rule_replacement;
  // Why the last 添加/更新 was refused; "" after one that was taken.
  StringVar rule_error;
  BoolVar rule_enabled;

 private:
  std::string command(const std::string& hint, std::function<void()> fn);
  void build();
  void refresh_tree();
  void set_result(const std::string& text);
  void on_text_change(const std::string& text, const std::string& hint, std::function<void()> fn);

  Tk& tk_;
  Dialogs& dialogs_;
  RuleSettings& settings_;
  Hooks hooks_;
  std::vector<std::string> commands_;
  std::string sample_;  // the sample text, kept while the window is open
};

}  // namespace veilwright
