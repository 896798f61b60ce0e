/*
 * Counts the engine's matches on one page of the written copy, leaving out matches whose text also
 * stands in the original page clear of every item. Clean occurrences are counted once per distinct
 * text and spent one per match.
 */
#include "handlers/pdf/residual.h"

#include <map>
#include <string_view>

#include "handlers/pdf/objects_sweep.h"

namespace veilwright {

namespace {

// Spans are half-open, so [5,9) and [9,12) do not overlap and a text that ends where an item
// starts is still clean.
bool overlaps_an_item(const PageBefore& before, std::size_t start, std::size_t end) {
  for (const auto& [s, e] : before.items)
    if (start < e && s < end) return true;
  return false;
}

// How often `text` stands in the original page outside every item.
std::size_t clean_occurrences(const PageBefore& before, std::string_view text) {
  std::size_t count = 0;
  // Searching again from at + 1 counts overlapping occurrences too: "aa" in "aaa" is found at 0
  // and at 1.
  for (std::size_t at = before.text.find(text); at != std::string::npos;
       at = before.text.find(text, at + 1))
    if (!overlaps_an_item(before, at, at + text.size())) ++count;
  return count;
}

}  // namespace

std::int64_t residual_items_on_page(const RuleEngine& engine, const std::string& copy_text,
                                    const PageBefore& before) {
  std::vector<Detection> detections = engine.detect(copy_text);
  if (detections.empty()) return 0;
  std::map<std::string, std::size_t> clean_left;  // per matched text
  std::vector<Detection> kept;
  for (Detection& d : detections) {
    const std::string text = copy_text.substr(d.byte_start, d.byte_end - d.byte_start);
    auto it = clean_left.find(text);
    if (it == clean_left.end())
      it = clean_left.emplace(text, clean_occurrences(before, text)).first;
    // An empty match is never excused, and two matches of a text that is clean once in the
    // original leave one residual.
    if (!text.empty() && it->second > 0) {
      --it->second;
      continue;
    }
    kept.push_back(std::move(d));
  }
  return distinct_items(engine, copy_text, kept);
}

}  // namespace veilwright
