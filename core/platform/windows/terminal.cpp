/*
 * Console setup for Windows: it tests whether standard error is a console, rebuilds the arguments
 * as UTF-8 from the UTF-16 command line, and switches the console's code pages to UTF-8.
 */
#include "core/platform/terminal.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>

#include "core/platform/windows/wide.h"

namespace veilwright::platform {

bool error_output_is_terminal() {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  // If the wide command line cannot be parsed, argv is used as given, without the program name.
  if (!wide) return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> out;
  for (int i = 1; i < count; ++i) out.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

void use_utf8_console() {
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCP(CP_UTF8);
}

}  // namespace veilwright::platform
