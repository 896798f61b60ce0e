// Opening a file or folder with the desktop's default application.
#pragma once

#include <string>
#include <vector>

#include "ui/platform.h"

namespace veilwright {

// The program that opens a path on a Unix-like platform: "open" on macOS,
// "xdg-open" elsewhere. Unused on Windows, where the shell opens it.
std::string open_command(Desktop desktop);

// Starts argv[0] (looked up in PATH) with `argv` as its arguments, without a
// shell, and waits for it to end; its exit status is ignored. Throws
// std::runtime_error when it cannot be started.
void spawn_and_wait(const std::vector<std::string>& argv);

// Makes `path` absolute and opens it: the shell's open action on Windows,
// `open PATH` on macOS, `xdg-open PATH` elsewhere. Throws std::runtime_error
// when that fails.
void open_path(const std::string& path);

}  // namespace veilwright
