// Folder descriptors: an owning file descriptor and the opening of folders one
// path component at a time. Working from a folder's descriptor instead of a
// whole path text avoids the kernel's limit on path length and lets the
// callers refuse symbolic links that appear below a folder they trust.
// Stateless; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

// Owns one file descriptor; closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// The non-empty components of a path with "/" separators ("a//b/" gives a, b).
std::vector<std::string_view> path_components(std::string_view path);

// Opens the folder `path` (absolute, or relative to the current folder) one
// component at a time, following links: the user named this path. With
// `create`, missing folders are made on the way. Returns an invalid UniqueFd
// and sets errno on failure.
UniqueFd open_folder(const std::string& path, bool create);

// Opens the sub-folder `name` of `dir` without following a link. With
// `create` it is made first when missing. Returns an invalid UniqueFd and
// sets errno on failure; errno is ELOOP when `name` is a symbolic link.
UniqueFd open_subfolder_nofollow(int dir, const std::string& name, bool create);

// True when `name` in `dir` is itself a symbolic link.
bool is_link_at(int dir, const std::string& name);

}  // namespace veilwright
