// scan_and_redact: one batch run over the user's inputs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "run/shard.h"

namespace veilwright {

inline constexpr const char* TOOL_NAME = "Veilwright";
inline constexpr const char* TOOL_VERSION = VEILWRIGHT_VERSION;  // from CMakeLists.txt

// (files finished before the current one, total, current absolute path);
// finally (total, total, "").
using ProgressCallback = std::function<void(std::int64_t, std::int64_t, const std::string&)>;
using LogCallback = std::function<void(const std::string&)>;
// Each file's record once it is written, in file order: the record without
// its findings, and how many items each rule found in it.
using RecordCallback =
    std::function<void(const FileResult&, const std::map<std::string, std::int64_t>&)>;

// What a caller asks of a run beyond the configuration; none of it enters
// the records or the configuration hash.
struct RunOptions {
  // When not empty, a SARIF log of the findings is written to this path
  // (relative to the current folder) after report.html.
  std::string sarif_path;
  // Files worked on at once; 0 takes `workers` of the configuration, and
  // `default_workers` when that is absent. Every output is the same for any
  // number.
  std::size_t workers = 0;
  // Files worked on at once when nothing else says: 1 (the window), or 0
  // for one per core (the command line).
  std::size_t default_workers = 1;
  // When set, the run takes only the files of this shard, says so under
  // `meta` ("shard": "K/N") and leaves shard.records (run/shard.h) for the
  // merge.
  std::optional<ShardPosition> shard;
  // When not empty, relative paths are measured from this folder instead of
  // the inputs' common folder.
  std::string root;
  // The last `listed` inputs came from a list of files (--files-from): the
  // audit record names them by `files_from` (this object) instead of one by
  // one, so that a list of a million files keeps the audit line short.
  std::size_t listed = 0;
  Json files_from;
  // Called on the thread that writes the records; see RecordCallback.
  RecordCallback on_record;
  // Called once, as soon as the inputs are walked, with the number of files
  // the run will take (before it waits for the output folder's lock), so a
  // caller can show the count without walking the inputs itself.
  std::function<void(std::int64_t)> on_files_found;
};

// Runs discovery, the per-file chain and the three run records (and the
// SARIF log when asked). Returns the return record {meta, results_path,
// report_path, audit_path, audit_record}, with sarif_path when one was
// written. Throws on failures outside the per-file chain; OutputFolderError
// (run/output_ownership.h) when the output folder holds a results.json,
// report.html or audit.log that is not ours, before anything is written.
// The run holds the output folder's lock (core/output_lock.h) throughout;
// while another run holds it, this one logs that it waits and waits.
//
// `stop`, when given, may be set from another thread: the run then takes no
// further file, finishes the files in hand (a file parsed apart in a child
// ends at once, recorded as skipped: "任务已停止，未处理完"), and writes the
// records of the files done with "cancelled": true under `meta` (no final
// progress call).
Json scan_and_redact(const std::vector<std::string>& inputs, const std::string& out_dir,
                     const Json& cfg, bool dry_run, ProgressCallback progress_cb = nullptr,
                     LogCallback log_cb = nullptr, const std::atomic<bool>* stop = nullptr,
                     const RunOptions& options = {});

}  // namespace veilwright
