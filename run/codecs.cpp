/*
 * Turns the bytes of a text file into UTF-8. It keeps them as they are when they are valid UTF-8,
 * else decodes them as Windows-1252, else as Latin-1, and reports which encoding was used.
 */
#include "run/codecs.h"

#include "core/utf8.h"

namespace veilwright {

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five bytes without a character.
constexpr char16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool decode_cp1252(std::string_view bytes, std::string& out) {
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      char16_t cp = CP1252_HIGH[b - 0x80];
      // A byte whose table entry is 0 has no Windows-1252 character, so the whole decoding fails
      // and Latin-1 is tried instead.
      if (cp == 0) return false;
      append_utf8(out, cp);
    } else {
      // Bytes 0xA0 to 0xFF keep their value as the code point, e.g. 0xE9 becomes U+00E9.
      append_utf8(out, b);
    }
  }
  return true;
}

}  // namespace

DecodedText decode_text_bytes(std::string bytes) {
  if (is_valid_utf8(bytes)) return {std::move(bytes), TextEncoding::Utf8};
  std::string out;
  if (decode_cp1252(bytes, out)) return {std::move(out), TextEncoding::Windows1252};
  out.clear();
  // Latin-1 maps every byte to the code point of its value, so this last step cannot fail.
  for (char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
  return {std::move(out), TextEncoding::Latin1};
}

}  // namespace veilwright
