/*
 * Redacts the text of an XML part in one pass and splices the results into its original bytes.
 * redact_xml_texts scans the part with XmlScanner, gathers the character data between tags into
 * one text, and asks the rules which attributes of each start tag hold text. Each text the
 * redactor changes becomes a TextEdit over its raw byte range; these are collected in document
 * order and applied at the end with apply_text_edits.
 */
#include "handlers/ooxml/xml_text_rewrite.h"

#include <vector>

#include "handlers/ooxml/xml.h"

namespace veilwright {

namespace {

bool is_blank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

bool is_namespace_declaration(std::string_view name) {
  return name == "xmlns" || name.substr(0, 6) == "xmlns:";
}

}  // namespace

// The value's quote is not known here, so apostrophes are always escaped and the result fits in
// either quote; tabs and line feeds become character references so that reading the value does not
// turn them into blanks.
std::string xml_attribute_escaped(std::string_view text) {
  std::string escaped;
  append_xml_escaped(escaped, text);
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '\'')
      out += "&apos;";
    else if (c == '\t')
      out += "&#9;";
    else if (c == '\n')
      out += "&#10;";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> redact_xml_texts(std::string_view xml, const std::string& part_name,
                                            const XmlTextRules& rules, const TextRedactor& redact) {
  XmlScanner sc(xml, part_name);
  std::vector<TextEdit> splices;
  // The character data met since the last tag: where it lies and its text.
  std::size_t data_begin = 0, data_end = 0;
  bool in_data = false;
  std::string data;

  auto flush_data = [&] {
    if (!in_data) return;
    in_data = false;
    // Data is gathered even when character data is not wanted and only dropped here; blank runs
    // are never offered to the redactor.
    if (!rules.character_data || is_blank(data)) return;
    if (std::optional<std::string> changed = redact(data)) {
      std::string bytes;
      append_xml_escaped(bytes, *changed);
      splices.push_back({data_begin, data_end, std::move(bytes)});
    }
  };

  for (;;) {
    XmlScanner::Token token = sc.next();
    if (token == XmlScanner::Token::end_of_document) break;
    if (token == XmlScanner::Token::text) {
      if (!in_data) {
        in_data = true;
        data_begin = sc.begin();
        data.clear();
      }
      data_end = sc.end();
      if (sc.cdata())
        data.append(sc.raw_text());
      else
        append_xml_text(data, sc.raw_text(), part_name);
      continue;
    }
    flush_data();
    if (token != XmlScanner::Token::start_element || !rules.attribute) continue;
    for (const XmlAttribute& a : sc.attributes()) {
      if (is_namespace_declaration(a.name) || !rules.attribute(sc, local_name(a.name))) continue;
      std::string value;
      append_xml_text(value, a.raw_value, part_name);
      // Unlike character data, an attribute value of blanks only is still offered; only an empty
      // one is passed over.
      if (value.empty()) continue;
      if (std::optional<std::string> changed = redact(value)) {
        std::size_t begin = static_cast<std::size_t>(a.raw_value.data() - xml.data());
        splices.push_back({begin, begin + a.raw_value.size(), xml_attribute_escaped(*changed)});
      }
    }
  }
  if (splices.empty()) return std::nullopt;
  return apply_text_edits(xml, splices);
}

std::string_view xml_part_as_utf8(std::string_view xml, const std::string& part_name,
                                  std::string& holder) {
  if (!looks_utf16(xml)) return xml;
  pugi::xml_document doc;
  parse_xml(doc, xml, part_name);
  holder = serialize_xml(doc);
  return holder;
}

}  // namespace veilwright
