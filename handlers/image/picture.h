// Picture files (PNG, JPEG, TIFF of any number of pages, BMP), read by
// recognition in `ocr` mode: the copy is the same picture, in the same
// format and size, with every word an item covers filled black and nothing
// kept but the pixels; the recognised text, redacted, goes beside it.
#pragma once

#include "handlers/handler.h"

namespace veilwright {

// Never throws. A picture that claims more pixels than
// `ocr_max_megapixels` is refused before it is decoded; a damaged,
// truncated or unknown one gives "图片...", with the reason.
HandlerResult process_picture(const HandlerInput& in);

}  // namespace veilwright
