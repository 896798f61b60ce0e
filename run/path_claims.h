// Which files of a run would meet on one path: two inputs whose copies would
// land on the same file (a.pdf's text copy a.pdf.txt beside a text file
// a.pdf.txt; "a\b.txt" beside a/b.txt, since "\" becomes a folder), and two
// names the records would show alike (names that are not UTF-8, shown with
// U+FFFD or decoded as GB18030). Settled from the file list before any file
// is worked on, so the answer is the same for any number of workers.
// Read-only after construction; safe to ask from several threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "handlers/discovery.h"

namespace veilwright {

class PathClaims {
 public:
  // `copies`: whether the run writes copies at all (not in scan-only mode).
  PathClaims(const FileList& files, const std::string& root, bool copies, bool ocr = false);

  // When an earlier file's copy takes the path file `i`'s copy would take:
  // the reason file i is refused, naming that file as the records show it
  // ("副本路径与 a.pdf 的文本副本相同"). Null when the path is file i's own.
  const std::string* copy_refusal(std::size_t i) const;

  // Whether the records show file `i`'s paths by escaped_name_text: another
  // file's relative path shows alike and file i's name is not the one that
  // shows as itself.
  bool shows_escaped(std::size_t i) const { return escaped_.count(i) > 0; }

 private:
  std::unordered_map<std::size_t, std::string> refusals_;
  std::unordered_set<std::size_t> escaped_;
};

}  // namespace veilwright
