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

// The ends of a span's box are pulled in along the line by this share of
// the narrower end character: enough to stay clear of a neighbour that
// kerning moves onto it.
constexpr float kInsetAlong = 0.15f;
// Across the line, the box always covers this band of the line's height.
constexpr float kBandLow = 0.3f, kBandHigh = 0.7f;
// Clearance kept from the other lines' character boxes.
constexpr float kClearance = 0.01f;

float lo(const BoxRect& b, int axis) { return axis == 0 ? b.x0 : b.y0; }
float hi(const BoxRect& b, int axis) { return axis == 0 ? b.x1 : b.y1; }
float& lo(BoxRect& b, int axis) { return axis == 0 ? b.x0 : b.y0; }
float& hi(BoxRect& b, int axis) { return axis == 0 ? b.x1 : b.y1; }

BoxRect unite(BoxRect a, const BoxRect& b) {
  a.x0 = std::min(a.x0, b.x0);
  a.y0 = std::min(a.y0, b.y0);
  a.x1 = std::max(a.x1, b.x1);
  a.y1 = std::max(a.y1, b.y1);
  return a;
}

}  // namespace

void PageCharBoxes::add_char(char32_t c, BoxRect box) {
  append_utf8(text_, text_char(c));
  if (with_boxes_) {
    char_of_cp_.push_back(static_cast<int>(chars_.size()));
    chars_.push_back({box, line_});
  }
  if (c > U' ' && c != 0xA0 && c != 0x3000) visible_ = true;
}

void PageCharBoxes::end_line(bool block_end, bool vertical) {
  text_ += '\n';
  if (with_boxes_) char_of_cp_.push_back(-1);
  if (block_end) {
    text_ += '\n';
    if (with_boxes_) char_of_cp_.push_back(-1);
  }
  vertical_.push_back(vertical);
  ++line_;
}

bool PageCharBoxes::is_vertical(int line) const {
  // The line still open has not said yet; it counts as running along x.
  return static_cast<std::size_t>(line) < vertical_.size() && vertical_[line];
}

BoxRect PageCharBoxes::fit_between_lines(BoxRect box, int line, float min_along,
                                         float max_along) const {
  const int along = is_vertical(line) ? 1 : 0, across = 1 - along;
  const float start = lo(box, across), height = hi(box, across) - start;
  const float band_lo = start + kBandLow * height, band_hi = start + kBandHigh * height;
  const float middle = start + height / 2;
  const float clearance = kClearance * height;
  for (const CharAt& other : chars_) {
    if (other.line == line) continue;
    const BoxRect& o = other.box;
    if (hi(o, along) <= min_along || lo(o, along) >= max_along) continue;
    if (hi(o, across) <= lo(box, across) || lo(o, across) >= hi(box, across)) continue;
    if ((lo(o, across) + hi(o, across)) / 2 < middle)
      lo(box, across) = std::min(band_lo, std::max(lo(box, across), hi(o, across) + clearance));
    else
      hi(box, across) = std::max(band_hi, std::min(hi(box, across), lo(o, across) - clearance));
  }
  return box;
}

std::vector<BoxRect> PageCharBoxes::span_boxes(std::size_t start, std::size_t end) const {
  std::vector<BoxRect> out;
  end = std::min(end, char_of_cp_.size());
  int line = -1;
  BoxRect cur;
  float first_len = 0, last_len = 0;
  auto flush = [&] {
    if (line < 0) return;
    const int along = is_vertical(line) ? 1 : 0;
    const float inset = kInsetAlong * std::min(first_len, last_len);
    BoxRect r = cur;
    lo(r, along) += inset;
    hi(r, along) -= inset;
    r = fit_between_lines(r, line, lo(r, along), hi(r, along));
    if (r.x1 > r.x0 && r.y1 > r.y0) out.push_back(r);
  };
  for (std::size_t i = start; i < end; ++i) {
    const int idx = char_of_cp_[i];
    if (idx < 0) continue;
    const CharAt& ch = chars_[static_cast<std::size_t>(idx)];
    const int along = is_vertical(ch.line) ? 1 : 0;
    const float len = std::max(0.0f, hi(ch.box, along) - lo(ch.box, along));
    if (ch.line != line) {
      flush();
      line = ch.line;
      cur = ch.box;
      first_len = len;
    } else {
      cur = unite(cur, ch.box);
    }
    last_len = len;
  }
  flush();
  return out;
}

}  // namespace veilwright
