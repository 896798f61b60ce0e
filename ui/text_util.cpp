/*
 * Thin wrappers over the UTF-8 helpers return owned strings; one_log_line marks each line break
 * visibly.
 */
#include "ui/text_util.h"

#include "core/utf8.h"

namespace veilwright {

std::string strip_text(std::string_view s) { return std::string(trim_unicode_space(s)); }

std::string first_char(std::string_view s) { return std::string(first_codepoint(s)); }

std::string one_log_line(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') {
      out += "⏎";
      // CR followed by LF counts as one break: "a\r\nb" gives one mark.
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace veilwright
