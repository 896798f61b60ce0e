#include "core/safe_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "core/folder_fd.h"
#include "core/hashing.h"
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
// is a link; `name` receives the file's own name.
UniqueFd open_parent(const std::string& path, const std::string& anchor, std::string& name) {
  const bool under_anchor = !anchor.empty() && path.size() > anchor.size() &&
                            path.compare(0, anchor.size(), anchor) == 0 &&
                            (anchor.back() == '/' || path[anchor.size()] == '/');
  std::string base;
  std::string rel;
  if (under_anchor) {
    base = anchor;
    rel = path.substr(anchor.size());
  } else {
    std::size_t slash = path.find_last_of('/');
    base = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    rel = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  auto comps = path_components(rel);
  if (comps.empty()) throw open_error(path, EISDIR);
  UniqueFd dir = open_folder(base, false);
  if (!dir.valid()) throw open_error(path, errno);
  for (std::size_t i = 0; i + 1 < comps.size(); ++i) {
    std::string comp(comps[i]);
    UniqueFd next = open_subfolder_nofollow(dir.get(), comp, false);
    if (!next.valid()) {
      if (errno == ELOOP)
        throw std::runtime_error("文件夹在扫描后被替换为符号链接，已拒绝读取：" + path);
      throw open_error(path, errno);
    }
    dir = std::move(next);
  }
  name = std::string(comps.back());
  return dir;
}

// Opens the file without blocking (a FIFO would otherwise wait for a writer)
// and accepts only a regular file.
UniqueFd open_regular(const std::string& path, const std::string& anchor) {
  std::string name;
  UniqueFd dir = open_parent(path, anchor, name);
  UniqueFd fd(::openat(dir.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) throw open_error(path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw open_error(path, errno);
  if (!S_ISREG(st.st_mode)) throw std::runtime_error("不是普通文件，已跳过读取");
  return fd;
}

// Reads the descriptor to its end in chunks of 1 MiB, feeding each chunk to
// SHA-256 and to `keep`; throws once more than `limit` bytes came. Returns
// the number of bytes read.
template <typename Keep>
std::int64_t read_all(int fd, const std::string& path, std::int64_t limit, Sha256Stream& hash,
                      Keep keep) {
  std::string chunk(kChunk, '\0');
  std::int64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("无法读取文件 " + path + "：" + system_error_zh(errno));
    }
    if (n == 0) return total;
    total += n;
    if (limit >= 0 && total > limit)
      throw std::runtime_error("文件在读取期间超过大小上限，已停止读取");
    hash.update(chunk.data(), static_cast<std::size_t>(n));
    keep(chunk.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

std::int64_t file_size_beneath(const std::string& path, const std::string& anchor, int& err) {
  try {
    std::string name;
    UniqueFd dir = open_parent(path, anchor, name);
    struct stat st {};
    if (::fstatat(dir.get(), name.c_str(), &st, 0) == 0)
      return static_cast<std::int64_t>(st.st_size);
    err = errno;
  } catch (const FolderError& e) {
    err = e.errnum;
  }
  return -1;
}

FileContent read_regular_file(const std::string& path, std::int64_t limit,
                              const std::string& anchor) {
  UniqueFd fd = open_regular(path, anchor);
  FileContent out;
  Sha256Stream hash;
  read_all(fd.get(), path, limit, hash,
           [&](const char* p, std::size_t n) { out.bytes.append(p, n); });
  out.sha256 = hash.hex_digest();
  return out;
}

FileDigest hash_regular_file(const std::string& path, std::int64_t limit,
                             const std::string& anchor) {
  UniqueFd fd = open_regular(path, anchor);
  Sha256Stream hash;
  FileDigest out;
  out.size = read_all(fd.get(), path, limit, hash, [](const char*, std::size_t) {});
  out.sha256 = hash.hex_digest();
  return out;
}

}  // namespace veilwright
