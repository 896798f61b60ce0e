// The desktop the window runs on. Path rules (separators, drives, letter
// case) are those of core/path_rules.h; what differs between desktops beyond
// them (the theme, the program that opens files) is decided here. Everything
// takes the desktop or platform as a parameter so that each rule is testable
// on any machine.
#pragma once

#include <string>
#include <string_view>

#include "core/path_rules.h"

namespace veilwright {

enum class Desktop { Windows, MacOS, Other };

// The desktop this program was built for.
Desktop current_desktop();

// The path rules of a desktop.
Platform path_platform(Desktop desktop);

// The last component of `path` (after the last separator of the platform).
std::string path_basename(std::string_view path, Platform platform);

// The folder that holds `path`: everything before its last component, without
// the separator unless that is a root ("/", "C:\\"); "" when there is none.
std::string path_parent(std::string_view path, Platform platform);

}  // namespace veilwright
