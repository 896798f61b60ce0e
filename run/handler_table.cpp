#include "run/handler_table.h"

#include <array>

#include "core/config.h"
#include "handlers/docx/docx.h"
#include "handlers/pdf/pdf.h"
#include "handlers/xlsx/xlsx.h"
#include "run/codecs.h"

namespace veilwright {

namespace {

constexpr HandlerRow TEXT_ROW{"", process_text, ""};

// A PDF yields its text, so its copy is named after it with ".txt" appended;
// its library is parsed apart.
constexpr std::array<HandlerRow, 3> DOCUMENT_ROWS{{
    {".docx", process_docx, ""},
    {".pdf", process_pdf, ".txt", "PDF"},
    {".xlsx", process_xlsx, ""},
}};

}  // namespace

std::vector<std::string> default_document_extensions() {
  std::vector<std::string> out;
  for (const HandlerRow& row : DOCUMENT_ROWS) out.emplace_back(row.extension);
  return out;
}

const HandlerRow* handler_for_extension(const std::string& ext) {
  if (TEXT_EXTS.count(ext)) return &TEXT_ROW;
  for (const HandlerRow& row : DOCUMENT_ROWS)
    if (row.extension == ext) return &row;
  return nullptr;
}

HandlerResult process_text(const HandlerInput& in) {
  DecodedText decoded = decode_text_bytes(std::string(in.bytes));
  auto detections = in.engine.detect(decoded.text);
  auto [redacted, findings] = in.engine.apply_redaction(decoded.text, detections);
  HandlerResult result;
  result.findings = std::move(findings);
  if (!in.dry_run) result.copy = std::move(redacted);
  return result;
}

}  // namespace veilwright
