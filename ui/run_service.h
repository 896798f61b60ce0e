// The two calls a window run makes into the run layer, held as replaceable
// functions so that window tests can run the window over a fake run.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "run/scan.h"

namespace veilwright {

struct RunService {
  // Discovery: (files to process, input root); throws on failure.
  std::function<std::pair<std::vector<std::string>, std::string>(const std::vector<std::string>&,
                                                                 const Json&)>
      gather_files;
  // The batch run; see scan_and_redact. The flag asks the run to stop after
  // the current file; the record callback hears of each file's record.
  std::function<Json(const std::vector<std::string>&, const std::string&, const Json&, bool,
                     ProgressCallback, LogCallback, const std::atomic<bool>*, RecordCallback)>
      scan_and_redact;
};

// gather_files and scan_and_redact of the run layer.
RunService real_run_service();

}  // namespace veilwright
