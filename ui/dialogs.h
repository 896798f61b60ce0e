// Modal dialogs and opening files, behind an interface that window tests
// replace: a test answers the dialogs and records what the window showed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veilwright {

class Tk;

// (label, pattern) of an open-file dialog's file type choice.
using FileTypes = std::vector<std::pair<std::string, std::string>>;

// Called once when the program that opens a path has ended: "" when it
// succeeded, else a description of how it failed. Runs on any thread.
using OpenDone = std::function<void(const std::string& failure)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void show_info(const std::string& title, const std::string& message) = 0;
  virtual void show_warning(const std::string& title, const std::string& message) = 0;
  virtual void show_error(const std::string& title, const std::string& message) = 0;
  // True when the user confirms.
  virtual bool ask_ok_cancel(const std::string& title, const std::string& message) = 0;
  // The chosen files; empty when the dialog was cancelled.
  virtual std::vector<std::string> ask_open_filenames(const std::string& title) = 0;
  // The chosen file; "" when cancelled.
  virtual std::string ask_open_filename(const std::string& title, const FileTypes& types) = 0;
  // The chosen folder; "" when cancelled.
  virtual std::string ask_directory(const std::string& title) = 0;
  // Starts opening a file or folder with the desktop's default application
  // and returns without waiting for it; `done` reports how it ended. Throws
  // when the opener cannot be started.
  virtual void open_path(const std::string& path, OpenDone done) = 0;
};

// The toolkit's own dialogs, parented to the root window, and open_path.
std::unique_ptr<Dialogs> make_tk_dialogs(Tk& tk);

}  // namespace veilwright
