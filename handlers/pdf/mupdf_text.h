// Page texts read with MuPDF, for files that the text extractor cannot read
// but MuPDF opens (it repairs more kinds of damage). The texts follow the
// same contract as the extractor's: one per page, in page order, "" for a
// page that cannot be read, no line feed at a page's end, valid UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

// The page texts, or nothing when MuPDF cannot open the document, needs a
// password for it, runs out of its memory budget, reaches no page or finds
// no text on any.
// Never throws but for std::bad_alloc.
std::optional<std::vector<std::string>> pdf_page_texts_by_mupdf(std::string_view data);

}  // namespace veilwright
