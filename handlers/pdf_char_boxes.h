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

class PageCharBoxes {
 public:
  // Without `with_boxes` only the text is kept (the same text, at less cost);
  // span_boxes then finds nothing.
  explicit PageCharBoxes(bool with_boxes = true) : with_boxes_(with_boxes) {}

  // Appends one character (a code point) drawn in `box` on the current line.
  void add_char(char32_t c, BoxRect box);
  bool keeps_boxes() const { return with_boxes_; }
  // Ends the current line; `block_end` adds the blank line between blocks.
  // `vertical` says the line runs along y (text on a page turned by 90 or
  // 270 degrees); otherwise it runs along x.
  void end_line(bool block_end, bool vertical = false);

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
  std::vector<BoxRect> span_boxes(std::size_t start, std::size_t end) const;

 private:
  struct CharAt {
    BoxRect box;
    int line;
  };
  bool is_vertical(int line) const;
  BoxRect fit_between_lines(BoxRect box, int line, float min_along, float max_along) const;
  std::string text_;
  std::vector<int> char_of_cp_;  // per code point: index into chars_, or -1
  std::vector<CharAt> chars_;
  std::vector<bool> vertical_;  // per ended line
  int line_ = 0;
  bool visible_ = false;
  bool with_boxes_ = true;
};

}  // namespace veilwright
