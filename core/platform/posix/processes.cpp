#include "core/platform/processes.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace veilwright::platform {

long process_number() { return static_cast<long>(::getpid()); }

bool process_is_gone(long pid) {
  if (pid <= 0 || pid == process_number()) return false;
  // EPERM means the process lives under another user.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace veilwright::platform
