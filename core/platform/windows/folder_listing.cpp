// Windows listings read the open folder's handle itself
// (GetFileInformationByHandleEx), never its path again.
#include "core/platform/folder_listing.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <vector>

#include "core/platform/windows/handles.h"
#include "core/platform/windows/wide.h"

namespace veilwright::platform {

namespace {

// Walks the FILE_FULL_DIR_INFO records that fill() packs into buf_, one entry per next() call.
// entry_ points at the next unread record, or is null when the buffer is spent and another query
// is due.
class WindowsListing : public FolderListing {
 public:
  // Takes ownership of fd, which the destructor closes; each query fills the 64 KiB buffer with as
  // many records as fit.
  explicit WindowsListing(int fd) : fd_(fd), buf_(64 * 1024) {}
  ~WindowsListing() override { ::_close(fd_); }

  bool next(FolderEntry& out) override {
    for (;;) {
      if (!entry_ && !fill()) return false;
      const auto* e = reinterpret_cast<const FILE_FULL_DIR_INFO*>(entry_);
      // Advance before converting: a zero NextEntryOffset marks the buffer's last record, so the
      // following call refills.
      entry_ = e->NextEntryOffset ? entry_ + e->NextEntryOffset : nullptr;
      // FileNameLength counts bytes and the name has no terminating NUL, hence the division.
      out.name = narrow(std::wstring_view(e->FileName, e->FileNameLength / sizeof(wchar_t)));
      if (out.name == "." || out.name == "..") continue;
      // The reparse test comes first, so a linked folder is reported as a link, not as a folder.
      if (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        out.hint = EntryHint::link;
      else if (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        out.hint = EntryHint::folder;
      else
        out.hint = EntryHint::regular;
      return true;
    }
  }

 private:
  bool fill() {
    errno = 0;
    const HANDLE h = handle_of(fd_);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The first query uses the restart class so listing begins at the folder's first entry; later
    // queries continue where the last one stopped.
    const auto what = started_ ? FileFullDirectoryInfo : FileFullDirectoryRestartInfo;
    started_ = true;
    if (!::GetFileInformationByHandleEx(h, what, buf_.data(), static_cast<DWORD>(buf_.size()))) {
      // ERROR_NO_MORE_FILES ends the listing with errno still 0; any other failure sets errno
      // through fail(), so callers can tell the end from an error.
      if (::GetLastError() != ERROR_NO_MORE_FILES) fail();
      return false;
    }
    entry_ = buf_.data();
    return true;
  }

  int fd_;
  std::vector<char> buf_;
  const char* entry_ = nullptr;
  bool started_ = false;
};

}  // namespace

// On failure nothing takes fd and null is returned, with errno as handle_of left it.
std::unique_ptr<FolderListing> FolderListing::open(int fd) {
  if (handle_of(fd) == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsListing>(fd);
}

}  // namespace veilwright::platform
