// Where a run writes the redacted copy of a file.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

// out_dir/rel in the "mirror" layout, out_dir/redacted/rel in any other.
std::string build_output_path(std::string_view out_dir, std::string_view rel,
                              std::string_view mode);

// The copy's path relative to the output folder, "/" separators.
std::string output_relpath(std::string_view rel, std::string_view mode);

// True when `rel` (native separators) has only plain components: no ".",
// "..", empty or absolute part, so that joining it below the output folder
// cannot leave that folder.
bool is_contained_relpath(std::string_view rel);

}  // namespace veilwright
