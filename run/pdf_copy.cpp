#include "run/pdf_copy.h"

#include "core/text_file.h"
#include "core/values.h"
#include "handlers/pdf_redact.h"

namespace veilwright {

bool pdf_copy_enabled(const Json& cfg) {
  auto it = cfg.find("pdf_redacted_copy");
  return it != cfg.end() && is_truthy(*it);
}

PdfCopyOutcome make_pdf_copy(std::string_view bytes, const std::string& out_path,
                             const RuleEngine& engine, std::int64_t txt_findings) {
  PdfCopyOutcome outcome;
  PdfRedactResult result;
  try {
    result = redact_pdf_copy(bytes, engine);
    write_file_atomic(out_path, result.pdf);
  } catch (const std::exception& e) {
    // The text copy and the file's findings stand; only the PDF is missing.
    outcome.notes.push_back(std::string("未生成脱敏 PDF：") + e.what());
    return outcome;
  }
  outcome.written = true;
  outcome.residual_count = result.report.residual_count;
  outcome.pages_without_text = static_cast<std::int64_t>(result.report.pages_without_text.size());
  outcome.notes = pdf_copy_notes(result.report, txt_findings);
  return outcome;
}

}  // namespace veilwright
