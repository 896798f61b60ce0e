/*
 * Adapts the run layer's scan_and_redact to the RunService signature. The two extra callbacks are
 * moved into a RunOptions, and the other arguments pass straight through.
 */
#include "ui/run_service.h"

#include "run/scan.h"

namespace veilwright {

RunService real_run_service() {
  RunService s;
  s.scan_and_redact = [](const std::vector<std::string>& inputs, const std::string& out_dir,
                         const Json& cfg, bool dry_run, ProgressCallback progress, LogCallback log,
                         const std::atomic<bool>* stop, FilesFoundCallback on_files_found,
                         RecordCallback on_record) {
    // Only on_files_found and on_record are set; every other RunOptions field keeps its default.
    RunOptions options;
    options.on_files_found = std::move(on_files_found);
    options.on_record = std::move(on_record);
    return scan_and_redact(inputs, out_dir, cfg, dry_run, std::move(progress), std::move(log), stop,
                           options);
  };
  return s;
}

}  // namespace veilwright
