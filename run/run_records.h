// The run's machine-readable records: the meta record, results.json (the
// last run in full) and audit.log (one line per completed run).
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "core/safe_write.h"

namespace veilwright {

// The platform's line separator for run records.
const char* record_line_separator();

// Writes out_dir/results.json ({meta, results}, indented) through a temporary
// file; returns its path. Throws on failure (OutputLinkError when
// results.json is a link).
std::string write_results_json(const std::string& out_dir, const Json& meta,
                               const std::vector<FileResult>& results);
std::string write_results_json(OutputDir& out, const Json& meta,
                               const std::vector<FileResult>& results);

// Appends the record as one whole line to out_dir/audit.log; returns its
// path. A failed append leaves the log as it was.
std::string append_audit(const std::string& out_dir, const Json& audit_record);
std::string append_audit(OutputDir& out, const Json& audit_record);

// The audit record built from the meta record and the result list; a deep
// run's `deep_scan` and `files_with_residuals` are carried over at the end.
Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const std::vector<FileResult>& results);

// The number of results whose copy still held items (`residual_count` > 0).
std::int64_t count_files_with_residuals(const std::vector<FileResult>& results);

// `dir` joined with `name` as the run records name their files.
std::string join_out(const std::string& dir, const char* name);

}  // namespace veilwright
