// Decoding of text files: strict UTF-8, then strict Windows-1252, then
// ISO-8859-1, the first that succeeds. The result is always UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace veilwright {

enum class TextEncoding { Utf8, Windows1252, Latin1 };

struct DecodedText {
  std::string text;  // UTF-8; a byte-order mark stays as U+FEFF
  TextEncoding encoding;
};

DecodedText decode_text_bytes(std::string bytes);

}  // namespace veilwright
