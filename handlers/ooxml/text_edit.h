// TextEdit: one splice of a text or of a part's bytes, applying a list of
// them, and dividing edits of a joined text over the pieces it was joined
// from. Used wherever a handler rewrites only what changed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

// Replaces text[start, end) (byte offsets) by `replacement`.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string replacement;
};

// `text` with `edits` made; the edits are sorted by start and do not overlap.
std::string apply_text_edits(std::string_view text, const std::vector<TextEdit>& edits);

// `edits` (sorted, disjoint) of the concatenation of `pieces`, divided over
// the pieces: a piece that an edit touches gets its text outside every edit
// plus the replacement of each edit that starts inside it, so the text an
// edit covers in later pieces is dropped there; a piece no edit touches
// gets nothing.
std::vector<std::optional<std::string>> split_text_edits(
    const std::vector<std::string_view>& pieces, const std::vector<TextEdit>& edits);

}  // namespace veilwright
