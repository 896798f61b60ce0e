#include "ui/text_util.h"

#include "core/utf8.h"

namespace veilwright {

std::string strip_text(std::string_view s) { return std::string(trim_unicode_space(s)); }

std::string first_char(std::string_view s) { return std::string(first_codepoint(s)); }

}  // namespace veilwright
