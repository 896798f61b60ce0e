// Chinese descriptions of the operating system's error numbers, so that a
// message the user reads is Chinese all through ("权限不足" rather than
// "Permission denied"). Thread-safe.
#pragma once

#include <string>

namespace veilwright {

// The Chinese text for the common errors of file access; for any other
// number the system's own description (strerror), so no error is hidden.
std::string system_error_zh(int errnum);

}  // namespace veilwright
