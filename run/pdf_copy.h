// The redacted PDF copy that a run writes beside a PDF's text copy when
// `pdf_redacted_copy` is on: the PDF at the file's own relative path in the
// layout. A PDF of which no copy can be made keeps its text copy and record;
// only the log says why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "engine/rule_engine.h"

namespace veilwright {

// True when the configuration asks for redacted PDF copies (absent: false).
bool pdf_copy_enabled(const Json& cfg);

struct PdfCopyOutcome {
  bool written = false;
  std::optional<std::int64_t> residual_count;      // set when written
  std::optional<std::int64_t> pages_without_text;  // set when written
  std::vector<std::string> notes;                  // log lines, never an item
};

// Makes the copy of the PDF in `bytes` and writes it to `out_path` (missing
// folders are created; an existing file is replaced). `txt_findings` is the
// number of findings of the text copy, against which the log compares the
// items removed from the pages. Never throws: a document that cannot be
// copied, a failing engine or a file that cannot be written gives no copy
// and a note "未生成脱敏 PDF：..." saying why.
PdfCopyOutcome make_pdf_copy(std::string_view bytes, const std::string& out_path,
                             const RuleEngine& engine, std::int64_t txt_findings);

}  // namespace veilwright
