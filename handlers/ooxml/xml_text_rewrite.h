// Redacting the texts of one XML part in place: its character data and the
// values of chosen attributes each go through a caller's redactor, and the
// part is rewritten by splicing only the changed texts into the original
// bytes. Everything else (other attributes, markup, declarations, comments)
// stays byte for byte.
//
// Parts are read with XmlScanner, so the same caps hold as for every part:
// nesting depth, no DTD, nothing expanded, UTF-8 only (a UTF-16 part is
// first converted, see xml_part_as_utf8). Runs on the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "handlers/ooxml/text_edit.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

// Gets one decoded text (valid UTF-8) and returns its redacted form, or
// nothing when it stays as it is. The redactor records its own findings.
using TextRedactor = std::function<std::optional<std::string>(std::string_view text)>;

// Which texts of a part are redacted. `attribute` is asked for every
// attribute of every element (the scanner stands on the element's start
// tag); namespace declarations are never offered.
struct XmlTextRules {
  bool character_data = true;
  std::function<bool(const XmlScanner& element, std::string_view attribute_local)> attribute;
};

// The part with its texts redacted, or nothing when no text changed. The
// character data between two tags is one text (entities and CDATA decoded);
// white space alone is not offered. Throws XmlError naming `part_name` for
// malformed XML, a DTD or nesting beyond the scanner's limit.
std::optional<std::string> redact_xml_texts(std::string_view xml, const std::string& part_name,
                                            const XmlTextRules& rules, const TextRedactor& redact);

// `xml` itself when it is not UTF-16; otherwise its UTF-8 form, kept in
// `holder` (the declaration then says UTF-8). Throws XmlError for a UTF-16
// part that does not parse.
std::string_view xml_part_as_utf8(std::string_view xml, const std::string& part_name,
                                  std::string& holder);

// `text` escaped for an attribute value between either kind of quote, with
// tabs and line feeds as character references so they read back unchanged.
std::string xml_attribute_escaped(std::string_view text);

}  // namespace veilwright
