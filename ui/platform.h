// The desktop platform the window runs on, and the few path rules that differ
// between platforms. The rules take the platform as a parameter so that the
// Windows and macOS behaviour is testable on any machine.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

enum class Platform { Windows, MacOS, Unix };

// The platform this program was built for.
Platform current_platform();

// True for the characters that separate path components ("/" everywhere,
// "\" too on Windows).
bool is_path_separator(char c, Platform platform);

// The last component of `path` (after the last separator); "" when the path
// ends with a separator.
std::string path_basename(std::string_view path, Platform platform);

// `folder` and `name` joined with the platform's separator, unless the folder
// already ends with a separator.
std::string join_path(std::string_view folder, std::string_view name, Platform platform);

}  // namespace veilwright
