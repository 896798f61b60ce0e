#include "handlers/pdf_char_boxes.h"

#include <algorithm>

#include "core/utf8.h"

namespace veilwright {

namespace {

// MuPDF gives U+FFFD for glyphs it cannot map; a surrogate or a value past
// the Unicode range would make the text invalid UTF-8, so it becomes that too.
// NUL becomes a blank: the positions stay and no C-string user stops early.
char32_t text_char(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
  return c == 0 ? U' ' : c;
}

// How far a box is pulled in from each side, as a share of its height (top,
// bottom) or of its end characters' widths (left, right).
constexpr float kInsetY = 0.15f;
constexpr float kInsetX = 0.2f;

}  // namespace

void PageCharBoxes::add_char(char32_t c, BoxRect box) {
  append_utf8(text_, text_char(c));
  char_of_cp_.push_back(static_cast<int>(chars_.size()));
  chars_.push_back({box, line_});
  if (c > U' ' && c != 0xA0 && c != 0x3000) visible_ = true;
}

void PageCharBoxes::end_line(bool block_end) {
  text_ += '\n';
  char_of_cp_.push_back(-1);
  if (block_end) {
    text_ += '\n';
    char_of_cp_.push_back(-1);
  }
  ++line_;
}

std::vector<BoxRect> PageCharBoxes::span_boxes(std::size_t start, std::size_t end) const {
  std::vector<BoxRect> out;
  end = std::min(end, char_of_cp_.size());
  int line = -1;
  BoxRect cur;
  float first_w = 0, last_w = 0;
  auto flush = [&] {
    if (line < 0) return;
    const float dy = (cur.y1 - cur.y0) * kInsetY;
    const float dx0 = first_w * kInsetX, dx1 = last_w * kInsetX;
    BoxRect r{cur.x0 + dx0, cur.y0 + dy, cur.x1 - dx1, cur.y1 - dy};
    if (r.x1 > r.x0 && r.y1 > r.y0) out.push_back(r);
  };
  for (std::size_t i = start; i < end; ++i) {
    const int idx = char_of_cp_[i];
    if (idx < 0) continue;
    const CharAt& ch = chars_[static_cast<std::size_t>(idx)];
    const BoxRect& b = ch.box;
    const float w = std::max(0.0f, b.x1 - b.x0);
    if (ch.line != line) {
      flush();
      line = ch.line;
      cur = b;
      first_w = w;
    } else {
      cur.x0 = std::min(cur.x0, b.x0);
      cur.y0 = std::min(cur.y0, b.y0);
      cur.x1 = std::max(cur.x1, b.x1);
      cur.y1 = std::max(cur.y1, b.y1);
    }
    last_w = w;
  }
  flush();
  return out;
}

}  // namespace veilwright
