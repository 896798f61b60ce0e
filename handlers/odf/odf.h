// The OpenDocument handler: text documents (.odt), spreadsheets (.ods) and
// presentations (.odp), always read the deep way (deep_package.h) whatever
// `deep_scan` says.
//
// Read, each named in findings by its `part` ("content", "styles", "meta",
// "Object 1/content", ...):
// - the content and styles of the document and of every object inside it
//   (charts, formulas): each paragraph and heading as one text, however
//   its spans split it, so annotations and their authors, tracked changes,
//   headers and footers (in the styles), notes, tables and frames are
//   read; link targets, titles and descriptions; the text values of cells,
//   and their number values, which become 0 when they hold an item;
// - the metadata (meta.xml): every character datum and link target;
// - every other entry as XML or text when it is one.
// The type marker (mimetype) and the manifest are kept as they are, and so
// are pictures and thumbnails, which are not read.
#pragma once

#include "handlers/handler.h"

namespace veilwright {

// Findings in entry order; unless scan-only, the copy and the residual
// check of the copy. A file that is no OpenDocument package (no content
// part, another type marker), an encrypted one, a damaged package or part
// and a part beyond the limits throw an exception whose message is the
// file's reason.
HandlerResult process_odf(const HandlerInput& in);

}  // namespace veilwright
