/*
 * Renders a PDF page to grey pixels at kScanDpi, passes them to the Recogniser, and maps the boxes
 * of recognised items back to page space. render_and_read refuses a page above the megapixel limit
 * before rendering it. items_on loads the Recogniser on first use and searches the single page
 * with redact_recognised. It then turns each covered box, grown by a margin and clipped to the
 * page bounds, into a page-space rectangle.
 */
#include "handlers/image/scan_copy.h"

#include <algorithm>

#include "handlers/image/recognised_text.h"

namespace veilwright {

namespace {

using OwnedPixmap = Owned<fz_pixmap, fz_drop_pixmap>;

// Pixels around a word that are blacked out with it, as in picture copies.
constexpr float kMarginPixels = 4.0f;

}  // namespace

RecognisedPage render_and_read(fz_context* ctx, pdf_page* page, const OcrSettings& ocr,
                               Recogniser& recogniser) {
  // Page space has 72 points per inch, so 300 dpi scales by 300/72: a 612×792 page becomes
  // 2550×3300 pixels.
  const fz_matrix ctm = fz_scale(kScanDpi / 72.0f, kScanDpi / 72.0f);
  const fz_rect bounds = guarded(ctx, [&] { return fz_bound_page(ctx, &page->super); });
  const fz_irect area = fz_round_rect(fz_transform_rect(bounds, ctm));
  const double w = double(area.x1) - area.x0, h = double(area.y1) - area.y0;
  // An empty or inverted area yields a page with no words.
  if (w <= 0 || h <= 0) return {};
  // The size is checked in double before any pixmap is allocated, so an oversized page is refused
  // without rendering.
  if (w * h > double(ocr.max_megapixels) * 1e6)
    throw std::runtime_error("页面过大（" + std::to_string(std::int64_t(w)) + "×" +
                             std::to_string(std::int64_t(h)) + " 像素），未识别");
  OwnedPixmap pix(ctx, guarded(ctx, [&] {
                    // The final 0 requests no alpha channel, so each pixel is one grey byte, as
                    // the grey overload of Recogniser::read expects.
                    return fz_new_pixmap_from_page(ctx, &page->super, ctm, fz_device_gray(ctx), 0);
                  }));
  fz_pixmap* p = pix.get();
  return recogniser.read(fz_pixmap_samples(ctx, p), fz_pixmap_width(ctx, p),
                         fz_pixmap_height(ctx, p), static_cast<int>(fz_pixmap_stride(ctx, p)),
                         static_cast<int>(kScanDpi));
}

ScanItems ScanItemReader::items_on(fz_context* ctx, pdf_page* page, const RuleEngine& engine) {
  if (!recogniser_) recogniser_ = std::make_unique<Recogniser>(ocr_.languages);
  const fz_rect bounds = guarded(ctx, [&] { return fz_bound_page(ctx, &page->super); });
  const RecognisedRedaction found =
      redact_recognised({render_and_read(ctx, page, ocr_, *recogniser_)}, engine, false);
  ScanItems out;
  out.items = static_cast<std::int64_t>(found.findings.size());
  // Pixels count from the top left of the rendered bounds.
  const float scale = 72.0f / kScanDpi;
  // origin is the rendered area's top left in pixels; adding it to a word's pixel offset before
  // scaling by 72/300 gives page coordinates.
  const fz_irect origin = fz_round_rect(fz_transform_rect(bounds, fz_scale(1 / scale, 1 / scale)));
  for (const PixelBox& b : found.covered[0]) {
    const float x0 = (static_cast<float>(b.x) - kMarginPixels + origin.x0) * scale;
    const float y0 = (static_cast<float>(b.y) - kMarginPixels + origin.y0) * scale;
    const float x1 = (static_cast<float>(b.x + b.width) + kMarginPixels + origin.x0) * scale;
    const float y1 = (static_cast<float>(b.y + b.height) + kMarginPixels + origin.y0) * scale;
    // Clipping to the page bounds keeps the margin from reaching outside the page.
    out.boxes.push_back({std::max(x0, bounds.x0), std::max(y0, bounds.y0), std::min(x1, bounds.x1),
                         std::min(y1, bounds.y1)});
  }
  return out;
}

}  // namespace veilwright
