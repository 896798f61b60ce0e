#include "handlers/pdf/page_read.h"

#include <algorithm>

namespace veilwright {

PageContent read_page(fz_context* ctx, pdf_page* page, bool with_annotations, bool with_boxes) {
  OwnedStext text(ctx, page_stext(ctx, page, with_annotations));
  PageContent out{PageCharBoxes(with_boxes)};
  const fz_rect bounds = text.get()->mediabox;
  const float page_area = (bounds.x1 - bounds.x0) * (bounds.y1 - bounds.y0);
  for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
    if (block->type == FZ_STEXT_BLOCK_IMAGE) {
      out.has_image = true;
      const fz_rect shown = fz_intersect_rect(block->bbox, bounds);
      if (page_area > 0 && !fz_is_empty_rect(shown))
        out.largest_image_share = std::max(
            out.largest_image_share, (shown.x1 - shown.x0) * (shown.y1 - shown.y0) / page_area);
      continue;
    }
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        if (!with_boxes) {
          out.boxes.add_char(static_cast<char32_t>(ch->c), BoxQuad{});
          continue;
        }
        const fz_quad& q = ch->quad;
        out.boxes.add_char(
            static_cast<char32_t>(ch->c),
            BoxQuad{{{q.ul.x, q.ul.y}, {q.ur.x, q.ur.y}, {q.lr.x, q.lr.y}, {q.ll.x, q.ll.y}}});
      }
      out.boxes.end_line(line->next == nullptr, line->dir.x, line->dir.y);
    }
  }
  return out;
}

}  // namespace veilwright
