// Listing the entries of an open folder, one at a time, without sorting or
// keeping them: a folder of a million files lists in constant memory.
#pragma once

#include <memory>
#include <string>

namespace veilwright::platform {

// What the listing itself says an entry is; `unknown` when it does not
// tell (the caller then looks the name up).
enum class EntryHint { folder, regular, link, other, unknown };

struct FolderEntry {
  std::string name;  // never "." or ".."
  EntryHint hint = EntryHint::unknown;
};

class FolderListing {
 public:
  // Takes over the folder descriptor `fd` (closed when the listing ends,
  // also when opening the listing fails).
  static std::unique_ptr<FolderListing> open(int fd);
  virtual ~FolderListing() = default;
  // The next entry; false at the end, or on a failure, with errno set then
  // (0 at a plain end).
  virtual bool next(FolderEntry& out) = 0;
};

}  // namespace veilwright::platform
