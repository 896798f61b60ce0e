#include "core/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace veilwright {

namespace {

UniqueFd open_lock_file(const OutputDir& dir) {
  UniqueFd fd(::openat(dir.fd(), OUTPUT_LOCK_NAME,
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    if (errno == ELOOP) throw OutputLinkError();
    throw std::runtime_error("无法创建锁文件 " + dir.path() + "/" + OUTPUT_LOCK_NAME + "：" +
                             errno_text(errno));
  }
  return fd;
}

// True when the lock was taken; false when another holder has it.
bool take(const UniqueFd& fd, const OutputDir& dir) {
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR)
      throw std::runtime_error("无法锁定输出目录 " + dir.path() + "：" + errno_text(errno));
  }
}

}  // namespace

std::optional<OutputLock> OutputLock::try_acquire(const OutputDir& dir) {
  UniqueFd fd = open_lock_file(dir);
  if (!take(fd, dir)) return std::nullopt;
  return OutputLock(std::move(fd));
}

std::optional<OutputLock> OutputLock::acquire(const OutputDir& dir,
                                              const std::function<void()>& on_wait,
                                              const std::function<bool()>& cancelled) {
  UniqueFd fd = open_lock_file(dir);
  if (take(fd, dir)) return OutputLock(std::move(fd));
  if (on_wait) on_wait();
  // Polling instead of a blocking flock keeps the wait cancellable.
  for (;;) {
    if (cancelled && cancelled()) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (take(fd, dir)) return OutputLock(std::move(fd));
  }
}

}  // namespace veilwright
