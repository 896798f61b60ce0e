// The presentation handler: .pptx and its variants (.pptm with macros,
// .ppsx shows, .potx templates), always read the deep way (deep_package.h)
// whatever `deep_scan` says.
//
// Read, each named in findings by its `part` ("slides/slide1",
// "notesSlides/notesSlide1", "comments/comment1", "docProps/core", ...):
// - the DrawingML texts of slides, their layouts and masters, notes and
//   their master, handouts, and SmartArt diagrams: each paragraph's runs
//   as one text (tables included), alt texts, titles and tooltips;
// - comments (both kinds) and their authors' names and initials;
// - charts: titles, labels and cached texts, not formulas, number formats
//   or numbers with a fraction; a number cache with an item gets 0;
// - the presentation part (custom show and section names);
// - document properties; the targets of external relationships
//   (hyperlinks), redacted in place so a link stays a link;
// - embedded workbooks and documents (the data of charts), by their own
//   handler; every other part as XML or text when it is one.
// Pictures, media and the macro project are not read and are kept byte for
// byte; a macro project gives a note that it was not read.
#pragma once

#include "handlers/handler.h"

namespace veilwright {

// Findings in entry order; unless scan-only, the copy and the residual
// check of the copy. A file that is no presentation (no main part whose
// root is a presentation), a damaged package or part, and a part beyond the
// limits throw an exception whose message is the file's reason.
HandlerResult process_pptx(const HandlerInput& in);

}  // namespace veilwright
