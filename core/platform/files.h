// Files and folders as the operating system offers them, below descriptors
// the program keeps open: what the safe-open and safe-write paths, the
// output folder's records and the walk of the inputs need, and no more.
//
// Every descriptor is an int (on Windows a C runtime descriptor that owns
// a HANDLE). A function that fails returns -1 (or false) and leaves the
// reason in errno, with the POSIX numbers the messages know (ENOENT, ELOOP,
// ENOSPC, ...); the Windows side maps its own codes to them. A name is one
// path component in UTF-8 (bytes on POSIX, turned into UTF-16 on Windows)
// and never holds a separator. All functions are safe on any thread.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veilwright::platform {

// Stands for the process's current folder where a folder descriptor is asked.
constexpr int kCurrentFolder = -100;

// The characters that separate path components: "/" on POSIX, "/" and "\"
// on Windows.
std::string_view path_separators();

// Where a path starts: the number of bytes of its root ("/" on POSIX; "C:\",
// "C:" or "\\server\share\" on Windows; 0 for a relative path), the rest
// being components below it.
std::size_t root_length(std::string_view path);

// A file's identity: two names lead to the same file exactly when their
// identities are equal.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t number = 0;
  auto operator<=>(const FileId&) const = default;
};

enum class FileKind { regular, folder, link, other };

struct FileStatus {
  FileKind kind = FileKind::other;
  std::int64_t size = 0;
  std::uint64_t names = 1;  // hard links to the file
  FileId id;
};

// Closes a descriptor; -1 with errno when the system reports a failure (a
// write that could not be completed, for example).
int close_file(int fd);

// A second descriptor for the same open file or folder, not inherited by
// children.
int duplicate(int fd);

// Opens the root `root` (a prefix of a path as root_length measures it, or
// "" for the current folder) as a folder, following links: the user named
// it.
int open_root(std::string_view root);

// Opens the folder `name` in `dir` (or kCurrentFolder, where `name` may then
// be a whole path opened as the system resolves it). Without `follow`, a
// link at `name` is refused (errno ELOOP or ENOTDIR, as the system says:
// callers that must tell use is_link_at).
int open_folder_at(int dir, const std::string& name, bool follow);

// Opens the folder at `path` (links followed) only to look up and compare
// names in it: no right to list it is needed where the system allows that.
int open_folder_for_lookups(const std::string& path);

// Creates the folder `name` in `dir`; 0, or -1 with errno (EEXIST when
// something stands there).
int make_folder_at(int dir, const std::string& name);

// How a file is opened by open_file_at. A file is never opened so that it
// blocks (a FIFO waiting for a writer) or becomes the process's terminal,
// and never stays open in a child process.
struct OpenMode {
  enum class Access { read, write, read_write };
  enum class Create { no, if_missing, new_only };
  Access access = Access::read;
  Create create = Create::no;
  bool follow_link = false;  // a link at the name is refused (ELOOP) unless set
  bool append = false;       // every write lands at the end
  bool owner_only = false;   // a new file is readable by its owner alone
};

int open_file_at(int dir, const std::string& name, const OpenMode& mode);

// Creates a new, empty file at the whole path `path` (links on the way
// followed) and closes it; 0, or -1 with errno (EEXIST when it exists).
int create_file_at_path(const std::string& path);
// Removes the file at `path`; 0 or -1 with errno.
int remove_file_at_path(const std::string& path);

// The status of the open file `fd`.
bool status_of(int fd, FileStatus& st);
// The status of `name` in `dir` (or of the path `name` from kCurrentFolder);
// with `follow`, of what a link there leads to.
bool status_at(int dir, const std::string& name, bool follow, FileStatus& st);
// The status of what the path leads to (links followed).
bool status_of_path(const std::string& path, FileStatus& st);

// True when `name` in `dir` is itself a link (on Windows: any reparse point).
bool is_link_at(int dir, const std::string& name);

// Reads up to `n` bytes at the file's position; the count (0 at the end),
// or -1 with errno. Interrupted calls are retried inside.
std::int64_t read_some(int fd, char* p, std::size_t n);
// Reads up to `n` bytes at `offset`, without moving the position.
std::int64_t read_at(int fd, char* p, std::size_t n, std::int64_t offset);
// Writes up to `n` bytes at the position (at the end for an append
// descriptor); the count or -1 with errno. Interrupted calls are retried.
std::int64_t write_some(int fd, const char* p, std::size_t n);
// Writes up to `n` bytes at `offset`.
std::int64_t write_at(int fd, const char* p, std::size_t n, std::int64_t offset);
// The file's size as seen through `fd`, or -1 with errno.
std::int64_t end_of(int fd);
// Cuts or extends the file to `size` bytes; 0 or -1 with errno.
int resize_file(int fd, std::int64_t size);
// Makes the file's content (and size) durable; 0 or -1 with errno.
int sync_data(int fd);
// Allocates disk space for the first `size` bytes of the file; 0, or -1 with
// errno: ENOSPC or EDQUOT when the disk is full, anything else when the file
// system does not allocate ahead.
int reserve_space(int fd, std::int64_t size);

// Renames `from` to `to`, both in the folder `dir`, only when `to` does not
// exist yet; 0, or -1 with errno (EEXIST when `to` exists, which includes a
// link standing there).
int rename_new_at(int dir, const std::string& from, const std::string& to);
// Renames `from` to `to` in `dir`, replacing a file standing at `to`.
int rename_over_at(int dir, const std::string& from, const std::string& to);
// Renames `from` of `from_dir` to `to` of `to_dir` (the two on one file
// system), only when `to` does not exist yet (EEXIST otherwise; EXDEV when
// they lie on different file systems).
int move_new_between(int from_dir, const std::string& from, int to_dir, const std::string& to);
// The same, replacing a file standing at `to`.
int move_over_between(int from_dir, const std::string& from, int to_dir, const std::string& to);
// Gives the file `from` of `from_dir` (a link there is not followed) a
// second name `to` in `to_dir`, which must not exist yet; 0, or -1 with
// errno (EEXIST, or EXDEV across file systems).
int link_new_between(int from_dir, const std::string& from, int to_dir, const std::string& to);
// Removes the file `name` (never a folder) from `dir`; 0 or -1 with errno.
int remove_at(int dir, const std::string& name);

// True for the errno values that mean the disk or the user's quota is full.
bool is_out_of_space(int errnum);

// The C library's own text for `errnum` (English), or "" when it has none.
std::string errno_text(int errnum);

// The process's current folder as a path ("/" on POSIX, the current drive's
// root on Windows, when it cannot be read).
std::string current_folder();

}  // namespace veilwright::platform
