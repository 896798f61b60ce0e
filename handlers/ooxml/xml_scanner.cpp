/*
 * A pull parser over an in-memory UTF-8 part: next() yields start element, end element, text or
 * end of document. The name, attributes and raw text it exposes are views into the document. A
 * stack of open element names checks that end tags match and bounds nesting. Processing
 * instructions and comments are skipped and a DOCTYPE is refused. A scanner built from a Piece
 * resumes mid-document with saved open elements and may stop with elements still open. The free
 * functions below decode raw text, resolving references and line ends, or escape text for writing
 * back.
 */
#include "handlers/ooxml/xml_scanner.h"

#include <array>
#include <cstring>

#include "core/utf8.h"
#include "handlers/ooxml/xml.h"

namespace veilwright {

namespace {

// parse_start_tag fails once this many elements are open, which bounds the stack a crafted part
// can grow.
constexpr std::size_t kMaxDepth = 10000;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes 0x80 and above count as name bytes, so multi-byte UTF-8 names pass without decoding.
constexpr bool is_name_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

// Name characters by byte, looked up: names are most of what a part's
// markup is made of.
constexpr std::array<bool, 256> NAME_CHARS = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 256; ++c)
    table[c] = is_name_start(static_cast<unsigned char>(c)) || (c >= '0' && c <= '9') || c == '-' ||
               c == '.';
  return table;
}();

bool is_name_char(unsigned char c) { return NAME_CHARS[c]; }

// The XML 1.0 Char production: a character reference outside it, such as "&#0;" or a surrogate, is
// refused.
bool is_xml_char(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string_view local_of(std::string_view qualified) {
  std::size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// Resolves the reference starting at raw[i] == '&'; returns the index after
// it. Unknown entities and stray ampersands stay literal.
std::size_t append_reference(std::string& out, std::string_view raw, std::size_t i,
                             std::string_view part_name) {
  std::size_t semi = raw.find(';', i + 1);
  // With no ";", or more than 11 bytes between "&" and ";", this is no reference. Only the "&" is
  // copied, and scanning resumes right after it.
  if (semi == std::string_view::npos || semi - i > 12) {
    out += '&';
    return i + 1;
  }
  std::string_view ref = raw.substr(i + 1, semi - i - 1);
  if (ref == "lt")
    out += '<';
  else if (ref == "gt")
    out += '>';
  else if (ref == "amp")
    out += '&';
  else if (ref == "quot")
    out += '"';
  else if (ref == "apos")
    out += '\'';
  else if (!ref.empty() && ref[0] == '#') {
    // Only a lowercase "x" marks hex, so "&#X41;" fails: "X" is not a decimal digit.
    bool hex = ref.size() > 1 && ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    char32_t cp = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
      int d = c >= '0' && c <= '9'          ? c - '0'
              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                            : -1;
      // cp is tested before each multiply, so it stays at most 0x10FFFF * 16 + 15, far inside
      // char32_t. For "&#x110000;" the loop ends at 0x110000, which is_xml_char then refuses.
      if (d < 0 || cp > 0x10FFFF) {
        ok = false;
        break;
      }
      cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    if (!ok || !is_xml_char(cp))
      throw XmlError("XML 中有无效的字符引用（" + std::string(part_name) + "）");
    append_utf8(out, cp);
  } else {
    // Entities other than the five predefined ones are copied as written, "&" and ";" included.
    out.append(raw.substr(i, semi - i + 1));
  }
  return semi + 1;
}

}  // namespace

XmlScanner::XmlScanner(std::string_view doc, std::string_view part_name, bool fragment)
    : doc_(doc), part_name_(part_name), fragment_(fragment) {
  // A fragment is scanned as given, with no byte-order-mark or UTF-8 check.
  if (!fragment_) check_encoding();
  attrs_.reserve(8);
}

// doc_ ends at piece.end and scanning starts at piece.begin with piece.open as the open elements.
// open_end_ lets a piece that is not last end with elements open. seen_root_ is set when resuming
// past the start, so the next top-level element is reported as a second root.
XmlScanner::XmlScanner(std::string_view doc, std::string_view part_name, Piece piece)
    : doc_(doc.substr(0, piece.end)),
      part_name_(part_name),
      fragment_(false),
      open_end_(!piece.last),
      pos_(piece.begin),
      stack_(std::move(piece.open)),
      seen_root_(piece.begin > 0 || !stack_.empty()) {
  check_encoding();
  attrs_.reserve(8);
}

void XmlScanner::check_encoding() {
  // Marks are handled only at offset 0: a UTF-16 mark fails, and a UTF-8 mark is stepped over so
  // it is not taken as text outside the root.
  if (pos_ == 0) {
    if (doc_.size() >= 2 && ((static_cast<unsigned char>(doc_[0]) == 0xFE &&
                              static_cast<unsigned char>(doc_[1]) == 0xFF) ||
                             (static_cast<unsigned char>(doc_[0]) == 0xFF &&
                              static_cast<unsigned char>(doc_[1]) == 0xFE)))
      fail("只支持 UTF-8 编码的 XML");
    if (doc_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  }
  // Checked once here, so every text taken from the part is valid UTF-8.
  if (!is_valid_utf8(doc_.substr(pos_))) fail("不是有效的 UTF-8 文本");
}

void XmlScanner::fail(const std::string& what) const {
  throw XmlError("XML 解析失败（" + std::string(part_name_) + "，偏移 " + std::to_string(pos_) +
                 "）：" + what);
}

std::string_view XmlScanner::local_name() const { return local_of(name_); }

std::optional<std::string_view> XmlScanner::attribute(std::string_view local) const {
  for (const auto& a : attrs_)
    if (local_of(a.name) == local) return a.raw_value;
  return std::nullopt;
}

void XmlScanner::skip_space() {
  while (pos_ < doc_.size() && is_space(doc_[pos_])) ++pos_;
}

std::string_view XmlScanner::read_name() {
  std::size_t start = pos_;
  // The message tells running out of input apart from a bad first byte.
  if (pos_ >= doc_.size() || !is_name_start(static_cast<unsigned char>(doc_[pos_])))
    fail(pos_ >= doc_.size() ? "文档意外结束" : "标签名无效");
  ++pos_;
  while (pos_ < doc_.size() && is_name_char(static_cast<unsigned char>(doc_[pos_]))) ++pos_;
  return doc_.substr(start, pos_ - start);
}

void XmlScanner::parse_start_tag() {
  ++pos_;  // '<'
  name_ = read_name();
  attrs_.clear();
  empty_ = false;
  for (;;) {
    // `before` lets an attribute that follows a name or a closing quote with no space between
    // fail: <a b="1"c="2"> fails at "c".
    std::size_t before = pos_;
    skip_space();
    if (pos_ >= doc_.size()) fail("文档意外结束");
    char c = doc_[pos_];
    if (c == '>') {
      ++pos_;
      break;
    }
    if (c == '/') {
      if (pos_ + 1 >= doc_.size() || doc_[pos_ + 1] != '>') fail("标签未正确结束");
      pos_ += 2;
      empty_ = true;
      break;
    }
    if (pos_ == before) fail("属性之间缺少空白");
    std::string_view attr_name = read_name();
    skip_space();
    if (pos_ >= doc_.size() || doc_[pos_] != '=') fail("属性缺少“=”");
    ++pos_;
    skip_space();
    if (pos_ >= doc_.size() || (doc_[pos_] != '"' && doc_[pos_] != '\'')) fail("属性值缺少引号");
    char quote = doc_[pos_++];
    // The value runs to the next quote of the same kind, so the other kind may appear inside it.
    // It is kept raw, with references unresolved, and attribute() returns it that way.
    const void* close = std::memchr(doc_.data() + pos_, quote, doc_.size() - pos_);
    if (!close) fail("文档意外结束");
    std::size_t value_end = static_cast<const char*>(close) - doc_.data();
    std::string_view value = doc_.substr(pos_, value_end - pos_);
    if (value.find('<') != std::string_view::npos) fail("属性值中有“<”");
    attrs_.push_back({attr_name, value});
    pos_ = value_end + 1;
  }
  // A second top-level element fails unless scanning a fragment, which may hold several.
  if (stack_.empty() && seen_root_ && !fragment_) fail("有多个根元素");
  if (stack_.size() >= kMaxDepth) fail("元素嵌套过深");
  seen_root_ = true;
  stack_.push_back(name_);
  // An empty-element tag is pushed like any other, and the next call to next() pops it, so callers
  // see a start and an end for every element.
  pending_end_ = empty_;
}

void XmlScanner::parse_end_tag() {
  pos_ += 2;  // "</"
  name_ = read_name();
  skip_space();
  if (pos_ >= doc_.size() || doc_[pos_] != '>') fail("结束标签未正确结束");
  ++pos_;
  if (stack_.empty() || stack_.back() != name_) fail("结束标签与开始标签不匹配");
  stack_.pop_back();
  empty_ = false;
}

XmlScanner::Token XmlScanner::next() {
  if (pending_end_) {
    pending_end_ = false;
    stack_.pop_back();
    // The end element made for an empty-element tag is an empty span at the end of that tag.
    begin_ = end_;
    attrs_.clear();
    return Token::end_element;
  }
  for (;;) {
    begin_ = pos_;
    cdata_ = false;
    if (pos_ >= doc_.size()) {
      // At the end of input, open elements fail unless this piece is not the last. Having no root
      // fails unless this is a fragment or such a piece.
      if (!stack_.empty() && !open_end_) fail("文档意外结束");
      if (!seen_root_ && !fragment_ && !open_end_) fail("没有根元素");
      end_ = pos_;
      return Token::end_of_document;
    }
    if (doc_[pos_] != '<') {
      const void* lt = std::memchr(doc_.data() + pos_, '<', doc_.size() - pos_);
      std::size_t stop = lt ? static_cast<const char*>(lt) - doc_.data() : doc_.size();
      std::string_view text = doc_.substr(pos_, stop - pos_);
      pos_ = stop;
      // Outside the root only whitespace may stand between markup; it is skipped rather than
      // returned as text.
      if (stack_.empty() && !fragment_) {
        for (char c : text)
          if (!is_space(c)) fail("根元素之外有文本");
        continue;
      }
      text_ = text;
      end_ = pos_;
      return Token::text;
    }
    std::string_view rest = doc_.substr(pos_);
    // A lone "<" at the end gives second '\0' and falls through to parse_start_tag, whose
    // read_name fails with the end-of-document message.
    const char second = rest.size() >= 2 ? rest[1] : '\0';
    if (second == '?') {
      // Processing instructions, the XML declaration included, are skipped with their content.
      std::size_t close = rest.find("?>", 2);
      if (close == std::string_view::npos) fail("处理指令未结束");
      pos_ += close + 2;
      continue;
    }
    // Markup declarations, told apart only after their "<!": start and end
    // tags, nearly every tag there is, skip these comparisons.
    if (second == '!') {
      if (rest.substr(0, 4) == "<!--") {
        std::size_t close = rest.find("-->", 4);
        if (close == std::string_view::npos) fail("注释未结束");
        pos_ += close + 3;
        continue;
      }
      if (rest.substr(0, 9) == "<![CDATA[") {
        if (stack_.empty() && !fragment_) fail("根元素之外有 CDATA");
        std::size_t close = rest.find("]]>", 9);
        if (close == std::string_view::npos) fail("CDATA 未结束");
        // CDATA content is returned verbatim with cdata_ set, so append_token_text copies it
        // without resolving references.
        text_ = rest.substr(9, close - 9);
        cdata_ = true;
        pos_ += close + 3;
        end_ = pos_;
        return Token::text;
      }
      if (rest.substr(0, 9) == "<!DOCTYPE") fail("含有 DTD 声明，不予处理");
      fail("无法识别的标记");
    }
    if (rest.size() >= 2 && rest[1] == '/') {
      parse_end_tag();
      end_ = pos_;
      return Token::end_element;
    }
    parse_start_tag();
    end_ = pos_;
    return Token::start_element;
  }
}

// Appends raw text decoded: CR and CR LF become LF, and references are resolved by
// append_reference. For example "a\r\nb&amp;c" appends "a\nb&c".
void append_xml_text(std::string& out, std::string_view raw, std::string_view part_name) {
  std::size_t i = 0;
  while (i < raw.size()) {
    // The next reference or CR, found with memchr: most texts have neither.
    const char* rest = raw.data() + i;
    const std::size_t left = raw.size() - i;
    const void* amp = std::memchr(rest, '&', left);
    // The CR search stops at the next "&", so whichever comes first is handled first.
    const void* cr = std::memchr(rest, '\r', amp ? static_cast<const char*>(amp) - rest : left);
    const char* stop = cr    ? static_cast<const char*>(cr)
                       : amp ? static_cast<const char*>(amp)
                             : rest + left;
    std::size_t j = i + static_cast<std::size_t>(stop - rest);
    out.append(raw.substr(i, j - i));
    if (j >= raw.size()) break;
    if (raw[j] == '\r') {
      out += '\n';
      i = j + 1;
      if (i < raw.size() && raw[i] == '\n') ++i;
    } else {
      i = append_reference(out, raw, j, part_name);
    }
  }
}

void append_xml_content(std::string& out, std::string_view raw, std::string_view part_name) {
  // Raw text with no "<" holds no markup, so no scanner is built. Otherwise a fragment scanner
  // gathers every text and CDATA token and drops the tags between them.
  if (raw.find('<') == std::string_view::npos) {
    append_xml_text(out, raw, part_name);
    return;
  }
  XmlScanner s(raw, part_name, /*fragment=*/true);
  for (;;) {
    XmlScanner::Token t = s.next();
    if (t == XmlScanner::Token::end_of_document) break;
    if (t == XmlScanner::Token::text) append_token_text(out, s, part_name);
  }
}

void append_token_text(std::string& out, const XmlScanner& s, std::string_view part_name) {
  if (s.cdata())
    out.append(s.raw_text());
  else
    append_xml_text(out, s.raw_text(), part_name);
}

// Escapes text for element content or a double-quoted attribute value. "'" is left as it is.
void append_xml_escaped(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = i;
    while (j < text.size() && text[j] != '<' && text[j] != '>' && text[j] != '&' &&
           text[j] != '"' && text[j] != '\r')
      ++j;
    out.append(text.substr(i, j - i));
    if (j >= text.size()) break;
    switch (text[j]) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += "&#13;";
        break;  // a raw CR would read back as a line feed
    }
    i = j + 1;
  }
}

}  // namespace veilwright
