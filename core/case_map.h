// Full Unicode case mapping of texts (the language-neutral mapping, so "ß"
// upper-cases to "SS" and the result may be longer than the input). Used
// where user-given names are compared without regard to case, such as the
// column letters and kinds of spreadsheet column rules.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

// `s` (valid UTF-8) in upper case.
std::string unicode_upper(std::string_view s);

// `s` (valid UTF-8) in lower case.
std::string unicode_lower(std::string_view s);

}  // namespace veilwright
