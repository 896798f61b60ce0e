// The escape that spreadsheet strings use for characters XML cannot carry:
// "_xHHHH_" stands for the UTF-16 code unit HHHH, and a literal "_xHHHH_"
// in a string is written with its underscore escaped as "_x005F_".
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

// Resolves the escapes in `text` (surrogate pairs joined; a lone surrogate
// stays as written).
std::string decode_xstring(std::string_view text);
bool has_xstring_escape(std::string_view text);

// Appends `text` escaped for a string cell: characters XML 1.0 forbids
// become "_xHHHH_", literal escapes are protected, and the usual XML
// escaping applies. `text` must be valid UTF-8.
void append_xstring_escaped(std::string& out, std::string_view text);

}  // namespace veilwright
