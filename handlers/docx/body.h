// The main document part of a Word file (its document XML) walked as a
// stream: the runs the Word handler visits are handed to a visitor in
// document order, and the part is rewritten by splicing only the runs the
// visitor edits into the original bytes. Everything else stays byte for byte.
//
// What is visited:
// - body paragraphs: the direct w:p children of w:body; tables: the direct
//   w:tbl children of w:body, their direct w:tr rows, the rows' direct w:tc
//   cells (a merged cell is one w:tc, so it is visited once) and the cells'
//   direct w:p paragraphs. Tables nested in cells, block-level content
//   controls, headers, footers, notes and text boxes are not visited.
// - a visited paragraph's runs: its w:r children and the w:r inside
//   hyperlinks, smart tags, content controls, tracked insertions and moves,
//   custom XML, simple fields and bidirectional wrappers, at any depth. Runs
//   of tracked deletions are not visited.
//
// Since every run is read and edited on its own, visiting in document order
// gives each run the same result as visiting all body paragraphs before the
// tables; only the order of the visitor's calls differs, and the place
// passed with each paragraph lets the caller order its results.
//
// Internal to the Word handler.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/docx/run.h"

namespace veilwright {

enum class RunPlace { body_paragraph, table_cell };

// Gets the texts of a visited paragraph's runs in order (see run.h for
// how a run reads; a text may be empty) and returns, per run, the edits to
// make to it; an empty list, or no list at all for the last runs, leaves a
// run untouched. Called once per visited paragraph that has runs.
using ParagraphVisitor = std::function<std::vector<std::vector<TextEdit>>(
    RunPlace place, const std::vector<std::string>& run_texts)>;

// Visits the paragraphs of the document part `xml`. Returns the rewritten
// part when the visitor edited a run, otherwise nothing. Throws XmlError (naming
// `part_name`) for malformed or truncated XML, a DTD or nesting deeper than
// the scanner allows, and std::runtime_error when the root is not a
// WordprocessingML document. No entity is ever expanded.
std::optional<std::string> edit_docx_runs(std::string_view xml, const std::string& part_name,
                                          const ParagraphVisitor& visit);

}  // namespace veilwright
