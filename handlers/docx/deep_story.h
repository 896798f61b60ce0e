// One story part of a Word document (the body, a header or footer, the
// notes, the comments, the glossary) read the deep way: every paragraph
// anywhere in the part, and the texts some attributes hold.
//
// A paragraph is every w:p at any depth: in tables nested to any level, in
// content controls, in text boxes (the DrawingML text box and its VML
// fallback alike) and in comments and notes. Its text is the concatenation
// of the texts of all runs that belong to it (the innermost paragraph around
// them), in three separate streams so that unrelated texts never join:
// - the visible text: w:t, with each w:tab and w:ptab as a tab, w:br / w:cr
//   as a line feed, w:noBreakHyphen and w:sym as the character they show
//   (hidden text, smart tags, insertions and moves included), and the
//   text of Office Math runs (m:t in m:r), which stand in the paragraph's
//   line like other runs;
// - the text of tracked deletions: w:delText, and the tabs and breaks of
//   runs inside w:del;
// - field instructions: w:instrText and w:delInstrText.
// Attributes with text are read on their own: alt text and titles of
// drawings, field instructions of simple fields, hyperlink tooltips, the
// authors and initials of comments and tracked changes, and the names,
// tags and help texts of content controls and form fields.
//
// The part is rewritten by splicing only the changed text elements and
// attribute values into the original bytes. An edit that spans several runs
// puts its replacement into the run where it starts (which keeps its
// properties) and removes the covered text from the runs that follow.
//
// Internal to the Word handler; runs on the calling thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/docx/run.h"

namespace veilwright {

// Gets one text of the part (a paragraph stream or an attribute value) and
// the byte offsets in it where each run's text begins ({0} for an
// attribute); returns the edits to make, sorted and disjoint, or none.
using StoryTextVisitor = std::function<std::vector<TextEdit>(
    std::string_view text, const std::vector<std::size_t>& run_starts)>;

// True when `xml` (UTF-8) has a WordprocessingML story as its root element:
// a document, header, footer, footnotes, endnotes, comments or glossary.
// Throws XmlError when the part does not even start well formed.
bool is_word_story_part(std::string_view xml, const std::string& part_name);

// The part with the visitor's edits made, or nothing when it made none.
// Throws XmlError (naming `part_name`) for malformed XML, a DTD or nesting
// deeper than the scanner allows.
std::optional<std::string> redact_story_part(std::string_view xml, const std::string& part_name,
                                             const StoryTextVisitor& visit);

}  // namespace veilwright
