// Display text of a file-system name.
//
// On Unix a name is a string of bytes; records, logs and the window need
// UTF-8 text. A name that is UTF-8 stays as it is. Names copied from Chinese
// Windows archives are usually GB18030, so a path component that is not UTF-8
// but decodes without any error as GB18030 is shown in that decoding; any
// other component keeps the U+FFFD form of sanitize_utf8. Pure; safe on any
// thread.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

// `name` as UTF-8 text, component by component ("/" separates components;
// it never occurs inside a GB18030 multi-byte character).
std::string name_text(std::string_view name);

// `name` with every byte outside ASCII, and "\\", written as "\xHH" (two
// upper-case hex digits). For names that name_text shows alike: this form
// tells them apart, byte for byte, and never equals a path a record shows
// otherwise (records write "\\" in relative paths as "/").
std::string escaped_name_text(std::string_view name);

}  // namespace veilwright
