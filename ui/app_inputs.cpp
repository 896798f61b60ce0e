// The input list and output folder panels of the main window.
#include <algorithm>
#include <filesystem>
#include <set>

#include "ui/app.h"
#include "ui/dnd.h"
#include "ui/drop_paths.h"

namespace veilwright {
namespace {

// The text of the single row that _refresh_tree shows when inputs is empty; it is never an entry
// of inputs, but tree_rows reads it back like any other row.
constexpr const char* kPlaceholder = "（可直接拖入文件/文件夹到此列表，或点击上方按钮添加）";

// Linear search with exact string comparison, so "a/b" and "a/./b" count as two different paths;
// add_start_paths normalises its paths first, the other adders do not.
bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

// The path of the tree is stored in `tree` before _setup_drag_drop runs, because that method
// registers and binds on it.
void App::_build_input_panel() {
  std::string top = widget({"ttk::frame", child(self, "top")});
  pack(top, {"-fill", "x", "-pady", "8 0"});
  std::string box = widget({"ttk::labelframe", child(top, "inputs"), "-text", "待处理列表"});
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});

  std::string bar = widget({"ttk::frame", child(box, "bar")});
  pack(bar, {"-fill", "x", "-padx", "8", "-pady", "8"});
  // Each button's command calls the given member through a pointer to member, so one lambda serves
  // all four; the returned widget path goes into the matching btn_* field.
  auto button = [&](const char* name, const char* text, const char* hint, void (App::*fn)()) {
    std::string b = widget({"ttk::button", child(bar, name), "-text", text, "-command",
                            command(hint, [this, fn] { (this->*fn)(); })});
    pack(b, {"-side", "left", "-padx", "0 6"});
    return b;
  };
  btn_add_files = button("add_files", "添加文件", "on_add_files", &App::on_add_files);
  btn_add_folder = button("add_folder", "添加文件夹", "on_add_folder", &App::on_add_folder);
  btn_remove_selected =
      button("remove", "移除选中", "on_remove_selected", &App::on_remove_selected);
  btn_clear = button("clear", "清空", "on_clear", &App::on_clear);
  std::string hint =
      widget({"ttk::label", child(bar, "hint"), "-text", "可直接把文件或文件夹拖到下方列表中。"});
  pack(hint, {"-side", "right"});

  std::string area = widget({"ttk::frame", child(box, "list")});
  pack(area, {"-fill", "x", "-padx", "8", "-pady", "0 8"});
  tree = child(area, "tree");
  // Extended selection lets on_remove_selected remove several rows in one call.
  scrolled_tree(
      area, tree,
      {"-columns", "path", "-show", "headings", "-height", "6", "-selectmode", "extended"});
  master.call({tree, "heading", "path", "-text", "路径（文件或文件夹）"});
  master.call({tree, "column", "path", "-width", "760", "-anchor", "w", "-stretch", "1"});
  // Must come after scrolled_tree has created the tree, since drag and drop is registered on that
  // widget.
  _setup_drag_drop();
}

// Grid row with four cells; only column 1, the entry, gets weight 1, so it alone widens with the
// window.
void App::_build_output_panel() {
  std::string box = labelframe("output", "输出目录");
  pack(box, {"-fill", "x", "-padx", "8", "-pady", "0 6"});
  // Clicking the box first flips auto_output and then runs on_toggle_auto_output, which reads the
  // new value.
  chk_auto_output = widget({"ttk::checkbutton", child(box, "auto"), "-text", "自动（跟随源目录）",
                            "-variable", auto_output.name(), "-command",
                            command("on_toggle_auto_output", [this] { on_toggle_auto_output(); })});
  grid(chk_auto_output, {"-row", "0", "-column", "0", "-padx", "8", "-pady", "8", "-sticky", "w"});
  entry_output = widget({"ttk::entry", child(box, "entry"), "-textvariable", output_dir.name()});
  grid(entry_output, {"-row", "0", "-column", "1", "-padx", "8", "-pady", "8", "-sticky", "ew"});
  btn_choose_output = widget({"ttk::button", child(box, "choose"), "-text", "选择…", "-command",
                              command("on_choose_output", [this] { on_choose_output(); })});
  grid(btn_choose_output, {"-row", "0", "-column", "2", "-padx", "8", "-pady", "8"});
  btn_restore_auto = widget({"ttk::button", child(box, "restore"), "-text", "恢复自动", "-command",
                             command("on_restore_auto", [this] { on_restore_auto(); })});
  grid(btn_restore_auto, {"-row", "0", "-column", "3", "-padx", "8", "-pady", "8"});
  master.call({"grid", "columnconfigure", box, "1", "-weight", "1"});
}

// Deletes every child of the root (the whole children list goes in as one argument), then inserts
// one row per path in list order, or the placeholder row alone.
void App::_refresh_tree() {
  master.call({tree, "delete", master.call({tree, "children", ""})});
  if (inputs.empty()) {
    // Wrapping the single value as a Tcl list keeps a path with spaces in one column instead of
    // splitting it into several values.
    master.call({tree, "insert", "", "end", "-values", merge_tcl_list({kPlaceholder})});
    return;
  }
  for (const std::string& p : inputs) {
    master.call({tree, "insert", "", "end", "-values", merge_tcl_list({p})});
  }
}

// Returns the first column of each row in display order; a row whose values are empty or fail to
// parse gives "", and a child list that fails to parse gives no rows.
std::vector<std::string> App::tree_rows() {
  std::vector<std::string> rows;
  for (const std::string& id :
       split_tcl_list(master.call({tree, "children", ""})).value_or(std::vector<std::string>{})) {
    auto values = split_tcl_list(master.call({tree, "item", id, "-values"}));
    rows.push_back(values && !values->empty() ? values->front() : "");
  }
  return rows;
}

// The drop command is kept in commands_ even when registering the target fails afterwards.
void App::_setup_drag_drop() {
  if (!DND_ENABLED) return;
  // Only the first argument, the dropped data, is forwarded; a call with no arguments passes "".
  std::string drop = master.create_command("on_drop_files", [this](const auto& args) {
    return on_drop_files(args.empty() ? std::string() : args[0]);
  });
  commands_.push_back(drop);
  // If the drop target cannot be registered the list simply has no drag and drop, and no error is
  // shown.
  if (!master.try_call({"tkdnd::drop_target", "register", tree, "DND_Files"})) return;
  // The binding names our own command; the dropped data reaches it as one
  // argument through the toolkit's %D substitution, never as code.
  master.try_call({"bind", tree, "<<Drop>>", merge_tcl_list({drop}) + " %D"});
}

// Each parsed path is added only when it is non-empty, exists and is not listed yet, so dropping
// one file twice adds it once; the command's result is "break".
std::string App::on_drop_files(const std::string& data) {
  int added = 0;
  // Paths are split by the convention of options_.desktop and kept as parsed, not made absolute.
  for (const std::string& p : parse_dropped_paths(data, path_platform(options_.desktop))) {
    std::error_code ec;
    // exists with an error code does not throw; a path that cannot be checked counts as missing.
    if (p.empty() || !std::filesystem::exists(p, ec) || contains(inputs, p)) continue;
    inputs.push_back(p);
    ++added;
  }
  // When every dropped path was skipped, nothing is redrawn or logged.
  if (added > 0) {
    _refresh_tree();
    _refresh_output_dir_if_auto();
    log_line("拖入添加：" + std::to_string(added) + " 项");
  }
  return "break";
}

// Each existing path is made absolute and normalised before the duplicate check, so two spellings
// of one file collapse; e.g. "docs/../a.txt" run from /home/u becomes "/home/u/a.txt".
void App::add_start_paths(const std::vector<std::string>& paths) {
  int added = 0;
  for (const std::string& given : paths) {
    std::error_code ec;
    if (given.empty() || !std::filesystem::exists(given, ec)) continue;
    std::string p = std::filesystem::absolute(given, ec).lexically_normal().string();
    // absolute() clears ec on success, so this tests only its own failure, not the earlier exists
    // call.
    if (ec || contains(inputs, p)) continue;
    inputs.push_back(p);
    ++added;
  }
  if (added == 0) return;
  _refresh_tree();
  _refresh_output_dir_if_auto();
  log_line("命令行添加：" + std::to_string(added) + " 项");
}

// Chosen files are not checked for existence; the list, output directory and log are refreshed
// even when every choice was already listed and the count is 0.
void App::on_add_files() {
  std::vector<std::string> chosen = dialogs_.ask_open_filenames("选择文件（可多选）");
  if (chosen.empty()) return;
  int added = 0;
  for (const std::string& p : chosen) {
    if (contains(inputs, p)) continue;
    inputs.push_back(p);
    ++added;
  }
  _refresh_tree();
  _refresh_output_dir_if_auto();
  log_line("添加文件：" + std::to_string(added) + " 个");
}

// A folder already in the list returns silently, before the existence check.
void App::on_add_folder() {
  std::string folder = dialogs_.ask_directory("选择文件夹");
  if (folder.empty() || contains(inputs, folder)) return;
  // The folder dialog lets a path be typed; a folder that is not there would
  // only be dropped again at Start.
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    dialogs_.show_warning("提示", "文件夹不存在：" + folder);
    return;
  }
  inputs.push_back(folder);
  _refresh_tree();
  _refresh_output_dir_if_auto();
  log_line("添加文件夹：" + folder);
}

// Maps selected row ids to their path text and keeps every input not in that set; selecting the
// placeholder row removes nothing, as it is not in inputs.
void App::on_remove_selected() {
  auto selected =
      split_tcl_list(master.call({tree, "selection"})).value_or(std::vector<std::string>{});
  if (selected.empty()) return;
  std::set<std::string> texts;
  for (const std::string& id : selected) {
    auto values = split_tcl_list(master.call({tree, "item", id, "-values"}));
    if (values && !values->empty()) texts.insert(values->front());
  }
  std::vector<std::string> kept;
  for (const std::string& p : inputs) {
    if (!texts.count(p)) kept.push_back(p);
  }
  // Counts entries dropped from inputs, which may differ from the number of selected rows.
  std::size_t removed = inputs.size() - kept.size();
  inputs = std::move(kept);
  _refresh_tree();
  _refresh_output_dir_if_auto();
  log_line("移除：" + std::to_string(removed) + " 项");
}

// Unlike the other list changes the output directory is not recomputed; it is emptied only in
// automatic mode when the user has not chosen one.
void App::on_clear() {
  inputs.clear();
  _refresh_tree();
  if (auto_output.get() && !user_set_output) output_dir.set("");
  log_line("已清空待处理列表");
}

// Cancelling (an empty path) changes nothing; a choice sets user_set_output and turns automatic
// mode off, so on_clear no longer empties it.
void App::on_choose_output() {
  std::string folder = dialogs_.ask_directory("选择输出目录");
  if (folder.empty()) return;
  output_dir.set(folder);
  user_set_output = true;
  auto_output.set(false);
  log_line("输出目录已设置：" + folder);
}

// user_set_output is cleared before automatic mode is turned on and the directory recomputed.
void App::on_restore_auto() {
  user_set_output = false;
  auto_output.set(true);
  _refresh_output_dir_if_auto();
  log_line("已恢复自动输出目录");
}

// Turning automatic mode on drops the user's choice flag and recomputes; turning it off only logs
// and keeps the current output_dir.
void App::on_toggle_auto_output() {
  if (auto_output.get()) {
    user_set_output = false;
    _refresh_output_dir_if_auto();
    log_line("已启用自动输出目录");
  } else {
    log_line("已关闭自动输出目录");
  }
}

}  // namespace veilwright
