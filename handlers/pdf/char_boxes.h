// The text of a PDF page with a box for every character, and the boxes that
// cover a span of that text.
//
// The page text is built line by line: each line's characters, then a line
// feed (no box); a text block ends with one more line feed. Positions count
// code points, as the engine's spans do. Coordinates are the page's, y down.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace veilwright {

struct BoxRect {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct BoxPoint {
  float x = 0, y = 0;
};

// A convex quadrilateral, corners in order around it: a glyph's own box as
// the page draws it (turned, slanted), or a box laid along a turned line.
struct BoxQuad {
  BoxPoint p[4];
  static BoxQuad of(const BoxRect& r) {
    return {{{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}}};
  }
  bool contains(BoxPoint q) const;
};

class PageCharBoxes {
 public:
  // Without `with_boxes` only the text is kept (the same text, at less cost);
  // span_boxes then finds nothing.
  explicit PageCharBoxes(bool with_boxes = true) : with_boxes_(with_boxes) {}

  // Appends one character (a code point) drawn in `quad` on the current line.
  void add_char(char32_t c, const BoxQuad& quad);
  void add_char(char32_t c, BoxRect box) { add_char(c, BoxQuad::of(box)); }
  bool keeps_boxes() const { return with_boxes_; }
  // Ends the current line; `block_end` adds the blank line between blocks.
  // (dx, dy) is the direction the line runs in: along x or y (text on a page
  // turned by 90 or 270 degrees), or at a slant (a line drawn at 30 degrees),
  // whose characters' boxes are then quadrilaterals.
  void end_line(bool block_end, float dx, float dy);
  void end_line(bool block_end, bool vertical = false) {
    end_line(block_end, vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f);
  }

  const std::string& text() const { return text_; }  // UTF-8
  bool has_visible_text() const { return visible_; }

  // One rectangle per line that the code-point span [start, end) touches:
  // the union of its characters' boxes there, so that a redaction over it
  // takes every glyph of the span and leaves the others alone. Boxes of
  // neighbouring glyphs touch (same line) or overlap (tight lines above and
  // below), and a redaction takes every glyph its box meets: so the ends are
  // pulled in along the line by a part of a character, and across the line
  // the rectangle stops short of the other lines' characters, though never
  // below the middle band of its own, which every glyph of the line crosses.
  // Lines at a slant give no rectangle here but one quadrilateral each in
  // span_quads: along the line it is pulled in like the rectangles, across
  // it covers the characters' full height. Whether a glyph lies under it is
  // asked of the glyph's centre (a rectangle around a turned line would take
  // the neighbouring words and lines with it).
  std::vector<BoxRect> span_boxes(std::size_t start, std::size_t end) const;
  std::vector<BoxQuad> span_quads(std::size_t start, std::size_t end) const;

 private:
  struct CharAt {
    BoxRect box;
    BoxQuad quad;
    int line;
  };
  struct LineDir {
    float dx = 1, dy = 0;
  };
  bool is_vertical(int line) const;
  bool is_slanted(int line) const;
  BoxRect fit_between_lines(BoxRect box, int line, float min_along, float max_along) const;
  std::string text_;
  std::vector<int> char_of_cp_;  // per code point: index into chars_, or -1
  std::vector<CharAt> chars_;
  std::vector<LineDir> dirs_;  // per ended line, unit length
  int line_ = 0;
  bool visible_ = false;
  bool with_boxes_ = true;
};

}  // namespace veilwright
