// Processes by their numbers: a temporary file names the process that made
// it, so that a later run can tell whether its maker is gone.
#pragma once

namespace veilwright::platform {

// This process's number.
long process_number();

// True only when no process `pid` exists any more (a process of another
// user counts as alive; so does this process).
bool process_is_gone(long pid);

}  // namespace veilwright::platform
