/*
 * Lists a folder given as a descriptor, one entry at a time, skipping "." and ".." and giving each
 * name with a type hint from its directory entry. open wraps the descriptor with fdopendir, and
 * the listing then owns it until closedir in the destructor. next returns false both at the end
 * and on a read error; errno is zero only at the end.
 */
#include "core/platform/folder_listing.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace veilwright::platform {

namespace {

EntryHint hint_of(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryHint::folder;
    case DT_REG:
      return EntryHint::regular;
    case DT_LNK:
      return EntryHint::link;
    case DT_UNKNOWN:
      // The file system gave no type, so the caller has to look at the entry itself.
      return EntryHint::unknown;
    default:
      return EntryHint::other;
  }
}

class PosixListing : public FolderListing {
 public:
  explicit PosixListing(DIR* d) : dir_(d) {}
  ~PosixListing() override { ::closedir(dir_); }
  bool next(FolderEntry& out) override {
    for (;;) {
      // Cleared first so a caller can tell the end of the folder from a failed read after next
      // returns false.
      errno = 0;
      const dirent* e = ::readdir(dir_);
      if (!e) return false;
      const std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      out.name.assign(name);
      out.hint = hint_of(e->d_type);
      return true;
    }
  }

 private:
  DIR* dir_;
};

}  // namespace

std::unique_ptr<FolderListing> FolderListing::open(int fd) {
  DIR* d = ::fdopendir(fd);
  if (!d) {
    // close may change errno, so the fdopendir error is kept for the caller. The descriptor is
    // closed here on failure.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return nullptr;
  }
  return std::make_unique<PosixListing>(d);
}

}  // namespace veilwright::platform
