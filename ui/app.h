// App: the main window. It owns every control, Tk variable and window member
// and runs on the thread that owns the Tk interpreter. A run goes to one
// worker thread that shares nothing with the window but `_queue`; the window
// drains that queue on a 100 ms timer and never waits for the worker.
//
// Members follow the window's data model in its order. Controls are held as
// Tk widget paths. Dialogs and opening files go through `Dialogs`, the run
// through `RunService`, so that tests can replace both.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "run/rule_settings.h"
#include "ui/custom_rules_dialog.h"
#include "ui/dialogs.h"
#include "ui/findings_dialog.h"
#include "ui/findings_rows.h"
#include "ui/platform.h"
#include "ui/rule_editor.h"
#include "ui/run_queue.h"
#include "ui/run_service.h"
#include "ui/saved_settings.h"
#include "ui/tk.h"

namespace veilwright {

inline constexpr const char* WINDOW_TITLE_PREFIX = "墨砾本地敏感信息处理工具";
inline constexpr int WINDOW_MIN_WIDTH = 1180;
inline constexpr int WINDOW_MIN_HEIGHT = 980;
// The log pane keeps this many of the latest lines.
inline constexpr int LOG_MAX_LINES = 10000;

struct AppOptions {
  Desktop desktop = current_desktop();
  // Closes the window; `worker_running` asks to end the program at once
  // instead of waiting for the worker. Defaults to destroying the root window
  // and, while a run is under way, ending the process. A confirmed close
  // during a run stops the run first and calls this once it has ended.
  std::function<void(bool worker_running)> quit;
  // File that keeps the window's settings between sessions (saved_settings.h);
  // "" keeps nothing. main() passes settings_file_path().
  std::string settings_path;
};

class App {
 public:
  // Builds the window on the root window of `master`. `dialogs` must outlive
  // the App.
  App(Tk& master, Dialogs& dialogs, RunService run_service, AppOptions options = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- window state, in the order the constructor creates it ----
  Tk& master;
  std::vector<std::string> inputs;
  bool user_set_output = false;
  StringVar config_path;
  StringVar output_dir;
  BoolVar auto_output;
  BoolVar dry_run;
  BoolVar pdf_redacted_copy;
  BoolVar deep_scan;
  BoolVar ocr;
  BoolVar more_formats;
  // Chinese rules (resident ID, USCC, bank card, labelled fields, header
  // columns, number forms), in CN_RULE_BOXES order.
  BoolVar cn_resident_id;
  BoolVar cn_uscc;
  BoolVar bank_card;
  BoolVar cn_labeled_fields;
  BoolVar cn_header_columns;
  BoolVar cn_numbers;
  StringVar output_mode_label;
  IntVar phone_keep_prefix;
  IntVar phone_keep_suffix;
  StringVar phone_mask_char;
  BoolVar xlsx_enable_column_rules;
  BoolVar xlsx_column_rules_priority;
  IntVar xlsx_header_row;
  std::vector<ColumnRule> xlsx_column_rules;
  StringVar rule_match_type_label;
  StringVar rule_match_value;
  StringVar rule_kind_label;
  IntVar rule_keep_prefix;
  IntVar rule_keep_suffix;
  StringVar rule_mask_char;
  // Allow-list and custom rules of the "自定义规则…" dialog; join every run.
  RuleSettings rule_settings;
  StringVar status_text;
  std::optional<std::thread> _worker_thread;
  std::shared_ptr<RunQueue> _queue;
  std::string last_report_path;
  std::string last_out_dir;
  // The files with findings of the latest run, for "命中文件…"; `more` were
  // left out of the list.
  std::vector<FindingsRow> last_findings;
  std::int64_t last_findings_more = 0;

  // ---- controls (widget paths) ----
  std::string self;  // the frame that fills the root window
  std::string tree, btn_add_files, btn_add_folder, btn_remove_selected, btn_clear;
  std::string chk_auto_output, entry_output, btn_choose_output, btn_restore_auto;
  std::string entry_config, btn_choose_config, btn_clear_config, chk_dry_run, mode_cb;
  std::string btn_custom_rules;
  std::string btn_restore_defaults;
  std::string chk_pdf_copy;
  std::string chk_deep_scan;
  std::string chk_ocr;
  std::string chk_more_formats;
  std::vector<std::string> chk_cn_rules;  // in CN_RULE_BOXES order
  std::string cn_rules_hint;              // shown below the boxes on a first start
  std::string phone_prefix_spin, phone_suffix_spin, phone_mask_entry;
  std::vector<std::string> phone_preset_buttons;
  std::string header_row_spin, chk_enable_rules, chk_rules_priority;
  std::string cb_match, entry_rule_match, cb_kind, spin_rule_prefix, spin_rule_suffix,
      entry_rule_mask;
  std::string btn_add_rule, btn_delete_rule, btn_clear_rules, btn_add_presets;
  std::string rule_tree;
  std::string progress, status_label, btn_start, btn_stop, btn_open_out, btn_open_report,
      btn_findings, log;

  // ---- main window and run control ----
  void _build_ui();
  void log_line(const std::string& msg);
  void _set_running(bool running);
  std::string _guess_input_root() const;
  void _refresh_output_dir_if_auto();
  Json _load_cfg_for_run();
  void on_start();
  void _poll_queue();
  void on_open_output();
  void on_open_report();
  // "命中文件…": the files of the latest run in which items were found.
  void on_show_findings();
  // Asks the running run to stop: it takes no further file, ends the
  // children parsing documents at once, writes the records of the files
  // done and ends as a cancelled run.
  void on_stop();
  // Close request of the window manager.
  void on_close();
  // True while the worker of the latest run has not ended.
  bool worker_alive() const;
  // True while the queue is being drained on the timer (during a run and
  // while an opener started by an Open button has not ended).
  bool polling() const { return poll_timer_ != 0; }

  // ---- settings kept between sessions ----
  SavedSettings _current_settings();
  // Puts `s` into the window's variables, lists and rule table.
  void _apply_settings(const SavedSettings& s);
  // Writes the current settings to the settings file (when there is one);
  // a failure is logged, never shown: the window is closing.
  void _save_settings();
  // "恢复默认设置": deletes the settings file and puts every setting back to
  // what a first start shows.
  void on_restore_defaults();

  // ---- input list and output folder ----
  void _refresh_tree();
  void _setup_drag_drop();
  // Adds the dropped paths that exist and are new; returns "break".
  std::string on_drop_files(const std::string& data);
  // Adds the paths named on the program's command line (the desktop's "open
  // with") that exist and are new, made absolute, as the first inputs.
  void add_start_paths(const std::vector<std::string>& paths);
  void on_add_files();
  void on_add_folder();
  void on_remove_selected();
  void on_clear();
  void on_choose_output();
  void on_restore_auto();
  void on_toggle_auto_output();
  // Texts of the list's rows, in order (the placeholder included).
  std::vector<std::string> tree_rows();

  // ---- run parameters and phone masking ----
  void on_choose_config();
  // Opens (or raises) the custom rules dialog.
  void on_custom_rules();
  std::unique_ptr<CustomRulesDialog> custom_rules_dialog;
  std::unique_ptr<FindingsDialog> findings_dialog;
  // Shows or hides the one-line hint under the Chinese number boxes.
  void _show_cn_rules_hint(bool show);
  void _set_phone_mask(std::int64_t keep_prefix, std::int64_t keep_suffix,
                       const std::string& mask_char = "*");

  // ---- column-rule editor ----
  void _refresh_rule_tree();
  void _load_default_ui_rules();
  std::optional<ColumnRule> _rule_from_editor();
  void on_add_or_update_rule();
  void on_delete_rule();
  void on_clear_rules();
  void on_add_common_presets();
  void on_rule_tree_select();

 private:
  // Widget-building helpers.
  std::string child(const std::string& parent, const std::string& name) const;
  std::string command(const std::string& hint, std::function<void()> fn);
  std::string widget(const std::vector<std::string>& create_argv);
  void grid(const std::string& w, std::vector<std::string> options);
  void pack(const std::string& w, std::vector<std::string> options);
  void set_state(const std::string& w, const std::string& state);
  std::string labelframe(const std::string& name, const std::string& text);
  // Tree view with a vertical and a horizontal scroll bar, 6 px apart.
  void scrolled_tree(const std::string& area, const std::string& tree_path,
                     std::vector<std::string> options);

  void _build_input_panel();
  void _build_output_panel();
  void _build_params_panel();
  void _build_phone_panel();
  void _build_xlsx_panel();
  void _build_run_panel();
  void _build_log_panel();
  void _fit_to_requested_size();
  void _handle_message(const RunMessage& message);
  // Starts opening `path`; a failure to start or a failed end shows "打开失败".
  void _open_path(const std::string& path);
  std::int64_t _read_int(const IntVar& var, const char* what);

  Dialogs& dialogs_;
  RunService run_service_;
  AppOptions options_;
  std::shared_ptr<std::atomic<bool>> worker_running_;
  // Stop request of the current run; a fresh flag for every run.
  std::shared_ptr<std::atomic<bool>> stop_requested_;
  bool quit_after_run_ = false;  // a confirmed close waits for the stopped run
  std::uint64_t poll_timer_ = 0;
  int pending_opens_ = 0;  // openers started whose end has not been handled
  bool in_drain_ = false;
  bool scroll_pending_ = false;
  int log_lines_ = 0;  // lines in the log pane
  // When the latest run was started; the rate shows only for such a run.
  std::optional<std::chrono::steady_clock::time_point> run_started_;
  void _trim_log();
  std::vector<std::string> commands_;
};

}  // namespace veilwright
