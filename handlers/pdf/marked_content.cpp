/*
 * Scans one decoded content stream, token by token, and keeps each string token that comes right
 * after an /ActualText, /E or /Alt key inside a << >> dictionary. Lexer::run picks a branch from
 * each token's first byte. The string readers, word and skip_inline_image all move the shared
 * cursor i_, and depth_ counts open dictionaries so that keys outside one are ignored.
 * hex_string_token goes the other way and writes bytes as a hexadecimal token.
 */
#include "handlers/pdf/marked_content.h"

namespace veilwright {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  std::vector<MarkedText> run() {
    std::vector<MarkedText> out;
    bool after_key = false;  // the last token was one of the keys, inside a dictionary
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (is_space(c)) {
        ++i_;
        continue;
      }
      // The flag holds for one token only: any token after the key clears it, so `/Alt /X (t)`
      // yields nothing.
      const bool wanted = after_key;
      after_key = false;
      // The end-of-line byte is left for the white-space branch.
      if (c == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else if (c == '(' || (c == '<' && peek(1) != '<')) {
        MarkedText t;
        // start and end cover the whole token, delimiters included, so that a caller can cut it
        // out and put a new token in its place.
        t.start = i_;
        t.bytes = c == '(' ? literal() : hex();
        t.end = i_;
        if (wanted) out.push_back(std::move(t));
      } else if (c == '<' || c == '>') {
        // "<<" and ">>"; a lone ">" is damage and passed over.
        if (c == '<') ++depth_;
        // A '>>' with no dictionary open leaves depth_ at zero instead of going negative.
        if (c == '>' && peek(1) == '>' && depth_ > 0) --depth_;
        i_ += peek(1) == c ? 2 : 1;
      } else if (c == '/') {
        const std::string_view name = word(i_ + 1);
        // word has already moved i_ past the name.
        after_key = depth_ > 0 && (name == "ActualText" || name == "E" || name == "Alt");
      } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ')') {
        ++i_;
      } else {
        const std::size_t at = i_;
        const std::string_view w = word(at);
        // Image data may hold bytes that look like strings or keys, so it is passed over whole.
        if (w == "BI") skip_inline_image();
      }
    }
    return out;
  }

 private:
  char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }

  // A name or keyword starting at `from`; moves past it.
  std::string_view word(std::size_t from) {
    std::size_t end = from;
    while (end < s_.size() && !is_space(s_[end]) && !is_delimiter(s_[end])) ++end;
    i_ = end == from ? from + 1 : end;  // always moves on
    return s_.substr(from, end - from);
  }

  std::string literal() {
    std::string out;
    int nesting = 0;
    ++i_;  // "("
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '(') {
        ++nesting;
      } else if (c == ')') {
        // Inner parentheses stay in the bytes; only the ')' that closes the outer one ends the
        // string.
        if (nesting-- == 0) break;
      } else if (c == '\\') {
        // A backslash at the end of the stream ends the string.
        if (i_ >= s_.size()) break;
        const char e = s_[i_++];
        switch (e) {
          case 'n':
            out += '\n';
            continue;
          case 'r':
            out += '\r';
            continue;
          case 't':
            out += '\t';
            continue;
          case 'b':
            out += '\b';
            continue;
          case 'f':
            out += '\f';
            continue;
          // A backslash before a line end joins the lines, and the break (CR, LF or CRLF) is
          // dropped.
          case '\r':
            if (i_ < s_.size() && s_[i_] == '\n') ++i_;
            continue;
          case '\n':
            continue;
          default:
            break;
        }
        // Up to three octal digits are read, masked to a byte: \101 gives 65, \0538 gives 43 and
        // then '8', and \777 gives 255.
        if (e >= '0' && e <= '7') {
          int v = e - '0';
          for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k)
            v = v * 8 + (s_[i_++] - '0');
          out += static_cast<char>(v & 0xFF);
        } else {
          // Any other escaped byte stands for itself, as in \( or \\.
          out += e;
        }
        continue;
      }
      out += c;
    }
    return out;
  }

  std::string hex() {
    std::string out;
    int high = -1;
    ++i_;  // "<"
    while (i_ < s_.size() && s_[i_] != '>') {
      const int v = hex_value(s_[i_++]);
      // Bytes that are not hex digits, such as white space, are skipped.
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        out += static_cast<char>(high * 16 + v);
        high = -1;
      }
    }
    // An odd last digit is padded with zero, so <4> gives 0x40.
    if (high >= 0) out += static_cast<char>(high * 16);
    if (i_ < s_.size()) ++i_;  // ">"
    return out;
  }

  // From after "BI" past "EI": the image's dictionary, then after "ID" and
  // one white-space byte, data that may hold any byte, up to "EI" standing
  // alone.
  void skip_inline_image() {
    const std::size_t id = find_word("ID", i_);
    if (id == std::string_view::npos) {
      // Without an ID, the rest of the stream counts as image data.
      i_ = s_.size();
      return;
    }
    // Skips "ID" and its one white-space byte, which also keeps at - 1 a valid index.
    std::size_t at = id + 3;
    for (; at + 1 < s_.size(); ++at) {
      if (s_[at] == 'E' && s_[at + 1] == 'I' && is_space(s_[at - 1]) &&
          (at + 2 >= s_.size() || is_space(s_[at + 2]))) {
        i_ = at + 2;
        return;
      }
    }
    i_ = s_.size();
  }

  // The next `w` standing alone (white space or delimiters around it).
  std::size_t find_word(std::string_view w, std::size_t from) const {
    for (std::size_t at = s_.find(w, from); at != std::string_view::npos; at = s_.find(w, at + 1)) {
      const bool before =
          at == 0 || is_space(s_[at - 1]) || (is_delimiter(s_[at - 1]) && s_[at - 1] != '/');
      const std::size_t after = at + w.size();
      const bool behind = after >= s_.size() || is_space(s_[after]) || is_delimiter(s_[after]);
      if (before && behind) return at;
    }
    return std::string_view::npos;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

std::vector<MarkedText> find_marked_texts(std::string_view content) { return Lexer(content).run(); }

std::string hex_string_token(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out = "<";
  for (unsigned char c : bytes) {
    // High nibble first, so byte 0x48 gives "48".
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + ">";
}

}  // namespace veilwright
