// The redacted PDF copy that a run makes beside a PDF's text copy when
// `pdf_redacted_copy` is on. MuPDF reads the untrusted file in a child
// process under the run's parse limits, as the PDF text is read: a file that
// crashes or hangs it costs only the PDF copy. A PDF of which no copy can be
// made keeps its text copy and record; only the log says why.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "handlers/handler.h"
#include "run/isolated_handler.h"

namespace veilwright {

// True when the configuration asks for redacted PDF copies (absent: false).
bool pdf_copy_enabled(const Json& cfg);

struct PdfCopyOutcome {
  std::optional<std::string> copy;                 // the PDF's bytes; absent: no copy
  std::optional<std::int64_t> residual_count;      // set with the copy
  std::optional<std::int64_t> pages_without_text;  // set with the copy
  std::optional<std::string> error;                // set without the copy: why
  std::vector<std::string> notes;                  // log lines, never an item
};

// Makes the copy of the PDF in `in.bytes` in a child process under `limits`.
// `txt_findings` is the number of findings of the text copy, against which
// the log compares the items removed from the pages. Throws RunStopped when
// `*stop` turns true meanwhile, nothing else: a document that cannot be
// copied, a failing engine or a child over its limits gives no copy and the
// note "未生成脱敏 PDF：..." saying why.
PdfCopyOutcome make_pdf_copy(const HandlerInput& in, std::int64_t txt_findings,
                             const ParseLimits& limits, const std::atomic<bool>* stop = nullptr);

// The name the child looks the copy's handler up by, and the handler itself
// (run in the child: the copy, its residual count and the log lines).
inline constexpr std::string_view PDF_COPY_HANDLER = "pdf-copy";
HandlerResult pdf_copy_in_child(const HandlerInput& in, std::int64_t txt_findings);

}  // namespace veilwright
