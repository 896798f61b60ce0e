#include "handlers/docx/deep_story.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"
#include "handlers/ooxml/xml_text_redact.h"

namespace veilwright {

namespace {

constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view W_NS_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";
constexpr std::string_view M_NS = "http://schemas.openxmlformats.org/officeDocument/2006/math";
constexpr std::string_view M_NS_STRICT = "http://purl.oclc.org/ooxml/officeDocument/math";

constexpr std::array<std::string_view, 7> STORY_ROOTS = {
    "document", "hdr", "ftr", "footnotes", "endnotes", "comments", "glossaryDocument"};

// Attributes that hold text wherever they stand.
constexpr std::array<std::string_view, 7> TEXT_ATTRIBUTES = {
    "descr", "title", "alt", "instr", "tooltip", "author", "initials"};
// Elements whose w:val is a text (content control names and tags, form
// field defaults and help texts), and the texts of list entries.
constexpr std::array<std::string_view, 6> TEXT_VALUE_ELEMENTS = {
    "alias", "tag", "helpText", "statusText", "default", "placeholder"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_text_attribute(std::string_view element_local, std::string_view attribute_local) {
  if (one_of(TEXT_ATTRIBUTES, attribute_local)) return true;
  if (attribute_local == "val") return one_of(TEXT_VALUE_ELEMENTS, element_local);
  return element_local == "listItem" &&
         (attribute_local == "displayText" || attribute_local == "value");
}

// The prefix the root binds to one of `namespaces`; nothing when it binds
// none.
std::optional<std::string> prefix_of(const XmlScanner& root,
                                     std::initializer_list<std::string_view> namespaces) {
  for (const XmlAttribute& a : root.attributes()) {
    if (std::find(namespaces.begin(), namespaces.end(), a.raw_value) == namespaces.end()) continue;
    if (a.name == "xmlns") return std::string();
    if (a.name.substr(0, 6) == "xmlns:") return std::string(a.name.substr(6));
  }
  return std::nullopt;
}

std::optional<std::string> word_prefix_of(const XmlScanner& root) {
  return prefix_of(root, {W_NS, W_NS_STRICT});
}

std::string qualified(const std::string& prefix, std::string_view local) {
  return prefix.empty() ? std::string(local) : prefix + ":" + std::string(local);
}

enum Stream { visible = 0, deleted = 1, instruction = 2 };
constexpr int STREAMS = 3;

struct Piece {
  int stream;
  int run;                 // index of its run within the paragraph
  std::size_t begin, end;  // the element's bytes in the part
  std::string text;        // what it reads as
  std::string_view name;   // qualified name of a text element; empty for a mark (w:tab ...)
};

struct Paragraph {
  std::vector<Piece> pieces;
  int run = -1;  // the run being read
  int runs = 0;
};

class StoryWalker {
 public:
  StoryWalker(std::string_view xml, const std::string& part, const StoryTextVisitor& visit)
      : xml_(xml), part_(part), visit_(visit), sc_(xml, part) {}

  std::optional<std::string> walk() {
    for (;;) {
      switch (sc_.next()) {
        case XmlScanner::Token::start_element:
          start_element();
          break;
        case XmlScanner::Token::text:
          if (collecting_ && collect_text_) {
            append_token_text(piece_.text, sc_, part_);
          }
          break;
        case XmlScanner::Token::end_element:
          end_element();
          break;
        case XmlScanner::Token::end_of_document:
          return assemble();
      }
    }
  }

 private:
  void start_element() {
    if (names_.empty())
      set_names(word_prefix_of(sc_).value_or("w"),
                prefix_of(sc_, {M_NS, M_NS_STRICT}).value_or("m"));
    std::string_view parent = names_.empty() ? std::string_view() : names_.back();
    std::string_view name = sc_.name();
    names_.push_back(name);
    // Nothing inside a text, tab or break element counts, so that no edit
    // ever falls inside the bytes of one being rewritten.
    if (collecting_) return;
    redact_attributes();
    if (name == del_) ++deletions_;
    if (name == p_) {
      paragraphs_.emplace_back();
      return;
    }
    if (paragraphs_.empty()) return;
    Paragraph& para = paragraphs_.back();
    // Office Math runs (m:r) are runs of the paragraph too; their text is m:t.
    if (name == r_ || name == math_r_) {
      para.run = para.runs++;
      return;
    }
    if ((parent != r_ && parent != math_r_) || para.run < 0) return;
    int stream = -1;
    if (name == t_ || (name == math_t_ && parent == math_r_)) stream = visible;
    if (name == del_text_) stream = deleted;
    if (name == instr_text_ || name == del_instr_text_) stream = instruction;
    std::optional<std::string> mark = mark_text(name);
    if (stream < 0 && !mark) return;
    // Everything up to the element's end belongs to it: text for a text
    // element, nothing for a tab or break (whatever a damaged file puts there).
    collecting_ = true;
    collect_text_ = stream >= 0;
    collect_depth_ = names_.size();
    if (stream >= 0)
      piece_ = Piece{stream, para.run, sc_.begin(), 0, {}, name};
    else
      piece_ = Piece{deletions_ > 0 ? deleted : visible, para.run, sc_.begin(), 0, *mark, {}};
  }

  void end_element() {
    std::string_view name = names_.back();
    const bool inside = collecting_ && names_.size() > collect_depth_;
    if (collecting_ && names_.size() == collect_depth_) {
      collecting_ = false;
      piece_.end = sc_.end();
      if (!piece_.text.empty()) paragraphs_.back().pieces.push_back(std::move(piece_));
    }
    names_.pop_back();
    if (inside) return;
    if (name == del_) --deletions_;
    if (name == p_ && !paragraphs_.empty()) {
      end_paragraph(paragraphs_.back());
      paragraphs_.pop_back();
    }
  }

  // What a run child that shows one character reads as (run.h): tabs,
  // breaks, non-breaking hyphens and symbols; nothing for any other.
  std::optional<std::string> mark_text(std::string_view name) const {
    if (name == tab_ || name == ptab_) return "\t";
    if (name == br_ || name == cr_) return "\n";
    if (name == no_break_hyphen_) return std::string(NO_BREAK_HYPHEN_TEXT);
    if (name == sym_) return word_symbol_text(sc_.attribute("char").value_or(""));
    return std::nullopt;
  }

  void set_names(const std::string& prefix, const std::string& math_prefix) {
    prefix_ = prefix;
    math_r_ = qualified(math_prefix, "r");
    math_t_ = qualified(math_prefix, "t");
    p_ = qualified(prefix, "p");
    r_ = qualified(prefix, "r");
    t_ = qualified(prefix, "t");
    tab_ = qualified(prefix, "tab");
    br_ = qualified(prefix, "br");
    cr_ = qualified(prefix, "cr");
    ptab_ = qualified(prefix, "ptab");
    no_break_hyphen_ = qualified(prefix, "noBreakHyphen");
    sym_ = qualified(prefix, "sym");
    del_ = qualified(prefix, "del");
    del_text_ = qualified(prefix, "delText");
    instr_text_ = qualified(prefix, "instrText");
    del_instr_text_ = qualified(prefix, "delInstrText");
  }

  void redact_attributes() {
    std::string_view element = sc_.local_name();
    for (const XmlAttribute& a : sc_.attributes()) {
      std::string_view local = local_name(a.name);
      if (a.name.substr(0, 5) == "xmlns" || !is_text_attribute(element, local)) continue;
      XmlTextSpot spot;
      if (!xml_attribute_spot(sc_, xml_, a, part_, spot, /*keep_line_ends=*/true)) continue;
      std::vector<TextEdit> edits = visit_(spot.text, {0});
      if (edits.empty()) continue;
      std::string bytes;
      append_xml_spot_text(bytes, spot, apply_text_edits(spot.text, edits));
      splices_.push_back({spot.begin, spot.end, std::move(bytes)});
    }
  }

  void end_paragraph(const Paragraph& para) {
    for (int stream = 0; stream < STREAMS; ++stream) {
      std::string text;
      std::vector<std::size_t> run_starts;
      std::vector<const Piece*> pieces;
      int last_run = -1;
      for (const Piece& piece : para.pieces) {
        if (piece.stream != stream) continue;
        if (piece.run != last_run) run_starts.push_back(text.size());
        last_run = piece.run;
        pieces.push_back(&piece);
        text += piece.text;
      }
      if (text.empty()) continue;
      std::vector<TextEdit> edits = visit_(text, run_starts);
      if (!edits.empty()) splice_pieces(pieces, edits);
    }
  }

  // Each piece an edit touches is rewritten with its share of the edits
  // (split_text_edits): the replacement goes where an edit starts.
  void splice_pieces(const std::vector<const Piece*>& pieces, const std::vector<TextEdit>& edits) {
    std::vector<std::string_view> texts;
    for (const Piece* piece : pieces) texts.push_back(piece->text);
    std::vector<std::optional<std::string>> split = split_text_edits(texts, edits);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (!split[i] || *split[i] == pieces[i]->text) continue;
      splices_.push_back({pieces[i]->begin, pieces[i]->end, element_bytes(*pieces[i], *split[i])});
    }
  }

  // `text` written as the piece's element(s): text elements of the piece's
  // kind, with tabs and line feeds as w:tab and w:br; nothing for no text.
  std::string element_bytes(const Piece& piece, std::string_view text) const {
    std::string name(piece.name);
    if (name.empty())
      name = qualified(prefix_, piece.stream == deleted       ? "delText"
                                : piece.stream == instruction ? "instrText"
                                                              : "t");
    std::string out;
    std::size_t from = 0;
    auto chars = [&](std::string_view s) {
      if (s.empty()) return;
      out += "<" + name + " xml:space=\"preserve\">";
      append_xml_escaped(out, s);
      out += "</" + name + ">";
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '\t' && text[i] != '\n') continue;
      chars(text.substr(from, i - from));
      out += "<" + qualified(prefix_, text[i] == '\t' ? "tab" : "br") + "/>";
      from = i + 1;
    }
    chars(text.substr(from));
    return out;
  }

  std::optional<std::string> assemble() {
    if (splices_.empty()) return std::nullopt;
    std::sort(splices_.begin(), splices_.end(),
              [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
    return apply_text_edits(xml_, splices_);
  }

  std::string_view xml_;
  const std::string& part_;
  const StoryTextVisitor& visit_;
  XmlScanner sc_;
  std::string prefix_;
  std::string p_, r_, t_, tab_, br_, cr_, del_, del_text_, instr_text_, del_instr_text_;
  std::string ptab_, no_break_hyphen_, sym_;
  std::string math_r_, math_t_;
  std::vector<std::string_view> names_;  // open elements
  std::vector<Paragraph> paragraphs_;    // open paragraphs, innermost last
  int deletions_ = 0;                    // open w:del elements
  bool collecting_ = false;              // inside a text, tab or break element
  bool collect_text_ = false;            // ... whose character data is its text
  std::size_t collect_depth_ = 0;
  Piece piece_{};
  std::vector<TextEdit> splices_;
};

}  // namespace

bool is_word_story_part(std::string_view xml, const std::string& part_name) {
  XmlScanner sc(xml, part_name);
  for (;;) {
    XmlScanner::Token token = sc.next();
    if (token == XmlScanner::Token::end_of_document) return false;
    if (token != XmlScanner::Token::start_element) continue;
    std::optional<std::string> prefix = word_prefix_of(sc);
    if (!prefix) return false;
    std::string_view name = sc.name();
    std::string_view want = prefix->empty() ? std::string_view() : std::string_view(*prefix);
    if (!want.empty() && (name.size() <= want.size() || name.substr(0, want.size()) != want ||
                          name[want.size()] != ':'))
      return false;
    if (want.empty() && name.find(':') != std::string_view::npos) return false;
    return one_of(STORY_ROOTS, sc.local_name());
  }
}

std::optional<std::string> redact_story_part(std::string_view xml, const std::string& part_name,
                                             const StoryTextVisitor& visit) {
  return StoryWalker(xml, part_name, visit).walk();
}

}  // namespace veilwright
