#include "core/safe_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "core/folder_fd.h"
#include "core/hashing.h"
#include "core/platform/files.h"
#include "core/system_error.h"

namespace veilwright {

namespace {

constexpr std::size_t kChunk = 1048576;

// A failure on the way to the file, with the system's error number.
struct FolderError : std::runtime_error {
  FolderError(const std::string& message, int e) : std::runtime_error(message), errnum(e) {}
  int errnum;
};

FolderError open_error(const std::string& path, int errnum) {
  return FolderError("无法打开文件 " + path + "：" + system_error_zh(errnum), errnum);
}

// The folder that holds the file, opened so that no folder below the anchor
// is a link; `name` receives the file's own name. The descriptor belongs to
// `folders`.
int open_parent(const std::string& path, const std::string& anchor, ReadFolders& folders,
                std::string& name) {
  const bool under_anchor = !anchor.empty() && path.size() > anchor.size() &&
                            path.compare(0, anchor.size(), anchor) == 0 &&
                            (anchor.back() == '/' || path[anchor.size()] == '/');
  std::string base;
  std::string_view rel;
  if (under_anchor) {
    base = anchor;
    rel = std::string_view(path).substr(anchor.size());
  } else {
    std::size_t slash = path.find_last_of(platform::path_separators());
    base = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    rel = slash == std::string::npos ? std::string_view(path)
                                     : std::string_view(path).substr(slash + 1);
  }
  auto comps = path_components(rel);
  if (comps.empty()) throw open_error(path, EISDIR);
  name = std::string(comps.back());
  comps.pop_back();
  std::size_t failed_at = 0;
  int dir = folders.enter(base, comps, failed_at);
  if (dir >= 0) return dir;
  if (errno == ELOOP && failed_at < comps.size())
    throw std::runtime_error("文件夹在扫描后被替换为符号链接，已拒绝读取：" + path);
  throw open_error(path, errno);
}

// Runs `step` (which opens folders through `folders`) and, when it fails
// with folders kept from an earlier file, once more with fresh ones.
template <typename Step>
auto fresh_on_failure(ReadFolders& folders, const Step& step) {
  try {
    return step();
  } catch (const std::exception&) {
    if (!folders.reused()) throw;
  }
  folders.reset();
  return step();
}

// Opens the file without blocking (a FIFO would otherwise wait for a writer)
// and accepts only a regular file, whose status lands in `st`. The file's own
// name may be a link: the walk listed it as what it leads to.
UniqueFd open_regular(const std::string& path, const std::string& anchor, ReadFolders& folders,
                      platform::FileStatus& st) {
  UniqueFd fd = fresh_on_failure(folders, [&] {
    std::string name;
    int dir = open_parent(path, anchor, folders, name);
    platform::OpenMode mode;
    mode.follow_link = true;
    UniqueFd f(platform::open_file_at(dir, name, mode));
    if (!f.valid()) throw open_error(path, errno);
    return f;
  });
  if (!platform::status_of(fd.get(), st)) throw open_error(path, errno);
  if (st.kind != platform::FileKind::regular) throw std::runtime_error("不是普通文件，已跳过读取");
  return fd;
}

// One read into [p, p + n), retried when interrupted; 0 at the end.
std::size_t read_some(int fd, const std::string& path, char* p, std::size_t n) {
  const std::int64_t got = platform::read_some(fd, p, n);
  if (got < 0) throw std::runtime_error("无法读取文件 " + path + "：" + system_error_zh(errno));
  return static_cast<std::size_t>(got);
}

// Adds `n` bytes to `total`; throws once more than `limit` bytes came.
void count_read(std::int64_t& total, std::size_t n, std::int64_t limit) {
  total += static_cast<std::int64_t>(n);
  if (limit >= 0 && total > limit)
    throw std::runtime_error("文件在读取期间超过大小上限，已停止读取");
}

ReadFolders& own_or(ReadFolders* folders, ReadFolders& own) { return folders ? *folders : own; }

}  // namespace

int ReadFolders::enter(const std::string& base, const std::vector<std::string_view>& comps,
                       std::size_t& failed_at) {
  reused_ = base_fd_.valid() && base == base_;
  if (!reused_) {
    chain_.reset();
    base_.clear();
    base_fd_ = open_folder(base, false);
    if (!base_fd_.valid()) {
      failed_at = SIZE_MAX;
      return -1;
    }
    base_ = base;
  }
  return chain_.enter(base_fd_.get(), comps, false, failed_at);
}

void ReadFolders::reset() {
  chain_.reset();
  base_fd_ = UniqueFd();
  base_.clear();
  reused_ = false;
}

std::int64_t file_size_beneath(const std::string& path, const std::string& anchor, int& err,
                               ReadFolders* folders) {
  ReadFolders own;
  ReadFolders& f = own_or(folders, own);
  try {
    return fresh_on_failure(f, [&] {
      std::string name;
      int dir = open_parent(path, anchor, f, name);
      platform::FileStatus st;
      if (!platform::status_at(dir, name, true, st)) throw FolderError("", errno);
      return st.size;
    });
  } catch (const FolderError& e) {
    err = e.errnum;
  }
  return -1;
}

UniqueFd open_regular_file(const std::string& path, std::int64_t& size, const std::string& anchor) {
  ReadFolders folders;
  platform::FileStatus st;
  UniqueFd fd = open_regular(path, anchor, folders, st);
  size = st.size;
  return fd;
}

FileContent read_regular_file(const std::string& path, std::int64_t limit,
                              const std::string& anchor, ReadFolders* folders) {
  ReadFolders own;
  platform::FileStatus st;
  UniqueFd fd = open_regular(path, anchor, own_or(folders, own), st);
  FileContent out;
  Sha256Stream hash;
  // Room for the whole file as its size says, and one byte more to see that
  // it ends there; a file that grows gets more room as it comes.
  std::size_t room = static_cast<std::size_t>(std::max<std::int64_t>(st.size, 0)) + 1;
  if (limit >= 0) room = std::min<std::size_t>(room, static_cast<std::size_t>(limit) + 1);
  room = std::min(room, kChunk * 64);
  out.bytes.resize(room);
  std::size_t filled = 0;
  std::int64_t total = 0;
  for (;;) {
    if (filled == out.bytes.size()) out.bytes.resize(filled + std::max(filled, kChunk));
    std::size_t n = read_some(fd.get(), path, out.bytes.data() + filled, out.bytes.size() - filled);
    if (n == 0) break;
    count_read(total, n, limit);
    hash.update(out.bytes.data() + filled, n);
    filled += n;
  }
  out.bytes.resize(filled);
  out.sha256 = hash.hex_digest();
  return out;
}

FileDigest hash_regular_file(const std::string& path, std::int64_t limit, const std::string& anchor,
                             ReadFolders* folders) {
  ReadFolders own;
  platform::FileStatus st;
  UniqueFd fd = open_regular(path, anchor, own_or(folders, own), st);
  Sha256Stream hash;
  FileDigest out;
  char chunk[1 << 16];  // on the stack: no allocation or clearing per file
  for (;;) {
    std::size_t n = read_some(fd.get(), path, chunk, sizeof chunk);
    if (n == 0) break;
    count_read(out.size, n, limit);
    hash.update(chunk, n);
  }
  out.sha256 = hash.hex_digest();
  return out;
}

}  // namespace veilwright
