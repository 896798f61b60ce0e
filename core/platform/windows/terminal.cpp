#include "core/platform/terminal.h"

#include <windows.h>

namespace veilwright::platform {

bool error_output_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

}  // namespace veilwright::platform
