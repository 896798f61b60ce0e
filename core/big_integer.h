// Whole numbers of a configuration file that do not fit in 64 bits. The JSON
// reader would turn them into doubles and lose digits; the configuration
// tree keeps them exactly instead, as their decimal text held in a value of
// a kind no JSON text yields (a binary value with a subtype of its own), so
// that the configuration hash sees the number as written. Readers of counts
// take such a number by its sign (core/values.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace veilwright {

// The value holding `digits`: an optional "-" and decimal digits.
Json big_integer(std::string_view digits);

// The decimal text of a value made by big_integer; nullopt for any other.
std::optional<std::string> big_integer_digits(const Json& v);

// True when `lexeme`, a JSON number as written, is a whole number (no
// fraction, no exponent) outside the 64-bit range of the reader.
bool is_wide_integer_lexeme(std::string_view lexeme);

}  // namespace veilwright
