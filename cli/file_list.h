// --files-from: the list of input paths a run reads from a file or from
// standard input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

// The paths of a list text: one a line (a line feed ends a line; a carriage
// return before it is dropped), or NUL-separated with `null_separated`.
// Empty entries are passed over.
std::vector<std::string> split_file_list(std::string_view text, bool null_separated);

// Reads the list from `path` ("-": standard input) and splits it. Throws
// std::runtime_error (Chinese message) when it cannot be read.
std::vector<std::string> read_file_list(const std::string& path, bool null_separated);

}  // namespace veilwright
