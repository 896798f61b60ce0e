// Stopping a run from outside the program: Ctrl-C, a terminal's hang-up or
// a shutdown ask the run to stop instead of killing it, so that it ends its
// children and writes the records of the files done.
#pragma once

#include <atomic>

namespace veilwright::platform {

// From now on an interrupt or termination request (SIGINT and SIGTERM on
// POSIX; Ctrl-C, Ctrl-Break, closing the console and a shutdown on Windows)
// sets `*flag` instead of ending the process. `flag` must live until the
// process ends. Also makes a write to a closed pipe or past the file size
// limit fail with an error instead of a signal. Call once, from main().
void stop_on_interrupt(std::atomic<bool>* flag);

}  // namespace veilwright::platform
