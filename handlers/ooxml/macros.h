// Macro-enabled Office packages (.docm, .xlsm and their templates). Their
// macro project (vbaProject.bin, and the signature beside it) is a binary
// part no handler reads or changes: the copy keeps it byte for byte like
// every part that is not rewritten. Macros can hold text too, so the log
// says that they were not read. Stateless; any thread.
#pragma once

#include <string_view>

#include "handlers/handler.h"

namespace veilwright {

// True when the package `bytes` holds a macro project part (an entry named
// vbaProject.bin in any folder, ASCII letter case ignored); false for bytes
// that are no package.
bool holds_macro_project(std::string_view bytes);

// `process` on `in`, with a note that the macros were kept unread when it
// succeeds on a package holding them.
HandlerResult with_macro_note(const HandlerInput& in, HandlerFunction process);

}  // namespace veilwright
