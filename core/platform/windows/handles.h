// The Windows side of the descriptors in files.h: each is a C runtime
// descriptor that owns a HANDLE, and a failed call's code is turned into the
// errno value the program's messages know.
#pragma once

#include <windows.h>

#include <string>

namespace veilwright::platform {

// The HANDLE behind descriptor `fd`; INVALID_HANDLE_VALUE (errno EBADF) for
// none.
HANDLE handle_of(int fd);

// A descriptor owning `h` (closed on failure); -1 with errno on failure.
int descriptor_of(HANDLE h, bool read_only, bool append);

// The errno value for a Windows error code.
int errno_of(DWORD code);

// Sets errno from GetLastError() and returns -1, for `return fail();`.
int fail();

// The full path of the folder open as `dir`, followed by a separator and
// `name` (or `name` alone for kCurrentFolder): Windows opens by path only,
// so names below a kept folder are resolved from the path the folder has
// now, and every open then checks what it reached.
std::wstring path_below(int dir, const std::string& name);

}  // namespace veilwright::platform
