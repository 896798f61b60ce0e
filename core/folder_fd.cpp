#include "core/folder_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace veilwright {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t slash = path.find('/', i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) out.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Opens one component below `dir`; `extra` adds O_NOFOLLOW where wanted.
UniqueFd open_component(int dir, const std::string& name, bool create, int extra) {
  UniqueFd fd(::openat(dir, name.c_str(), kFolderFlags | extra));
  if (fd.valid() || !create || errno != ENOENT) return fd;
  if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(::openat(dir, name.c_str(), kFolderFlags | extra));
}

}  // namespace

bool is_link_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

UniqueFd open_subfolder_nofollow(int dir, const std::string& name, bool create) {
  UniqueFd fd = open_component(dir, name, create, O_NOFOLLOW);
  if (!fd.valid()) {
    int saved = errno;
    // Linux answers ENOTDIR, not ELOOP, for a link opened with O_DIRECTORY.
    errno = is_link_at(dir, name) ? ELOOP : saved;
  }
  return fd;
}

UniqueFd open_folder(const std::string& path, bool create) {
  if (path.empty()) {
    errno = ENOENT;
    return UniqueFd();
  }
  UniqueFd cur(::open(path[0] == '/' ? "/" : ".", kFolderFlags));
  for (std::string_view comp : path_components(path)) {
    if (!cur.valid()) break;
    cur = open_component(cur.get(), std::string(comp), create, 0);
  }
  return cur;
}

}  // namespace veilwright
