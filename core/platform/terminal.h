// Whether the program's own output goes to a person at a terminal.
#pragma once

namespace veilwright::platform {

// True when standard error is a terminal (a console on Windows), where a
// progress bar that rewrites its line makes sense.
bool error_output_is_terminal();

}  // namespace veilwright::platform
