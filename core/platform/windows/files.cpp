// Windows files: CreateFileW opens links themselves (FILE_FLAG_OPEN_REPARSE_
// POINT) wherever a POSIX open would refuse one, folders are opened with
// FILE_FLAG_BACKUP_SEMANTICS, identities come from GetFileInformationByHandle
// and renames from SetFileInformationByHandle to a path through the
// folder's handle.
#include "core/platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/path_rules.h"
#include "core/platform/windows/handles.h"
#include "core/platform/windows/wide.h"

namespace veilwright::platform {

namespace {

// A handle held here does not stop other opens from reading, writing, renaming or deleting the
// file.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Closes its handle when it goes out of scope unless release() handed the handle on. This covers
// every early return.
struct Opened {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Opened() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  HANDLE release() {
    HANDLE out = h;
    h = INVALID_HANDLE_VALUE;
    return out;
  }
};

// Fills st from one handle query. Fields are written only on success; on failure errno is set from
// the Windows error.
bool status_of_handle(HANDLE h, FileStatus& st) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    errno = errno_of(::GetLastError());
    return false;
  }
  // A reparse point is tested before the folder bit, so a folder junction, which carries both,
  // counts as a link. GetFileType separates disk files from pipes and devices.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    st.kind = FileKind::link;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    st.kind = FileKind::folder;
  else
    st.kind = ::GetFileType(h) == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
  // The two 32-bit halves join into the size: high 1 and low 0 give 4294967296.
  st.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  st.names = info.nNumberOfLinks;
  // The volume serial together with the 64-bit file index identifies the file, whichever name or
  // link reached it.
  st.id = {info.dwVolumeSerialNumber,
           (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

// Opens `name` below `dir`; without `follow` a reparse point there is
// opened itself and refused with ELOOP.
HANDLE open_below(int dir, const std::string& name, DWORD access, DWORD disposition, DWORD flags,
                  bool follow) {
  // An empty path means the folder's own path could not be found; errno is already set.
  const std::wstring path = path_below(dir, name);
  if (path.empty()) return INVALID_HANDLE_VALUE;
  Opened f;
  // Attributes are always readable: an open that refuses links looks at them.
  f.h = ::CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, disposition,
                      flags | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (f.h == INVALID_HANDLE_VALUE) {
    errno = errno_of(::GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  // The reparse point was opened itself. Reading its attributes is the only way to refuse it,
  // hence the added FILE_READ_ATTRIBUTES.
  if (!follow) {
    FileStatus st;
    if (!status_of_handle(f.h, st)) return INVALID_HANDLE_VALUE;
    if (st.kind == FileKind::link) {
      errno = ELOOP;
      return INVALID_HANDLE_VALUE;
    }
  }
  return f.release();
}

// Shared by resize_file and reserve_space: it sets one class of file information on a descriptor's
// handle.
int set_info(int fd, FILE_INFO_BY_HANDLE_CLASS what, void* info, DWORD size) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  return ::SetFileInformationByHandle(h, what, info, size) ? 0 : fail();
}

// Renames the file `from` of `from_dir` to `to` in `to_dir`.
int rename_in(int from_dir, const std::string& from, int to_dir, const std::string& to,
              bool replace) {
  // DELETE access is what a rename through the handle needs. A link named `from` is refused with
  // ELOOP instead of being moved.
  Opened f;
  f.h = open_below(from_dir, from, DELETE | SYNCHRONIZE, OPEN_EXISTING, 0, false);
  if (f.h == INVALID_HANDLE_VALUE) return -1;
  // The new name as a full path through the folder's current path, as opens
  // below a folder go: Wine resolves a name relative to RootDirectory
  // against the current folder instead.
  const std::wstring target = path_below(to_dir, to);
  if (target.empty()) return -1;
  // The vector is zero-filled and the struct already holds one WCHAR of FileName, so the copied
  // name is followed by a zero.
  std::vector<char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.data(), target.size() * sizeof(wchar_t));
  if (::SetFileInformationByHandle(f.h, FileRenameInfo, info, static_cast<DWORD>(buf.size())))
    return 0;
  return fail();
}

}  // namespace

// _get_osfhandle gives -1 for a bad descriptor and -2 for one with no handle behind it; both
// become EBADF.
HANDLE handle_of(int fd) {
  const intptr_t h = ::_get_osfhandle(fd);
  if (h == -1 || h == -2) {
    errno = EBADF;
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(h);
}

// Takes ownership of h. On failure it closes h here, so callers never keep a stray handle, and
// reports EMFILE. The descriptor is binary and not inherited by children.
int descriptor_of(HANDLE h, bool read_only, bool append) {
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_NOINHERIT |
                                                                      (read_only ? _O_RDONLY : 0) |
                                                                      (append ? _O_APPEND : 0));
  if (fd < 0) {
    ::CloseHandle(h);
    errno = EMFILE;
  }
  return fd;
}

// Maps the Windows errors this file can meet to errno values the shared code checks. Any other
// code becomes EIO, so a failure never comes out as errno 0.
int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
      return EBUSY;
    case ERROR_LOCK_VIOLATION:
      return EWOULDBLOCK;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return EOPNOTSUPP;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    default:
      return EIO;
  }
}

// Must run right after the failing call, before another API call changes the last error. It
// returns -1 so callers can end with `return fail();`.
int fail() {
  errno = errno_of(::GetLastError());
  return -1;
}

// Opens below a folder are done by full path: the folder handle's current path plus a backslash
// plus name. kCurrentFolder means name is used as given.
std::wstring path_below(int dir, const std::string& name) {
  if (dir == kCurrentFolder) return widen(name);
  const HANDLE h = handle_of(dir);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A buffer that is too small makes the call return the size it needs, terminator included. A
    // call that fits returns the length without it, hence the test n < path.size().
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      fail();
      return {};
    }
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  // A drive root already ends in a backslash, so none is added then. Another folder gets one
  // before name.
  if (path.empty() || path.back() != L'\\') path += L'\\';
  return path + widen(name);
}

// Both slashes separate path parts on Windows.
std::string_view path_separators() { return "/\\"; }

std::size_t root_length(std::string_view path) {
  return veilwright::root_length(path, Platform::Windows);
}

int close_file(int fd) { return ::_close(fd); }

// The copy has the same access but is not inheritable and gets its own descriptor, so closing
// either one leaves the other open.
int duplicate(int fd) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return fail();
  return descriptor_of(copy, false, false);
}

// An empty root means the current folder. The root itself may be a link and is followed.
int open_root(std::string_view root) {
  return open_folder_at(kCurrentFolder, root.empty() ? std::string(".") : std::string(root), true);
}

// FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder handle, but a regular file opens this way
// too. The kind check turns that case into ENOTDIR.
int open_folder_at(int dir, const std::string& name, bool follow) {
  const HANDLE h = open_below(dir, name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, follow);
  if (h == INVALID_HANDLE_VALUE) return -1;
  FileStatus st;
  if (!status_of_handle(h, st) || st.kind != FileKind::folder) {
    if (st.kind != FileKind::folder) errno = ENOTDIR;
    ::CloseHandle(h);
    return -1;
  }
  return descriptor_of(h, true, false);
}

int open_folder_for_lookups(const std::string& path) {
  return open_folder_at(kCurrentFolder, path, true);
}

int make_folder_at(int dir, const std::string& name) {
  const std::wstring path = path_below(dir, name);
  if (path.empty()) return -1;
  return ::CreateDirectoryW(path.c_str(), nullptr) ? 0 : fail();
}

int open_file_at(int dir, const std::string& name, const OpenMode& mode) {
  DWORD access = 0;
  switch (mode.access) {
    case OpenMode::Access::read:
      access = GENERIC_READ;
      break;
    case OpenMode::Access::write:
      access = GENERIC_WRITE;
      break;
    case OpenMode::Access::read_write:
      access = GENERIC_READ | GENERIC_WRITE;
      break;
  }
  // Without FILE_WRITE_DATA every write of the handle lands at the end.
  if (mode.append)
    access = (access & GENERIC_READ) | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
  // OPEN_EXISTING fails with ENOENT when the file is missing. OPEN_ALWAYS creates it. CREATE_NEW
  // fails with EEXIST when it exists.
  DWORD disposition = OPEN_EXISTING;
  if (mode.create == OpenMode::Create::if_missing) disposition = OPEN_ALWAYS;
  if (mode.create == OpenMode::Create::new_only) disposition = CREATE_NEW;
  // A new file inherits its folder's permissions: `owner_only` has no
  // separate meaning here.
  const HANDLE h =
      open_below(dir, name, access, disposition, FILE_ATTRIBUTE_NORMAL, mode.follow_link);
  if (h == INVALID_HANDLE_VALUE) return -1;
  // Only read access marks the descriptor read-only, and append mode marks it _O_APPEND.
  return descriptor_of(h, mode.access == OpenMode::Access::read, mode.append);
}

// With CREATE_NEW and no sharing, the call fails with EEXIST if anything already has the path. On
// success the file is left empty and closed.
int create_file_at_path(const std::string& path) {
  const HANDLE h = ::CreateFileW(widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail();
  ::CloseHandle(h);
  return 0;
}

// Removes by plain path. This differs from remove_at, which works below a folder and refuses
// links.
int remove_file_at_path(const std::string& path) {
  return ::DeleteFileW(widen(path).c_str()) ? 0 : fail();
}

bool status_of(int fd, FileStatus& st) {
  const HANDLE h = handle_of(fd);
  return h != INVALID_HANDLE_VALUE && status_of_handle(h, st);
}

// Only attributes are asked for, with backup semantics so folders open too. Without follow, a link
// is described itself rather than its target.
bool status_at(int dir, const std::string& name, bool follow, FileStatus& st) {
  const std::wstring path = path_below(dir, name);
  if (path.empty()) return false;
  Opened f;
  f.h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                      nullptr);
  if (f.h == INVALID_HANDLE_VALUE) return fail() == 0;
  return status_of_handle(f.h, st);
}

bool status_of_path(const std::string& path, FileStatus& st) {
  return status_at(kCurrentFolder, path, true, st);
}

// A name that cannot be examined, missing ones included, counts as not a link.
bool is_link_at(int dir, const std::string& name) {
  FileStatus st;
  return status_at(dir, name, false, st) && st.kind == FileKind::link;
}

// One call moves at most 1 GiB because ReadFile counts in a DWORD, so a 3 GiB request returns at
// most 1073741824 bytes and the caller loops. A broken pipe or end of file reads as 0, the end of
// data.
std::int64_t read_some(int fd, char* p, std::size_t n) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!::ReadFile(h, p, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail();
  }
  return got;
}

// Reads and writes at an offset go through OVERLAPPED; on a handle opened
// for synchronous use they also move its position, which no caller mixes
// with reads or writes at the position.
std::int64_t read_at(int fd, char* p, std::size_t n, std::int64_t offset) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  // The 64-bit offset is split into halves: 5 GiB, 0x140000000, gives Offset 0x40000000 and
  // OffsetHigh 1.
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!::ReadFile(h, p, want, &got, &at)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail();
  }
  return got;
}

// Like read_some, a write may be partial or capped at 1 GiB; callers continue from the count
// returned.
std::int64_t write_some(int fd, const char* p, std::size_t n) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!::WriteFile(h, p, want, &put, nullptr)) return fail();
  return put;
}

std::int64_t write_at(int fd, const char* p, std::size_t n, std::int64_t offset) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD put = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30));
  if (!::WriteFile(h, p, want, &put, &at)) return fail();
  return put;
}

// Gives the file's size, not the handle's position.
std::int64_t end_of(int fd) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h, &size)) return fail();
  return size.QuadPart;
}

// Moves the end of the file either way: it cuts the file when shrinking and extends it when
// growing.
int resize_file(int fd, std::int64_t size) {
  FILE_END_OF_FILE_INFO info{};
  info.EndOfFile.QuadPart = size;
  return set_info(fd, FileEndOfFileInfo, &info, sizeof info);
}

int sync_data(int fd) {
  const HANDLE h = handle_of(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  return ::FlushFileBuffers(h) ? 0 : fail();
}

// Sets how much disk space is allocated for the file. The file's size, as end_of reports it, stays
// as it was.
int reserve_space(int fd, std::int64_t size) {
  FILE_ALLOCATION_INFO info{};
  info.AllocationSize.QuadPart = size;
  return set_info(fd, FileAllocationInfo, &info, sizeof info);
}

// The four rename wrappers differ only in folders and in whether an existing target is replaced:
// "new" fails when the target exists, "over" replaces it.
int rename_new_at(int dir, const std::string& from, const std::string& to) {
  return rename_in(dir, from, dir, to, false);
}

int rename_over_at(int dir, const std::string& from, const std::string& to) {
  return rename_in(dir, from, dir, to, true);
}

int move_new_between(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return rename_in(from_dir, from, to_dir, to, false);
}

int move_over_between(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  return rename_in(from_dir, from, to_dir, to, true);
}

int link_new_between(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  // A link source is refused with ELOOP, so the hard link is never made to a reparse point.
  if (is_link_at(from_dir, from)) {
    errno = ELOOP;
    return -1;
  }
  const std::wstring source = path_below(from_dir, from);
  const std::wstring target = path_below(to_dir, to);
  if (source.empty() || target.empty()) return -1;
  // CreateHardLinkW takes the new name first, then the existing file.
  return ::CreateHardLinkW(target.c_str(), source.c_str(), nullptr) ? 0 : fail();
}

// A link is refused with ELOOP rather than removing its target. A folder does not open here, so
// only files go.
int remove_at(int dir, const std::string& name) {
  Opened f;
  // Without FILE_FLAG_BACKUP_SEMANTICS a folder does not open.
  f.h = open_below(dir, name, DELETE, OPEN_EXISTING, 0, false);
  if (f.h == INVALID_HANDLE_VALUE) return -1;
  // Marks the file for deletion. It disappears once every open handle closes, this one included
  // when f leaves scope.
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(f.h, FileDispositionInfo, &info, sizeof info) ? 0 : fail();
}

// Both disk-full codes map to ENOSPC, so this single test covers them.
bool is_out_of_space(int errnum) { return errnum == ENOSPC; }

// Gives an empty string when strerror_s fails.
std::string errno_text(int errnum) {
  char buf[256];
  return ::strerror_s(buf, sizeof buf, errnum) == 0 ? buf : "";
}

std::string current_folder() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    // As with GetFinalPathNameByHandleW, a small buffer makes the call return the size needed,
    // terminator included. The loop grows the buffer and asks again.
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return "C:\\";
    if (n < buf.size()) {
      buf.resize(n);
      return narrow(buf);
    }
    buf.resize(n);
  }
}

}  // namespace veilwright::platform
