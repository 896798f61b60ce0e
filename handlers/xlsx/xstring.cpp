/*
 * Reads and writes the escape that spreadsheet strings use for characters XML cannot carry.
 * escape_at recognises one escape at a position. decode_xstring turns escapes back into UTF-8
 * text. append_xstring_escaped writes a code point as an escape only where XML forbids it or where
 * a literal escape must survive decoding, and XML-escapes everything else in runs.
 */
#include "handlers/xlsx/xstring.h"

#include <cstdio>

#include "core/utf8.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

namespace {

// The code unit of an escape starting at text[i], or -1.
long escape_at(std::string_view text, std::size_t i) {
  // An escape is exactly seven bytes: "_x", four hex digits, "_". The length test comes first, so
  // text[i + 6] is never read past the end.
  if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
  long v = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    int h = hex_digit_value(text[i + k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool xml_allows(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

}  // namespace

bool has_xstring_escape(std::string_view text) {
  for (std::size_t i = text.find("_x"); i != std::string_view::npos; i = text.find("_x", i + 1))
    if (escape_at(text, i) >= 0) return true;
  return false;
}

std::string decode_xstring(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    long unit = escape_at(text, i);
    if (unit < 0) {
      out += text[i++];
      continue;
    }
    // A high surrogate directly followed by a low-surrogate escape becomes one code point and
    // consumes 14 bytes; for example "_xD83D__xDE00_" gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      long low = escape_at(text, i + 7);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
        i += 14;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += text[i++];  // a lone surrogate has no character: keep the text
      continue;
    }
    append_utf8(out, static_cast<char32_t>(unit));
    i += 7;
  }
  return out;
}

void append_xstring_escaped(std::string& out, std::string_view text) {
  std::size_t i = 0, plain = 0;
  // Writes the plain run from `plain` up to `upto` with ordinary XML escaping; it is called before
  // each escape and once at the end.
  auto flush = [&](std::size_t upto) { append_xml_escaped(out, text.substr(plain, upto - plain)); };
  while (i < text.size()) {
    std::size_t at = i;
    char32_t c = next_codepoint(text, i);
    // An underscore that begins a valid escape becomes "_x005F_", so decoding returns the literal
    // text instead of the character it names.
    bool protect = c == '_' && escape_at(text, at) >= 0;
    if (xml_allows(c) && !protect) continue;
    flush(at);
    char buf[16];
    std::snprintf(buf, sizeof buf, "_x%04X_", protect ? 0x5Fu : static_cast<unsigned>(c));
    out += buf;
    plain = i;
  }
  flush(text.size());
}

}  // namespace veilwright
