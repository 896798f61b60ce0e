// The one JSON text form the program writes: non-ASCII characters as
// themselves, exact escapes, shortest round-trip numbers, and two layouts.
#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

namespace veilwright {

// One line: ", " between members and elements, ": " after keys.
// With `sort_keys` the members of every object are sorted by code point.
std::string json_dumps_line(const Json& v, bool sort_keys = false);

// Two blanks of indent per level, `newline` between lines, no final newline.
std::string json_dumps_indented(const Json& v, std::string_view newline = "\n");

// A JSON string literal, quotes included; invalid UTF-8 in `s` is written as
// U+FFFD.
void json_write_string(std::string& out, std::string_view s);

// The shortest decimal that reads back to `d`, keeping ".0" for whole values
// (20.0) and using an exponent only for very large or small magnitudes.
std::string json_format_double(double d);

// Deepest nesting of arrays and objects in JSON text (brackets inside
// strings do not count). The writers recurse once per level, so callers
// refuse absurd depths before parsing.
std::size_t json_text_nesting_depth(std::string_view text);

// First 16 hex digits of the SHA-256 of the sorted single-line form.
std::string config_hash(const Json& cfg);

}  // namespace veilwright
