/*
 * Chooses the handler each member of a zip archive or saved e-mail is read with, taken from the
 * handler table. PDF members get a redacted PDF made in a child process.
 */
#include "run/container_rows.h"

#include <stdexcept>

#include "handlers/archive/archive.h"
#include "handlers/mail/mail.h"
#include "handlers/pdf/pdf.h"
#include "run/handler_table.h"
#include "run/pdf_copy.h"

namespace veilwright {

namespace {

// Containers run apart as a whole, so a PDF member is read and redacted in
// the container's child.
HandlerResult process_pdf_member(const HandlerInput& in) {
  HandlerResult result = process_pdf(in);
  // Any copy process_pdf gave is dropped; the member's copy is set below.
  result.copy.reset();
  if (in.dry_run) return result;
  if (result.findings.empty()) {
    // Without findings the member goes back byte for byte.
    result.copy = std::string(in.bytes);
    return result;
  }
  HandlerResult pdf;
  try {
    // The child is told the finding count; its failure is rethrown with a message saying that no
    // redacted PDF was made.
    pdf = pdf_copy_in_child(in, static_cast<std::int64_t>(result.findings.size()));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("未生成脱敏 PDF：") + e.what());
  }
  if (!pdf.copy) throw std::runtime_error("未生成脱敏 PDF");
  result.copy = std::move(pdf.copy);
  result.residual_count = pdf.residual_count;
  result.notes.insert(result.notes.end(), pdf.notes.begin(), pdf.notes.end());
  return result;
}

}  // namespace

HandlerFunction member_handler_for(const std::string& ext) {
  if (ext == ".pdf") return process_pdf_member;
  const HandlerRow* row = handler_for_extension(ext);
  // Rows that need OCR or write their copy under another suffix give no member handler, and
  // neither does an extension without a row.
  if (!row || row->needs_ocr || !row->copy_suffix.empty()) return nullptr;
  return row->process;
}

HandlerResult process_zip_row(const HandlerInput& in) {
  return process_archive(in, member_handler_for);
}

HandlerResult process_eml_row(const HandlerInput& in) {
  return process_mail(in, member_handler_for);
}

}  // namespace veilwright
