// XmlScanner: a pull tokenizer over one XML part held in memory, for parts
// too large to hold as a tree (worksheets, shared strings). It checks that
// the part is well formed as it goes (tags nest and match, attribute values
// are quoted, one root element, only comments, processing instructions and
// white space around it, nothing cut off) and hands out views into the
// buffer together with byte offsets, so that a writer can copy the part and
// splice in only what changed.
//
// A DOCTYPE is refused. Entities are decoded only by append_xml_text, which
// knows the five predefined entities and character references and leaves
// any other reference as literal text: nothing is ever expanded.
//
// A part must be UTF-8 (a byte-order mark is allowed); it is checked whole
// when the scanner is made. Views stay valid as long as the buffer given to
// the constructor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright {

struct XmlAttribute {
  std::string_view name;       // qualified name
  std::string_view raw_value;  // between the quotes, entities not decoded
};

class XmlScanner {
 public:
  enum class Token { start_element, end_element, text, end_of_document };

  // `part_name` names the part in error messages and must outlive the
  // scanner. A fragment may hold several top-level elements and text around
  // them (the content of one element, scanned again later).
  XmlScanner(std::string_view doc, std::string_view part_name, bool fragment = false);

  // One piece of a document, scanned on its own (pieces of one part may be
  // scanned at once on several threads).
  struct Piece {
    std::size_t begin = 0, end = 0;      // its bytes in the document
    std::vector<std::string_view> open;  // elements open at `begin`, outermost first
    bool last = true;                    // it ends the document
  };
  // Scans doc[piece.begin, piece.end) as if everything before it had been
  // scanned and had left `piece.open` open. Offsets count from the start of
  // `doc`. A piece that is not the last ends with end_of_document at its end
  // whatever is open then (see open_elements); the caller checks that this
  // is what the next piece assumed. A piece must begin where a token begins.
  XmlScanner(std::string_view doc, std::string_view part_name, Piece piece);

  // The next token. An empty element <x/> yields start_element (with
  // empty_element() true) and then its end_element. Comments and processing
  // instructions are skipped. Throws XmlError for malformed or truncated XML.
  Token next();

  // Element tokens.
  std::string_view name() const { return name_; }
  std::string_view local_name() const;
  bool empty_element() const { return empty_; }
  const std::vector<XmlAttribute>& attributes() const { return attrs_; }
  // Raw value of the attribute with this local name, if present.
  std::optional<std::string_view> attribute(std::string_view local) const;

  // Text tokens: character data as it stands (entities not decoded), or the
  // content of a CDATA section when cdata() is true.
  std::string_view raw_text() const { return text_; }
  bool cdata() const { return cdata_; }

  // Byte range of the current token in the document. For the end of an
  // empty element both are the end of its tag.
  std::size_t begin() const { return begin_; }
  std::size_t end() const { return end_; }

  // Elements open after the current token (a start_element counts itself).
  std::size_t depth() const { return stack_.size(); }
  // The elements open after the current token, outermost first.
  const std::vector<std::string_view>& open_elements() const { return stack_; }

  [[noreturn]] void fail(const std::string& what) const;

 private:
  void check_encoding();
  void skip_space();
  std::string_view read_name();
  void parse_start_tag();
  void parse_end_tag();

  std::string_view doc_;
  std::string_view part_name_;
  bool fragment_;
  bool open_end_ = false;  // a piece that is not the last
  std::size_t pos_ = 0;
  std::vector<std::string_view> stack_;
  bool seen_root_ = false;
  bool pending_end_ = false;

  std::string_view name_;
  bool empty_ = false;
  std::vector<XmlAttribute> attrs_;
  std::string_view text_;
  bool cdata_ = false;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Appends the decoded form of character data: entity and character
// references resolved, line ends normalized to "\n" as XML requires.
// Throws XmlError (naming `part_name`) for a character reference to a
// character XML does not allow.
void append_xml_text(std::string& out, std::string_view raw, std::string_view part_name);

// Appends the text of the text token `s` stands on: a CDATA section as it is,
// character data decoded as append_xml_text does.
void append_token_text(std::string& out, const XmlScanner& s, std::string_view part_name);

// Appends the text of an element's content: character data decoded, CDATA
// copied, comments and processing instructions dropped, tags of child
// elements dropped (their text kept).
void append_xml_content(std::string& out, std::string_view raw, std::string_view part_name);

// Appends `text` escaped for use as character data or an attribute value.
void append_xml_escaped(std::string& out, std::string_view text);

}  // namespace veilwright
