// The desktop program: the main window on a Tk root window, until it is closed.
// Files and folders named on the command line (the desktop's "open with")
// start in the input list.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "core/platform/terminal.h"
#include "run/handler_child.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/dnd.h"
#include "ui/messages_zh.h"
#include "ui/run_service.h"
#include "ui/saved_settings.h"
#include "ui/tk.h"

int main(int argc, char** argv) {
  using namespace veilwright;
  if (is_handler_child(argc, argv)) return handler_child_main(argc, argv);
  try {
    Tk tk;
    use_chinese_tk_messages(tk);
    enable_drag_and_drop(tk);
    std::unique_ptr<Dialogs> dialogs = make_tk_dialogs(tk);
    AppOptions options;
    options.settings_path = settings_file_path();
    App app(tk, *dialogs, real_run_service(), options);
    app.add_start_paths(platform::utf8_arguments(argc, argv));
    tk.main_loop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
