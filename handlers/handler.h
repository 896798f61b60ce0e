// The contract every document handler keeps: read the input, call the run's
// engine on its texts, write the redacted output unless scan-only, and return
// the findings with an error text (empty on success).
#pragma once

#include <string>
#include <vector>

#include "core/records.h"

namespace veilwright {

struct HandlerResult {
  std::vector<Finding> findings;
  std::string error;  // empty on success; otherwise the file's reason
};

}  // namespace veilwright
