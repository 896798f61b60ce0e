// The list of files with findings that the window shows after a run: one row
// per file, made from the file's record as the run writes it, and carried to
// the window thread as JSON. Pure functions, so the rows are tested without a
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/records.h"

namespace veilwright {

struct FindingsRow {
  std::string relpath;   // as the records name the file
  std::string original;  // the input file
  std::string copy;      // its redacted copy; "" when the run made none
  std::string kinds;     // "邮箱 3，手机号 1"
  std::int64_t count = 0;
};

// A run of a million files with findings would fill the window's memory and
// its table alike: the list keeps this many rows, the report has them all.
inline constexpr std::size_t kMaxFindingsRows = 10000;

// The row of one file's record and its counts by rule, for a run writing
// into `out_dir`; nullopt when the file has no finding.
std::optional<FindingsRow> findings_row(const FileResult& record,
                                        const std::map<std::string, std::int64_t>& per_rule,
                                        const std::string& out_dir);

Json findings_rows_to_json(const std::vector<FindingsRow>& rows);
// Rows back from findings_rows_to_json; an entry of another shape is left out.
std::vector<FindingsRow> findings_rows_from_json(const Json& rows);

}  // namespace veilwright
