// Deep mode's reading of a package part that no reader of the format knows
// (a part a program of its own added, a picture drawn as SVG, notes left in
// the archive): as XML when it is XML, every character data and the
// attributes that hold text; otherwise as plain text when it is text. A
// part that is neither (a picture, an object in a binary format) is not
// read, and the caller lists it as such. Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "handlers/ooxml/xml_text_redact.h"

namespace veilwright {

// Local names of the attributes that hold text wherever they stand: alt
// texts, titles, tooltips, captions, prompts, authors and the like.
const XmlTextPlaces& other_part_places();

// True when a part of this name is a picture, a font or another binary
// object by its extension, so that reading it is of no use.
bool is_binary_part_name(std::string_view name);

// True when a part of this name holds no text a person wrote (themes,
// styles, font tables, numbering, pictures, fonts, printer settings): one
// that cannot be read is skipped, not a reason to fail the file.
bool is_textless_part_name(std::string_view name);

// What reading a part gave: whether it was read at all, and its new bytes
// when `edit` changed a text.
struct OtherPartReading {
  bool read = false;
  std::optional<std::string> edited;
};

// Reads `bytes` (the part `name`) as XML, or as text when it is not well
// formed XML but valid UTF-8 without control characters. `edit` gets each
// text (a DrawingML or SVG paragraph's runs joined) and returns its edits.
// Never throws for the part's content.
OtherPartReading read_other_part(std::string_view bytes, const std::string& name,
                                 const XmlJoinedEditor& edit);

}  // namespace veilwright
