// Folder descriptors: an owning file descriptor and the opening of folders one
// path component at a time. Working from a folder's descriptor instead of a
// whole path text avoids the kernel's limit on path length and lets the
// callers refuse symbolic links that appear below a folder they trust.
// The functions are stateless and safe on any thread; a FolderChain belongs
// to one thread.
#pragma once

#include <functional>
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

// The folders last entered below one base folder, kept open so that the next
// file in the same folder, or a nearby one, opens only the components that
// differ: a run over many files in few folders then costs about one open
// per file instead of one per folder level. Each folder is entered with
// open_subfolder_nofollow, so no link is followed below the base. A folder
// replaced after it was entered is still reached through the descriptor
// opened before: the folder that was checked, never a link's target.
class FolderChain {
 public:
  // Called with each folder newly opened and its path below the base ("" for
  // the base itself, when a new base is taken).
  using Entered = std::function<void(int fd, std::string_view rel)>;

  // The folder `comps` below the folder `base` (which the chain borrows and
  // tells apart by its number; the caller keeps it open while the chain
  // holds it). Missing folders are made on the way with `create`. Returns
  // the deepest folder's descriptor, owned by the chain and valid until the
  // next call or reset(); -1 with errno on failure (ELOOP for a link), with
  // `failed_at` set to the index of the component that failed.
  int enter(int base, const std::vector<std::string_view>& comps, bool create,
            std::size_t& failed_at, const Entered& entered = nullptr);

  // How many components of the last call, successful or not, came from the
  // folders already open (0 after reset).
  std::size_t reused() const { return reused_; }

  // Closes every folder; the next call opens all of them again.
  void reset();

 private:
  int base_ = -1;
  std::vector<std::string> names_;
  std::vector<UniqueFd> fds_;  // fds_[k] is the folder names_[0..k], when kept open
  std::size_t reused_ = 0;
};

}  // namespace veilwright
