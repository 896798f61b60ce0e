/*
 * Sets aside room in the output folder's disk with a temporary file whose space is allocated in
 * 256 KiB steps and removed on release. It also keeps the disk-full verdict that the run's workers
 * share, with the reason guarded by a mutex.
 */
#include "run/space_reserve.h"

#include <cerrno>

#include "core/platform/files.h"
#include "core/system_error.h"

namespace veilwright {

namespace {

// Equals 256 KiB. cover() rounds each request up to a multiple of it, so 300000 bytes becomes
// (300000 + 262143) / 262144 * 262144 = 524288.
constexpr std::uint64_t kStep = std::uint64_t{256} << 10;

}  // namespace

SpaceReserve::SpaceReserve(OutputDir& out, std::uint64_t initial)
    : out_(out), name_(temporary_name()) {
  platform::OpenMode mode;
  mode.access = platform::OpenMode::Access::read_write;
  mode.create = platform::OpenMode::Create::new_only;
  mode.owner_only = true;
  fd_ = platform::open_file_at(out_.fd(), name_, mode);
  if (fd_ < 0) {
    // Only an out-of-space error counts as a verdict. Any other open failure leaves failure_ at 0,
    // so each later cover() returns true.
    if (platform::is_out_of_space(errno)) failure_ = errno;
    return;
  }
  out_.note_temporary(name_);
  cover(initial);
}

bool SpaceReserve::cover(std::uint64_t bytes) {
  if (fd_ < 0) return failure_ == 0;
  if (bytes <= size_) return true;
  const std::uint64_t want = (bytes + kStep - 1) / kStep * kStep;
  if (platform::reserve_space(fd_, static_cast<std::int64_t>(want)) == 0) {
    size_ = want;
    return true;
  }
  if (platform::is_out_of_space(errno)) {
    // The first error number stays; later failures do not overwrite it.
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
  platform::close_file(fd_);
  fd_ = -1;
  size_ = 0;
  platform::remove_at(out_.fd(), name_);
}

void DiskVerdict::mark_full(int errnum) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the first call sets the reason, and the lock keeps reason() from reading it half-written.
  if (full_.load()) return;
  reason_ = "已停止写入副本：" + system_error_zh(errnum);
  full_.store(true, std::memory_order_release);
}

std::string DiskVerdict::reason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reason_;
}

}  // namespace veilwright
