// The text of one Word run (w:r) and its replacement.
//
// A run's text is what a reader sees of it: its w:t elements, each w:tab and
// w:ptab (a positional tab) as a tab, each w:br or w:cr as a line feed, each
// w:noBreakHyphen as "-" and each w:sym as the character it shows (see
// word_symbol_text), in child order. Every other child
// (properties, pictures, field characters, footnote references ...) carries no
// text. Replacing the text edits only the text-bearing children, so the
// run's properties and every other child stay where they were.
//
// Internal to the Word handler; nodes belong to the caller's pugi document.
#pragma once

#include <cstddef>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/ooxml/text_edit.h"

namespace veilwright {

// Qualified element names of WordprocessingML under the prefix the document
// binds to its namespace ("w" in practice; empty for a default namespace).
struct WordNames {
  explicit WordNames(std::string_view prefix);
  std::string document, body, p, r, t, tab, br, cr, tbl, tr, tc;
  // Run children that each show one character, and the attribute of w:sym
  // that names it.
  std::string ptab, no_break_hyphen, sym, sym_char;
  // Paragraph-level wrappers whose runs count as runs of the paragraph.
  std::string hyperlink, smart_tag, sdt, sdt_content, ins, move_to, custom_xml, fld_simple, dir,
      bdo;
};

// What a non-breaking hyphen reads as: the plain hyphen, which the detectors
// take as the separator it is ("138-1234-5678").
inline constexpr std::string_view NO_BREAK_HYPHEN_TEXT = "-";

// The character a w:sym shows, from its w:char value (hexadecimal): that
// code point, where a symbol font's private code for a digit (F030 to F039)
// reads as the digit. A value that names no character reads as U+FFFD, so
// the texts on both sides never join.
std::string word_symbol_text(std::string_view char_value);

std::string read_run_text(pugi::xml_node run, const WordNames& w);

// Applies `edits` (byte offsets into read_run_text; sorted by start, not
// overlapping) to
// the run. Kept stretches keep their w:tab/w:br/w:cr elements as they were;
// text goes into w:t elements with xml:space="preserve"; tabs and line feeds
// inside replacements become w:tab and w:br. A non-text child keeps its place
// relative to the kept text; one that sat inside a replaced stretch follows
// the replacement.
void replace_run_text(pugi::xml_node run, const WordNames& w, const std::vector<TextEdit>& edits);

}  // namespace veilwright
