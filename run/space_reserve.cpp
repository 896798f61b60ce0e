#include "run/space_reserve.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/system_error.h"

namespace veilwright {

namespace {

constexpr std::uint64_t kStep = std::uint64_t{256} << 10;

}  // namespace

SpaceReserve::SpaceReserve(OutputDir& out, std::uint64_t initial)
    : out_(out), name_(temporary_name()) {
  fd_ =
      ::openat(out_.fd(), name_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    if (errno == ENOSPC || errno == EDQUOT) failure_ = errno;
    return;
  }
  out_.note_temporary(name_);
  cover(initial);
}

bool SpaceReserve::cover(std::uint64_t bytes) {
  if (fd_ < 0) return failure_ == 0;
  if (bytes <= size_) return true;
  const std::uint64_t want = (bytes + kStep - 1) / kStep * kStep;
  int rc;
  do {
    rc = ::fallocate(fd_, 0, 0, static_cast<off_t>(want));
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    size_ = want;
    return true;
  }
  if (errno == ENOSPC || errno == EDQUOT) {
    if (failure_ == 0) failure_ = errno;
    return false;
  }
  // No allocation ahead on this file system: no reserve, and no verdict on
  // the disk from it.
  release();
  return true;
}

void SpaceReserve::release() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  size_ = 0;
  ::unlinkat(out_.fd(), name_.c_str(), 0);
}

void DiskVerdict::mark_full(int errnum) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (full_.load()) return;
  reason_ = "已停止写入副本：" + system_error_zh(errnum);
  full_.store(true, std::memory_order_release);
}

std::string DiskVerdict::reason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reason_;
}

}  // namespace veilwright
