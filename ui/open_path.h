// Opening a file or folder with the desktop's default application.
//
// The opener is started and left to run: on plain window managers it stays
// in the foreground as long as the browser or file manager it started, and
// the window must not wait for it. A background thread reaps it and reports
// how it ended through a callback, on that thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/dialogs.h"
#include "ui/platform.h"

namespace veilwright {

// The program that opens a path on a Unix-like platform: "open" on macOS,
// "xdg-open" elsewhere. Unused on Windows, where the shell opens it.
std::string open_command(Desktop desktop);

// "" for a wait status of a normal exit with status 0; otherwise a Chinese
// description of how `program` ended (its exit status or its signal).
std::string describe_exit(const std::string& program, int wait_status);

// Starts argv[0] (looked up in PATH) with `argv` as its arguments, without a
// shell, waits for it to end and returns its wait status. Throws
// std::runtime_error when it cannot be started.
int spawn_and_wait(const std::vector<std::string>& argv);

// Starts `argv` as spawn_and_wait does and returns at once. A detached thread
// waits for the program and then calls `done` with describe_exit of its end.
// Throws std::runtime_error when it cannot be started; `done` is then never
// called.
void open_with(const std::vector<std::string>& argv, OpenDone done);

// Makes `path` absolute and opens it: the shell's open action on Windows,
// `open PATH` on macOS, `xdg-open PATH` elsewhere, through open_with. Throws
// std::runtime_error when the opener cannot be started.
void open_path(const std::string& path, OpenDone done);

}  // namespace veilwright
