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

// Traces items found in a text that holds recognised pages back to the
// words they cover. Pages are added in the order their texts stand in the
// searched text.
class WordLocator {
 public:
  // `page`, whose text (page_text) starts at byte `base` of the searched
  // text and which is page `number` (1-based) of its file. The page must
  // outlive the locator.
  void add_page(const RecognisedPage& page, std::size_t base, std::int64_t number);

  // Gives `f`, the finding of the item at `span`, the rectangle around the
  // words it covers on the first page it touches and, when `numbered`, that
  // page's number; adds the blacked-out box of every covered word to
  // `covered` (indexed by the order pages were added) when given. A finding
  // outside every page is left as it is.
  void locate(Finding& f, const AppliedSpan& span, bool numbered,
              std::vector<std::vector<PixelBox>>* covered) const;

  bool empty() const { return pages_.empty(); }

 private:
  struct WordSpan {
    std::size_t start, end;
    std::size_t page, word;
  };
  struct Page {
    const RecognisedPage* words;
    std::int64_t number;
  };
  std::vector<Page> pages_;
  std::vector<WordSpan> spans_;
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
