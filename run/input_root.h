// The deepest folder that holds all existing inputs, which decides the
// automatic output folder of the window and of the command-line tool.
#pragma once

#include <string>
#include <vector>

namespace veilwright {

inline constexpr const char* AUTO_OUTPUT_DIR_NAME = "_redacted_out";

// An existing folder contributes itself, an existing file its folder, a
// missing path nothing. "" without contributions; the first contribution
// when they share no folder (different drives).
std::string guess_input_root(const std::vector<std::string>& inputs);

}  // namespace veilwright
