// PDF pages that are only a picture (a scan): found among the pages whose
// text layer gave nothing, and in recognition mode rendered and read.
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
};

// Of the pages `empty` (0-based, in order) of the PDF in `pdf`, those that
// show a picture and no text. With `ocr`, each is rendered at 300 dpi and
// recognised; a page over `ocr->max_megapixels` or one that cannot be
// rendered gets a `failure` instead. Throws MupdfError-derived
// std::runtime_error only when the document cannot be opened at all.
std::vector<ScannedPage> scanned_pages(std::string_view pdf, const std::vector<std::size_t>& empty,
                                       const OcrSettings* ocr);

// What the PDF handler does with its page texts `pages` (one per page, ""
// for a page without text): counts the pages that are only a picture in
// `result.pages_not_recognised`, or in recognition mode (`ocr` of
// `in.cfg`) puts their recognised text in their place and counts them in
// `result.ocr_pages`. A document MuPDF cannot open is left as it was.
void read_scanned_pages(const HandlerInput& in, std::vector<std::string>& pages,
                        HandlerResult& result);

}  // namespace veilwright
