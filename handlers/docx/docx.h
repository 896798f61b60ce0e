// The Word handler: redacts a .docx file run by run into a copy.
//
// Every run of the body paragraphs, then of the cell paragraphs of the
// body-level tables (see body.h for what counts), goes through the
// engine on its own text; a run with detections gets the redacted text and
// keeps its formatting and every non-text child. Everything else in the
// package is copied unchanged. A large main part is walked and deflated in
// pieces on up to HandlerInput::threads threads (body_pieces.h), with
// the same copy and findings as on one. In deep mode (HandlerInput::deep)
// every part with text is read instead, paragraph by paragraph
// (deep.h), on the calling thread.
#pragma once

#include <string>

#include "engine/rule_engine.h"
#include "handlers/handler.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

// The main document part named by the package relationships; the
// conventional name when the package has no such relationship. Throws when
// there is neither.
std::string main_document_part(const OoxmlPackage& pkg);

// Returns the document's findings in processing order (each positioned
// within its run's text) and, unless scan-only, the copy. A document that
// cannot be opened or read (not a zip, encrypted, no main document part,
// malformed XML, a part inflating beyond the limits) and a failed save throw
// an exception whose message is the file's reason.
HandlerResult process_docx(const HandlerInput& in);

// The Word variants (.docm, .dotx, .dotm): the same handler, with a note
// when the package holds macros (ooxml/macros.h).
HandlerResult process_docx_variant(const HandlerInput& in);

// The file-to-file form (see process_file); `limits` defaults to those of
// the default size limit of 20 MB.
HandlerResult process_docx(const std::string& in_path, const std::string& out_path,
                           const RuleEngine& engine, bool dry_run,
                           const PackageLimits& limits = package_limits_for(20));

}  // namespace veilwright
