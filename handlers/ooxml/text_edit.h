// TextEdit: one splice of a text or of a part's bytes, and applying a list
// of them. Used wherever a handler rewrites only what changed.
#pragma once

#include <cstddef>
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

}  // namespace veilwright
