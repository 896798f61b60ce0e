#include "handlers/image/recognised_text.h"

#include <algorithm>
#include <optional>

namespace veilwright {

namespace {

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

void WordLocator::add_page(const RecognisedPage& page, std::size_t base, std::int64_t number) {
  std::vector<std::size_t> starts, ends;
  page_text(page, starts, ends);
  const std::size_t slot = pages_.size();
  pages_.push_back({&page, number});
  for (std::size_t w = 0; w < starts.size(); ++w)
    spans_.push_back({base + starts[w], base + ends[w], slot, w});
}

void WordLocator::locate(Finding& f, const AppliedSpan& a, bool numbered,
                         std::vector<std::vector<PixelBox>>* covered) const {
  // Spans are in text order: the first word that ends after the item starts.
  auto it = std::lower_bound(spans_.begin(), spans_.end(), a.byte_start,
                             [](const WordSpan& s, std::size_t at) { return s.end <= at; });
  std::optional<std::size_t> first_page;
  for (; it != spans_.end() && it->start < a.byte_end; ++it) {
    const Page& page = pages_[it->page];
    const PixelBox& box = page.words->words[it->word].box;
    if (covered) (*covered)[it->page].push_back(covered_box(*page.words, it->word));
    if (!first_page) {
      first_page = it->page;
      f.box = box;
      if (numbered) f.page = page.number;
    } else if (*first_page == it->page) {
      f.box = around(*f.box, box);
    }
  }
}

RecognisedRedaction redact_recognised(const std::vector<RecognisedPage>& pages,
                                      const RuleEngine& engine, bool numbered) {
  std::string text;
  WordLocator locator;
  std::vector<std::size_t> starts, ends;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) text += "\n\n";
    const std::size_t base = text.size();
    text += page_text(pages[p], starts, ends);
    locator.add_page(pages[p], base, static_cast<std::int64_t>(p + 1));
  }
  RecognisedRedaction out;
  out.covered.resize(pages.size());
  std::vector<AppliedSpan> applied;
  auto [redacted, findings] = engine.apply_redaction(text, engine.detect(text), &applied);
  out.redacted_text = std::move(redacted);
  for (std::size_t i = 0; i < findings.size(); ++i)
    locator.locate(findings[i], applied[i], numbered, &out.covered);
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
