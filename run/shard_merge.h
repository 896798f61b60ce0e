// `merge`: joins the output folders of the shards of one job (run/shard.h)
// into one output folder holding what a single run over all the files would
// have written: results.json with the entries in the single run's order,
// report.html, the SARIF log when every shard wrote one, and the copies,
// each placed by a second name (or moved) rather than copied. The shards'
// records are streamed from their shard.records files several times, one
// record of each shard in memory at a time, so memory does not grow with
// the number of files.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "run/scan.h"

namespace veilwright {

// The folders cannot be merged (they are not shard outputs, or not the
// shards of one job); thrown before anything is written, naming the folder.
class ShardRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MergeOptions {
  // Moves the copies out of the shard folders instead of linking them.
  bool move = false;
  // Where the SARIF log goes when the shards wrote one; "" for
  // results.sarif in the output folder.
  std::string sarif_path;
};

// Merges the shard folders `dirs` (in any order) into `out_dir`. Returns a
// record shaped like scan_and_redact's: {meta, results_path, report_path,
// audit_path, audit_record, findings_by_rule, copies_copied, [sarif_path]}
// (copies_copied: copies that had to be copied, the shard folder lying on
// another file system). A copy that cannot be placed turns its file's
// record into an error naming the reason. Throws ShardRefusal before writing
// anything; OutputFolderError when the output folder's records are not ours;
// std::runtime_error for a failure on the way.
Json merge_shards(const std::vector<std::string>& dirs, const std::string& out_dir,
                  const MergeOptions& options = {}, const LogCallback& log = nullptr);

}  // namespace veilwright
