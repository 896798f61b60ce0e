// Which items found again in a page of a written PDF copy are residuals.
//
// The copy's page text is the original's with the items' glyphs cut out, so
// a detector that reads across a line break can meet, in the copy, text that
// was never part of an item: "password=" at the end of a line takes the next
// line as its value, and once the value line is gone the line after it takes
// its place. Such a match is no item left behind. A match counts as a
// residual unless its text stands in the original page outside every item,
// once for each such match.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/rule_engine.h"

namespace veilwright {

// A page's text as the copy was made from it, and the byte spans of the
// items found in it.
struct PageBefore {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> items;
};

// The items the engine finds in `copy_text` (one page of the written copy),
// counted as in the findings of a redaction, without the matches whose text
// `before` holds outside its items. Throws the engine's errors.
std::int64_t residual_items_on_page(const RuleEngine& engine, const std::string& copy_text,
                                    const PageBefore& before);

}  // namespace veilwright
