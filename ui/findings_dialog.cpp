/*
 * Shows the files with findings in a table beside the main window and opens a row's copy, or its
 * original's folder, through the hooks. show builds the window when it is not open, then replaces
 * the table with a copy of the given rows. Each row's item id "rowN" indexes that copy, and
 * selected maps the focused item back to it. Tcl commands made for the buttons are remembered and
 * deleted with the dialog, since they call back into this object.
 */
#include "ui/findings_dialog.h"

#include "ui/platform.h"

namespace veilwright {

FindingsDialog::FindingsDialog(Tk& tk, Hooks hooks) : tk_(tk), hooks_(std::move(hooks)) {}

// try_call because the user may already have closed the window. Deleting the commands afterwards
// stops any Tcl binding from calling into a destroyed object.
FindingsDialog::~FindingsDialog() {
  if (!top.empty()) tk_.try_call({"destroy", top});
  for (const auto& c : commands_) tk_.delete_command(c);
}

// The Tcl arguments are ignored and the command returns an empty result.
std::string FindingsDialog::command(const std::string& hint, std::function<void()> fn) {
  std::string name = tk_.create_command(hint, [fn = std::move(fn)](const auto&) {
    fn();
    return std::string();
  });
  commands_.push_back(name);
  return name;
}

// top stays set after the user closes the window, so only winfo exists tells whether the widgets
// are still there.
bool FindingsDialog::is_open() {
  std::string exists;
  return !top.empty() && tk_.try_call({"winfo", "exists", top}, &exists) && exists == "1";
}

// The fixed path ".findings" allows one such window at a time, which is why show calls build only
// when is_open is false.
void FindingsDialog::build() {
  top = ".findings";
  tk_.call({"toplevel", top});
  tk_.call({"wm", "title", top, "命中文件"});
  std::string frame = top + ".list";
  tk_.call({"ttk::frame", frame});
  tk_.call({"pack", frame, "-fill", "both", "-expand", "1", "-padx", "8", "-pady", "8 4"});
  table = frame + ".tree";
  std::string sb = frame + ".vsb";
  tk_.call({"ttk::treeview", table, "-columns", "file kinds count", "-show", "headings", "-height",
            "14", "-selectmode", "browse", "-yscrollcommand", sb + " set"});
  tk_.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", table + " yview"});
  struct Column {
    const char* id;
    const char* heading;
    const char* width;
    const char* stretch;
  };
  // The file and kinds columns stretch with the window, while count keeps its 70-pixel width.
  for (const Column& c : {Column{"file", "文件", "420", "1"}, Column{"kinds", "类别", "300", "1"},
                          Column{"count", "数量", "70", "0"}}) {
    tk_.call({table, "heading", c.id, "-text", c.heading, "-anchor", "w"});
    tk_.call({table, "column", c.id, "-width", c.width, "-stretch", c.stretch});
  }
  tk_.call({"pack", sb, "-side", "right", "-fill", "y"});
  tk_.call({"pack", table, "-side", "left", "-fill", "both", "-expand", "1"});
  tk_.call(
      {"bind", table, "<Double-1>", command("findings_open_copy", [this] { on_open_copy(); })});

  note = top + ".note";
  tk_.call({"ttk::label", note, "-anchor", "w"});
  tk_.call({"pack", note, "-fill", "x", "-padx", "8"});
  std::string buttons = top + ".buttons";
  tk_.call({"ttk::frame", buttons});
  tk_.call({"pack", buttons, "-fill", "x", "-padx", "8", "-pady", "4 8"});
  btn_open_copy = buttons + ".copy";
  tk_.call({"ttk::button", btn_open_copy, "-text", "打开副本", "-command",
            command("findings_copy", [this] { on_open_copy(); })});
  btn_open_folder = buttons + ".folder";
  tk_.call({"ttk::button", btn_open_folder, "-text", "打开原文件所在目录", "-command",
            command("findings_folder", [this] { on_open_folder(); })});
  std::string close = buttons + ".close";
  // Closing destroys the toplevel directly, and the next show builds it again.
  tk_.call({"ttk::button", close, "-text", "关闭", "-command", "destroy " + top});
  tk_.call({"pack", close, "-side", "right"});
  tk_.call({"pack", btn_open_folder, "-side", "right", "-padx", "0 8"});
  tk_.call({"pack", btn_open_copy, "-side", "right", "-padx", "0 8"});
}

void FindingsDialog::show(const std::vector<FindingsRow>& rows, std::int64_t more) {
  if (!is_open()) build();
  rows_ = rows;
  // The whole children list goes to delete as one argument.
  std::string children = tk_.call({table, "children", ""});
  if (!children.empty()) tk_.call({table, "delete", children});
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const FindingsRow& r = rows_[i];
    // The id for index i is, for example, "row3" for i = 3, which selected parses back to 3.
    tk_.call({table, "insert", "", "end", "-id", "row" + std::to_string(i), "-values",
              merge_tcl_list({r.relpath, r.kinds, std::to_string(r.count)})});
  }
  if (!rows_.empty()) {
    // Selecting and focusing the first row lets the buttons act without a click.
    tk_.call({table, "selection", "set", "row0"});
    tk_.call({table, "focus", "row0"});
  }
  // more counts the files with findings that were left out of rows. The note is shown only when
  // more is above zero and is cleared otherwise.
  tk_.call({note, "configure", "-text",
            more > 0 ? "另有 " + std::to_string(more) + " 个有命中的文件未列出，详见报告。" : ""});
  tk_.try_call({"wm", "deiconify", top});
  tk_.try_call({"raise", top});
}

const FindingsRow* FindingsDialog::selected() {
  if (!is_open()) return nullptr;
  std::string id = tk_.call({table, "focus"});
  // An empty focus or an id not of this form yields no row. "row3" gives 3, and an index past
  // rows_ also yields nullptr.
  if (id.rfind("row", 0) != 0) return nullptr;
  std::size_t i = 0;
  try {
    i = std::stoul(id.substr(3));
  } catch (const std::exception&) {
    return nullptr;
  }
  return i < rows_.size() ? &rows_[i] : nullptr;
}

void FindingsDialog::on_open_copy() {
  const FindingsRow* row = selected();
  if (!row) return;
  // An empty copy path marks a file for which no copy was written.
  if (row->copy.empty()) {
    hooks_.info("提示", "这个文件没有副本（仅扫描时不写副本）。");
    return;
  }
  hooks_.open_path(row->copy);
}

void FindingsDialog::on_open_folder() {
  const FindingsRow* row = selected();
  if (!row) return;
  hooks_.open_path(path_parent(row->original, native_platform()));
}

}  // namespace veilwright
