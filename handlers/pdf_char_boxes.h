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
  // Appends one character (a code point) drawn in `box` on the current line.
  void add_char(char32_t c, BoxRect box);
  // Ends the current line; `block_end` adds the blank line between blocks.
  void end_line(bool block_end);

  const std::string& text() const { return text_; }  // UTF-8
  bool has_visible_text() const { return visible_; }

  // One rectangle per line that the code-point span [start, end) touches:
  // the union of its characters' boxes there, pulled in a little at every
  // side so that the glyphs beside it and on the lines above and below,
  // whose boxes may touch or overlap it, are left alone.
  std::vector<BoxRect> span_boxes(std::size_t start, std::size_t end) const;

 private:
  struct CharAt {
    BoxRect box;
    int line;
  };
  std::string text_;
  std::vector<int> char_of_cp_;  // per code point: index into chars_, or -1
  std::vector<CharAt> chars_;
  int line_ = 0;
  bool visible_ = false;
};

}  // namespace veilwright
