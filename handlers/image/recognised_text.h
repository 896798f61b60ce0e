// Items in recognised pages: the pages' texts are joined and searched as one
// text (as a PDF's pages are), and every item is traced back to the word
// boxes it covers, so that the picture can be blacked out where it stands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"
#include "engine/rule_engine.h"
#include "handlers/image/recognise.h"

namespace veilwright {

struct RecognisedRedaction {
  std::string redacted_text;  // the pages' texts, joined by a blank line, redacted
  // One per finding: the 1-based page and the rectangle around its words;
  // `page` is set only when `numbered` (a picture of several pages or a
  // PDF).
  std::vector<Finding> findings;
  // Per page: the word boxes an item covers, widened into the gaps beside
  // them on their line, to be filled black.
  std::vector<std::vector<PixelBox>> covered;
};

// Searches the joined text of `pages` with `engine` and redacts it. A word
// that an item touches is covered whole. Throws what the engine throws.
RecognisedRedaction redact_recognised(const std::vector<RecognisedPage>& pages,
                                      const RuleEngine& engine, bool numbered);

// `box` grown by `margin` pixels on each side and cut to a picture of
// `width` x `height`.
PixelBox with_margin(const PixelBox& box, std::int64_t margin, std::int64_t width,
                     std::int64_t height);

}  // namespace veilwright
