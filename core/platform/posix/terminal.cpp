#include "core/platform/terminal.h"

#include <unistd.h>

namespace veilwright::platform {

bool error_output_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace veilwright::platform
