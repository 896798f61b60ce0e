#include "run/handler_table.h"

#include <stdexcept>

#include "core/config.h"
#include "core/utf8.h"
#include "core/values.h"
#include "handlers/docx/docx.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/odf/flat.h"
#include "handlers/odf/odf.h"
#include "handlers/pptx/pptx.h"
#include "handlers/xlsx/xlsx.h"
#include "run/codecs.h"
#ifndef VEILWRIGHT_WITHOUT_PDF
#include "handlers/image/picture.h"
#include "handlers/pdf/pdf.h"
#endif
#include "run/container_rows.h"

namespace veilwright {

namespace {

#ifdef VEILWRIGHT_WITHOUT_PDF
// A build without the PDF and recognition libraries (the Windows build for
// now) still discovers PDFs: each gets a record that says why it was not
// read instead of passing for a file of no interest.
constexpr std::string_view PDF_MISSING =
    "此版本未包含 PDF 支持（Windows 版尚未构建 PDF 库），未读取";
constexpr std::string_view OCR_MISSING = "此版本未包含文字识别（OCR）支持，未读取";

// Never reached through the run, which skips a row marked unavailable.
HandlerResult library_missing(const HandlerInput&) {
  throw std::runtime_error(std::string(PDF_MISSING));
}
constexpr HandlerFunction process_pdf = library_missing;
constexpr HandlerFunction process_picture = library_missing;
#else
constexpr std::string_view PDF_MISSING = {};
constexpr std::string_view OCR_MISSING = {};
#endif

constexpr HandlerRow TEXT_ROW{"", process_text, ""};

constexpr std::string_view MORE_FORMATS = "more_formats";

// A PDF yields its text, so its copy is named after it with ".txt" appended;
// its library is parsed apart, and so are Office packages whose pictures
// are recognised. The rows with a switch are discovered only
// when it is on.
constexpr HandlerRow DOCUMENT_ROWS[] = {
    {".docx", process_docx, "", "", "", false, "", "Word"},
    {".pdf", process_pdf, ".txt", "PDF", "", false, "", "", PDF_MISSING},
    {".xlsx", process_xlsx, "", "", "", false, "", "Excel"},
    {".docm", process_docx_variant, "", "", MORE_FORMATS, false, "", "Word"},
    {".dotx", process_docx_variant, "", "", MORE_FORMATS, false, "", "Word"},
    {".dotm", process_docx_variant, "", "", MORE_FORMATS, false, "", "Word"},
    {".xlsm", process_xlsx_variant, "", "", MORE_FORMATS, false, "", "Excel"},
    {".xltx", process_xlsx_variant, "", "", MORE_FORMATS, false, "", "Excel"},
    {".xltm", process_xlsx_variant, "", "", MORE_FORMATS, false, "", "Excel"},
    {".pptx", process_pptx, "", "", MORE_FORMATS},
    {".pptm", process_pptx, "", "", MORE_FORMATS},
    {".ppsx", process_pptx, "", "", MORE_FORMATS},
    {".potx", process_pptx, "", "", MORE_FORMATS},
    {".odt", process_odf, "", "", MORE_FORMATS},
    {".ods", process_odf, "", "", MORE_FORMATS},
    {".odp", process_odf, "", "", MORE_FORMATS},
    {".fodt", process_flat_odf, "", "", MORE_FORMATS},
    {".fods", process_flat_odf, "", "", MORE_FORMATS},
    {".fodp", process_flat_odf, "", "", MORE_FORMATS},
    {".zip", process_zip_row, "", "压缩包", MORE_FORMATS},
    {".eml", process_eml_row, "", "邮件", MORE_FORMATS},
};

// Pictures are read by recognition only, apart like PDFs; the copy is the
// picture itself and the recognised text goes beside it. The row serves
// every picture extension; a child knows it by the first.
constexpr HandlerRow PICTURE_ROW{".png", process_picture, "",         "图片", "",
                                 true,   ".txt",          OCR_MISSING};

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
  // Each detection is applied as it is made; its finding goes on in a batch
  // when there is a sink, so that no list of every item is ever built.
  constexpr std::size_t kBatch = 4096;
  HandlerResult result;
  std::vector<Finding> batch;
  std::vector<Finding>& found = in.findings ? batch : result.findings;
  Redactor redactor(in.engine, text);
  in.engine.each_detection(text, [&](Detection& d) {
    Finding& f = found.emplace_back();
    if (!redactor.take(d, f)) {
      found.pop_back();
      return;
    }
    if (in.findings && batch.size() == kBatch) {
      in.findings->add(batch);
      batch.clear();
    }
  });
  if (in.findings && !batch.empty()) in.findings->add(batch);
  std::string redacted = redactor.finish();
  if (!in.dry_run) result.copy = std::move(redacted);
  return result;
}

}  // namespace veilwright
