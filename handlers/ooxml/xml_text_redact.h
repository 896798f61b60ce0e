// Text places of an XML part: the character data of its elements and the
// values of chosen attributes, each read as text and replaceable one by
// one. Deep mode uses it on the parts of a document that hold text a person
// wrote (comments, drawings, charts, document properties and the like),
// whatever their schema: a place is found by what it is in XML, not by
// knowing the part.
//
// Parts are read with XmlScanner, so a DTD is refused, no entity is ever
// expanded and malformed XML throws an XmlError naming the part. Stateless;
// any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

// Which places of a part hold text.
struct XmlTextPlaces {
  bool character_data = true;                   // text inside elements
  std::vector<std::string_view> attributes;     // local names of attributes that hold text
  std::vector<std::string_view> skip_elements;  // local names whose character data is markup
                                                // (formulas, references), not text
};

// One place: `begin`/`end` bound the raw bytes that a new text replaces (an
// attribute's value between its quotes, or one run of character data or
// one CDATA section); `text` is the decoded text.
struct XmlTextSpot {
  std::size_t begin = 0, end = 0;
  std::size_t element_begin = 0;  // where the start tag of its element (attributes) begins
  bool attribute = false;
  char quote = '"';     // the attribute's quote
  std::string element;  // local name of the element holding it
  std::string name;     // the attribute's local name; empty for character data
  std::string text;
};

// The place of attribute `a` of the scanner's current start tag (`xml` is
// the scanner's whole part), or of its current character data, which lies
// in `element`. False when the place is empty or white space only.
bool xml_attribute_spot(const XmlScanner& s, std::string_view xml, const XmlAttribute& a,
                        std::string_view part_name, XmlTextSpot& out);
bool xml_character_spot(const XmlScanner& s, std::string_view element, std::string_view part_name,
                        XmlTextSpot& out);

// Every place of `xml` that `places` names, in document order; places that
// are empty or white space only are left out. Throws XmlError.
std::vector<XmlTextSpot> xml_text_spots(std::string_view xml, std::string_view part_name,
                                        const XmlTextPlaces& places);

// Appends `text` written for `spot`: escaped as character data, or as an
// attribute value inside its quotes (line ends and tabs kept as character
// references, as attribute values are otherwise normalized).
void append_xml_spot_text(std::string& out, const XmlTextSpot& spot, std::string_view text);

// `xml` with the texts of `spots` (from xml_text_spots on this very part)
// replaced where `replacement` gives one: pairs of (index into spots, new
// text), in any order.
std::string xml_with_spot_texts(std::string_view xml, const std::vector<XmlTextSpot>& spots,
                                std::vector<std::pair<std::size_t, std::string>> replacement);

// Calls `edit` on every place of the part; returns the part with the new
// texts that `edit` gave, or nothing when it gave none. Throws XmlError.
std::optional<std::string> edit_xml_texts(
    std::string_view xml, std::string_view part_name, const XmlTextPlaces& places,
    const std::function<std::optional<std::string>(const XmlTextSpot&)>& edit);

}  // namespace veilwright
