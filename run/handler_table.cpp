#include "run/handler_table.h"

#include <array>

#include "core/config.h"
#include "core/utf8.h"
#include "core/values.h"
#include "handlers/docx/docx.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/image/picture.h"
#include "handlers/pdf/pdf.h"
#include "handlers/xlsx/xlsx.h"
#include "run/codecs.h"
#include "run/container_rows.h"

namespace veilwright {

namespace {

constexpr HandlerRow TEXT_ROW{"", process_text, ""};

constexpr std::string_view MORE_FORMATS = "more_formats";

// A PDF yields its text, so its copy is named after it with ".txt" appended;
// its library is parsed apart. The rows with a switch are discovered only
// when it is on.
constexpr std::array<HandlerRow, 11> DOCUMENT_ROWS{{
    {".docx", process_docx, ""},
    {".pdf", process_pdf, ".txt", "PDF"},
    {".xlsx", process_xlsx, ""},
    {".docm", process_docx_variant, "", "", MORE_FORMATS},
    {".dotx", process_docx_variant, "", "", MORE_FORMATS},
    {".dotm", process_docx_variant, "", "", MORE_FORMATS},
    {".xlsm", process_xlsx_variant, "", "", MORE_FORMATS},
    {".xltx", process_xlsx_variant, "", "", MORE_FORMATS},
    {".xltm", process_xlsx_variant, "", "", MORE_FORMATS},
    {".zip", process_zip_row, "", "压缩包", MORE_FORMATS},
    {".eml", process_eml_row, "", "邮件", MORE_FORMATS},
}};

// Pictures are read by recognition only, apart like PDFs; the copy is the
// picture itself and the recognised text goes beside it. The row serves
// every picture extension; a child knows it by the first.
constexpr HandlerRow PICTURE_ROW{".png", process_picture, "", "图片", "", true, ".txt"};

}  // namespace

std::vector<std::string> default_document_extensions() {
  std::vector<std::string> out;
  for (const HandlerRow& row : DOCUMENT_ROWS)
    if (row.discovered_with.empty()) out.emplace_back(row.extension);
  return out;
}

Json discovery_config(const Json& cfg) {
  Json out = cfg;
  for (const HandlerRow& row : DOCUMENT_ROWS) {
    if (row.discovered_with.empty()) continue;
    auto on = cfg.find(std::string(row.discovered_with));
    if (on == cfg.end() || !is_truthy(*on)) continue;
    Json& include = out["include_exts"];
    if (!include.is_array()) include = Json::array();
    include.push_back(std::string(row.extension));
  }
  return out;
}

const HandlerRow* handler_for_extension(const std::string& ext) {
  if (TEXT_EXTS.count(ext)) return &TEXT_ROW;
  for (const HandlerRow& row : DOCUMENT_ROWS)
    if (row.extension == ext) return &row;
  if (is_picture_extension(ext)) return &PICTURE_ROW;
  return nullptr;
}

const HandlerRow* handler_for_file(const std::string& ext, bool ocr) {
  const HandlerRow* row = handler_for_extension(ext);
  return row && row->needs_ocr && !ocr ? nullptr : row;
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
