#include "ui/text_util.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace veilwright {

std::string strip_text(std::string_view s) { return std::string(trim_unicode_space(s)); }

std::string first_char(std::string_view s) { return std::string(first_codepoint(s)); }

std::string upper_text(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace veilwright
