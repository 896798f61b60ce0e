#include "handlers/pdf/char_boxes.h"

#include <algorithm>
#include <cmath>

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
// A line whose direction is further than this (about one degree) from both
// axes runs at a slant.
constexpr float kSlant = 0.02f;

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

BoxRect bounds(const BoxQuad& q) {
  BoxRect r{q.p[0].x, q.p[0].y, q.p[0].x, q.p[0].y};
  for (const BoxPoint& p : q.p) r = unite(r, {p.x, p.y, p.x, p.y});
  return r;
}

}  // namespace

bool BoxQuad::contains(BoxPoint q) const {
  // Inside (or on an edge): on the same side of every edge, whichever way
  // round the corners run. A quadrilateral without area holds nothing.
  int side = 0;
  for (int i = 0; i < 4; ++i) {
    const BoxPoint& a = p[i];
    const BoxPoint& b = p[(i + 1) % 4];
    const float cross = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
    const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
    if (s == 0) continue;
    if (side != 0 && s != side) return false;
    side = s;
  }
  return side != 0;
}

void PageCharBoxes::add_char(char32_t c, const BoxQuad& quad) {
  append_utf8(text_, text_char(c));
  if (with_boxes_) {
    char_of_cp_.push_back(static_cast<int>(chars_.size()));
    chars_.push_back({bounds(quad), quad, line_});
  }
  if (c > U' ' && c != 0xA0 && c != 0x3000) visible_ = true;
}

void PageCharBoxes::end_line(bool block_end, float dx, float dy) {
  text_ += '\n';
  if (with_boxes_) char_of_cp_.push_back(-1);
  if (block_end) {
    text_ += '\n';
    if (with_boxes_) char_of_cp_.push_back(-1);
  }
  const float len = std::sqrt(dx * dx + dy * dy);
  dirs_.push_back(len > 0 ? LineDir{dx / len, dy / len} : LineDir{});
  ++line_;
}

bool PageCharBoxes::is_vertical(int line) const {
  // The line still open has not said yet; it counts as running along x.
  if (static_cast<std::size_t>(line) >= dirs_.size()) return false;
  return std::fabs(dirs_[line].dy) > std::fabs(dirs_[line].dx);
}

bool PageCharBoxes::is_slanted(int line) const {
  if (static_cast<std::size_t>(line) >= dirs_.size()) return false;
  return std::min(std::fabs(dirs_[line].dx), std::fabs(dirs_[line].dy)) > kSlant;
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
    if (is_slanted(ch.line)) continue;  // span_quads covers it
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

std::vector<BoxQuad> PageCharBoxes::span_quads(std::size_t start, std::size_t end) const {
  std::vector<BoxQuad> out;
  end = std::min(end, char_of_cp_.size());
  int line = -1;
  LineDir d;
  float a0 = 0, a1 = 0, b0 = 0, b1 = 0, first_len = 0, last_len = 0;
  // Coordinates along the line (a) and across it (b), and back.
  auto point = [&](float a, float b) { return BoxPoint{a * d.dx - b * d.dy, a * d.dy + b * d.dx}; };
  auto flush = [&] {
    if (line < 0) return;
    const float inset = kInsetAlong * std::min(first_len, last_len);
    const float lo = a0 + inset, hi = a1 - inset;
    if (hi > lo && b1 > b0)
      out.push_back({{point(lo, b0), point(hi, b0), point(hi, b1), point(lo, b1)}});
  };
  for (std::size_t i = start; i < end; ++i) {
    const int idx = char_of_cp_[i];
    if (idx < 0) continue;
    const CharAt& ch = chars_[static_cast<std::size_t>(idx)];
    if (!is_slanted(ch.line)) continue;
    const bool new_line = ch.line != line;
    if (new_line) {
      flush();
      line = ch.line;
      d = dirs_[static_cast<std::size_t>(line)];
    }
    float ca0 = 0, ca1 = 0, cb0 = 0, cb1 = 0;
    for (int k = 0; k < 4; ++k) {
      const BoxPoint& p = ch.quad.p[k];
      const float a = p.x * d.dx + p.y * d.dy, b = p.y * d.dx - p.x * d.dy;
      ca0 = k ? std::min(ca0, a) : a;
      ca1 = k ? std::max(ca1, a) : a;
      cb0 = k ? std::min(cb0, b) : b;
      cb1 = k ? std::max(cb1, b) : b;
    }
    if (new_line) {
      a0 = ca0, a1 = ca1, b0 = cb0, b1 = cb1;
      first_len = ca1 - ca0;
    } else {
      a0 = std::min(a0, ca0), a1 = std::max(a1, ca1);
      b0 = std::min(b0, cb0), b1 = std::max(b1, cb1);
    }
    last_len = ca1 - ca0;
  }
  flush();
  return out;
}

}  // namespace veilwright
