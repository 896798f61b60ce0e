#include "handlers/ooxml/xml_text_redact.h"

#include <algorithm>

#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

namespace {

bool is_blank_xml(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string_view local_of(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

}  // namespace

bool xml_attribute_spot(const XmlScanner& s, std::string_view xml, const XmlAttribute& a,
                        std::string_view part_name, XmlTextSpot& out) {
  if (is_blank_xml(a.raw_value)) return false;
  out = XmlTextSpot{};
  out.attribute = true;
  out.element_begin = s.begin();
  out.begin = static_cast<std::size_t>(a.raw_value.data() - xml.data());
  out.end = out.begin + a.raw_value.size();
  out.quote = xml[out.begin - 1];
  out.element = s.local_name();
  out.name = local_of(a.name);
  append_xml_text(out.text, a.raw_value, part_name);
  // Attribute values turn line ends and tabs into blanks when read.
  std::replace_if(
      out.text.begin(), out.text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return !is_blank_xml(out.text);
}

bool xml_character_spot(const XmlScanner& s, std::string_view element, std::string_view part_name,
                        XmlTextSpot& out) {
  if (!s.cdata() && is_blank_xml(s.raw_text())) return false;
  out = XmlTextSpot{};
  out.begin = s.begin();
  out.end = s.end();
  out.element = element;
  if (s.cdata())
    out.text = std::string(s.raw_text());
  else
    append_xml_text(out.text, s.raw_text(), part_name);
  return !is_blank_xml(out.text);
}

std::vector<XmlTextSpot> xml_text_spots(std::string_view xml, std::string_view part_name,
                                        const XmlTextPlaces& places) {
  using Token = XmlScanner::Token;
  std::vector<XmlTextSpot> spots;
  XmlScanner s(xml, part_name);
  // Local names of the open elements, to know which element text is in
  // and whether it lies inside a skipped one.
  std::vector<std::string_view> open;
  std::size_t skipped_depth = 0;  // depth of the outermost skipped element open; 0: none
  for (;;) {
    Token t = s.next();
    if (t == Token::end_of_document) break;
    if (t == Token::start_element) {
      std::string_view ln = s.local_name();
      open.push_back(ln);
      if (skipped_depth == 0 && contains(places.skip_elements, ln)) skipped_depth = open.size();
      for (const XmlAttribute& a : s.attributes()) {
        XmlTextSpot spot;
        if (contains(places.attributes, local_of(a.name)) &&
            xml_attribute_spot(s, xml, a, part_name, spot))
          spots.push_back(std::move(spot));
      }
    } else if (t == Token::end_element) {
      if (skipped_depth == open.size()) skipped_depth = 0;
      if (!open.empty()) open.pop_back();
    } else if (places.character_data && skipped_depth == 0 && !open.empty()) {
      XmlTextSpot spot;
      if (xml_character_spot(s, open.back(), part_name, spot)) spots.push_back(std::move(spot));
    }
  }
  return spots;
}

void append_xml_spot_text(std::string& out, const XmlTextSpot& spot, std::string_view text) {
  if (!spot.attribute) {
    append_xml_escaped(out, text);
    return;
  }
  std::string escaped;
  append_xml_escaped(escaped, text);
  for (char c : escaped) {
    if (c == '\n')
      out += "&#10;";
    else if (c == '\t')
      out += "&#9;";
    else if (c == '\'' && spot.quote == '\'')
      out += "&apos;";
    else
      out += c;
  }
}

std::string xml_with_spot_texts(std::string_view xml, const std::vector<XmlTextSpot>& spots,
                                std::vector<std::pair<std::size_t, std::string>> replacement) {
  std::sort(replacement.begin(), replacement.end(), [&](const auto& a, const auto& b) {
    return spots[a.first].begin < spots[b.first].begin;
  });
  std::string out;
  out.reserve(xml.size() + 64 * replacement.size());
  std::size_t copied = 0;
  for (const auto& [index, text] : replacement) {
    const XmlTextSpot& spot = spots[index];
    if (spot.begin < copied) continue;
    out.append(xml.substr(copied, spot.begin - copied));
    append_xml_spot_text(out, spot, text);
    copied = spot.end;
  }
  out.append(xml.substr(copied));
  return out;
}

std::optional<std::string> edit_xml_texts(
    std::string_view xml, std::string_view part_name, const XmlTextPlaces& places,
    const std::function<std::optional<std::string>(const XmlTextSpot&)>& edit) {
  std::vector<XmlTextSpot> spots = xml_text_spots(xml, part_name, places);
  std::vector<std::pair<std::size_t, std::string>> replacement;
  for (std::size_t i = 0; i < spots.size(); ++i)
    if (std::optional<std::string> text = edit(spots[i]))
      replacement.emplace_back(i, std::move(*text));
  if (replacement.empty()) return std::nullopt;
  return xml_with_spot_texts(xml, spots, std::move(replacement));
}

}  // namespace veilwright
