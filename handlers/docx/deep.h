// Deep mode of the Word handler (`deep_scan`): every part of a .docx that can
// hold text the user wrote is read and redacted, not only the body runs,
// and the copy is read back the same way to prove that nothing is left.
//
// Parts read, each named in findings by its `part` ("document", "header1",
// "footnotes", "comments", "glossary/document", "docProps/core", ...):
// - the story parts (deep_story.h): the main document, its headers and
//   footers, footnotes, endnotes, comments and the glossary document; a
//   paragraph's text (Office Math included) is matched across its runs;
// - the people part (authors of comments and their user names);
// - the document properties (docProps/core.xml, app.xml, custom.xml), all
//   their character data; the custom XML data parts (customXml/item*.xml),
//   their character data and attributes;
// - DrawingML texts: SmartArt diagrams (word/diagrams/data*.xml,
//   drawing*.xml) and the shapes drawn over charts (word/drawings/*.xml),
//   their character data, alt texts and titles;
// - charts (word/charts/*.xml): titles, labels and the cached texts of
//   categories and series, all character data but formulas, number
//   formats and numbers with a fraction; a number of a number cache that
//   holds an item becomes 0 (a cache keeps numbers). In DrawingML a paragraph's runs
//   (a:r in a:p) read as one text, matched across runs like a story's;
// - embedded Office packages (workbooks charts draw from, documents and
//   workbooks embedded as objects; embedded_package.h): read by their own
//   handler in deep mode, recursively, and replaced by its copy; findings
//   are named after the entry ("embeddings/x.xlsx", with the place inside
//   it after a "/"). Any other embedded object (OLE) is not read;
// - the document variables of the settings (w:docVar's w:val);
// - every relationship part: the targets of external relationships
//   (hyperlinks), redacted in place so a link stays a link.
// Every other part is read as XML or text when it is one (other_part.h);
// pictures and other binary objects are not read and are listed in
// `parts_not_read`, as is a part without text (a theme) that cannot be
// inflated. The caps of the package and of the XML scanner apply to every
// part read, and an embedded package gets only what is left of them; a
// part that should hold text and cannot be read or parsed fails the file
// with a message naming the part.
//
// Internal to the Word handler; runs on the calling thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/handler.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

// What one deep reading of a package found, its log lines, and when it
// redacts, the rewritten parts by name.
struct DeepDocxPass {
  std::vector<Finding> findings;
  std::vector<std::string> notes;
  std::map<std::string, std::string> replaced;
  // Checking a copy: the items left in embedded packages, each with a line
  // "残留：{part} {preview}" in `notes`.
  std::int64_t residuals = 0;
  std::vector<std::string> parts_not_read;  // entry names, as in the package
};

// What a deep reading does: find the items (scan-only), find and redact
// them, or check a finished copy, where the findings are the items left
// (items_left.h) and an embedded workbook gets the workbook's own check.
enum class DeepDocxMode { scan, redact, check };

// Reads every part named above. `main_part` is the main document part (its
// root must be a Word document); `cfg` is the run's configuration, whose
// workbook settings apply to embedded workbooks. Throws as the handler
// does.
DeepDocxPass deep_docx_pass(const OoxmlPackage& pkg, const std::string& main_part,
                            const RuleEngine& engine, const Json& cfg, DeepDocxMode mode);

// The deep handler on an opened package: the findings of every part; unless
// scan-only, the copy and the residual check of the copy (`residual_count`
// and one note "残留：{part} {preview}" per item still found); the parts
// not read, their names without items.
HandlerResult process_docx_deep(const HandlerInput& in, const OoxmlPackage& pkg,
                                const std::string& main_part);

// Reads the copy `copy` back the deep way and returns how many items are
// left, adding a line "残留：{part} {preview}" to `notes` for each. Throws
// when the copy cannot be read.
std::int64_t check_docx_residuals(std::string_view copy, const RuleEngine& engine, const Json& cfg,
                                  const PackageLimits& limits, std::vector<std::string>& notes);

}  // namespace veilwright
