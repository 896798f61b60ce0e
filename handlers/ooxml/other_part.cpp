/*
 * Decides which package parts deep mode should try to read, and reads an unknown part.
 * read_other_part accepts bytes without markup as read and unchanged. Bytes that begin like XML
 * are converted to UTF-8 and edited through edit_joined_xml_texts with the attribute set of
 * other_part_places. When that parse throws, or the bytes are no XML, the part is edited as one
 * plain text, provided it is valid UTF-8 without control characters.
 */
#include "handlers/ooxml/other_part.h"

#include <algorithm>
#include <array>

#include "core/utf8.h"
#include "handlers/ooxml/xml.h"

namespace veilwright {

namespace {

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> ends) {
  return std::any_of(ends.begin(), ends.end(),
                     [&](std::string_view e) { return name.ends_with(e); });
}

// Plain text: valid UTF-8 without control characters other than tab and
// line ends.
bool is_plain_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return false;
  return std::none_of(bytes.begin(), bytes.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    // DEL (0x7F) counts as a control character, like every byte below 0x20 except tab, LF and CR.
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F;
  });
}

bool starts_as_xml(std::string_view bytes) {
  // Bytes that look like UTF-16 count as XML without looking for '<'; xml_part_as_utf8 converts
  // them later.
  if (looks_utf16(bytes)) return true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // After an optional UTF-8 byte order mark and leading blanks the first character must be '<';
  // empty or blank-only bytes give false.
  std::size_t i = bytes.find_first_not_of(" \t\r\n");
  return i != std::string_view::npos && bytes[i] == '<';
}

}  // namespace

const XmlTextPlaces& other_part_places() {
  // Built once, on first use; C++ makes the initialisation of a function-local static thread-safe.
  static const XmlTextPlaces places = [] {
    XmlTextPlaces p;
    p.attributes = {"descr",  "title",       "alt",        "tooltip",     "caption",   "prompt",
                    "author", "initials",    "userId",     "displayName", "helpText",  "statusText",
                    "label",  "promptTitle", "errorTitle", "error",       "aria-label"};
    p.joined_in = {"p", "text"};
    p.attribute_line_ends = true;
    return p;
  }();
  return places;
}

bool is_binary_part_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return ends_with_any(lower,
                       {".png", ".jpg",     ".jpeg", ".gif", ".bmp", ".tif", ".tiff",  ".emf",
                        ".wmf", ".emz",     ".wmz",  ".wdp", ".jxr", ".ico", ".odttf", ".ttf",
                        ".otf", ".fntdata", ".bin",  ".mp3", ".mp4", ".wav", ".avi"});
}

bool is_textless_part_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  // A theme folder is matched at the root or at any depth, and printer settings by name anywhere
  // in the path.
  if (lower.find("/theme/") != std::string::npos || lower.starts_with("theme/")) return true;
  if (lower.find("printersettings") != std::string::npos) return true;
  if (lower.ends_with(".svg")) return false;
  return is_binary_part_name(lower) ||
         ends_with_any(lower,
                       {"/styles.xml", "/styleswitheffects.xml", "/fonttable.xml", "/numbering.xml",
                        "/websettings.xml", "/calcchain.xml", "/themeoverride1.xml"});
}

OtherPartReading read_other_part(std::string_view bytes, const std::string& name,
                                 const XmlJoinedEditor& edit) {
  OtherPartReading out;
  // Bytes without markup are reported as read, with no edited bytes.
  if (holds_no_markup(bytes)) {
    out.read = true;
    return out;
  }
  if (starts_as_xml(bytes)) {
    try {
      std::string holder;
      std::string_view xml = xml_part_as_utf8(bytes, name, holder);
      out.edited = edit_joined_xml_texts(xml, name, other_part_places(), edit);
      out.read = true;
      return out;
    } catch (const std::exception&) {
      // Markup that does not parse is read as the text it is, below.
    }
  }
  // Neither XML nor text: read stays false, so the caller lists the part as unread.
  if (!is_plain_text(bytes)) return out;
  out.read = true;
  std::vector<TextEdit> edits = edit(bytes, {0});
  // edited is set only when edit returned changes, so a part it leaves alone keeps its original
  // bytes.
  if (!edits.empty()) out.edited = apply_text_edits(bytes, edits);
  return out;
}

}  // namespace veilwright
