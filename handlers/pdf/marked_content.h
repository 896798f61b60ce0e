// The texts that marked content carries inside a content stream: the
// replacement text (/ActualText), the expansion of an abbreviation (/E) and
// the alternate description (/Alt) of a property list written in place
// (`/Span << /ActualText (...) >> BDC`). Readers show and copy them instead
// of the glyphs they mark, so they are page text as much as the glyphs.
// Property lists kept as resources are objects of the file and are read
// with every other text string.
//
// The stream is read token by token, so that a string, a comment or the data
// of an inline image never passes for a key. Works on the decoded bytes of
// one stream; no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

struct MarkedText {
  std::size_t start = 0, end = 0;  // the string token, delimiters included
  std::string bytes;               // the string's bytes, escapes resolved
};

// The strings that follow /ActualText, /E or /Alt inside a dictionary of
// `content`, in stream order.
std::vector<MarkedText> find_marked_texts(std::string_view content);

// `bytes` as a hexadecimal string token ("<48656C6C6F>").
std::string hex_string_token(std::string_view bytes);

}  // namespace veilwright
