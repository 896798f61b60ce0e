// A page's text as MuPDF's structured text gives it, with or without the
// characters' boxes: the one reading that the PDF copy cuts by, that its
// residual check searches, and that stands in for the text extractor when
// that cannot read a file. Lines end in "\n", blocks in one more. Text in
// optional content that a viewer hides is read like any other.
#pragma once

#include "handlers/pdf/char_boxes.h"
#include "handlers/pdf/mupdf_context.h"

namespace veilwright {

struct PageContent {
  PageCharBoxes boxes;
  bool has_image = false;
};

// The page's text, with the characters' boxes when `with_boxes`; with
// `with_annotations` what annotations and form fields draw too. Throws
// MupdfError.
PageContent read_page(fz_context* ctx, pdf_page* page, bool with_annotations, bool with_boxes);

}  // namespace veilwright
