// The redacted copy of a PDF: the same document with every item the engine
// finds removed from the pages (glyphs cut out of the content streams, image
// pixels under them blacked out, a black box in their place) and from the
// rest of the file (document information, XMP, bookmarks, links, notes,
// form fields), embedded files and JavaScript removed, written whole with no
// earlier revision left inside. The written copy is read back and searched
// again; what the engine still finds there is the residual.
//
// Built on MuPDF, whose types stay in the .cpp files. One call works on one
// document within its own memory budget; calls may run on any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rule_engine.h"

namespace veilwright {

struct OcrSettings;

struct PdfRedactLimits {
  std::size_t memory_bytes = std::size_t{1} << 30;  // all MuPDF may hold for the file
  int max_pages = 10000;                            // more: no copy
  // Recognition mode: a page that is only a picture is read, and the pixels
  // under its items are blacked out. Null: such pages are only reported.
  const OcrSettings* ocr = nullptr;
};

struct PdfRedactReport {
  std::vector<std::int64_t> removed_per_page;  // items cut from each page, page order
  std::vector<int> pages_without_text;         // 1-based: images and no text layer
  std::int64_t other_items = 0;  // in information, XMP, bookmarks, links, notes, forms
  std::int64_t embedded_files_removed = 0;
  std::int64_t javascript_removed = 0;
  std::int64_t residual_count = 0;  // items found again in the written copy
  bool repaired = false;            // the file was damaged and MuPDF repaired it
  std::size_t peak_memory_bytes = 0;

  std::int64_t page_items() const;
};

struct PdfRedactResult {
  std::string pdf;  // the copy's bytes
  PdfRedactReport report;
};

// A document of which no copy can be made; the message is for the user.
class PdfCopyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes the redacted copy of the PDF in `bytes`. Throws PdfCopyError when the
// document needs a password, cannot be read or repaired, has more pages than
// the limit, or needs more memory than the budget; errors of the engine
// propagate as they are.
PdfRedactResult redact_pdf_copy(std::string_view bytes, const RuleEngine& engine,
                                const PdfRedactLimits& limits = {});

// The log lines for a copy that was written: pages without a text layer,
// removed files and scripts, residual items, and the items removed, per page
// when `txt_findings` (the findings of the text copy) differs from their sum.
std::vector<std::string> pdf_copy_notes(const PdfRedactReport& report, std::int64_t txt_findings);

}  // namespace veilwright
