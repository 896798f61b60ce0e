// The second half of deep mode's check of a copy, independent of how the
// copy was written: every entry of the package is read again on its own
// terms, each text node of every XML part, the attributes known to hold
// text (alt texts, titles, tooltips, captions, prompts, authors, cached
// values), the targets of external relationships, every plain-text entry,
// and the packages inside, recursively. A place the writer missed is still
// seen. Each text node is read on its own (an item never reaches from one
// node into the next); numbers with a fraction are no items (they are not
// read as such anywhere).
// Stateless; one thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/rule_engine.h"
#include "handlers/ooxml/package.h"

namespace veilwright {

// One item still in the copy: the entry it is in ("a.xlsx/xl/x.xml" inside
// a package) and its preview.
struct SweptItem {
  std::string entry;
  std::string preview;
};

// The items left in the package `copy`, entry by entry. `limits` caps what
// is inflated, packages inside included. Throws PackageError when the copy
// cannot be opened.
std::vector<SweptItem> sweep_copy_for_items(std::string_view copy, const RuleEngine& engine,
                                            const PackageLimits& limits);

// Adds the swept items of `copy` that the reader's own check did not see
// to its count: an item counts once when a note "残留：… {preview}" among
// `notes` (those the reader's check wrote) already names its preview.
// Adds a note "残留：{entry} {preview}" for each item it counts, and returns
// how many it counted.
std::int64_t add_swept_residuals(std::string_view copy, const RuleEngine& engine,
                                 const PackageLimits& limits, std::vector<std::string>& notes);

}  // namespace veilwright
