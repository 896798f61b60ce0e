// PartRedactor: the detector and redactor that deep mode applies to each
// text of one part of a package. It records every finding under the part's
// label, positioned within the piece (run) of the text it begins in, and
// returns the edits that redact the text. Checking a finished copy, only
// the items left count (items_left.h) and nothing is edited. Used by every
// deep reader of a package (Word documents, presentations, OpenDocument
// files). One thread; the findings vector must outlive it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/ooxml/text_edit.h"
#include "handlers/ooxml/xml_text_redact.h"

namespace veilwright {

class PartRedactor {
 public:
  // `edit`: return the edits (redacting); `check`: count only the items
  // left (checking a copy). Findings are appended to `findings` with their
  // `part` set to `label`.
  PartRedactor(const RuleEngine& engine, bool edit, bool check, std::vector<Finding>& findings,
               std::string label)
      : engine_(engine),
        edit_(edit),
        check_(check),
        findings_(findings),
        label_(std::move(label)) {}

  // Detects in `text`, whose pieces begin at `run_starts` (sorted, {0} for
  // one piece), records the findings and returns the edits (sorted,
  // disjoint; none when not editing or nothing changed).
  std::vector<TextEdit> operator()(std::string_view text,
                                   const std::vector<std::size_t>& run_starts) const;

  // The same on one place of a part: its new text, or nothing when it
  // stays.
  std::optional<std::string> redact_text(const XmlTextSpot& spot) const;

 private:
  const RuleEngine& engine_;
  bool edit_;
  bool check_;
  std::vector<Finding>& findings_;
  std::string label_;
};

}  // namespace veilwright
