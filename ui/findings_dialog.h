// The "命中文件" dialog: after a run, the files in which items were found, one
// row each (file, kinds of item, count). Double-click or "打开副本" opens the
// selected file's redacted copy with the desktop's default application; a
// second button opens the folder of the original. The rows come from the
// run (findings_rows.h); this class only shows them.
//
// Runs on the window thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/findings_rows.h"
#include "ui/tk.h"

namespace veilwright {

class FindingsDialog {
 public:
  struct Hooks {
    // Opens a path with the desktop's default application.
    std::function<void(const std::string&)> open_path;
    // Tells the person something (title, text).
    std::function<void(const std::string&, const std::string&)> info;
  };

  FindingsDialog(Tk& tk, Hooks hooks);
  ~FindingsDialog();
  FindingsDialog(const FindingsDialog&) = delete;
  FindingsDialog& operator=(const FindingsDialog&) = delete;

  // Shows `rows` (built or raised); `more` files with findings were left out
  // of the list.
  void show(const std::vector<FindingsRow>& rows, std::int64_t more);
  bool is_open();

  void on_open_copy();
  void on_open_folder();

  std::string top, table, btn_open_copy, btn_open_folder, note;

 private:
  std::string command(const std::string& hint, std::function<void()> fn);
  void build();
  // The row selected in the table; nullptr when none is.
  const FindingsRow* selected();

  Tk& tk_;
  Hooks hooks_;
  std::vector<FindingsRow> rows_;
  std::vector<std::string> commands_;
};

}  // namespace veilwright
