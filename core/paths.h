// Folder creation and relative paths.
#pragma once

#include <string>

namespace veilwright {

// Creates the folder and every missing parent; an existing folder is fine.
// Throws std::runtime_error for an empty path, a path naming a file, or a
// failure of the file system (with its description).
void ensure_dir(const std::string& path);

// `path` relative to `root`, computed lexically from their absolute forms
// (links are not resolved; ".." where the path lies outside; "." for the
// root itself). Never fails: falls back to the path's base name.
std::string relpath_safe(const std::string& path, const std::string& root);

// The process's current working folder ("/" when it cannot be read).
std::string current_folder();

}  // namespace veilwright
