#include "handlers/ooxml/text_edit.h"

#include <algorithm>

namespace veilwright {

std::string apply_text_edits(std::string_view text, const std::vector<TextEdit>& edits) {
  // Reserved exactly: a part can be many megabytes, and growing the copy
  // past a guess would copy it again.
  std::size_t size = text.size();
  for (const TextEdit& e : edits) size = size - (e.end - e.start) + e.replacement.size();
  std::string out;
  out.reserve(size);
  std::size_t at = 0;
  for (const TextEdit& e : edits) {
    out.append(text.substr(at, e.start - at));
    out += e.replacement;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

std::vector<std::optional<std::string>> split_text_edits(
    const std::vector<std::string_view>& pieces, const std::vector<TextEdit>& edits) {
  std::vector<std::optional<std::string>> out(pieces.size());
  std::size_t k = 0, begin = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    const std::size_t end = begin + piece.size();
    // Edits are sorted and disjoint, so their ends are sorted too.
    while (k < edits.size() && edits[k].end <= begin) ++k;
    std::string text;
    std::size_t at = begin;
    bool touched = false;
    for (std::size_t j = k; j < edits.size() && edits[j].start < end; ++j) {
      const TextEdit& e = edits[j];
      touched = true;
      if (e.start >= begin) {
        text.append(piece.substr(at - begin, e.start - at));
        text += e.replacement;
      }
      at = std::max(at, std::min(e.end, end));
    }
    if (touched) {
      text.append(piece.substr(at - begin, end - at));
      out[i] = std::move(text);
    }
    begin = end;
  }
  return out;
}

}  // namespace veilwright
