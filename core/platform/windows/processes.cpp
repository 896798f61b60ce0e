/*
 * Gives this process's id and tells whether another id belongs to a process that has ended or no
 * longer exists.
 */
#include "core/platform/processes.h"

#include <windows.h>

namespace veilwright::platform {

long process_number() { return static_cast<long>(::GetCurrentProcessId()); }

bool process_is_gone(long pid) {
  // Non-positive ids and this process's own id are never reported as gone.
  if (pid <= 0 || pid == process_number()) return false;
  HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!h) return ::GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool ended = ::GetExitCodeProcess(h, &code) && code != STILL_ACTIVE;
  ::CloseHandle(h);
  return ended;
}

}  // namespace veilwright::platform
