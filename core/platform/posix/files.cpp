/*
 * Implements the platform file interface with Linux system calls, resolving names against folder
 * descriptors through the *at calls. System results and errno are returned unchanged, and only the
 * read, write and space-reserving calls retry EINTR. The three status lookups share one filler, so
 * kind, size, link count and identity mean the same whichever way a file was looked up.
 */
#include "core/platform/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/path_rules.h"

namespace veilwright::platform {

namespace {

// Every descriptor-relative call goes through here, so kCurrentFolder resolves names from the
// process's current folder.
int at(int dir) { return dir == kCurrentFolder ? AT_FDCWD : dir; }

// O_DIRECTORY makes the open fail with ENOTDIR when the name is not a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

FileKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::folder;
  if (S_ISLNK(mode)) return FileKind::link;
  return FileKind::other;
}

void fill(const struct stat& s, FileStatus& st) {
  st.kind = kind_of(s.st_mode);
  st.size = static_cast<std::int64_t>(s.st_size);
  st.names = static_cast<std::uint64_t>(s.st_nlink);
  // Device plus inode number identifies a file, so two hard links give equal ids.
  st.id = {static_cast<std::uint64_t>(s.st_dev), static_cast<std::uint64_t>(s.st_ino)};
}

}  // namespace

std::string_view path_separators() { return "/"; }

std::size_t root_length(std::string_view path) {
  return veilwright::root_length(path, Platform::Posix);
}

int close_file(int fd) { return ::close(fd); }

int duplicate(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

// On POSIX root_length only ever measures "" or "/", so any non-empty root opens "/".
int open_root(std::string_view root) { return ::open(root.empty() ? "." : "/", kFolderFlags); }

int open_folder_at(int dir, const std::string& name, bool follow) {
  return ::openat(at(dir), name.c_str(), kFolderFlags | (follow ? 0 : O_NOFOLLOW));
}

int open_folder_for_lookups(const std::string& path) {
#ifdef O_PATH
  // O_PATH needs only search rights on the way, not read rights on the folder itself; without it
  // the folder must be readable.
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return ::open(path.c_str(), kFolderFlags);
#endif
}

int make_folder_at(int dir, const std::string& name) {
  // The umask still narrows 0777.
  return ::mkdirat(at(dir), name.c_str(), 0777);
}

int open_file_at(int dir, const std::string& name, const OpenMode& mode) {
  // O_NONBLOCK keeps a FIFO from hanging the open; regular files ignore it for reads and writes.
  int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  switch (mode.access) {
    case OpenMode::Access::read:
      flags |= O_RDONLY;
      break;
    case OpenMode::Access::write:
      flags |= O_WRONLY;
      break;
    case OpenMode::Access::read_write:
      flags |= O_RDWR;
      break;
  }
  if (mode.create == OpenMode::Create::if_missing) flags |= O_CREAT;
  if (mode.create == OpenMode::Create::new_only) flags |= O_CREAT | O_EXCL;
  if (!mode.follow_link) flags |= O_NOFOLLOW;
  if (mode.append) flags |= O_APPEND;
  // The mode matters only when the call creates the file, and the umask still applies.
  return ::openat(at(dir), name.c_str(), flags, mode.owner_only ? 0600 : 0644);
}

int create_file_at_path(const std::string& path) {
  // O_EXCL also refuses a link standing at the final name, so an existing name gives EEXIST.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

int remove_file_at_path(const std::string& path) { return ::unlink(path.c_str()); }

bool status_of(int fd, FileStatus& st) {
  struct stat s {};
  if (::fstat(fd, &s) != 0) return false;
  fill(s, st);
  return true;
}

bool status_at(int dir, const std::string& name, bool follow, FileStatus& st) {
  struct stat s {};
  if (::fstatat(at(dir), name.c_str(), &s, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  fill(s, st);
  return true;
}

bool status_of_path(const std::string& path, FileStatus& st) {
  struct stat s {};
  if (::stat(path.c_str(), &s) != 0) return false;
  fill(s, st);
  return true;
}

bool is_link_at(int dir, const std::string& name) {
  struct stat s {};
  return ::fstatat(at(dir), name.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(s.st_mode);
}

std::int64_t read_some(int fd, char* p, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd, p, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::int64_t read_at(int fd, char* p, std::size_t n, std::int64_t offset) {
  for (;;) {
    const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (got >= 0 || errno != EINTR) return got;
  }
}

std::int64_t write_some(int fd, const char* p, std::size_t n) {
  for (;;) {
    const ssize_t put = ::write(fd, p, n);
    if (put >= 0 || errno != EINTR) return put;
  }
}

std::int64_t write_at(int fd, const char* p, std::size_t n, std::int64_t offset) {
  for (;;) {
    const ssize_t put = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (put >= 0 || errno != EINTR) return put;
  }
}

// Seeking to the end also moves the file position there.
std::int64_t end_of(int fd) { return ::lseek(fd, 0, SEEK_END); }

int resize_file(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }

// fdatasync flushes the data and the size needed to read it back, not timestamps.
int sync_data(int fd) { return ::fdatasync(fd); }

int reserve_space(int fd, std::int64_t size) {
  for (;;) {
    // Mode 0 grows the file's size when `size` is past the end; unsupported file systems give
    // EOPNOTSUPP.
    const int rc = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    if (rc == 0 || errno != EINTR) return rc;
  }
}

int rename_new_at(int dir, const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes an existing `to` fail with EEXIST.
  return ::renameat2(at(dir), from.c_str(), at(dir), to.c_str(), RENAME_NOREPLACE);
}

int rename_over_at(int dir, const std::string& from, const std::string& to) {
  // ext4 writes a file's data out at once when it is renamed over another
  // file (a guard for programs that never sync), which made every copy of a
  // re-run cost far more than the same copy made new. Swapping the two names
  // and removing the old file, now under the temporary name, replaces the
  // file as atomically without that write-out; `sync_outputs` is what asks
  // for copies on the disk. Anything but a regular file standing there is
  // swapped back and left to the plain rename.
  if (::renameat2(at(dir), from.c_str(), at(dir), to.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat st;
    // After the exchange `from` names the old file; only a regular file is removed, so a folder or
    // link found there is never unlinked.
    if (::fstatat(at(dir), from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      if (::unlinkat(at(dir), from.c_str(), 0) != 0) {
        // The old file stays under a noted temporary name, which the next
        // run removes; the new one is in place.
      }
      return 0;
    }
    // Swapping back restores both names; if that fails the names stay exchanged and the caller
    // gets -1.
    if (::renameat2(at(dir), from.c_str(), at(dir), to.c_str(), RENAME_EXCHANGE) != 0) return -1;
  }
  // Reached when the exchange failed (for example `to` missing, or a file system without exchange)
  // or after a swap back.
  return ::renameat(at(dir), from.c_str(), at(dir), to.c_str());
}

int move_new_between(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return ::renameat2(at(from_dir), from.c_str(), at(to_dir), to.c_str(), RENAME_NOREPLACE);
}

int move_over_between(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  // Plain renameat replaces `to`, and gives EXDEV across file systems.
  return ::renameat(at(from_dir), from.c_str(), at(to_dir), to.c_str());
}

int link_new_between(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  // Flags 0 means a link at `from` gets the new name itself, not its target.
  return ::linkat(at(from_dir), from.c_str(), at(to_dir), to.c_str(), 0);
}

// Flags 0 makes unlinkat refuse folders.
int remove_at(int dir, const std::string& name) { return ::unlinkat(at(dir), name.c_str(), 0); }

bool is_out_of_space(int errnum) { return errnum == ENOSPC || errnum == EDQUOT; }

std::string errno_text(int errnum) {
  // strerror's buffer may be shared between threads: copy it at once.
  char buf[256];
  // The GNU strerror_r returns a pointer either into `buf` or to a fixed string, so it is copied
  // into a std::string before `buf` goes out of scope.
  const char* s = strerror_r(errnum, buf, sizeof buf);
  return s ? s : "";
}

std::string current_folder() {
  std::string buf(4096, '\0');
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    // 4096, then 8192 and so on, until the path fits; any other failure returns "/".
    buf.resize(buf.size() * 2);
  }
  // getcwd writes a NUL-terminated path, so the string is cut back to it.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

}  // namespace veilwright::platform
