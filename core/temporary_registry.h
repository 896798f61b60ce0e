// The temporary files a run makes below its output folder, noted in the
// output folder's lock file as soon as each is made. A run that is killed leaves
// its temporaries and this list behind; the next run that takes the lock
// removes exactly the files listed there, and nothing else: a user's file
// that merely looks like one of ours (".vw-<pid>-<n>.tmp") is never touched.
// add() may be called from several threads at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

namespace veilwright {

class TemporaryRegistry {
 public:
  // `lock_fd`: the lock file of the output folder, held by this run and
  // emptied by remove_leftovers(); it must stay open while this registry is
  // used.
  explicit TemporaryRegistry(int lock_fd) : fd_(lock_fd) {}

  // Notes `rel`, the path of a temporary file below the output folder ("/"
  // separators), just made by this run. A note that cannot be written is passed
  // over: the file then only stays behind should the run be killed.
  void add(std::string_view rel);

  // Removes the temporaries that the list in `lock_fd` names below the
  // folder `out_dir` and whose run is gone, then empties the list. Each is
  // removed only when it is still a regular file with the name of one of
  // ours, reached without a link. Returns how many were removed.
  static std::size_t remove_leftovers(int lock_fd, int out_dir);

 private:
  int fd_;
  std::mutex mutex_;
};

}  // namespace veilwright
