// Reads one record back from its results.json entry without building a
// tree: the file's members first, then its findings one at a time, so that a
// file with a million findings is never held whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

namespace veilwright {

// Calls `file` once with the record's members that come before its findings
// (path, relpath, hash, size, status, reason, copy, count; the findings left
// empty) and then `finding` for each finding in order, that record beside it. Each
// finding's fingerprint comes from `fingerprints` (same order, absent for
// none). Throws std::runtime_error when the text is not such an entry.
void read_entry(std::string_view entry, const std::vector<std::optional<std::string>>& fingerprints,
                const std::function<void(const FileResult&)>& file,
                const std::function<void(const FileResult&, const Finding&)>& finding);

// The fingerprints piece of a spooled record: a list of texts and nulls.
std::vector<std::optional<std::string>> read_fingerprints(std::string_view piece);

}  // namespace veilwright
