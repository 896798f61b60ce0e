/*
 * Tells whether a path is a copy an earlier run wrote. It first tests the path against the
 * output's "redacted" folder, then compares file identities with the copies listed in that run's
 * results.json.
 */
#include "run/earlier_copies.h"

#include <exception>
#include <optional>

#include "core/path_rules.h"
#include "core/paths.h"
#include "core/text_file.h"
#include "run/earlier_results.h"
#include "run/output_layout.h"
#include "run/scan.h"

namespace veilwright {

namespace {

bool identity_of(const std::string& path, platform::FileId& id) {
  platform::FileStatus st;
  if (!platform::status_of_path(path, st)) return false;
  id = st.id;
  return true;
}

}  // namespace

EarlierCopies::EarlierCopies(const std::string& out_dir)
    : out_(normalize_absolute(out_dir, current_folder(), native_platform())) {
  // The slash is added only when missing, so the prefix never holds a doubled slash.
  redacted_prefix_ = out_ + (out_.empty() || out_.back() != '/' ? "/" : "") + "redacted/";
}

void EarlierCopies::read_listed() const {
  const std::string& out = out_;
  std::optional<EarlierResults> earlier;
  try {
    earlier = read_earlier_results(read_file_bytes(out + "/results.json"));
  } catch (const std::exception&) {
    return;
  }
  if (!earlier || !earlier->ours) return;
  for (const std::string& rel : earlier->copies) {
    platform::FileId id;
    // A listed path that leaves the output folder, or one whose file is gone, is skipped.
    if (is_contained_relpath(rel) && identity_of(out + "/" + rel, id)) listed_.insert(id);
  }
}

bool EarlierCopies::contains(const std::string& path) const {
  const std::string abs = normalize_absolute(path, current_folder(), native_platform());
  if (abs.compare(0, redacted_prefix_.size(), redacted_prefix_) == 0) return true;
  // call_once reads results.json at most once, and only after the cheaper prefix test fails; other
  // threads calling at the same time wait for it.
  std::call_once(read_, [this] { read_listed(); });
  platform::FileId id;
  // An empty list spares the status call.
  return !listed_.empty() && identity_of(path, id) && listed_.count(id) > 0;
}

}  // namespace veilwright
