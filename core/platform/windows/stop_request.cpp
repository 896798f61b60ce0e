#include "core/platform/stop_request.h"

#include <windows.h>

namespace veilwright::platform {

namespace {

std::atomic<bool>* g_flag = nullptr;

BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_flag) g_flag->store(true);
      // Returning keeps the process alive for Ctrl-C; for a close or a
      // shutdown Windows ends it a few seconds later whatever we do.
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void stop_on_interrupt(std::atomic<bool>* flag) {
  g_flag = flag;
  ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

}  // namespace veilwright::platform
