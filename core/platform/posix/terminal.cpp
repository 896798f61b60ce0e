/*
 * Terminal queries for POSIX, where arguments already arrive as bytes and the console needs no
 * setup.
 */
#include "core/platform/terminal.h"

#include <unistd.h>

#include <algorithm>

namespace veilwright::platform {

bool error_output_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  // std::min skips the program name even when argc is 0. For argc 3 the result holds argv[1] and
  // argv[2].
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

void use_utf8_console() {}

}  // namespace veilwright::platform
