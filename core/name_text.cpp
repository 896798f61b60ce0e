/*
 * Turns a byte-string name into UTF-8 text. A valid UTF-8 name is returned unchanged; otherwise
 * each slash-separated component is tried as UTF-8, then as strict GB18030 through an ICU
 * converter, and is finally repaired with sanitize_utf8. escaped_name_text stands apart from these
 * and gives a lossless ASCII form.
 */
#include "core/name_text.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/utf8.h"

namespace veilwright {
namespace {

// The GB18030 decoding of `bytes`, or nothing when any byte sequence is
// illegal, incomplete or unassigned.
std::optional<std::string> strict_gb18030(std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> conv(ucnv_open("GB18030", &status),
                                                          &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // The STOP callback makes conversion fail at the first bad sequence instead of substituting a
  // character.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // A GB18030 byte gives at most one UTF-16 unit.
  std::vector<UChar> units(bytes.size() + 1);
  int32_t n = ucnv_toUChars(conv.get(), units.data(), static_cast<int32_t>(units.size()),
                            bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  // Each UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair of two units becomes
  // four, so n*3 always suffices.
  std::string out(static_cast<std::size_t>(n) * 3, '\0');
  int32_t len = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len, units.data(), n, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  return out;
}

std::string component_text(std::string_view part) {
  if (is_valid_utf8(part)) return std::string(part);
  if (auto decoded = strict_gb18030(part)) return *decoded;
  return sanitize_utf8(part);
}

}  // namespace

std::string name_text(std::string_view name) {
  if (is_valid_utf8(name)) return std::string(name);
  std::string out;
  // The extra half covers two-byte GB18030 characters, which grow to three UTF-8 bytes.
  out.reserve(name.size() + name.size() / 2);
  std::size_t start = 0;
  while (true) {
    std::size_t slash = name.find('/', start);
    // Empty components from "//" or a trailing slash are valid UTF-8 and stay empty, so the
    // slashes survive as written.
    out += component_text(name.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string escaped_name_text(std::string_view name) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80 && c != '\\') {
      out += ch;
      continue;
    }
    out += "\\x";
    out += hex[c >> 4];
    // Byte 0xE9 becomes \xE9: the high nibble picks the first digit and the low nibble the second.
    out += hex[c & 15];
  }
  return out;
}

}  // namespace veilwright
