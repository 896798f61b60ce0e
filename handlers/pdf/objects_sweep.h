// The parts of a PDF outside the page contents that can hold an item:
// document information, XMP metadata, bookmark titles, link targets,
// annotation texts, form values, embedded files and JavaScript.
//
// Rather than chase each of these by its own path, the sweep visits every
// object of the file (and the trailer) and every text string in them, so an
// item in a place no list foresaw is still found. The same walk serves the
// copy (`clean`: redact what it finds) and the check of the written copy
// (read only, count what is left).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/rule_engine.h"
#include "handlers/pdf/mupdf_context.h"

namespace veilwright {

struct SweepCounts {
  std::int64_t strings_redacted = 0;  // text strings that held an item (clean)
  std::int64_t items = 0;             // items found in strings and metadata
  std::int64_t embedded_files = 0;    // file contents removed (clean)
  std::int64_t javascript = 0;        // scripts removed (clean)
  std::int64_t metadata_removed = 0;  // XMP streams removed or emptied (clean)
};

// The number of items the detections stand for in `text`: overlapping
// detections count once, as in the findings of a redaction.
std::int64_t distinct_items(const RuleEngine& engine, const std::string& text,
                            const std::vector<Detection>& detections);

// Walks the document. With `clean`, every text string holding an item is
// replaced by its redacted form, XMP metadata holding an item is removed
// (the catalog's) or emptied (any other), embedded file contents and
// JavaScript are removed. Without it nothing changes and `items` counts what
// the engine still finds, the texts of marked content written in place in
// content streams included (see marked_content.h). Dates and the file
// identifier are not texts and are left alone. Throws MupdfError or the
// engine's errors.
SweepCounts sweep_objects(fz_context* ctx, pdf_document* doc, const RuleEngine& engine, bool clean);

// Replaces each text of marked content written in place in a content stream
// that holds an item by its redacted form; returns the number of items.
// Runs before the pages are cut, so that a form the cut copies for a page is
// copied clean. Throws MupdfError or the engine's errors.
std::int64_t clean_marked_content(fz_context* ctx, pdf_document* doc, const RuleEngine& engine);

}  // namespace veilwright
