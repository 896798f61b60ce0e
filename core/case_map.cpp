/*
 * Upper- and lower-cases UTF-8 text by converting it to an ICU UTF-16 string, applying the full
 * mapping and converting back.
 */
#include "core/case_map.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace veilwright {

namespace {

std::string case_mapped(std::string_view s, bool upper) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps results the same whatever the process's default locale.
  if (upper)
    u.toUpper(icu::Locale::getRoot());
  else
    u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

std::string unicode_upper(std::string_view s) { return case_mapped(s, true); }

std::string unicode_lower(std::string_view s) { return case_mapped(s, false); }

}  // namespace veilwright
