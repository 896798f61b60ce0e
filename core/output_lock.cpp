#include "core/output_lock.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "core/platform/file_lock.h"
#include "core/platform/files.h"
#include "core/system_error.h"

namespace veilwright {

namespace {

UniqueFd open_lock_file(const OutputDir& dir) {
  platform::OpenMode mode;
  mode.access = platform::OpenMode::Access::read_write;
  mode.create = platform::OpenMode::Create::if_missing;
  UniqueFd fd(platform::open_file_at(dir.fd(), OUTPUT_LOCK_NAME, mode));
  if (!fd.valid()) {
    if (errno == ELOOP) throw OutputLinkError();
    throw std::runtime_error("无法创建锁文件 " + dir.path() + "/" + OUTPUT_LOCK_NAME + "：" +
                             system_error_zh(errno));
  }
  return fd;
}

// True when the lock was taken; false when another holder has it.
bool take(const UniqueFd& fd, const OutputDir& dir) {
  if (platform::lock_now(fd.get()) == 0) return true;
  if (errno == EWOULDBLOCK) return false;
  throw std::runtime_error("无法锁定输出目录 " + dir.path() + "：" + system_error_zh(errno));
}

// True when the lock file's name still leads to the open file `fd`.
bool still_named(int dir, int fd) {
  platform::FileStatus open_st, named_st;
  return platform::status_of(fd, open_st) &&
         platform::status_at(dir, OUTPUT_LOCK_NAME, false, named_st) && open_st.id == named_st.id;
}

}  // namespace

std::optional<OutputLock> OutputLock::attempt(const OutputDir& dir) {
  for (;;) {
    UniqueFd fd = open_lock_file(dir);
    if (!take(fd, dir)) return std::nullopt;
    // The previous holder may have removed the file between our open and
    // our lock: a lock on a removed file guards nothing.
    if (still_named(dir.fd(), fd.get())) {
      UniqueFd dir_fd(platform::duplicate(dir.fd()));
      if (!dir_fd.valid())
        throw std::runtime_error("无法锁定输出目录 " + dir.path() + "：" + system_error_zh(errno));
      return OutputLock(std::move(dir_fd), std::move(fd));
    }
  }
}

OutputLock::~OutputLock() {
  // Removed while still held, so no other run can lock it in between.
  if (fd_.valid() && dir_.valid() && still_named(dir_.get(), fd_.get()))
    platform::remove_at(dir_.get(), OUTPUT_LOCK_NAME);
}

std::optional<OutputLock> OutputLock::try_acquire(const OutputDir& dir) { return attempt(dir); }

std::optional<OutputLock> OutputLock::acquire(const OutputDir& dir,
                                              const std::function<void()>& on_wait,
                                              const std::function<bool()>& cancelled) {
  if (auto lock = attempt(dir)) return lock;
  if (on_wait) on_wait();
  // Polling instead of a blocking lock keeps the wait cancellable.
  for (;;) {
    if (cancelled && cancelled()) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto lock = attempt(dir)) return lock;
  }
}

}  // namespace veilwright
