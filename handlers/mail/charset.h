// Text of a message body in the charset it declares, to UTF-8 and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veilwright {

// `bytes` in `charset` as UTF-8. GB2312 and GBK are read as GB18030, which
// holds them and the characters senders put in under their names; an
// unknown or missing charset reads UTF-8 when the bytes are, else
// Windows-1252. Bytes the charset does not define become U+FFFD.
std::string charset_to_utf8(std::string_view bytes, const std::string& charset);

// `text` (UTF-8) in `charset`, or nothing when the charset is unknown or
// cannot hold every character of it.
std::optional<std::string> utf8_to_charset(std::string_view text, const std::string& charset);

}  // namespace veilwright
