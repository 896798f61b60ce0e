// Text helpers the window applies to what the user types.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

// `s` without white space (in the Unicode sense) at either end.
std::string strip_text(std::string_view s);

// The first character (code point) of `s`; "" for an empty text.
std::string first_char(std::string_view s);

// `s` as one line of the log: every line break (CR, LF or CR LF), as a file
// name may hold, becomes "⏎", so that one message stays one line.
std::string one_log_line(std::string_view s);

}  // namespace veilwright
