#include "handlers/pdf/redact_filter.h"

#include <cstring>

namespace veilwright {

namespace {

// What the filter's callbacks share; they run inside MuPDF, so they hold
// plain data and never throw.
struct CutState {
  const fz_rect* rects = nullptr;  // PDF user space, as the content draws
  int count = 0;
  const BoxQuad* quads = nullptr;  // the same, along lines at a slant
  int quad_count = 0;
  int image_met = 0;
};

// MuPDF's redaction test: the glyph's box, placed by the text and graphics
// matrices and shrunk by a tenth of its size on each side, has a non-empty
// intersection with a rectangle.
int glyph_under_rect(fz_context*, void* opaque, int*, int, fz_matrix trm, fz_matrix ctm,
                     fz_rect bbox) {
  const auto* s = static_cast<const CutState*>(opaque);
  fz_rect glyph = fz_transform_rect(bbox, fz_concat(trm, ctm));
  const float w = (glyph.x1 - glyph.x0) / 10.0f, h = (glyph.y1 - glyph.y0) / 10.0f;
  glyph.x0 += w;
  glyph.y0 += h;
  glyph.x1 -= w;
  glyph.y1 -= h;
  for (int i = 0; i < s->count; ++i)
    if (!fz_is_empty_rect(fz_intersect_rect(glyph, s->rects[i]))) return 1;
  if (s->quad_count == 0) return 0;
  // On a slanted line the glyph's upright box takes in its neighbours; its
  // centre is its own.
  const fz_point c =
      fz_transform_point_xy((bbox.x0 + bbox.x1) / 2, (bbox.y0 + bbox.y1) / 2, fz_concat(trm, ctm));
  for (int i = 0; i < s->quad_count; ++i)
    if (s->quads[i].contains({c.x, c.y})) return 1;
  return 0;
}

// Keeps every image as it is and notes that there was one. The library
// drops the picture it gets back for an inline image ("<inline>"), but not
// for a named one that comes back unchanged: only the first takes a
// reference, or every named picture of a cut page would be leaked.
fz_image* note_image(fz_context* ctx, void* opaque, fz_matrix, const char* name, fz_image* image) {
  static_cast<CutState*>(opaque)->image_met = 1;
  if (name && std::strcmp(name, "<inline>") == 0) return fz_keep_image(ctx, image);
  return image;
}

// After the filtered content, whose graphics state the filter has left as
// it found it: black boxes over the rectangles.
void draw_black_boxes(fz_context* ctx, fz_buffer* buf, void* opaque) {
  const auto* s = static_cast<const CutState*>(opaque);
  fz_append_string(ctx, buf, "0 g\n");
  for (int i = 0; i < s->count; ++i) {
    const fz_rect& r = s->rects[i];
    // Corner by corner, as MuPDF's redaction draws them: the same bytes.
    fz_append_printf(ctx, buf, "%g %g m\n%g %g l\n%g %g l\n%g %g l\nf\n", r.x0, r.y0, r.x1, r.y0,
                     r.x1, r.y1, r.x0, r.y1);
  }
  for (int i = 0; i < s->quad_count; ++i) {
    const BoxPoint* p = s->quads[i].p;
    fz_append_printf(ctx, buf, "%g %g m\n%g %g l\n%g %g l\n%g %g l\nf\n", p[0].x, p[0].y, p[1].x,
                     p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
  }
}

int filter_page(fz_context* ctx, pdf_document* doc, pdf_page* page, CutState* state) {
  pdf_filter_options opts;
  std::memset(&opts, 0, sizeof opts);
  opts.opaque = state;
  opts.text_filter = glyph_under_rect;
  opts.image_filter = note_image;
  opts.end_page = draw_black_boxes;
  opts.recurse = 0;         // patterns, soft masks and Type 3 glyphs stay as they are
  opts.instance_forms = 1;  // a form shared with other pages is filtered as a copy
  opts.sanitize = 1;
  opts.ascii = 1;
  pdf_filter_page_contents(ctx, doc, page, &opts);
  return state->image_met;
}

}  // namespace

bool cut_text_under(fz_context* ctx, pdf_document* doc, pdf_page* page,
                    const std::vector<BoxRect>& boxes, const std::vector<BoxQuad>& quads) {
  if (boxes.empty() && quads.empty()) return false;
  // The boxes are in the page's view (rotation and crop applied, y down);
  // the content draws in PDF user space, which the page's matrix maps there.
  fz_matrix to_view;
  guarded(ctx, [&] { pdf_page_transform(ctx, page, nullptr, &to_view); });
  const fz_matrix to_user = fz_invert_matrix(to_view);
  std::vector<fz_rect> rects;
  rects.reserve(boxes.size());
  for (const BoxRect& b : boxes)
    rects.push_back(fz_transform_rect(fz_rect{b.x0, b.y0, b.x1, b.y1}, to_user));
  std::vector<BoxQuad> user_quads;
  user_quads.reserve(quads.size());
  for (BoxQuad q : quads) {
    for (BoxPoint& p : q.p) {
      const fz_point u = fz_transform_point_xy(p.x, p.y, to_user);
      p = {u.x, u.y};
    }
    user_quads.push_back(q);
  }
  CutState state;
  state.rects = rects.data();
  state.count = static_cast<int>(rects.size());
  state.quads = user_quads.data();
  state.quad_count = static_cast<int>(user_quads.size());
  return guarded(ctx, [&] { return filter_page(ctx, doc, page, &state); }) != 0;
}

}  // namespace veilwright
