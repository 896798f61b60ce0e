/*
 * Implements the Dialogs interface with the toolkit's own message boxes and file choosers, each
 * parented to the root window ".", and passes open_path through to the shared opener. The object
 * keeps a reference to the Tk it was made with, so that Tk must outlive it.
 */
#include "ui/dialogs.h"

#include "ui/open_path.h"
#include "ui/tk.h"

namespace veilwright {
namespace {

class TkDialogs : public Dialogs {
 public:
  explicit TkDialogs(Tk& tk) : tk_(tk) {}

  void show_info(const std::string& title, const std::string& message) override {
    box("info", "ok", title, message);
  }
  void show_warning(const std::string& title, const std::string& message) override {
    box("warning", "ok", title, message);
  }
  void show_error(const std::string& title, const std::string& message) override {
    box("error", "ok", title, message);
  }
  bool ask_ok_cancel(const std::string& title, const std::string& message) override {
    // tk_messageBox returns the name of the button pressed, so only "ok" counts as confirming.
    return box("question", "okcancel", title, message) == "ok";
  }

  std::vector<std::string> ask_open_filenames(const std::string& title) override {
    std::string r = tk_.call({"tk_getOpenFile", "-parent", ".", "-title", title, "-multiple", "1"});
    // With -multiple the chooser returns a Tcl list of paths. A cancel gives "", which splits into
    // no items, and text that fails to split also gives an empty result.
    return split_tcl_list(r).value_or(std::vector<std::string>{});
  }

  std::string ask_open_filename(const std::string& title, const FileTypes& types) override {
    std::vector<std::string> type_list;
    // Each choice is a two-item Tcl list {label pattern}, and -filetypes takes a list of those.
    for (const auto& [label, pattern] : types)
      type_list.push_back(merge_tcl_list({label, pattern}));
    return tk_.call({"tk_getOpenFile", "-parent", ".", "-title", title, "-filetypes",
                     merge_tcl_list(type_list)});
  }

  std::string ask_directory(const std::string& title) override {
    return tk_.call({"tk_chooseDirectory", "-parent", ".", "-title", title});
  }

  void open_path(const std::string& path, OpenDone done) override {
    veilwright::open_path(path, std::move(done));
  }

 private:
  std::string box(const char* icon, const char* type, const std::string& title,
                  const std::string& message) {
    return tk_.call({"tk_messageBox", "-parent", ".", "-icon", icon, "-type", type, "-title", title,
                     "-message", message});
  }

  Tk& tk_;
};

}  // namespace

std::unique_ptr<Dialogs> make_tk_dialogs(Tk& tk) { return std::make_unique<TkDialogs>(tk); }

}  // namespace veilwright
