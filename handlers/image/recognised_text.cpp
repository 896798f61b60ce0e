#include "handlers/image/recognised_text.h"

#include <algorithm>

namespace veilwright {

namespace {

// Where each word of each page stands in the joined text.
struct WordSpan {
  std::size_t start, end;
  std::size_t page, word;
};

// What is blacked out for word `w` of `page`: its box widened into the gaps
// to the words beside it on its line, up to twice its height. Recognition
// boxes can miss a thin first or last character ("1" at the start of a
// number); the gap to a neighbour holds no other word.
PixelBox covered_box(const RecognisedPage& page, std::size_t w) {
  const PixelBox& box = page.words[w].box;
  const std::int64_t reach = 2 * box.height;
  std::int64_t left = box.x - reach, right = box.x + box.width + reach;
  if (w > 0 && !page.words[w].line_start) {
    const PixelBox& before = page.words[w - 1].box;
    left = std::max(left, std::min(box.x, before.x + before.width));
  }
  if (w + 1 < page.words.size() && !page.words[w + 1].line_start)
    right = std::min(right, std::max(box.x + box.width, page.words[w + 1].box.x));
  return {left, box.y, right - left, box.height};
}

PixelBox around(const PixelBox& a, const PixelBox& b) {
  const std::int64_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const std::int64_t right = std::max(a.x + a.width, b.x + b.width);
  const std::int64_t bottom = std::max(a.y + a.height, b.y + b.height);
  return {x, y, right - x, bottom - y};
}

}  // namespace

RecognisedRedaction redact_recognised(const std::vector<RecognisedPage>& pages,
                                      const RuleEngine& engine, bool numbered) {
  std::string text;
  std::vector<WordSpan> spans;
  std::vector<std::size_t> starts, ends;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) text += "\n\n";
    const std::size_t base = text.size();
    text += page_text(pages[p], starts, ends);
    for (std::size_t w = 0; w < starts.size(); ++w)
      spans.push_back({base + starts[w], base + ends[w], p, w});
  }
  RecognisedRedaction out;
  out.covered.resize(pages.size());
  std::vector<AppliedSpan> applied;
  auto [redacted, findings] = engine.apply_redaction(text, engine.detect(text), &applied);
  out.redacted_text = std::move(redacted);
  for (std::size_t i = 0; i < findings.size(); ++i) {
    Finding& f = findings[i];
    const AppliedSpan& a = applied[i];
    // Spans are in text order: the first word that ends after the item starts.
    auto it = std::lower_bound(spans.begin(), spans.end(), a.byte_start,
                               [](const WordSpan& s, std::size_t at) { return s.end <= at; });
    for (; it != spans.end() && it->start < a.byte_end; ++it) {
      const PixelBox& box = pages[it->page].words[it->word].box;
      out.covered[it->page].push_back(covered_box(pages[it->page], it->word));
      if (!f.box) {
        f.box = box;
        if (numbered) f.page = static_cast<std::int64_t>(it->page + 1);
      } else if (!numbered || f.page == static_cast<std::int64_t>(it->page + 1)) {
        f.box = around(*f.box, box);
      }
    }
  }
  out.findings = std::move(findings);
  return out;
}

PixelBox with_margin(const PixelBox& box, std::int64_t margin, std::int64_t width,
                     std::int64_t height) {
  const std::int64_t x = std::max<std::int64_t>(0, box.x - margin);
  const std::int64_t y = std::max<std::int64_t>(0, box.y - margin);
  const std::int64_t right = std::min(width, box.x + box.width + margin);
  const std::int64_t bottom = std::min(height, box.y + box.height + margin);
  return {x, y, std::max<std::int64_t>(0, right - x), std::max<std::int64_t>(0, bottom - y)};
}

}  // namespace veilwright
