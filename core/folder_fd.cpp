#include "core/folder_fd.h"

#include <cerrno>

#include "core/platform/files.h"

namespace veilwright {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) platform::close_file(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) platform::close_file(fd_);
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
  const std::string_view separators = platform::path_separators();
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t slash = path.find_first_of(separators, i);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > i) out.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return out;
}

namespace {

// Opens one component below `dir`, following a link there only with `follow`.
UniqueFd open_component(int dir, const std::string& name, bool create, bool follow) {
  UniqueFd fd(platform::open_folder_at(dir, name, follow));
  if (fd.valid() || !create || errno != ENOENT) return fd;
  if (platform::make_folder_at(dir, name) != 0 && errno != EEXIST) return UniqueFd();
  return UniqueFd(platform::open_folder_at(dir, name, follow));
}

}  // namespace

bool is_link_at(int dir, const std::string& name) { return platform::is_link_at(dir, name); }

UniqueFd open_subfolder_nofollow(int dir, const std::string& name, bool create) {
  UniqueFd fd = open_component(dir, name, create, false);
  if (!fd.valid()) {
    int saved = errno;
    // Linux answers ENOTDIR, not ELOOP, for a link opened as a folder.
    errno = is_link_at(dir, name) ? ELOOP : saved;
  }
  return fd;
}

int FolderChain::enter(int base, const std::vector<std::string_view>& comps, bool create,
                       std::size_t& failed_at, const Entered& entered) {
  // Only the first few folders of a chain and its last stay open, so that a
  // tree hundreds of folders deep cannot use up the process's descriptors;
  // the ones between are opened on the way and closed again.
  constexpr std::size_t kKept = 16;
  if (base != base_) {
    reset();
    base_ = base;
    if (entered) entered(base, "");
  }
  std::size_t keep = 0;
  while (keep < comps.size() && keep < names_.size() && names_[keep] == comps[keep]) ++keep;
  while (keep > 0 && !fds_[keep - 1].valid()) --keep;
  names_.resize(keep);
  fds_.resize(keep);
  reused_ = keep;
  int cur = keep ? fds_[keep - 1].get() : base;
  UniqueFd passing;  // a folder on the way that is not kept
  std::string rel;
  for (std::size_t k = 0; k < comps.size(); ++k) {
    if (entered) rel.append(k ? "/" : "").append(comps[k]);
    if (k < keep) continue;
    std::string name(comps[k]);
    UniqueFd next = open_subfolder_nofollow(cur, name, create);
    if (!next.valid()) {
      failed_at = k;
      return -1;
    }
    if (entered) entered(next.get(), rel);
    names_.push_back(std::move(name));
    if (k < kKept || k + 1 == comps.size()) {
      fds_.push_back(std::move(next));
      cur = fds_.back().get();
    } else {
      fds_.emplace_back();
      passing = std::move(next);
      cur = passing.get();
    }
  }
  return comps.empty() ? base : fds_.back().get();
}

void FolderChain::reset() {
  base_ = -1;
  names_.clear();
  fds_.clear();
  reused_ = 0;
}

UniqueFd open_folder(const std::string& path, bool create) {
  if (path.empty()) {
    errno = ENOENT;
    return UniqueFd();
  }
  const std::size_t root = platform::root_length(path);
  UniqueFd cur(platform::open_root(std::string_view(path).substr(0, root)));
  for (std::string_view comp : path_components(std::string_view(path).substr(root))) {
    if (!cur.valid()) break;
    cur = open_component(cur.get(), std::string(comp), create, true);
  }
  return cur;
}

}  // namespace veilwright
