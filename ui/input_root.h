// The common folder of the inputs, from which the automatic output folder
// "_redacted_out" is derived.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/platform.h"

namespace veilwright {

// The deepest folder that contains every one of `folders` (all absolute),
// comparing whole components by the platform's rules: on Windows "/" and "\"
// alike and letter case ignored. The result is spelled as in the first folder.
// When no such folder exists (different Windows drives), the first folder.
// "" for an empty list.
std::string common_folder(const std::vector<std::string>& folders, Platform platform);

// The common folder of the inputs that exist on disk: each input is made
// absolute against the working directory; a folder counts as itself, a file
// as the folder holding it, a missing path not at all. "" when none exists.
std::string guess_input_root(const std::vector<std::string>& inputs, Platform platform);

// The automatic output folder for `inputs`: "" for an empty list, else
// "_redacted_out" in their common folder; nothing (leave the field as it is)
// when no input exists.
std::optional<std::string> automatic_output_dir(const std::vector<std::string>& inputs,
                                                Platform platform);

}  // namespace veilwright
