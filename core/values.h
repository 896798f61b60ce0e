// Readings of configuration values shared by every component: truthiness and
// the whole-number conversion. Both follow one set of rules so that a value
// means the same wherever it is read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace veilwright {

// False, 0, 0.0, null, "", [] and {} are false; every other value is true.
bool is_truthy(const Json& v);

// The whole-number value of a setting: a whole number unchanged, a fractional
// number cut toward zero, true as 1 and false as 0, a text holding a whole
// decimal number (blanks around it allowed) as that number. A number past
// the 64-bit range is read by its sign as the nearest end of it (INT64_MAX
// or INT64_MIN), so a huge keep count keeps everything and a huge negative
// one nothing. Throws std::runtime_error naming `what` for any other value.
std::int64_t whole_number_value(const Json& v, std::string_view what);

// Parses a whole decimal number with an optional sign and blanks around it,
// one past 64 bits as the nearest end of the range. Returns false when the
// text is anything else.
bool parse_whole_number(std::string_view text, std::int64_t& out);

}  // namespace veilwright
