// File names on Windows are UTF-16; everywhere else in the program they are
// UTF-8. These convert at the edge of every system call.
#pragma once

#include <string>
#include <string_view>

namespace veilwright::platform {

// UTF-16 of UTF-8 `s`; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view s);
// UTF-8 of UTF-16 `s`; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view s);

}  // namespace veilwright::platform
