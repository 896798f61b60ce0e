/*
 * Converts between mail charsets and UTF-8 through ICU, passing through UTF-16 both ways.
 * charset_to_utf8 always returns text: it maps common Chinese labels to wider converters and falls
 * back by content when a label is unknown. It uses sanitize_utf8 when ICU fails. utf8_to_charset
 * instead returns nullopt whenever the text cannot be written exactly in the target charset.
 */
#include "handlers/mail/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "core/utf8.h"

namespace veilwright {

namespace {

using Converter = std::unique_ptr<UConverter, void (*)(UConverter*)>;

std::string icu_name(const std::string& charset) {
  const std::string lower = ascii_lower(charset);
  // GB2312 and GBK labels go to GB18030, which contains both, so bytes beyond the declared set
  // still decode; Big5 labels go to windows-950, the extended Big5.
  if (lower == "gb2312" || lower == "gbk" || lower == "x-gbk" || lower == "cp936" ||
      lower == "euc-cn" || lower == "gb18030")
    return "GB18030";
  if (lower == "big5" || lower == "x-big5" || lower == "cp950") return "windows-950";
  return lower;
}

Converter open_converter(const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open(icu_name(charset).c_str(), &status), &ucnv_close);
  // Any failure status leaves an empty converter, which callers test for.
  if (U_FAILURE(status)) conv.reset();
  return conv;
}

bool is_utf8_name(const std::string& charset) {
  const std::string lower = ascii_lower(charset);
  return lower == "utf-8" || lower == "utf8";
}

std::string units_to_utf8(const std::vector<UChar>& units, int32_t n) {
  UErrorCode status = U_ZERO_ERROR;
  // A UTF-16 unit gives at most three UTF-8 bytes, and a surrogate pair gives four from two units,
  // so 3n bytes suffice.
  std::string out(static_cast<std::size_t>(n) * 3, '\0');
  int32_t len = 0;
  // Unpaired surrogates become U+FFFD instead of failing the conversion.
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, units.data(), n, 0xFFFD,
                     nullptr, &status);
  out.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(len));
  return out;
}

}  // namespace

std::string charset_to_utf8(std::string_view bytes, const std::string& charset) {
  // An unlabelled part that is valid UTF-8 is taken as UTF-8; any other unlabelled part is read as
  // windows-1252.
  if (is_utf8_name(charset) || (charset.empty() && is_valid_utf8(bytes)))
    return sanitize_utf8(bytes);
  Converter conv = open_converter(charset.empty() ? "windows-1252" : charset);
  // An unknown label falls back by content: valid UTF-8 as UTF-8, anything else as windows-1252.
  if (!conv) conv = open_converter(is_valid_utf8(bytes) ? "utf-8" : "windows-1252");
  if (!conv) return sanitize_utf8(bytes);
  UErrorCode status = U_ZERO_ERROR;
  // One byte gives at most two UTF-16 units in every charset ICU knows.
  std::vector<UChar> units(2 * bytes.size() + 1);
  const int32_t n = ucnv_toUChars(conv.get(), units.data(), static_cast<int32_t>(units.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return sanitize_utf8(bytes);
  return units_to_utf8(units, n);
}

std::optional<std::string> utf8_to_charset(std::string_view text, const std::string& charset) {
  if (is_utf8_name(charset)) return std::string(text);
  Converter conv = open_converter(charset);
  if (!conv) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // With the stop callback, a character the charset cannot encode makes ucnv_fromUChars fail, so
  // the caller gets nullopt rather than a substitute byte.
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // Each UTF-8 byte gives at most one UTF-16 unit, so size+1 units hold any text.
  std::vector<UChar> units(text.size() + 1);
  int32_t n = 0;
  u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &n, text.data(),
                static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The buffer is sized for n units at the converter's widest character.
  std::string out(
      static_cast<std::size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(n, ucnv_getMaxCharSize(conv.get()))),
      '\0');
  const int32_t len = ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                                      units.data(), n, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  return out;
}

}  // namespace veilwright
