/*
 * Makes the redacted PDF copy. make_pdf_copy runs the handler named PDF_COPY_HANDLER through
 * process_in_child. In the child, pdf_copy_in_child reads the OCR settings from the configuration,
 * redacts with redact_pdf_copy and returns the copy, its residual count and notes. Back in the
 * parent, any failure other than a stopped run becomes an outcome without a copy.
 */
#include "run/pdf_copy.h"

#include <algorithm>

#include "core/values.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/pdf/redact.h"

namespace veilwright {

namespace {

const std::string NO_TEXT_LAYER = "页没有文字层，未做识别";

// Matches the fixed text at the end of the note, so whatever precedes it does not matter.
bool is_no_text_layer_note(const std::string& note) {
  return note.size() >= NO_TEXT_LAYER.size() &&
         note.compare(note.size() - NO_TEXT_LAYER.size(), NO_TEXT_LAYER.size(), NO_TEXT_LAYER) == 0;
}

}  // namespace

HandlerResult pdf_copy_in_child(const HandlerInput& in, std::int64_t txt_findings) {
  const OcrSettings ocr = ocr_settings_from(in.cfg);
  PdfRedactLimits limits;
  // limits.ocr points at the local settings, which outlive the redact call; it stays unset when
  // OCR is off.
  if (ocr.enabled) limits.ocr = &ocr;
  PdfRedactResult result = redact_pdf_copy(in.bytes, in.engine, limits);
  HandlerResult h;
  h.notes = pdf_copy_notes(result.report, txt_findings);
  h.residual_count = result.report.residual_count;
  h.copy = std::move(result.pdf);
  return h;
}

bool pdf_copy_enabled(const Json& cfg) {
  auto it = cfg.find("pdf_redacted_copy");
  return it != cfg.end() && is_truthy(*it);
}

PdfCopyOutcome make_pdf_copy(const HandlerInput& in, std::int64_t txt_findings,
                             const ParseLimits& limits, const std::atomic<bool>* stop) {
  PdfCopyOutcome outcome;
  HandlerResult h;
  try {
    h = process_in_child(PDF_COPY_HANDLER, in, limits, "脱敏 PDF", stop, txt_findings);
    // A child that returns without a copy counts as a failure, so an outcome never has notes of
    // success without bytes.
    if (!h.copy) throw std::runtime_error("未知错误");
  } catch (const RunStopped&) {
    // A stopped run is passed on unchanged; every other exception becomes the outcome's error.
    throw;
  } catch (const std::exception& e) {
    // The text copy and the file's findings stand; only the PDF is missing.
    outcome.error = e.what();
    outcome.notes.push_back("未生成脱敏 PDF：" + *outcome.error);
    return outcome;
  }
  outcome.copy = std::move(h.copy);
  // Pages without a text layer are counted from the notes, because those notes are all the parent
  // receives from the child.
  outcome.residual_count = h.residual_count.value_or(0);
  // One note per page without a text layer is all that crosses the pipe of it.
  outcome.pages_without_text = static_cast<std::int64_t>(
      std::count_if(h.notes.begin(), h.notes.end(), is_no_text_layer_note));
  outcome.notes = std::move(h.notes);
  return outcome;
}

}  // namespace veilwright
