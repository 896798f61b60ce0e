// The text part of a page's redaction done in one filtering pass over its
// content: every glyph whose box meets one of a set of rectangles is cut out
// of the content stream, and a black box is drawn over each rectangle.
//
// MuPDF's own page redaction does the same, but reads its rectangles back
// from the redaction annotations' dictionaries for every glyph of the page;
// here they are held in memory, which on a page of text is most of the cost
// saved. The glyph test is the one MuPDF's redaction applies (the glyph's
// box, as the content draws it and shrunk by a tenth on each side, meets the
// rectangle), the boxes are drawn as it draws them, and the filter runs
// with the same options (forms instanced, no patterns or Type 3 glyphs,
// the page's graphics state left clean), so the page's content comes out
// byte for byte as it would.
//
// Images are not touched: a page that draws one needs MuPDF's redaction,
// which blacks out the pixels under the rectangles. Same thread rules as
// mupdf_context.h.
#pragma once

#include <vector>

#include "handlers/pdf/char_boxes.h"
#include "handlers/pdf/mupdf_context.h"

namespace veilwright {

// Cuts the glyphs under `boxes` (page coordinates, y down, as the structured
// text gives them) and those whose centre lies in one of `quads` (items on
// lines at a slant) out of the page and draws the black boxes. Returns true
// when the content turned out to draw an image, which is then left as it
// was: the caller must still redact the page's images. Throws MupdfError.
bool cut_text_under(fz_context* ctx, pdf_document* doc, pdf_page* page,
                    const std::vector<BoxRect>& boxes, const std::vector<BoxQuad>& quads = {});

}  // namespace veilwright
