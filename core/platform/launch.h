// Starting other programs for the person at the desktop: an opener such as
// a file manager, or the shell's own open action. Not for the program's
// parsing children (child_process.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace veilwright::platform {

// "" for a wait status of a normal exit with status 0; otherwise a Chinese
// description of how `program` ended (its exit status or its signal).
std::string describe_exit(const std::string& program, int wait_status);

// Starts argv[0] (looked up in PATH) with `argv` as its arguments, without a
// shell, waits for it to end and returns its wait status. Throws
// std::runtime_error when it cannot be started.
int spawn_and_wait(const std::vector<std::string>& argv);

// Starts `argv` as spawn_and_wait does and returns at once; a detached
// thread waits for the program and then calls `done` with describe_exit of
// its end. Throws std::runtime_error when it cannot be started; `done` is
// then never called.
void start_and_watch(const std::vector<std::string>& argv,
                     std::function<void(const std::string& failure)> done);

// Opens `path` (made absolute first) with the shell's open action where the system
// has one (Windows), returning true once it was handed over; false where
// the caller starts an opener program instead. Throws std::runtime_error
// when the shell refuses.
bool open_with_shell(const std::string& path);

}  // namespace veilwright::platform
