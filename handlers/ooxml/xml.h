// XML parts as pugixml documents, for the parts a handler edits as a tree
// (workbook, relationships, content types, Word bodies).
//
// Entities are never expanded: pugixml knows no DTD, and a part that carries
// a DOCTYPE declaration is refused outright, since writing it back without
// its declarations would leave dangling references. Unknown entity
// references stay literal text. A part that is neither UTF-16 (which
// pugixml converts) nor valid UTF-8 is refused, so all text read from a
// document is valid UTF-8.
#pragma once

#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veilwright {

class XmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the part's bytes look like UTF-16 (a byte-order mark, or a NUL
// among the first two bytes); pugixml converts such parts itself.
bool looks_utf16(std::string_view bytes);

// Parses `bytes` into `doc`, keeping the declaration, comments, processing
// instructions and white-space-only text so that the part serializes back
// close to its original form. Throws XmlError naming `part_name` and the
// byte offset for malformed or truncated XML and for a DOCTYPE.
void parse_xml(pugi::xml_document& doc, std::string_view bytes, const std::string& part_name);

// The document as UTF-8 without indentation; the declaration, when the part
// had one, is written back with encoding "UTF-8".
std::string serialize_xml(const pugi::xml_document& doc);

// The local part of a qualified name ("w:t" -> "t").
std::string_view local_name(std::string_view qualified);

// First child element of `parent` whose local name is `local`, whatever its
// prefix; an empty node when there is none.
pugi::xml_node child_by_local_name(pugi::xml_node parent, std::string_view local);

}  // namespace veilwright
