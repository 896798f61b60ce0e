/*
 * Turns the page's structured text into a PageCharBoxes. Image blocks only set has_image; each
 * character of a text block goes in, with its quadrilateral when boxes are wanted, and each line
 * is closed with its direction and whether it ends its block.
 */
#include "handlers/pdf/page_read.h"

namespace veilwright {

PageContent read_page(fz_context* ctx, pdf_page* page, bool with_annotations, bool with_boxes) {
  OwnedStext text(ctx, page_stext(ctx, page, with_annotations));
  PageContent out{PageCharBoxes(with_boxes)};
  for (fz_stext_block* block = text.get()->first_block; block; block = block->next) {
    if (block->type == FZ_STEXT_BLOCK_IMAGE) {
      out.has_image = true;
      continue;
    }
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
      for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
        if (!with_boxes) {
          // Without boxes every character still goes in, with an empty quad, so the text is the
          // same either way.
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
