// Turning the data of a desktop drop into paths.
//
// Desktops hand a drop over as a Tcl list whose items are paths (braced when
// they hold blanks) or file:// URIs. Pure functions: no interpreter, no
// display, no file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/path_rules.h"

namespace veilwright {

// The path component of a file:// URI (host, query and fragment dropped),
// percent-decoded as UTF-8 with U+FFFD for every invalid byte sequence.
std::string file_uri_path(std::string_view uri);

// The paths of a drop, in drop order. Blank items and items holding a NUL
// (which no file name holds) are skipped, a surrounding pair of braces is
// removed, file:// URIs (scheme in any case) become paths; on Windows
// "/C:/..." loses its leading slash and every "/" becomes "\". Data that is
// no well-formed Tcl list is taken as one item. Whether the paths exist is
// not looked at.
std::vector<std::string> parse_dropped_paths(std::string_view data, Platform platform);

}  // namespace veilwright
