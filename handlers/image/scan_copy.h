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
#include "handlers/pdf/page_read.h"

namespace veilwright {

// Scans are rendered at this resolution for recognition.
inline constexpr float kScanDpi = 300.0f;

// The words of the page rendered at kScanDpi, in pixels from the top left
// of the page's bounds. Throws as ScanItemReader::items_on.
RecognisedPage render_and_read(fz_context* ctx, pdf_page* page, const OcrSettings& ocr,
                               Recogniser& recogniser);

// A page with a text layer whose pictures are read too in recognition mode:
// one of them covers at least this share of the page (a scan pasted into a
// typed page, not a logo or a signature).
inline constexpr float kMixedPictureShare = 0.025f;
inline bool is_mixed_page(const PageContent& content) {
  return content.boxes.has_visible_text() && content.largest_image_share >= kMixedPictureShare;
}

// The rectangles of the text layer's lines, page space; read `boxes` with
// boxes.
std::vector<BoxRect> text_layer_rects(const PageCharBoxes& boxes);

// Drops from `read` (the page rendered by render_and_read) the words whose
// centre lies in one of `rects` (page space): what the text layer already
// holds. A word left first on its line or paragraph takes the mark of the
// word dropped before it.
void drop_words_in(fz_context* ctx, pdf_page* page, const std::vector<BoxRect>& rects,
                   RecognisedPage& read);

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
  // or a page larger than `ocr_max_megapixels`. Words in `text_layer`
  // (page space) are left out: that text is the text layer's.
  ScanItems items_on(fz_context* ctx, pdf_page* page, const RuleEngine& engine,
                     const std::vector<BoxRect>& text_layer = {});

 private:
  OcrSettings ocr_;
  std::unique_ptr<Recogniser> recogniser_;
};

}  // namespace veilwright
