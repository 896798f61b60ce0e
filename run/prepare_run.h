// What a run needs settled before it starts, checked the same way for the
// window and the command line: a configuration the run accepts, and an
// output folder that exists, takes files, holds no records of someone else
// and (where the caller refuses to wait) is not in use by another run.
// Nothing is written but the folder itself and a probe file that is removed
// at once.
#pragma once

#include <stdexcept>
#include <string>

#include "core/json.h"

namespace veilwright {

class PrepareError : public std::runtime_error {
 public:
  // The check that failed, in the order they are made.
  enum class Step { config, create, writable, records, busy };
  PrepareError(Step step, const std::string& message) : std::runtime_error(message), step_(step) {}
  Step step() const { return step_; }

 private:
  Step step_;
};

struct PrepareOptions {
  // Checks the configuration as the run reads it.
  bool check_config = true;
  // Builds the engine from it (custom rules compiled); off for a caller
  // that did so already.
  bool build_engine = true;
  // Refuses an output folder another run holds; off for a caller whose run
  // waits for it.
  bool refuse_busy = true;
};

// Makes the checks in order and throws PrepareError for the first that
// fails, with the underlying message (the caller words it).
void prepare_run(const Json& cfg, const std::string& out_dir, const PrepareOptions& options = {});

}  // namespace veilwright
