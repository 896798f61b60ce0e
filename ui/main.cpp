// The desktop program: the main window on a Tk root window, until it is closed.
#include <cstdio>
#include <exception>

#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/dnd.h"
#include "ui/messages_zh.h"
#include "ui/run_service.h"
#include "ui/tk.h"

int main() {
  using namespace veilwright;
  try {
    Tk tk;
    use_chinese_tk_messages(tk);
    enable_drag_and_drop(tk);
    std::unique_ptr<Dialogs> dialogs = make_tk_dialogs(tk);
    App app(tk, *dialogs, real_run_service());
    tk.main_loop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
