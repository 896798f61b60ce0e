#include "core/output_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/system_error.h"

namespace veilwright {

namespace {

UniqueFd open_lock_file(const OutputDir& dir) {
  UniqueFd fd(::openat(dir.fd(), OUTPUT_LOCK_NAME,
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.valid()) {
    if (errno == ELOOP) throw OutputLinkError();
    throw std::runtime_error("无法创建锁文件 " + dir.path() + "/" + OUTPUT_LOCK_NAME + "：" +
                             system_error_zh(errno));
  }
  return fd;
}

// True when the lock was taken; false when another holder has it.
bool take(const UniqueFd& fd, const OutputDir& dir) {
  for (;;) {
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    if (errno != EINTR)
      throw std::runtime_error("无法锁定输出目录 " + dir.path() + "：" + system_error_zh(errno));
  }
}

// True when the lock file's name still leads to the open file `fd`.
bool still_named(int dir, int fd) {
  struct stat open_st {
  }, named_st{};
  return ::fstat(fd, &open_st) == 0 &&
         ::fstatat(dir, OUTPUT_LOCK_NAME, &named_st, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

}  // namespace

std::optional<OutputLock> OutputLock::attempt(const OutputDir& dir) {
  for (;;) {
    UniqueFd fd = open_lock_file(dir);
    if (!take(fd, dir)) return std::nullopt;
    // The previous holder may have removed the file between our open and
    // our lock: a lock on a removed file guards nothing.
    if (still_named(dir.fd(), fd.get())) {
      UniqueFd dir_fd(::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0));
      if (!dir_fd.valid())
        throw std::runtime_error("无法锁定输出目录 " + dir.path() + "：" + system_error_zh(errno));
      return OutputLock(std::move(dir_fd), std::move(fd));
    }
  }
}

OutputLock::~OutputLock() {
  // Removed while still held, so no other run can lock it in between.
  if (fd_.valid() && dir_.valid() && still_named(dir_.get(), fd_.get()))
    ::unlinkat(dir_.get(), OUTPUT_LOCK_NAME, 0);
}

std::optional<OutputLock> OutputLock::try_acquire(const OutputDir& dir) { return attempt(dir); }

std::optional<OutputLock> OutputLock::acquire(const OutputDir& dir,
                                              const std::function<void()>& on_wait,
                                              const std::function<bool()>& cancelled) {
  if (auto lock = attempt(dir)) return lock;
  if (on_wait) on_wait();
  // Polling instead of a blocking flock keeps the wait cancellable.
  for (;;) {
    if (cancelled && cancelled()) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto lock = attempt(dir)) return lock;
  }
}

}  // namespace veilwright
