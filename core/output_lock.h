// The output folder's lock: a run holds an exclusive lock on a small file in
// its output folder from its first write to its last, so two runs never mix
// their copies and records in one folder. The lock is the system's own
// (core/platform/file_lock.h): it ends with the holder's process, so a killed
// run leaves no stale lock.
// The holder removes the file when it lets go, so that no file of ours stays
// among the user's; a waiter that then holds the removed file tries again.
#pragma once

#include <functional>
#include <optional>

#include "core/folder_fd.h"
#include "core/safe_write.h"

namespace veilwright {

// The lock file's name in the output folder.
inline constexpr const char* OUTPUT_LOCK_NAME = ".veilwright.lock";

class OutputLock {
 public:
  // The lock when it is free now; nullopt when another run holds it.
  // Throws OutputLinkError when the lock file is a link, std::runtime_error
  // when it cannot be made.
  static std::optional<OutputLock> try_acquire(const OutputDir& dir);

  // Waits for the lock. `on_wait` is called once when the lock is busy (to
  // tell the user); `cancelled` is asked while waiting and ends the wait with
  // nullopt when it turns true. Throws like try_acquire.
  static std::optional<OutputLock> acquire(const OutputDir& dir,
                                           const std::function<void()>& on_wait,
                                           const std::function<bool()>& cancelled = nullptr);

  // The lock file, open while the lock is held (it also holds the run's list
  // of temporaries, core/temporary_registry.h).
  int fd() const { return fd_.get(); }

  OutputLock(OutputLock&&) = default;
  OutputLock& operator=(OutputLock&&) = delete;
  ~OutputLock();

 private:
  OutputLock(UniqueFd dir, UniqueFd fd) : dir_(std::move(dir)), fd_(std::move(fd)) {}
  static std::optional<OutputLock> attempt(const OutputDir& dir);
  UniqueFd dir_;
  UniqueFd fd_;
};

}  // namespace veilwright
