#include "run/handler_table.h"

#include <array>

#include "core/config.h"
#include "core/utf8.h"
#include "handlers/docx.h"
#include "handlers/pdf.h"
#include "handlers/xlsx.h"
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

const HandlerRow* handler_for_extension(const std::string& ext) {
  if (TEXT_EXTS.count(ext)) return &TEXT_ROW;
  for (const HandlerRow& row : DOCUMENT_ROWS)
    if (row.extension == ext) return &row;
  return nullptr;
}

HandlerResult process_text(const HandlerInput& in) {
  // UTF-8, nearly every text file, is read where it lies; only a file in
  // another encoding is converted into a text of its own.
  std::string converted;
  std::string_view text = in.bytes;
  if (!is_valid_utf8(text)) {
    converted = decode_text_bytes(std::string(in.bytes)).text;
    text = converted;
  }
  auto detections = in.engine.detect(text);
  auto [redacted, findings] = in.engine.apply_redaction(text, detections);
  HandlerResult result;
  result.findings = std::move(findings);
  if (!in.dry_run) result.copy = std::move(redacted);
  return result;
}

}  // namespace veilwright
