// The copies an earlier run left in an output folder. A re-run over a folder
// that holds its own output folder discovers those copies as inputs; a new
// copy may replace one of them, but never an original.
#pragma once

#include <set>
#include <string>

#include "core/platform/files.h"

namespace veilwright {

class EarlierCopies {
 public:
  // Everything below the output folder's "redacted" folder (the copy layout)
  // and every file named as a `redacted_relpath` or `redacted_pdf_relpath` in
  // the output folder's results.json when that file is ours (the mirror
  // layout). A missing or unreadable results.json names nothing.
  explicit EarlierCopies(const std::string& out_dir);

  // True when the file at `path` (links followed) is one of those copies.
  bool contains(const std::string& path) const;

 private:
  std::string redacted_prefix_;  // absolute "<out>/redacted/"
  std::set<platform::FileId> listed_;
};

}  // namespace veilwright
