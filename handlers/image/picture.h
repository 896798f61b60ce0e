// Picture files (PNG, JPEG, TIFF of any number of pages, BMP), read by
// recognition in `ocr` mode: the copy is the same picture, in the same
// format and size, with every word an item covers filled black and nothing
// kept but the pixels; the recognised text, redacted, goes beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/handler.h"
#include "handlers/image/ocr_settings.h"
#include "handlers/image/recognise.h"

namespace veilwright {

// Never throws. A picture that claims more pixels than
// `ocr_max_megapixels` is refused before it is decoded; a damaged,
// truncated or unknown one gives "图片...", with the reason.
HandlerResult process_picture(const HandlerInput& in);

// What recognising one picture gave.
struct RedactedPicture {
  std::vector<Finding> findings;   // with `box`, and `page` for a picture of several pages
  std::string copy;                // when asked: the same format and size, items black
  std::string redacted_text;       // the recognised text, redacted
  std::vector<std::string> notes;  // pages read with low confidence
  std::int64_t pages = 0;
  std::int64_t low_confidence_pages = 0;
};

// Decodes, recognises and (with `make_copy`) blacks out the picture held in
// `bytes`, as process_picture does. Throws std::runtime_error with the
// reason (in Chinese) for a picture that is unknown, damaged, truncated or
// over `settings.max_megapixels`, and what recognition throws.
RedactedPicture redact_picture(std::string_view bytes, const RuleEngine& engine,
                               const OcrSettings& settings, Recogniser& recogniser, bool make_copy);

}  // namespace veilwright
