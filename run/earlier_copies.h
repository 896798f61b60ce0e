// The copies an earlier run left in an output folder. A re-run over a folder
// that holds its own output folder discovers those copies as inputs; a new
// copy may replace one of them, but never an original.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "core/platform/files.h"

namespace veilwright {

class EarlierCopies {
 public:
  // Everything below the output folder's "redacted" folder (the copy layout)
  // and every file named as a `redacted_relpath` or `redacted_pdf_relpath` in
  // the output folder's results.json when that file is ours (the mirror
  // layout). A missing or unreadable results.json names nothing. It is read
  // when first needed, on the first copy bound for a file of the run: most
  // runs never need it, and the records of a dense run are large.
  explicit EarlierCopies(const std::string& out_dir);

  // True when the file at `path` (links followed) is one of those copies.
  // Safe on several threads at once.
  bool contains(const std::string& path) const;

 private:
  void read_listed() const;

  std::string out_;              // absolute
  std::string redacted_prefix_;  // absolute "<out>/redacted/"
  mutable std::once_flag read_;
  mutable std::set<platform::FileId> listed_;
};

}  // namespace veilwright
