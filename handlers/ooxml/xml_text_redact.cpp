/*
 * Finds the text places of an XML part and rewrites them in place. xml_text_spots drives an
 * XmlScanner through the part once, keeping stacks of the open elements and of the enclosing
 * joined_in elements. It gathers consecutive character data into one spot through PendingText and
 * turns chosen attribute values into spots as their start tags pass. The editing entry points hand
 * each spot, or each joined group of spots, to a caller's editor and pass the returned texts to
 * xml_with_spot_texts, which copies the original bytes and splices the new texts in by offset.
 * Offsets in a spot only hold against the exact buffer that was scanned.
 */
#include "handlers/ooxml/xml_text_redact.h"

#include <algorithm>
#include <map>

#include "core/utf8.h"
#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

namespace {

// Only the four XML white-space characters count, and an empty view is blank too, so empty texts
// are dropped wherever this is used.
bool is_blank_xml(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_namespace_declaration(std::string_view name) {
  return name == "xmlns" || name.substr(0, 6) == "xmlns:";
}

// A decimal number as XML Schema writes one: a sign, digits with an
// optional fraction, an optional exponent; blanks around it.
bool is_number_text(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // Traced: " -1.5e3 " trims to "-1.5e3", takes the sign, one whole digit, the point and one
  // fraction digit, then the exponent's sign and digit, and ends exactly at the string's end, so
  // true; ".5" and "5." pass, while ".", "+" and "1e" fail.
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t whole = digits(), fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digits();
  }
  // A lone sign or point has no digits on either side and is not a number.
  if (whole + fraction == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

// The character data met since the last tag, gathered into one place.
class PendingText {
 public:
  // Only the first token of a run fixes begin, element, joined and numeric; every tag flushes the
  // run, so later tokens share that element and only move end forward and add their decoded text.
  // The scanner skips comments and processing instructions between text tokens, so these fall
  // inside [begin, end) and are overwritten when the spot is replaced.
  void add(const XmlScanner& s, std::string_view element, std::size_t joined, bool numeric,
           std::string_view part_name) {
    if (!open_) {
      open_ = true;
      spot_ = XmlTextSpot{};
      spot_.begin = s.begin();
      spot_.element = element;
      spot_.joined = joined;
      spot_.numeric = numeric;
    }
    spot_.end = s.end();
    append_token_text(spot_.text, s, part_name);
  }

  // Ends the place; it counts unless it is white space only (which inside
  // a joined element's `t` still counts).
  void flush(std::vector<XmlTextSpot>& spots) {
    if (!open_) return;
    open_ = false;
    // Inside a joined element a `t` holding only spaces still separates words of the joined text,
    // so it is kept as long as it holds anything.
    if (!is_blank_xml(spot_.text) ||
        (spot_.joined != std::string::npos && spot_.element == "t" && !spot_.text.empty()))
      spots.push_back(std::move(spot_));
  }

 private:
  bool open_ = false;
  XmlTextSpot spot_;
};

}  // namespace

bool xml_attribute_spot(const XmlScanner& s, std::string_view xml, const XmlAttribute& a,
                        std::string_view part_name, XmlTextSpot& out, bool keep_line_ends) {
  // Blank raw bytes are turned away before decoding; a value whose raw form is not blank but
  // decodes to blanks, such as a reference to a space, is rejected by the final check instead,
  // after out has been filled.
  if (is_blank_xml(a.raw_value)) return false;
  out = XmlTextSpot{};
  out.attribute = true;
  out.element_begin = s.begin();
  // raw_value is a view into the scanner's buffer, so its distance from xml.data() is its offset;
  // xml must be the very buffer the scanner was built on. The quote is the byte just before the
  // value.
  out.begin = static_cast<std::size_t>(a.raw_value.data() - xml.data());
  out.end = out.begin + a.raw_value.size();
  out.quote = xml[out.begin - 1];
  out.element = s.local_name();
  out.name = local_name(a.name);
  append_xml_text(out.text, a.raw_value, part_name);
  // Attribute values turn line ends and tabs into blanks when read.
  if (!keep_line_ends)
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
  append_token_text(out.text, s, part_name);
  return !is_blank_xml(out.text);
}

std::vector<XmlTextSpot> xml_text_spots(std::string_view xml, std::string_view part_name,
                                        const XmlTextPlaces& places) {
  using Token = XmlScanner::Token;
  std::vector<XmlTextSpot> spots;
  // A part that is empty or holds only a declaration has no places, and is answered before the
  // scanner, which requires one root element, ever sees it.
  if (holds_no_markup(xml)) return spots;
  XmlScanner s(xml, part_name);
  // Local names of the open elements, to know which element text is in
  // and whether it lies inside a skipped one.
  std::vector<std::string_view> open;
  std::size_t skipped_depth = 0;  // depth of the outermost skipped element open; 0: none
  std::size_t numeric_depth = 0;  // depth of the outermost numeric element open; 0: none
  // The joined_in elements open: (depth, where its start tag begins).
  std::vector<std::pair<std::size_t, std::size_t>> joined;
  PendingText pending;
  for (;;) {
    Token t = s.next();
    if (t == Token::end_of_document) break;
    if (t == Token::text) {
      // Text counts only when character data is wanted, no skipped element encloses it and some
      // element is open; its joined key is the start of the nearest joined element or of the last
      // break inside it.
      if (places.character_data && skipped_depth == 0 && !open.empty())
        pending.add(s, open.back(), joined.empty() ? std::string::npos : joined.back().second,
                    numeric_depth != 0, part_name);
      continue;
    }
    // Any tag ends the run of character data, so text on either side of a child element becomes
    // two spots.
    pending.flush(spots);
    if (t == Token::start_element) {
      std::string_view ln = s.local_name();
      open.push_back(ln);
      // Only the outermost skipped element sets the depth, so nested skipped elements end the skip
      // when the outermost one closes. Attributes of skipped elements are still read below.
      if (skipped_depth == 0 && contains(places.skip_elements, ln)) skipped_depth = open.size();
      // A joined element opens a new group; a break inside the innermost one moves its key to the
      // break's start tag. Example: a paragraph starting at byte 100 with a break at byte 180
      // gives text before the break joined 100 and text after it 180.
      if (contains(places.joined_in, ln))
        joined.emplace_back(open.size(), s.begin());
      else if (!joined.empty() && contains(places.breaks_in, ln))
        joined.back().second = s.begin();
      if (numeric_depth == 0 && contains(places.numeric_in, ln)) numeric_depth = open.size();
      for (const XmlAttribute& a : s.attributes()) {
        // Namespace declarations are markup, so they never become places, even with all_attributes
        // set.
        if (is_namespace_declaration(a.name)) continue;
        if (!places.all_attributes && !contains(places.attributes, local_name(a.name))) continue;
        XmlTextSpot spot;
        if (xml_attribute_spot(s, xml, a, part_name, spot, places.attribute_line_ends)) {
          // Set after numeric_depth is updated, so an element named in numeric_in has its own
          // attributes marked numeric.
          spot.numeric = numeric_depth != 0;
          spots.push_back(std::move(spot));
        }
      }
    } else {
      // On an end token open.size() is still the depth of the closing element, so each depth is
      // compared before the pop; an empty element's end token takes this path too.
      if (skipped_depth == open.size()) skipped_depth = 0;
      if (numeric_depth == open.size()) numeric_depth = 0;
      if (!joined.empty() && joined.back().first == open.size()) joined.pop_back();
      if (!open.empty()) open.pop_back();
    }
  }
  return spots;
}

void append_xml_spot_text(std::string& out, const XmlTextSpot& spot, std::string_view text) {
  // A number that held an item becomes 0: a mask such as 153***** is no
  // number, and a number of the same digits could be the item again.
  if (spot.numeric && !is_number_text(text)) text = "0";
  if (!spot.attribute) {
    append_xml_escaped(out, text);
    return;
  }
  // Attribute values are escaped first, then tabs and line feeds become character references; an
  // apostrophe becomes &apos; only when the value sits in single quotes.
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
  // Sorting by spot start lets one forward pass copy the bytes between replaced ranges. Every
  // index must be valid for spots.
  std::sort(replacement.begin(), replacement.end(), [&](const auto& a, const auto& b) {
    return spots[a.first].begin < spots[b.first].begin;
  });
  std::string out;
  out.reserve(xml.size() + 64 * replacement.size());
  std::size_t copied = 0;
  for (const auto& [index, text] : replacement) {
    const XmlTextSpot& spot = spots[index];
    // A replacement whose range starts before the end of one already written, such as the same
    // spot named twice, is dropped, so no byte is written twice.
    if (spot.begin < copied) continue;
    out.append(xml.substr(copied, spot.begin - copied));
    append_xml_spot_text(out, spot, text);
    copied = spot.end;
  }
  out.append(xml.substr(copied));
  return out;
}

namespace {

std::optional<std::string> edit_spots(std::string_view xml, const std::vector<XmlTextSpot>& spots,
                                      const XmlSpotEditor& edit) {
  std::vector<std::pair<std::size_t, std::string>> replacement;
  for (std::size_t i = 0; i < spots.size(); ++i)
    if (std::optional<std::string> text = edit(spots[i]))
      replacement.emplace_back(i, std::move(*text));
  if (replacement.empty()) return std::nullopt;
  return xml_with_spot_texts(xml, spots, std::move(replacement));
}

}  // namespace

bool holds_no_markup(std::string_view xml) {
  // Strips a UTF-8 byte order mark and one XML declaration; a declaration with no closing ?> makes
  // this false, leaving the part to the scanner, which checks it.
  if (xml.substr(0, 3) == "\xEF\xBB\xBF") xml.remove_prefix(3);
  // An XML declaration alone holds nothing either.
  if (xml.substr(0, 6) == "<?xml ") {
    std::size_t end = xml.find("?>");
    if (end == std::string_view::npos) return false;
    xml.remove_prefix(end + 2);
  }
  return is_blank_xml(xml);
}

std::optional<std::string> edit_xml_texts(std::string_view xml, std::string_view part_name,
                                          const XmlTextPlaces& places, const XmlSpotEditor& edit) {
  return edit_spots(xml, xml_text_spots(xml, part_name, places), edit);
}

std::optional<std::string> edit_joined_xml_texts(std::string_view xml, std::string_view part_name,
                                                 const XmlTextPlaces& places,
                                                 const XmlJoinedEditor& edit) {
  std::vector<XmlTextSpot> spots = xml_text_spots(xml, part_name, places);
  // Places in document order, those inside one joined element together.
  std::vector<std::vector<std::size_t>> texts;
  std::map<std::size_t, std::size_t> text_of_joined;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    // Attributes always stand alone; character data groups by its joined key, and each group takes
    // the position of its first member, so groups stay in document order even when attribute
    // places sit between members.
    std::size_t joined = spots[i].attribute ? std::string::npos : spots[i].joined;
    if (joined == std::string::npos) {
      texts.push_back({i});
      continue;
    }
    auto [it, fresh] = text_of_joined.emplace(joined, texts.size());
    if (fresh) texts.emplace_back();
    texts[it->second].push_back(i);
  }
  std::vector<std::pair<std::size_t, std::string>> replacement;
  for (const std::vector<std::size_t>& members : texts) {
    std::string text;
    std::vector<std::size_t> starts;
    std::vector<std::string_view> pieces;
    for (std::size_t i : members) {
      // Example: members with texts "Jo" and "hn" give the text "John" and starts {0, 2}.
      starts.push_back(text.size());
      pieces.push_back(spots[i].text);
      text += spots[i].text;
    }
    std::vector<TextEdit> edits = edit(text, starts);
    if (edits.empty()) continue;
    // split is read by member index: a new text for each place the edits touch, nothing for the
    // others.
    std::vector<std::optional<std::string>> split = split_text_edits(pieces, edits);
    for (std::size_t k = 0; k < members.size(); ++k)
      if (split[k]) replacement.emplace_back(members[k], std::move(*split[k]));
  }
  if (replacement.empty()) return std::nullopt;
  return xml_with_spot_texts(xml, spots, std::move(replacement));
}

std::optional<std::string> edit_external_targets(std::string_view xml, std::string_view part_name,
                                                 const XmlSpotEditor& edit) {
  // Only the Target and TargetMode attribute values are read, never character data.
  std::vector<XmlTextSpot> spots =
      xml_text_spots(xml, part_name, XmlTextPlaces{false, {"Target", "TargetMode"}, {}});
  std::vector<std::size_t> external;
  // The start tag's offset identifies the element, pairing each Target with a TargetMode on the
  // same tag; blanks around External are ignored.
  for (const XmlTextSpot& s : spots)
    if (s.name == "TargetMode" && trim_unicode_space(s.text) == "External")
      external.push_back(s.element_begin);
  return edit_spots(xml, spots, [&](const XmlTextSpot& s) -> std::optional<std::string> {
    if (s.name != "Target" ||
        std::find(external.begin(), external.end(), s.element_begin) == external.end())
      return std::nullopt;
    return edit(s);
  });
}

std::string_view xml_part_as_utf8(std::string_view xml, const std::string& part_name,
                                  std::string& holder) {
  // When converted, the returned view points into holder, so it stays valid only while holder
  // lives unchanged.
  if (!looks_utf16(xml)) return xml;
  pugi::xml_document doc;
  parse_xml(doc, xml, part_name);
  holder = serialize_xml(doc);
  return holder;
}

}  // namespace veilwright
