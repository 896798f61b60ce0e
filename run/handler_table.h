// The run's table of handlers: which function processes a file of a given
// extension and where its copy goes.
#pragma once

#include <string>

#include "handlers/handler.h"

namespace veilwright {

// The row for a lower-cased extension: the text row for every extension of
// TEXT_EXTS (the built-in set, whatever `include_exts` adds), a document row
// for a document extension of the table (whether or not its switch is on:
// `include_exts` may list it), the picture row for the picture extensions,
// else nullptr (no handler: "类型不支持").
const HandlerRow* handler_for_extension(const std::string& ext);

// The row a run uses for a file: handler_for_extension's, except that rows
// read by recognition serve only a run with `ocr` on.
const HandlerRow* handler_for_file(const std::string& ext, bool ocr);

// The configuration that discovery reads: `cfg` with the extension of every
// row whose switch (HandlerRow::discovered_with) is on added to
// `include_exts`. Used for discovery only, so the run's configuration and
// its hash stay as given.
Json discovery_config(const Json& cfg);

// The text branch: decodes the bytes (UTF-8, Windows-1252, Latin-1), detects
// and redacts; the copy is the redacted text in UTF-8.
HandlerResult process_text(const HandlerInput& in);

}  // namespace veilwright
