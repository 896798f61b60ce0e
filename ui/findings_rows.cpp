/*
 * Turns one file's run record into a table row and carries a list of rows through JSON, each row
 * as a five-element array in field order. findings_rows_from_json rebuilds the rows and checks
 * each entry's shape before reading it.
 */
#include "ui/findings_rows.h"

#include "core/path_rules.h"
#include "ui/run_summary.h"

namespace veilwright {

std::optional<FindingsRow> findings_row(const FileResult& record,
                                        const std::map<std::string, std::int64_t>& per_rule,
                                        const std::string& out_dir) {
  // Only a scanned file with at least one finding gets a row; any other status, or a count of zero
  // or less, yields nullopt.
  if (record.status != "scanned" || record.findings_count <= 0) return std::nullopt;
  FindingsRow row;
  row.relpath = record.relpath;
  row.original = record.path;
  // copy stays "" when the record names no redacted copy or names an empty one.
  if (record.redacted_relpath && !record.redacted_relpath->empty())
    row.copy = join_path(out_dir, *record.redacted_relpath, native_platform());
  row.kinds = kinds_text(per_rule);
  row.count = record.findings_count;
  return row;
}

Json findings_rows_to_json(const std::vector<FindingsRow>& rows) {
  Json out = Json::array();
  for (const FindingsRow& r : rows)
    out.push_back(Json::array({r.relpath, r.original, r.copy, r.kinds, r.count}));
  return out;
}

std::vector<FindingsRow> findings_rows_from_json(const Json& rows) {
  std::vector<FindingsRow> out;
  if (!rows.is_array()) return out;
  for (const Json& r : rows) {
    // An entry counts only if it has exactly five elements, an integer count last and four strings
    // before it; any other entry is skipped without an error.
    if (!r.is_array() || r.size() != 5 || !r[4].is_number_integer()) continue;
    bool texts = true;
    for (int i = 0; i < 4; ++i) texts = texts && r[i].is_string();
    if (!texts) continue;
    out.push_back({r[0].get<std::string>(), r[1].get<std::string>(), r[2].get<std::string>(),
                   r[3].get<std::string>(), r[4].get<std::int64_t>()});
  }
  return out;
}

}  // namespace veilwright
