// The input root: the deepest folder that holds every existing input. Run
// records measure relative paths from it, and the automatic output folder of
// the window and of the command-line tool goes inside it, so discovery and
// both front ends take it from the same rules here. Reads the file system
// (one stat per input); keeps no state; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/path_rules.h"

namespace veilwright {

inline constexpr const char* AUTO_OUTPUT_DIR_NAME = "_redacted_out";

// The folder that the input `abs_path` (absolute, normalised) adds to the
// input root: an existing folder itself, an existing regular file (links
// followed) the folder that holds it. A missing path and any other kind of
// file (FIFO, socket, device) add nothing, as discovery leaves them out.
std::optional<std::string> input_root_folder(const std::string& abs_path);

// The input root of the folders the inputs added: their common path, or
// `cwd` when there are none. Throws std::runtime_error when they share no
// folder (different drives or shares).
std::string input_root_of(const std::vector<std::string>& folders, const std::string& cwd,
                          Platform p);

// The input root of `inputs` (made absolute against the current folder) for
// the automatic output folder: "" when no input adds a folder; the first
// folder added when they share none, so the window still has a folder to
// show while the run itself refuses such inputs.
std::string guess_input_root(const std::vector<std::string>& inputs);

}  // namespace veilwright
