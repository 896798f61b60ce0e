#include "core/platform/file_lock.h"

#include <windows.h>

#include <cerrno>

#include "core/platform/windows/handles.h"

namespace veilwright::platform {

// The whole range of the file, exclusively; the holder's own descriptor
// still reads and writes it.
int lock_now(int fd) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED from{};
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &from))
    return 0;
  return fail();
}

}  // namespace veilwright::platform
