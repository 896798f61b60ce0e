// The run's machine-readable records: the meta record, results.json (the
// last run in full) and audit.log (one line per completed run).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "core/safe_write.h"

namespace veilwright {

// The platform's line separator for run records.
const char* record_line_separator();

// The records of a run handed out one at a time, in file-list order, to
// the visitor it is called with; callable more than once. A run keeps its
// records in a temporary file rather than in memory (run/record_spool.h).
using RecordVisitor = std::function<void(const FileResult&)>;
using RecordSource = std::function<void(const RecordVisitor&)>;

// The records of a list in memory as a source.
RecordSource records_of(const std::vector<FileResult>& results);

// The figures that the report and the audit record work out from the
// result list, gathered one record at a time.
struct RunTally {
  std::int64_t files = 0;
  std::int64_t scanned = 0;
  std::int64_t skipped = 0;
  std::int64_t errors = 0;
  std::int64_t total_findings = 0;
  std::int64_t files_with_residuals = 0;         // copies that still held an item
  std::int64_t parts_not_read = 0;               // parts of packages nobody read
  std::map<std::string, std::int64_t> per_rule;  // findings by rule id

  void add(const FileResult& r);
  // Adds the figures of another tally (of other files).
  void merge(const RunTally& other);
};

RunTally tally_of(const std::vector<FileResult>& results);

// Makes `r` an "error" record with `message` as its reason: no findings, no
// copies, none of a scanned file's further figures.
void turn_into_error(FileResult& r, const std::string& message);

// Writes out_dir/results.json ({meta, results}, indented) through a temporary
// file, one record at a time; returns its path. Throws on failure
// (OutputLinkError when results.json is a link).
std::string write_results_json(OutputDir& out, const Json& meta, const RecordSource& results);

// One record as the "results" list of results.json holds it: indented and
// shifted to the list's depth, without the separators around it. Made
// beforehand (on the worker that read the file), it lets results.json be
// written at the end without serialising every record there.
std::string results_entry_text(const FileResult& r);
// The same, appended to `out`.
void append_results_entry_text(std::string& out, const FileResult& r);
// The same in three parts, for a record whose findings are laid out as they
// are made: the members up to `"findings": `, then the findings (`first`
// for the first batch of the record), then the rest of the entry;
// `any_findings` says whether any finding went between the two.
void append_results_entry_head(std::string& out, const FileResult& r);
void append_findings_text(std::string& out, const std::vector<Finding>& findings, bool first);
void append_results_entry_tail(std::string& out, const FileResult& r, bool any_findings);
// The same from the record already in results.json's form
// (file_result_to_json).
std::string results_entry_text(const Json& entry);

// Texts made beforehand from each record (results.json entries, report
// rows) handed out in file-list order to the visitor; callable more than once.
using TextVisitor = std::function<void(std::string_view)>;
using TextSource = std::function<void(const TextVisitor&)>;

// write_results_json from the entries made by results_entry_text (the same
// bytes as from the records).
std::string write_results_json_entries(OutputDir& out, const Json& meta, const TextSource& entries);
// The same from entries handed out in pieces: `starts_entry` on the first
// piece of each entry, so that a dense file's entry never sits whole in memory.
using PieceVisitor = std::function<void(std::string_view piece, bool starts_entry)>;
using PieceSource = std::function<void(const PieceVisitor&)>;
std::string write_results_json_pieces(OutputDir& out, const Json& meta, const PieceSource& pieces);
std::string write_results_json(const std::string& out_dir, const Json& meta,
                               const std::vector<FileResult>& results);
std::string write_results_json(OutputDir& out, const Json& meta,
                               const std::vector<FileResult>& results);

// What a run (or a merge) hands back: {meta, results_path, report_path,
// audit_path, audit_record, findings_by_rule, sarif_path when one was
// written}. findings_by_rule is for the front ends only; no record file
// holds it.
Json run_return_record(const Json& meta, const std::string& results_path,
                       const std::string& report_path, const std::string& audit_path,
                       const Json& audit_record, const RunTally& tally,
                       const std::string& sarif_path);

// Appends the record as one whole line to out_dir/audit.log; returns its
// path. A failed append leaves the log as it was.
std::string append_audit(const std::string& out_dir, const Json& audit_record);
std::string append_audit(OutputDir& out, const Json& audit_record);

// The audit record built from the meta record and the result list; a deep
// run's `deep_scan` and `files_with_residuals` are carried over at the end.
Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const RunTally& tally);
Json build_audit_record(const Json& meta, const std::vector<std::string>& normalized_inputs,
                        const std::vector<FileResult>& results);

}  // namespace veilwright
