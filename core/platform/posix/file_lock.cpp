/*
 * Takes flock's exclusive lock without blocking, retrying only when a signal interrupts it.
 */
#include "core/platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace veilwright::platform {

int lock_now(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace veilwright::platform
