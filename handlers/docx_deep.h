// Deep mode of the Word handler (`deep_scan`): every part of a .docx that can
// hold text the user wrote is read and redacted, not only the body runs,
// and the copy is read back the same way to prove that nothing is left.
//
// Parts read, each named in findings by its `part` ("document", "header1",
// "footnotes", "comments", "glossary/document", "docProps/core", ...):
// - the story parts (docx_deep_story.h): the main document, its headers and
//   footers, footnotes, endnotes, comments and the glossary document; a
//   paragraph's text (Office Math included) is matched across its runs;
// - the people part (authors of comments and their user names);
// - the document properties (docProps/core.xml, app.xml, custom.xml) and the
//   texts of SmartArt diagrams (word/diagrams/data*.xml, drawing*.xml), all
//   their character data; the custom XML data parts (customXml/item*.xml),
//   their character data and attributes;
// - charts (word/charts/*.xml): titles, labels and the cached texts of
//   categories and series, all character data but formulas, number
//   formats and numbers with a fraction;
// - the document variables of the settings (w:docVar's w:val);
// - every relationship part: the targets of external relationships
//   (hyperlinks), redacted in place so a link stays a link.
// Every other part is copied unchanged. The caps of the package and of the
// XML scanner apply to every part read; a part that cannot be parsed fails
// the file with a message naming the part.
//
// Internal to the Word handler; runs on the calling thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/handler.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

// What one deep reading of a package found, and unless it ran without
// edits, the rewritten parts by name.
struct DeepDocxPass {
  std::vector<Finding> findings;
  std::map<std::string, std::string> replaced;
};

// Reads every part named above. `main_part` is the main document part (its
// root must be a Word document). With `edit` false nothing is rewritten and
// only the findings are gathered. Throws as the handler does.
DeepDocxPass deep_docx_pass(const OoxmlPackage& pkg, const std::string& main_part,
                            const RuleEngine& engine, bool edit);

// The deep handler on an opened package: the findings of every part; unless
// scan-only, the copy and the residual check of the copy (`residual_count`
// and one note "残留：{part} {preview}" per item still found).
HandlerResult process_docx_deep(const HandlerInput& in, const OoxmlPackage& pkg,
                                const std::string& main_part);

}  // namespace veilwright
