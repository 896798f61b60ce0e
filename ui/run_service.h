// The two calls a window run makes into the run layer, held as replaceable
// functions so that window tests can run the window over a fake run.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "run/scan.h"

namespace veilwright {

// How many files a run found, once its inputs are walked.
using FilesFoundCallback = std::function<void(std::int64_t)>;

struct RunService {
  // The batch run; see scan_and_redact. The flag asks the run to stop after
  // the current file; the callbacks hear of the number of files found and of
  // each file's record.
  std::function<Json(const std::vector<std::string>&, const std::string&, const Json&, bool,
                     ProgressCallback, LogCallback, const std::atomic<bool>*, FilesFoundCallback,
                     RecordCallback)>
      scan_and_redact;
};

// scan_and_redact of the run layer.
RunService real_run_service();

}  // namespace veilwright
