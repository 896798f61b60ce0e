// Rewriting one Word run (w:r) of a document part with the edits of its
// text, as bytes for splicing back into the part.
//
// The tree way parses the run's bytes, edits them with replace_run_text and
// serializes them again; the serializer writes every tag, attribute and text
// in one normal form. Most runs that office programs write are already in
// that form and hold their text in one w:t, so for them the same bytes come
// from splicing the new w:t into the run's own bytes without a tree. A run
// is spliced only when every byte of it is certain to come out of the tree
// way unchanged; any other run goes the tree way.
//
// Internal to the Word handler.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/docx/run.h"

namespace veilwright {

// The run's bytes `run_xml` (its text, as read_run_text reads it, is
// `text`) with `edits` made. Throws XmlError naming `part_name` when the
// run does not parse.
std::string rewrite_run(std::string_view run_xml, const WordNames& w, const std::string& text,
                        const std::vector<TextEdit>& edits, const std::string& part_name);

// The two ways on their own: the tree way always answers; the splice
// answers only for a run in normal form with its text in one w:t and a
// new text without control characters.
std::string rewrite_run_by_tree(std::string_view run_xml, const WordNames& w,
                                const std::string& text, const std::vector<TextEdit>& edits,
                                const std::string& part_name);
std::optional<std::string> rewrite_run_by_splice(std::string_view run_xml, const WordNames& w,
                                                 const std::string& text,
                                                 const std::vector<TextEdit>& edits);

}  // namespace veilwright
