/*
 * Recognises text that parses, as a whole, as a finite decimal number with a non-zero fractional
 * part.
 */
#include "handlers/ooxml/fraction_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/utf8.h"

namespace veilwright {

bool is_fraction_text(std::string_view text) {
  text = trim_unicode_space(text);
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  double num = 0;
  // from_chars takes no leading '+', hence its removal above. A partial parse such as "1.5x" fails
  // the ptr check.
  auto res = std::from_chars(text.data(), text.data() + text.size(), num);
  return res.ec == std::errc() && res.ptr == text.data() + text.size() && std::isfinite(num) &&
         std::trunc(num) != num;
}

}  // namespace veilwright
