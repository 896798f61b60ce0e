#include "core/temporary_registry.h"

#include <cerrno>
#include <string>
#include <vector>

#include "core/folder_fd.h"
#include "core/platform/files.h"
#include "core/platform/processes.h"
#include "core/safe_write.h"

namespace veilwright {

namespace {

// Entries end in a NUL byte, which no path holds.
constexpr char kEnd = '\0';

bool remove_one(int out_dir, std::string_view rel) {
  std::vector<std::string_view> comps = path_components(rel);
  if (comps.empty()) return false;
  const std::string name(comps.back());
  comps.pop_back();
  if (!platform::process_is_gone(temporary_owner(name))) return false;
  UniqueFd folder;
  int dir = out_dir;
  for (std::string_view c : comps) {
    if (c == "." || c == "..") return false;
    folder = open_subfolder_nofollow(dir, std::string(c), false);
    if (!folder.valid()) return false;
    dir = folder.get();
  }
  platform::FileStatus st;
  if (!platform::status_at(dir, name, false, st) || st.kind != platform::FileKind::regular)
    return false;
  return platform::remove_at(dir, name) == 0;
}

}  // namespace

void TemporaryRegistry::add(std::string_view rel) {
  std::string entry(rel);
  entry += kEnd;
  std::lock_guard<std::mutex> lock(mutex_);
  const std::int64_t end = platform::end_of(fd_);
  if (end < 0) return;
  std::size_t done = 0;
  while (done < entry.size()) {
    const std::int64_t n = platform::write_at(fd_, entry.data() + done, entry.size() - done,
                                              end + static_cast<std::int64_t>(done));
    if (n <= 0) {
      // A note cut short would name a file that is not ours: take it back.
      if (platform::resize_file(fd_, end) != 0) {
        // Nothing more to do; the torn entry names no temporary of ours.
      }
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

std::size_t TemporaryRegistry::remove_leftovers(int lock_fd, int out_dir) {
  std::string list;
  char buf[1 << 14];
  for (std::int64_t at = 0;;) {
    const std::int64_t n = platform::read_at(lock_fd, buf, sizeof buf, at);
    if (n <= 0) break;
    list.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  std::size_t removed = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = list.find(kEnd, start);
    if (end == std::string::npos) break;  // an unfinished last entry is not trusted
    removed += remove_one(out_dir, std::string_view(list).substr(start, end - start));
    start = end + 1;
  }
  if (!list.empty() && platform::resize_file(lock_fd, 0) != 0) {
    // The list stays; the next run goes through it again.
  }
  return removed;
}

}  // namespace veilwright
