// The items on a PDF page that is only a picture, for the redacted PDF copy
// in recognition mode: the page is rendered and recognised as the text copy
// reads it, and each item comes back as the rectangles of its words in page
// space, for MuPDF's redaction to black out the pixels under them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/rule_engine.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/image/recognise.h"
#include "handlers/pdf/char_boxes.h"
#include "handlers/pdf/mupdf_context.h"

namespace veilwright {

// Scans are rendered at this resolution for recognition.
inline constexpr float kScanDpi = 300.0f;

// The words of the page rendered at kScanDpi, in pixels from the top left
// of the page's bounds. Throws as ScanItemReader::items_on.
RecognisedPage render_and_read(fz_context* ctx, pdf_page* page, const OcrSettings& ocr,
                               Recogniser& recogniser);

struct ScanItems {
  std::vector<BoxRect> boxes;  // page space, a small margin around each word
  std::int64_t items = 0;
};

// Reads the scanned pages of one document; the recognition engine is loaded
// at the first page and kept for the others.
class ScanItemReader {
 public:
  explicit ScanItemReader(const OcrSettings& ocr) : ocr_(ocr) {}

  // Throws MupdfError from rendering, std::runtime_error from recognition
  // or a page larger than `ocr_max_megapixels`.
  ScanItems items_on(fz_context* ctx, pdf_page* page, const RuleEngine& engine);

 private:
  OcrSettings ocr_;
  std::unique_ptr<Recogniser> recogniser_;
};

}  // namespace veilwright
