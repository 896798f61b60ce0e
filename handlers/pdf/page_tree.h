// A damaged page tree replaced by a flat one. Files whose pages lead back to
// their own ancestors, through /Kids or through /Parent, stop MuPDF at the
// first page it loads ("cycle in tree"), although every page is reachable
// and readers show them. The tree is rebuilt from what the catalog's /Kids
// reach, each page visited once in reading order: one new page-tree node
// holds them all, and every page takes the attributes it inherited (its
// resources, boxes and rotation) as its own.
#pragma once

#include "handlers/pdf/mupdf_context.h"

namespace veilwright {

// Rebuilds the page tree of `doc` as above; returns the number of pages the
// new tree holds (0: the catalog reaches no page, and nothing was changed).
// Throws MupdfError.
int rebuild_page_tree(fz_context* ctx, pdf_document* doc);

}  // namespace veilwright
