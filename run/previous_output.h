// Whether a run is about to scan an earlier run's output again. A folder
// that holds its own output folder is discovered with that folder inside it:
// the old copies and the old results.json are scanned like any input, and the
// counts of the new run hold every item twice. Both front ends warn before
// such a run; the run itself goes on as asked. Reads the file system (a few
// stats); keeps no state; safe on any thread.
#pragma once

#include <string>
#include <vector>

namespace veilwright {

// The earlier output folder that the inputs take in, or "" when there is
// none: `out_dir` when it already holds run records (results.json or
// audit.log) and lies inside an input folder, else the first input folder
// whose "_redacted_out" holds run records. Paths are compared after making
// them absolute against the current folder; nothing here throws.
std::string previous_output_in_inputs(const std::vector<std::string>& inputs,
                                      const std::string& out_dir);

// The warning both front ends show for `folder`.
std::string previous_output_warning(const std::string& folder);

}  // namespace veilwright
