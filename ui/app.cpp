/*
 * Runs the main window of a scan-and-redact tool on Tk, driving widgets through Tcl commands on
 * `master` and binding each setting to a named Tcl variable. on_start checks inputs and output
 * folder, builds the run configuration and starts one worker thread that calls the run service and
 * posts progress, log, findings and outcome messages to a shared queue. _poll_queue drains that
 * queue on the UI thread through a 100 ms Tk timer and stops once the worker has ended, the queue
 * is empty and no opener is pending. Settings are loaded after the widgets are built and saved on
 * close.
 */
#include "ui/app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "core/input_root.h"
#include "core/name_text.h"
#include "core/output_lock.h"
#include "core/paths.h"
#include "core/safe_write.h"
#include "core/text_file.h"
#include "engine/rule_engine.h"
#include "run/config_check.h"
#include "run/output_ownership.h"
#include "run/prepare_run.h"
#include "run/previous_output.h"
#include "ui/run_config.h"
#include "ui/run_summary.h"
#include "ui/text_util.h"
#include "ui/theme.h"

namespace veilwright {
namespace {

// localtime_r gives the machine's local time; the HH:MM:SS text needs 9 of the buffer's 16 bytes.
std::string local_time_hms() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
  return buf;
}

// Counts App objects made in this process, so each gets its own frame path such as .app1 and
// .app2.
int app_counter = 0;

// Destroys the root window; with a run still going, std::_Exit ends the process at once without
// destructors or exit handlers, so the worker thread is not waited for. Output is flushed first
// because _Exit does not flush it.
void default_quit(Tk& tk, bool worker_running) {
  tk.try_call({"destroy", "."});
  if (worker_running) {
    // The worker may be in the middle of a file; every output is written to a
    // temporary file and renamed, so ending here leaves no half-written copy.
    std::fflush(nullptr);
    std::_Exit(0);
  }
}

}  // namespace

// Each Tcl-backed field is created with its variable name and start value. The body routes the
// window's close button to on_close and builds the panels before applying saved settings, because
// _apply_settings refreshes the trees and the output field. A settings file that fails to load is
// logged and the defaults stay.
App::App(Tk& master_, Dialogs& dialogs, RunService run_service, AppOptions options)
    : master(master_),
      config_path(master_, "config_path", ""),
      output_dir(master_, "output_dir", ""),
      auto_output(master_, "auto_output", true),
      dry_run(master_, "dry_run", false),
      pdf_redacted_copy(master_, "pdf_redacted_copy", false),
      deep_scan(master_, "deep_scan", false),
      ocr(master_, "ocr", false),
      more_formats(master_, "more_formats", false),
      cn_resident_id(master_, "cn_resident_id", false),
      cn_uscc(master_, "cn_uscc", false),
      bank_card(master_, "bank_card", false),
      cn_labeled_fields(master_, "cn_labeled_fields", false),
      cn_header_columns(master_, "cn_header_columns", false),
      cn_numbers(master_, "cn_numbers", false),
      output_mode_label(master_, "output_mode_label", "副本输出（推荐）"),
      phone_keep_prefix(master_, "phone_keep_prefix", 3),
      phone_keep_suffix(master_, "phone_keep_suffix", 0),
      phone_mask_char(master_, "phone_mask_char", "*"),
      xlsx_enable_column_rules(master_, "xlsx_enable_column_rules", true),
      xlsx_column_rules_priority(master_, "xlsx_column_rules_priority", true),
      xlsx_header_row(master_, "xlsx_header_row", 1),
      rule_match_type_label(master_, "rule_match_type_label", "按表头名称"),
      rule_match_value(master_, "rule_match_value", ""),
      rule_kind_label(master_, "rule_kind_label", "文本"),
      rule_keep_prefix(master_, "rule_keep_prefix", 3),
      rule_keep_suffix(master_, "rule_keep_suffix", 0),
      rule_mask_char(master_, "rule_mask_char", "*"),
      status_text(master_, "status_text", "就绪"),
      _queue(std::make_shared<RunQueue>()),
      dialogs_(dialogs),
      run_service_(std::move(run_service)),
      options_(std::move(options)),
      worker_running_(std::make_shared<std::atomic<bool>>(false)) {
  if (!options_.quit) {
    Tk* tk = &master;
    // The default captures the Tk object, not this, so the quit callback does not depend on the
    // App.
    options_.quit = [tk](bool worker_running) { default_quit(*tk, worker_running); };
  }
  self = ".app" + std::to_string(++app_counter);
  master.call({"ttk::frame", self});
  pack(self, {"-fill", "both", "-expand", "1"});
  master.call(
      {"wm", "protocol", ".", "WM_DELETE_WINDOW", command("on_close", [this] { on_close(); })});

  _build_ui();
  _refresh_tree();
  _refresh_output_dir_if_auto();
  _load_default_ui_rules();

  // The hint under the Chinese number boxes greets a first start only.
  bool first_start = true;
  if (!options_.settings_path.empty()) {
    LoadedSettings loaded = load_saved_settings(options_.settings_path);
    if (loaded.settings) {
      _apply_settings(*loaded.settings);
      first_start = false;
    } else if (!loaded.problem.empty()) {
      log_line("未使用保存的设置（" + loaded.problem + "），已使用默认设置");
    }
  }
  _show_cn_rules_hint(first_start);
}

App::~App() {
  // The timer is cancelled first because its callback calls _poll_queue on this object; the close
  // protocol and the registered commands are removed for the same reason, as their lambdas capture
  // this.
  if (poll_timer_) master.cancel_timer(poll_timer_);
  // A std::thread destroyed while joinable ends the program, so it is either detached or joined
  // here.
  if (_worker_thread && _worker_thread->joinable()) {
    // The worker holds its own copies and the shared queue; it may finish alone.
    if (worker_alive()) {
      _worker_thread->detach();
    } else {
      _worker_thread->join();
    }
  }
  master.try_call({"wm", "protocol", ".", "WM_DELETE_WINDOW", ""});
  master.try_call({"destroy", self});
  for (const auto& c : commands_) master.delete_command(c);
}

// ---------------------------------------------------------------- helpers

std::string App::child(const std::string& parent, const std::string& name) const {
  // Tk widget paths nest with dots: child(".app1", "run") is ".app1.run".
  return parent + "." + name;
}

// Registers fn as a Tcl command returning the empty string; its generated name goes into commands_
// so the destructor can delete it.
std::string App::command(const std::string& hint, std::function<void()> fn) {
  std::string name = master.create_command(hint, [fn = std::move(fn)](const auto&) {
    fn();
    return std::string();
  });
  commands_.push_back(name);
  return name;
}

// Runs a widget-creating command and returns its second word, the new widget's path.
std::string App::widget(const std::vector<std::string>& create_argv) {
  master.call(create_argv);
  return create_argv.at(1);
}

void App::grid(const std::string& w, std::vector<std::string> options) {
  options.insert(options.begin(), {"grid", w});
  master.call(options);
}

void App::pack(const std::string& w, std::vector<std::string> options) {
  options.insert(options.begin(), {"pack", w});
  master.call(options);
}

void App::set_state(const std::string& w, const std::string& state) {
  // An empty widget path is skipped without calling Tcl.
  if (w.empty()) return;
  master.try_call({w, "configure", "-state", state});
}

std::string App::labelframe(const std::string& name, const std::string& text) {
  return widget({"ttk::labelframe", child(self, name), "-text", text});
}

// Lays out the tree and two scrollbars on a 2x2 grid inside `area`: tree at row 0 column 0,
// vertical bar to its right, horizontal bar below. Each bar drives the tree's view and the tree
// reports back through the bar's set command; weight 1 on row 0 and column 0 gives the tree any
// spare space.
void App::scrolled_tree(const std::string& area, const std::string& tree_path,
                        std::vector<std::string> options) {
  std::string vsb = child(area, "vsb"), hsb = child(area, "hsb");
  options.insert(options.begin(), {"ttk::treeview", tree_path});
  options.insert(options.end(), {"-yscrollcommand", merge_tcl_list({vsb, "set"}), "-xscrollcommand",
                                 merge_tcl_list({hsb, "set"})});
  widget(options);
  widget({"ttk::scrollbar", vsb, "-orient", "vertical", "-command",
          merge_tcl_list({tree_path, "yview"})});
  widget({"ttk::scrollbar", hsb, "-orient", "horizontal", "-command",
          merge_tcl_list({tree_path, "xview"})});
  grid(tree_path, {"-row", "0", "-column", "0", "-sticky", "nsew"});
  grid(vsb, {"-row", "0", "-column", "1", "-sticky", "ns", "-padx", "6 0"});
  grid(hsb, {"-row", "1", "-column", "0", "-sticky", "ew", "-pady", "6 0"});
  master.call({"grid", "columnconfigure", area, "0", "-weight", "1"});
  master.call({"grid", "rowconfigure", area, "0", "-weight", "1"});
}

// ---------------------------------------------------------------- layout

void App::_build_ui() {
  // Panels are packed in call order, so they stack top to bottom as listed; the size fit runs
  // last, once every row exists.
  master.call(
      {"wm", "title", ".", std::string(WINDOW_TITLE_PREFIX) + "  " + VEILWRIGHT_PUBLISHER_URL});
  master.call(
      {"wm", "minsize", ".", std::to_string(WINDOW_MIN_WIDTH), std::to_string(WINDOW_MIN_HEIGHT)});
  master.call({"wm", "geometry", ".", "1060x780"});
  apply_native_ttk_theme(master, options_.desktop);

  _build_input_panel();
  _build_output_panel();
  _build_params_panel();
  _build_phone_panel();
  _build_xlsx_panel();
  _build_run_panel();
  _build_log_panel();
  _fit_to_requested_size();
}

void App::_fit_to_requested_size() {
  // With the fonts of a Linux desktop the Excel editor row is wider than the
  // minimum width; open wide (and tall) enough for every row to show.
  master.call({"update", "idletasks"});
  // The new size is the larger of each requested size and its minimum, e.g. a requested width of
  // 1200 above the minimum gives a width of 1200.
  int w = std::stoi(master.call({"winfo", "reqwidth", "."}));
  int h = std::stoi(master.call({"winfo", "reqheight", "."}));
  if (w > WINDOW_MIN_WIDTH || h > WINDOW_MIN_HEIGHT) {
    master.call({"wm", "geometry", ".",
                 std::to_string(std::max(w, WINDOW_MIN_WIDTH)) + "x" +
                     std::to_string(std::max(h, WINDOW_MIN_HEIGHT))});
  }
}

void App::_build_run_panel() {
  std::string box = labelframe("run", "执行");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});
  // Determinate with maximum 1 until the worker reports the file count in a progress_init message.
  progress = widget({"ttk::progressbar", child(box, "progress"), "-orient", "horizontal", "-mode",
                     "determinate", "-maximum", "1", "-value", "0"});
  grid(progress, {"-row", "0", "-column", "0", "-columnspan", "5", "-sticky", "ew", "-padx", "8",
                  "-pady", "8 4"});
  status_label = widget(
      {"ttk::label", child(box, "status"), "-textvariable", status_text.name(), "-anchor", "w"});
  grid(status_label, {"-row", "1", "-column", "0", "-sticky", "w", "-padx", "8", "-pady", "4 8"});
  btn_start = widget({"ttk::button", child(box, "start"), "-text", "开始扫描与脱敏", "-command",
                      command("on_start", [this] { on_start(); })});
  grid(btn_start, {"-row", "1", "-column", "1", "-sticky", "e", "-padx", "0 8", "-pady", "4 8"});
  btn_stop = widget({"ttk::button", child(box, "stop"), "-text", "停止", "-state", "disabled",
                     "-command", command("on_stop", [this] { on_stop(); })});
  grid(btn_stop, {"-row", "1", "-column", "2", "-sticky", "e", "-padx", "0 8", "-pady", "4 8"});
  btn_open_out =
      widget({"ttk::button", child(box, "open_out"), "-text", "打开输出目录", "-state", "disabled",
              "-command", command("on_open_output", [this] { on_open_output(); })});
  grid(btn_open_out, {"-row", "1", "-column", "3", "-sticky", "e", "-padx", "0 8", "-pady", "4 8"});
  btn_open_report =
      widget({"ttk::button", child(box, "open_report"), "-text", "打开报告", "-state", "disabled",
              "-command", command("on_open_report", [this] { on_open_report(); })});
  grid(btn_open_report,
       {"-row", "1", "-column", "4", "-sticky", "e", "-padx", "0 8", "-pady", "4 8"});
  btn_findings =
      widget({"ttk::button", child(box, "findings"), "-text", "命中文件…", "-state", "disabled",
              "-command", command("on_show_findings", [this] { on_show_findings(); })});
  grid(btn_findings, {"-row", "1", "-column", "5", "-sticky", "e", "-padx", "0 8", "-pady", "4 8"});
  // Only column 0, holding the status text, stretches, so the buttons stay at the right edge.
  master.call({"grid", "columnconfigure", box, "0", "-weight", "1"});
}

void App::_build_log_panel() {
  std::string box = labelframe("log", "日志");
  pack(box, {"-fill", "both", "-expand", "1", "-padx", "8", "-pady", "0 8"});
  log = child(box, "text");
  std::string sb = child(box, "vsb");
  widget({"ttk::scrollbar", sb, "-orient", "vertical", "-command", merge_tcl_list({log, "yview"})});
  widget({"text", log, "-height", "5", "-wrap", "word", "-yscrollcommand",
          merge_tcl_list({sb, "set"})});
  // The scrollbar is packed before the text, so the packer gives it its width first and it stays
  // visible when the window shrinks.
  pack(sb, {"-side", "right", "-fill", "y", "-padx", "0 8", "-pady", "8"});
  pack(log, {"-side", "left", "-fill", "both", "-expand", "1", "-padx", "8 0", "-pady", "8"});
}

// ---------------------------------------------------------------- run control

void App::log_line(const std::string& msg) {
  // Prefixes the local time, adds the message as one line and counts it; during a queue drain
  // trimming and scrolling wait for the drain's end.
  std::string line = "[";
  line += local_time_hms();
  line += "] ";
  line += one_log_line(msg);
  line += '\n';
  master.call({log, "insert", "end", line});
  ++log_lines_;
  if (in_drain_) {
    scroll_pending_ = true;
  } else {
    _trim_log();
    master.call({log, "see", "end"});
  }
}

void App::_trim_log() {
  // log_lines_ counts lines added since the last trim, so most calls return here without a Tcl
  // query.
  if (log_lines_ <= LOG_MAX_LINES) return;
  // The pane stays editable, so the count is read back from the widget: the
  // text ends with the line break of its last line, after which "end-1c"
  // stands on the line past it.
  std::string last = master.call({log, "index", "end-1c"});
  // E.g. five lines, each ending in a line break, give "6.0" for end-1c, so the count is 5.
  log_lines_ = std::stoi(last.substr(0, last.find('.'))) - 1;
  if (log_lines_ <= LOG_MAX_LINES) return;
  // Line n of the text widget is "n.0"; the oldest lines go first.
  master.call({log, "delete", "1.0", std::to_string(log_lines_ - LOG_MAX_LINES + 1) + ".0"});
  log_lines_ = LOG_MAX_LINES;
}

// Disables Start and each listed input control during a run and enables them after; comboboxes
// return to readonly, not normal, so they stay pick-only. The open buttons are only disabled here;
// the done message enables them again.
void App::_set_running(bool running) {
  set_state(btn_start, running ? "disabled" : "normal");
  set_state(btn_stop, running ? "normal" : "disabled");
  if (running) {
    set_state(btn_open_out, "disabled");
    set_state(btn_open_report, "disabled");
  }
  for (const std::string* w :
       {&btn_add_files, &btn_add_folder, &btn_remove_selected, &btn_clear, &btn_choose_output,
        &btn_restore_auto, &btn_choose_config, &btn_clear_config, &chk_auto_output, &chk_dry_run,
        &chk_pdf_copy, &chk_deep_scan, &chk_ocr, &chk_more_formats, &entry_output, &entry_config,
        &btn_restore_defaults}) {
    set_state(*w, running ? "disabled" : "normal");
  }
  for (const std::string& w : chk_cn_rules) set_state(w, running ? "disabled" : "normal");
  for (const std::string* w : {&mode_cb, &cb_match, &cb_kind}) {
    set_state(*w, running ? "disabled" : "readonly");
  }
}

std::string App::_guess_input_root() const { return guess_input_root(inputs); }

void App::_refresh_output_dir_if_auto() {
  // The field is filled automatically only with auto output on and no folder chosen by the user;
  // with no inputs it is cleared.
  if (!auto_output.get() || user_set_output) return;
  if (inputs.empty()) {
    output_dir.set("");
    return;
  }
  // No input on disk: no common folder, and the field keeps what it holds.
  std::string root = _guess_input_root();
  if (!root.empty()) {
    output_dir.set(join_path(root, AUTO_OUTPUT_DIR_NAME, path_platform(options_.desktop)));
  }
}

// Turns a Tcl read failure, such as a spin box holding text, into a runtime_error naming the
// field; on_start reports it in its generic configuration-error branch.
std::int64_t App::_read_int(const IntVar& var, const char* what) {
  try {
    return var.get();
  } catch (const TkError& e) {
    throw std::runtime_error(std::string(what) + e.what());
  }
}

// Copies the window settings into a plain struct on the UI thread; build_run_config turns it into
// the JSON configuration, and the worker gets only that copy.
Json App::_load_cfg_for_run() {
  WindowRunSettings s;
  s.config_path = config_path.get();
  s.output_mode_label = output_mode_label.get();
  s.deep_scan = deep_scan.get();
  s.ocr = ocr.get();
  s.more_formats = more_formats.get();
  s.cn_resident_id = cn_resident_id.get();
  s.cn_uscc = cn_uscc.get();
  s.bank_card = bank_card.get();
  s.cn_labeled_fields = cn_labeled_fields.get();
  s.cn_header_columns = cn_header_columns.get();
  s.cn_numbers = cn_numbers.get();
  s.phone_keep_prefix = _read_int(phone_keep_prefix, "保留前几位：");
  s.phone_keep_suffix = _read_int(phone_keep_suffix, "保留后几位：");
  s.phone_mask_char = phone_mask_char.get();
  s.enable_column_rules = xlsx_enable_column_rules.get();
  s.column_rules_priority = xlsx_column_rules_priority.get();
  s.header_row = _read_int(xlsx_header_row, "表头所在行：");
  s.column_rules = xlsx_column_rules;
  s.rule_settings = rule_settings;
  s.pdf_redacted_copy = pdf_redacted_copy.get();
  return build_run_config(s);
}

bool App::worker_alive() const { return worker_running_->load(); }

void App::on_start() {
  // One run at a time: Start while the worker lives shows a notice and changes nothing.
  if (worker_alive()) {
    dialogs_.show_info("提示", "任务正在运行中。");
    return;
  }
  std::vector<std::string> run_inputs;
  for (const std::string& p : inputs) {
    std::error_code ec;
    // The error_code overload reports an unreadable path as missing instead of throwing.
    if (std::filesystem::exists(p, ec)) {
      run_inputs.push_back(p);
    } else {
      log_line("输入不存在，已忽略：" + name_text(p));
    }
  }
  if (run_inputs.empty()) {
    // A list that still shows paths is not empty to the person looking at it.
    dialogs_.show_warning("提示",
                          inputs.empty() ? "请先添加文件或文件夹。" : "列表中的输入都已不存在。");
    return;
  }
  // An empty field gets one chance to be filled automatically before the run is refused.
  std::string out_dir = strip_text(output_dir.get());
  if (out_dir.empty()) {
    _refresh_output_dir_if_auto();
    out_dir = strip_text(output_dir.get());
    if (out_dir.empty()) {
      dialogs_.show_warning("提示", "请先设置输出目录。");
      return;
    }
  }
  Json cfg;
  try {
    cfg = _load_cfg_for_run();
    prepare_run(cfg, out_dir);
  } catch (const PrepareError& e) {
    // Each failed preparation step has its own dialog; a busy output folder is a warning, not an
    // error.
    switch (e.step()) {
      case PrepareError::Step::config:
        dialogs_.show_error("配置错误", std::string("读取配置失败：") + e.what());
        break;
      case PrepareError::Step::create:
        dialogs_.show_error("输出目录错误", std::string("无法创建输出目录：") + e.what());
        break;
      case PrepareError::Step::writable:
        dialogs_.show_error("输出目录错误", std::string("无法写入输出目录：") + e.what());
        break;
      case PrepareError::Step::records:
        dialogs_.show_error("输出目录错误", e.what());
        break;
      case PrepareError::Step::busy:
        dialogs_.show_warning("提示", e.what());
        break;
    }
    return;
  } catch (const std::exception& e) {
    // The window's own settings could not be turned into a configuration.
    dialogs_.show_error("配置错误", std::string("读取配置失败：") + e.what());
    return;
  }

  // Asked last, so that a run refused for another reason asks nothing.
  std::string previous = previous_output_in_inputs(run_inputs, out_dir);
  if (!previous.empty() &&
      !dialogs_.ask_ok_cancel("提示", previous_output_warning(previous) + "\n\n继续执行吗？")) {
    log_line("已取消：输入中包含上次的输出目录");
    return;
  }

  // The last run's results are cleared first, so the open and findings buttons cannot point at
  // stale output.
  last_out_dir = out_dir;
  last_report_path.clear();
  last_findings.clear();
  last_findings_more = 0;
  set_state(btn_findings, "disabled");
  run_started_ = std::chrono::steady_clock::now();
  master.call({progress, "configure", "-value", "0", "-maximum", "1"});
  status_text.set("准备开始…");
  _set_running(true);
  log_line("开始执行");

  bool scan_only = dry_run.get();
  // optional::emplace destroys the old thread object, and destroying a joinable std::thread
  // terminates the program; the old worker has already cleared its running flag, its last step.
  if (_worker_thread && _worker_thread->joinable()) _worker_thread->join();
  // Set before the thread starts, so a poll or Start click right after this sees the run as alive.
  worker_running_->store(true);
  // A fresh stop flag per run, so a stop asked of an earlier run does not carry over.
  stop_requested_ = std::make_shared<std::atomic<bool>>(false);
  // The worker captures queue, flags, service, inputs and config by value and not this, so it can
  // outlive the App once the destructor detaches it.
  _worker_thread.emplace([queue = _queue, running = worker_running_, stop = stop_requested_,
                          service = run_service_, run_inputs = std::move(run_inputs), out_dir,
                          cfg = std::move(cfg), scan_only]() {
    try {
      std::vector<FindingsRow> rows;
      std::int64_t more = 0;
      Json record = service.scan_and_redact(
          run_inputs, out_dir, cfg, scan_only,
          [queue](std::int64_t i, std::int64_t total, const std::string& current) {
            queue->put({"progress", Json::array({i, total, current})});
          },
          [queue](const std::string& line) {
            queue->put({"log", line});
          },
          stop.get(),
          [queue](std::int64_t files) {
            queue->put({"progress_init", files});
          },
          [&rows, &more, &out_dir](const FileResult& file,
                                   const std::map<std::string, std::int64_t>& per_rule) {
            // Files with a findings row are kept up to kMaxFindingsRows; later ones are only
            // counted in `more`.
            auto row = findings_row(file, per_rule, out_dir);
            if (!row) return;
            if (rows.size() < kMaxFindingsRows) {
              rows.push_back(std::move(*row));
            } else {
              ++more;
            }
          });
      // Findings are posted before done, so the done handler already has last_findings when it
      // decides whether to enable the findings button.
      queue->put({"findings", Json::array({findings_rows_to_json(rows), more})});
      queue->put({"done", std::move(record)});
    } catch (const std::exception& e) {
      queue->put({"error", e.what()});
    } catch (...) {
      queue->put({"error", "未知错误"});
    }
    // Cleared after the last message is queued, which pairs with _poll_queue reading this flag
    // before the queue.
    running->store(false);
  });
  // A timer left from an earlier run or open is replaced, so one drain is scheduled.
  if (poll_timer_) master.cancel_timer(poll_timer_);
  poll_timer_ = master.after(100, [this] { _poll_queue(); });
}

void App::_handle_message(const RunMessage& m) {
  if (m.kind == "progress_init") {
    // The maximum is kept at least 1: a run with zero files shows 0 of 1 rather than a zero
    // maximum.
    std::int64_t n = m.payload.get<std::int64_t>();
    master.call({progress, "configure", "-maximum", std::to_string(std::max<std::int64_t>(1, n)),
                 "-value", "0"});
    status_text.set("待处理文件：" + std::to_string(n) + " 个");
  } else if (m.kind == "progress") {
    std::int64_t i = m.payload.at(0).get<std::int64_t>();
    std::int64_t total = m.payload.at(1).get<std::int64_t>();
    std::string current = m.payload.at(2).get<std::string>();
    master.call({progress, "configure", "-maximum",
                 std::to_string(std::max<std::int64_t>(1, total)), "-value", std::to_string(i)});
    std::string counts = std::to_string(i) + "/" + std::to_string(total);
    // progress_rate_text gets the seconds since Start, measured on the steady clock.
    if (run_started_)
      counts += progress_rate_text(
          i, total,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - *run_started_).count());
    if (current.empty()) {
      status_text.set("处理中：" + counts);
    } else {
      status_text.set("处理中：" + path_basename(current, path_platform(options_.desktop)) + "（" +
                      counts + "）");
    }
  } else if (m.kind == "log") {
    log_line(m.payload.get<std::string>());
  } else if (m.kind == "findings") {
    last_findings = findings_rows_from_json(m.payload.at(0));
    last_findings_more = m.payload.at(1).get<std::int64_t>();
  } else if (m.kind == "done") {
    const Json& rec = m.payload;
    // A stopped run leaves the bar where it stopped.
    bool cancelled = rec.is_object() && rec.contains("meta") && rec["meta"].is_object() &&
                     rec["meta"].value("cancelled", false);
    // A finished run fills the bar by setting its value to the maximum read back from the widget.
    if (!cancelled)
      master.call({progress, "configure", "-value", master.call({progress, "cget", "-maximum"})});
    last_report_path.clear();
    // Each field is taken only when the record holds it with the right type; otherwise the report
    // stays unset and the output folder stays the one the run started with.
    if (rec.is_object() && rec.contains("report_path") && rec["report_path"].is_string()) {
      last_report_path = rec["report_path"].get<std::string>();
    }
    if (rec.is_object() && rec.contains("meta") && rec["meta"].is_object() &&
        rec["meta"].contains("output_dir") && rec["meta"]["output_dir"].is_string()) {
      last_out_dir = rec["meta"]["output_dir"].get<std::string>();
    }
    RunEndText end = run_end_text(rec, last_out_dir);
    for (const std::string& line : end.log_lines) log_line(line);
    status_text.set(end.status);
    // The output button is enabled after any finished run, the report button only with a path, the
    // findings button only with rows.
    set_state(btn_open_out, "normal");
    set_state(btn_open_report, last_report_path.empty() ? "disabled" : "normal");
    set_state(btn_findings, last_findings.empty() ? "disabled" : "normal");
    _set_running(false);
  } else if (m.kind == "error") {
    // An error ends the run without enabling the open buttons, which on_start disabled.
    log_line("错误：" + m.payload.get<std::string>());
    status_text.set("执行失败");
    _set_running(false);
  } else if (m.kind == "open_ended") {
    // One opener fewer is outstanding; _poll_queue keeps polling while any remain.
    --pending_opens_;
    std::string path = m.payload.at(0).get<std::string>();
    std::string failure = m.payload.at(1).get<std::string>();
    // The user can still open the path by hand when the opener failed.
    if (!failure.empty())
      dialogs_.show_error("打开失败", "无法打开：" + path + "（" + failure + "）");
  }
}

void App::_poll_queue() {
  // The timer that called this has fired, so its id is dropped and code run during this drain may
  // schedule the next one.
  poll_timer_ = 0;
  // Scrolling is the costly part of a log line; a drain of thousands of lines
  // scrolls once at its end, before the window is drawn again.
  in_drain_ = true;
  scroll_pending_ = false;
  for (const RunMessage& m : _queue->take_all()) {
    try {
      _handle_message(m);
    } catch (const std::exception&) {
      // A message of the wrong shape is passed over like one of unknown kind,
      // so that the drain and the outcome messages after it still run.
    }
  }
  in_drain_ = false;
  _trim_log();
  if (scroll_pending_) master.call({log, "see", "end"});
  // The worker's state is read before the queue's: a message posted just
  // before the worker ended is then still seen by this check.
  bool ended = !worker_alive();
  bool drained = _queue->empty();
  // Quit after a run: once the worker has ended and its messages are handled, the thread is joined
  // and the window closes.
  if (ended && drained && quit_after_run_) {
    if (_worker_thread && _worker_thread->joinable()) _worker_thread->join();
    quit_after_run_ = false;
    options_.quit(false);
    return;
  }
  // Otherwise polling stops at the same point when no opener is pending; the join leaves the
  // thread object not joinable for the next Start.
  if (ended && drained && pending_opens_ == 0) {
    if (_worker_thread && _worker_thread->joinable()) _worker_thread->join();
    return;
  }
  // A message box shown during the drain runs the event loop, in which Start
  // or an Open button may already have scheduled the next drain.
  if (!poll_timer_) poll_timer_ = master.after(100, [this] { _poll_queue(); });
}

void App::_open_path(const std::string& path) {
  // The callback captures the queue, not this, so the opener's end is reported through the same
  // drain as a run's messages.
  auto queue = _queue;
  try {
    dialogs_.open_path(path, [queue, path](const std::string& failure) {
      queue->put({"open_ended", Json::array({path, failure})});
    });
  } catch (const std::exception& e) {
    // Without an opener the person can still open the path by hand.
    dialogs_.show_error("打开失败", "无法打开：" + path + "（" + e.what() + "）");
    return;
  }
  // The opener may stay in the foreground as long as the application it
  // started; its end arrives through the queue like a run's messages.
  ++pending_opens_;
  if (!poll_timer_) poll_timer_ = master.after(100, [this] { _poll_queue(); });
}

void App::on_open_output() {
  // The folder the last run wrote to wins over the field, which may have changed since.
  std::string path = !last_out_dir.empty() ? last_out_dir : strip_text(output_dir.get());
  if (path.empty()) return;
  _open_path(path);
}

void App::on_open_report() {
  std::error_code ec;
  // The report must exist as a regular file now, not just have been named by the last run.
  if (last_report_path.empty() || !std::filesystem::is_regular_file(last_report_path, ec)) {
    dialogs_.show_info("提示", "还没有可打开的报告。");
    return;
  }
  _open_path(last_report_path);
}

void App::on_show_findings() {
  if (last_findings.empty()) return;
  // Built on first use and reused, keeping its hooks into this App.
  if (!findings_dialog) {
    FindingsDialog::Hooks hooks;
    hooks.open_path = [this](const std::string& path) { _open_path(path); };
    hooks.info = [this](const std::string& title, const std::string& text) {
      dialogs_.show_info(title, text);
    };
    findings_dialog = std::make_unique<FindingsDialog>(master, std::move(hooks));
  }
  findings_dialog->show(last_findings, last_findings_more);
}

void App::on_stop() {
  // Only sets the flag the worker was given; the run stops at its own pace and the done message
  // restores the buttons. Disabling the button keeps the request to one.
  if (!worker_alive() || !stop_requested_) return;
  stop_requested_->store(true);
  set_state(btn_stop, "disabled");
}

SavedSettings App::_current_settings() {
  SavedSettings s;
  s.inputs = inputs;
  s.user_set_output = user_set_output;
  s.auto_output = auto_output.get();
  s.output_dir = output_dir.get();
  s.config_path = config_path.get();
  s.dry_run = dry_run.get();
  s.pdf_redacted_copy = pdf_redacted_copy.get();
  s.deep_scan = deep_scan.get();
  s.ocr = ocr.get();
  s.more_formats = more_formats.get();
  s.cn_resident_id = cn_resident_id.get();
  s.cn_uscc = cn_uscc.get();
  s.bank_card = bank_card.get();
  s.cn_labeled_fields = cn_labeled_fields.get();
  s.cn_header_columns = cn_header_columns.get();
  s.cn_numbers = cn_numbers.get();
  s.output_mode_label = output_mode_label.get();
  // A spin box holding text that is not a number keeps its start value.
  s.phone_keep_prefix = phone_keep_prefix.try_get().value_or(s.phone_keep_prefix);
  s.phone_keep_suffix = phone_keep_suffix.try_get().value_or(s.phone_keep_suffix);
  s.phone_mask_char = phone_mask_char.get();
  s.xlsx_enable_column_rules = xlsx_enable_column_rules.get();
  s.xlsx_column_rules_priority = xlsx_column_rules_priority.get();
  s.xlsx_header_row = xlsx_header_row.try_get().value_or(s.xlsx_header_row);
  s.xlsx_column_rules = xlsx_column_rules;
  s.rule_settings = rule_settings;
  return s;
}

void App::_apply_settings(const SavedSettings& s) {
  // Plain fields and Tcl variables are set first; trees and the auto output folder are refreshed
  // last, from the new values.
  inputs = s.inputs;
  user_set_output = s.user_set_output;
  auto_output.set(s.auto_output);
  output_dir.set(s.output_dir);
  config_path.set(s.config_path);
  dry_run.set(s.dry_run);
  pdf_redacted_copy.set(s.pdf_redacted_copy);
  deep_scan.set(s.deep_scan);
  ocr.set(s.ocr);
  more_formats.set(s.more_formats);
  cn_resident_id.set(s.cn_resident_id);
  cn_uscc.set(s.cn_uscc);
  bank_card.set(s.bank_card);
  cn_labeled_fields.set(s.cn_labeled_fields);
  cn_header_columns.set(s.cn_header_columns);
  cn_numbers.set(s.cn_numbers);
  output_mode_label.set(s.output_mode_label);
  _set_phone_mask(s.phone_keep_prefix, s.phone_keep_suffix, s.phone_mask_char);
  xlsx_enable_column_rules.set(s.xlsx_enable_column_rules);
  xlsx_column_rules_priority.set(s.xlsx_column_rules_priority);
  xlsx_header_row.set(s.xlsx_header_row);
  xlsx_column_rules = s.xlsx_column_rules;
  rule_settings = s.rule_settings;
  // An open rules dialog shows the settings it was built with.
  custom_rules_dialog.reset();
  _refresh_tree();
  _refresh_rule_tree();
  _refresh_output_dir_if_auto();
}

void App::_save_settings() {
  // Without a settings path nothing is stored; a failed write is logged, not thrown, so closing
  // goes on.
  if (options_.settings_path.empty()) return;
  try {
    store_saved_settings(options_.settings_path, _current_settings());
  } catch (const std::exception& e) {
    log_line(std::string("无法保存设置：") + e.what());
  }
}

void App::on_restore_defaults() {
  if (!options_.settings_path.empty()) {
    std::error_code ec;
    // The error_code overload lets a missing file pass; the defaults below apply either way.
    std::filesystem::remove(options_.settings_path, ec);
  }
  SavedSettings defaults;
  // Column rules come from default_ui_rules, the list the window loads at start.
  defaults.xlsx_column_rules = default_ui_rules();
  _apply_settings(defaults);
  log_line("已恢复默认设置");
}

void App::on_close() {
  // Saved before any choice about closing, so settings survive whichever way the window ends.
  _save_settings();
  // Three cases: no run quits at once; a second close during a run quits without waiting; a first
  // close asks, then stops the run and lets _poll_queue quit once the worker has ended and the
  // queue is drained.
  if (!worker_alive()) {
    options_.quit(false);
    return;
  }
  if (quit_after_run_) {
    // Closing again while the run finishes its current file: the user does
    // not want to wait for it; the copies written so far are complete.
    quit_after_run_ = false;
    if (_worker_thread && _worker_thread->joinable()) _worker_thread->detach();
    options_.quit(true);
    return;
  }
  if (!dialogs_.ask_ok_cancel(
          "提示",
          "任务正在运行中，确定要退出吗？\n"
          "将在当前文件处理完后停止，写出已处理文件的结果、报告和审计记录，然后退出。"))
    return;
  quit_after_run_ = true;
  // on_stop sets the stop flag; the quit itself happens in _poll_queue.
  on_stop();
}

}  // namespace veilwright
