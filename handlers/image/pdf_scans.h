// PDF pages that are only a picture (a scan): found among the pages whose
// text layer gave nothing, and in recognition mode rendered and read. In
// recognition mode, the pictures of pages with a text layer are read too
// when one of them is large (scan_copy.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/handler.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/image/recognise.h"

namespace veilwright {

struct ScannedPage {
  std::size_t index = 0;               // 0-based page number
  std::optional<RecognisedPage> read;  // recognition mode: the page's words
  std::string failure;                 // why a page to read was not read
  bool has_text = false;  // a page with a text layer: `read` holds its pictures' words only
};

// Of the pages of the PDF in `pdf` marked in `blank` (one per page), those
// that show a picture and no text. With `ocr`, each is rendered at 300 dpi
// and recognised, and so is every page not blank that shows a large
// picture, less the words its text layer holds; a page over
// `ocr->max_megapixels` or one that cannot be rendered gets a `failure`
// instead. Throws MupdfError-derived std::runtime_error only when the
// document cannot be opened at all.
std::vector<ScannedPage> scanned_pages(std::string_view pdf, const std::vector<bool>& blank,
                                       const OcrSettings* ocr);

// A page whose text came from recognition, in part or whole.
struct RecognisedPdfPage {
  std::size_t index = 0;  // 0-based page number
  RecognisedPage words;
  std::size_t offset = 0;  // where the recognised text starts in the page's text
};

// What the PDF handler does with its page texts `pages` (one per page, ""
// for a page without text): counts the pages that are only a picture in
// `result.pages_not_recognised`, or in recognition mode (`ocr` of
// `in.cfg`) puts their recognised text in their place (after a page's own
// text, a blank line apart, for the pictures of a page with text), counts
// them in `result.ocr_pages` and returns them in page order. A document MuPDF
// cannot open is left as it was.
std::vector<RecognisedPdfPage> read_scanned_pages(const HandlerInput& in,
                                                  std::vector<std::string>& pages,
                                                  HandlerResult& result);

// Gives each finding of `findings` (its item at `applied[i]` of the pages'
// texts joined by a blank line) that stands on a recognised page that
// page's number and the pixel rectangle of its words in the page drawn at
// kScanDpi (handlers/image/scan_copy.h), as picture files give them.
void place_recognised_findings(const std::vector<std::string>& pages,
                               const std::vector<RecognisedPdfPage>& recognised,
                               const std::vector<AppliedSpan>& applied,
                               std::vector<Finding>& findings);

}  // namespace veilwright
