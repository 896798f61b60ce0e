#include "ui/text_util.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/utf8.h"

namespace veilwright {

std::string strip_text(std::string_view s) {
  std::u32string cps = utf8_to_u32(s);
  std::size_t b = 0, e = cps.size();
  while (b < e && is_unicode_space(cps[b])) ++b;
  while (e > b && is_unicode_space(cps[e - 1])) --e;
  return u32_to_utf8(std::u32string_view(cps).substr(b, e - b));
}

std::string first_char(std::string_view s) {
  if (s.empty()) return "";
  std::u32string cps = utf8_to_u32(s);
  return u32_to_utf8(std::u32string_view(cps).substr(0, 1));
}

std::string upper_text(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace veilwright
