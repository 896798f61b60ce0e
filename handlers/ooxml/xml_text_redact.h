// Text places of an XML part: the character data of its elements and the
// values of chosen attributes, each read as text and replaceable one by
// one. Deep mode uses it on the parts of a document that hold text a person
// wrote (comments, drawings, charts, document properties, relationship
// targets and the like), whatever their schema: a place is found by what it
// is in XML, not by knowing the part. The part is rewritten by splicing only
// the changed texts into its original bytes; everything else (other
// attributes, markup, declarations, comments) stays byte for byte.
//
// Parts are read with XmlScanner, so a DTD is refused, no entity is ever
// expanded, nesting is capped and malformed XML throws an XmlError naming
// the part; a UTF-16 part is first converted (xml_part_as_utf8). Stateless;
// any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/ooxml/text_edit.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

// Which places of a part hold text.
struct XmlTextPlaces {
  bool character_data = true;                   // text inside elements
  std::vector<std::string_view> attributes;     // local names of attributes that hold text
  std::vector<std::string_view> skip_elements;  // local names whose character data is markup
                                                // (formulas, references), not text
  // Local names of elements holding rich text made of formatted runs: all
  // character data inside one of them (the nearest) reads as one text.
  // Inside them a `t` element that holds only white space still counts.
  std::vector<std::string_view> joined_in = {};
  bool all_attributes = false;  // every attribute but namespace declarations
  // How character references to line feeds and tabs in attribute values
  // read: as themselves, or as blanks like the literal characters.
  bool attribute_line_ends = false;
  // Local names of elements that hold numbers (a chart's number cache, a
  // pivot cache's number item): the character data inside them and their
  // own attribute values are numbers, and a new text that is not one is
  // written as 0, so readers that expect a number still get one.
  std::vector<std::string_view> numeric_in = {};
  // Local names of elements inside a joined_in element that end a line or
  // a word there (a line break, a tab, a run of spaces): the text after one
  // is read apart from the text before it, so no item is read across it.
  std::vector<std::string_view> breaks_in = {};
};

// One place: `begin`/`end` bound the raw bytes that a new text replaces (an
// attribute's value between its quotes, or the character data between two
// tags, CDATA sections and comments among it included); `text` is the
// decoded text.
struct XmlTextSpot {
  std::size_t begin = 0, end = 0;
  std::size_t element_begin = 0;  // where the start tag of its element (attributes) begins
  bool attribute = false;
  char quote = '"';     // the attribute's quote
  std::string element;  // local name of the element holding it
  std::string name;     // the attribute's local name; empty for character data
  std::string text;
  // Where the start tag of the joined_in element around character data
  // begins, or of the last break before it inside that element; npos
  // outside one. Places with the same value read as one text.
  std::size_t joined = std::string::npos;
  bool numeric = false;  // a place that XmlTextPlaces::numeric_in names
};

// The place of attribute `a` of the scanner's current start tag (`xml` is
// the scanner's whole part), or of its current character data, which lies
// in `element`. False when the place is empty or white space only.
bool xml_attribute_spot(const XmlScanner& s, std::string_view xml, const XmlAttribute& a,
                        std::string_view part_name, XmlTextSpot& out, bool keep_line_ends = false);
bool xml_character_spot(const XmlScanner& s, std::string_view element, std::string_view part_name,
                        XmlTextSpot& out);

// True for a part without any markup: empty, or only white space (after a
// UTF-8 byte order mark and an XML declaration). Such a part holds no text;
// programs write empty parts (custom XML items, properties, comments) that
// their readers take as absent.
bool holds_no_markup(std::string_view xml);

// Every place of `xml` that `places` names, in document order; places that
// are empty or white space only are left out, and a part that holds no
// markup has none. Throws XmlError.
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
using XmlSpotEditor = std::function<std::optional<std::string>(const XmlTextSpot&)>;
std::optional<std::string> edit_xml_texts(std::string_view xml, std::string_view part_name,
                                          const XmlTextPlaces& places, const XmlSpotEditor& edit);

// Like edit_xml_texts, with the places inside one `joined_in` element read
// as one text: `edit` gets each text and the offsets in it where each
// place's text begins ({0} for a place on its own) and returns edits of the
// text (sorted, disjoint). An edit over several places puts its replacement
// into the place where it starts and removes the covered text from the
// places that follow.
using XmlJoinedEditor = std::function<std::vector<TextEdit>(
    std::string_view text, const std::vector<std::size_t>& starts)>;
std::optional<std::string> edit_joined_xml_texts(std::string_view xml, std::string_view part_name,
                                                 const XmlTextPlaces& places,
                                                 const XmlJoinedEditor& edit);

// The targets of a relationships part's external relationships (hyperlinks,
// linked files) edited like edit_xml_texts; internal targets name parts and
// are never offered.
std::optional<std::string> edit_external_targets(std::string_view xml, std::string_view part_name,
                                                 const XmlSpotEditor& edit);

// `xml` itself when it is not UTF-16; otherwise its UTF-8 form, kept in
// `holder` (the declaration then says UTF-8). Throws XmlError for a UTF-16
// part that does not parse.
std::string_view xml_part_as_utf8(std::string_view xml, const std::string& part_name,
                                  std::string& holder);

}  // namespace veilwright
