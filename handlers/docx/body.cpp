/*
 * Walks the main document part token by token with an XML scanner, giving each element a role from
 * its parent's role and its own name, so that only body paragraphs, table-cell paragraphs and the
 * runs inside them are tracked. Run text builds up per run while a paragraph is open. When the
 * paragraph ends, the visitor gets the run texts, and any edits it returns become a rewritten copy
 * of that run's bytes. These splices are collected in document order and applied to the original
 * bytes, so bytes outside edited runs are unchanged. A UTF-16 part is first parsed and serialized
 * as UTF-8, and that form is what gets walked and rewritten.
 */
#include "handlers/docx/body.h"

#include <stdexcept>

#include "core/utf8.h"
#include "handlers/docx/body_walker.h"
#include "handlers/docx/run_splice.h"
#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

namespace {

// Transitional and strict WordprocessingML.
constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view W_NS_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";

using Role = BodyRole;

}  // namespace

// Takes the prefix from the root's qualified name and looks for the matching declaration among the
// root's own attributes. For example, root "w:document" declaring xmlns:w as the transitional
// namespace returns "w", and an unprefixed root checks plain xmlns and returns an empty prefix. If
// the declaration appears more than once, the last one wins.
std::string word_prefix(const XmlScanner& sc) {
  std::string_view name = sc.name();
  std::size_t colon = name.find(':');
  std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
  std::string decl = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  std::string_view ns;
  for (const XmlAttribute& a : sc.attributes())
    if (a.name == decl) ns = a.raw_value;
  // Both the local name and the declared namespace must match; if either fails, std::runtime_error
  // is thrown.
  if (sc.local_name() != "document" || (ns != W_NS && ns != W_NS_STRICT))
    throw std::runtime_error("不是 Word 文档：主文档部件的根元素不是 Word 文档正文");
  return prefix;
}

// Body, table, row, cell and other roles may still be open; for example, roles {document, body,
// table, row, cell} still count as between paragraphs.
bool is_between_paragraphs(const BodyWalkState& state) {
  for (Role role : state.roles)
    if (role == Role::paragraph || role == Role::wrapper || role == Role::sdt ||
        role == Role::run || role == Role::run_text)
      return false;
  return true;
}

// Compares open element names by content and roles position by position, so two states agree only
// when the same elements are open at the same depths.
bool same_walk_state(const BodyWalkState& a, const BodyWalkState& b) {
  return a.open == b.open && a.roles == b.roles;
}

namespace {

struct RunBytes {
  std::size_t begin, end;  // the run element's bytes in the part
};

// stack_ holds one role per open element, starting from the roles passed in for a piece that
// begins partway through the part.
class BodyWalker {
 public:
  BodyWalker(std::string_view xml, const std::string& part_name, const WordNames* names,
             XmlScanner::Piece piece, std::vector<Role> roles, const ParagraphVisitor& visit)
      : xml_(xml),
        part_(part_name),
        visit_(visit),
        sc_(xml, part_name, std::move(piece)),
        w_(names ? *names : WordNames("w")),
        stack_(std::move(roles)) {}

  BodyPieceWalk walk() {
    for (;;) {
      switch (sc_.next()) {
        case XmlScanner::Token::start_element:
          start_element();
          break;
        case XmlScanner::Token::text:
          // Character data counts only when it lies directly inside a w:t; other text in a run is
          // dropped.
          if (!stack_.empty() && stack_.back() == Role::run_text) {
            append_token_text(piece_, sc_, part_);
          }
          break;
        case XmlScanner::Token::end_element:
          end_element();
          break;
        case XmlScanner::Token::end_of_document:
          return {std::move(splices_), {sc_.open_elements(), std::move(stack_)}};
      }
    }
  }

 private:
  void start_element() {
    // An empty stack means the scanner stands on the root, whose prefix fixes the Word names for
    // the rest of the walk.
    if (stack_.empty()) {
      w_ = WordNames(word_prefix(sc_));
      stack_.push_back(Role::document);
      return;
    }
    Role role = role_of(stack_.back(), sc_.name());
    if (role == Role::paragraph) {
      // role_of gives paragraph only under body or cell, so any other parent here is a cell.
      place_ = stack_.back() == Role::body ? RunPlace::body_paragraph : RunPlace::table_cell;
      runs_.clear();
      // The texts' buffers are kept for the next paragraph's runs.
      for (std::string& text : texts_) {
        text.clear();
        spare_texts_.push_back(std::move(text));
      }
      texts_.clear();
    } else if (role == Role::run) {
      // The run's end is filled in when the run closes; pushing one text per run keeps texts_ and
      // runs_ index-aligned.
      runs_.push_back({sc_.begin(), 0});
      if (spare_texts_.empty()) {
        texts_.emplace_back();
      } else {
        texts_.push_back(std::move(spare_texts_.back()));
        spare_texts_.pop_back();
      }
    } else if (role == Role::run_text) {
      // piece_ gathers one w:t's text, which may arrive as several text tokens.
      piece_.clear();
    }
    stack_.push_back(role);
  }

  void end_element() {
    // Every end tag pops the role its start pushed, other roles included, so the stack stays in
    // step with the scanner's open elements.
    Role role = stack_.back();
    stack_.pop_back();
    if (role == Role::run_text) {
      // Bytes that are not UTF-8 read as U+FFFD, per w:t, exactly as the
      // run editor reads them.
      if (!is_valid_utf8(piece_)) piece_ = sanitize_utf8(piece_);
      texts_.back() += piece_;
    } else if (role == Role::run) {
      runs_.back().end = sc_.end();
    } else if (role == Role::paragraph && !runs_.empty()) {
      end_paragraph();
    }
  }

  // The result depends only on the parent's role and the qualified name, so anything under an
  // other role stays other at any depth; for example, w:del inside a paragraph is other, which
  // hides its runs.
  [[gnu::always_inline]] Role role_of(Role parent, std::string_view name) {
    switch (parent) {
      case Role::other:
        return Role::other;
      case Role::document:
        return name == w_.body ? Role::body : Role::other;
      case Role::body:
        return name == w_.p ? Role::paragraph : name == w_.tbl ? Role::table : Role::other;
      case Role::table:
        return name == w_.tr ? Role::row : Role::other;
      case Role::row:
        return name == w_.tc ? Role::cell : Role::other;
      case Role::cell:
        return name == w_.p ? Role::paragraph : Role::other;
      case Role::paragraph:
      case Role::wrapper:
        if (name == w_.r) return Role::run;
        if (name == w_.sdt) return Role::sdt;
        if (name == w_.hyperlink || name == w_.smart_tag || name == w_.ins || name == w_.move_to ||
            name == w_.custom_xml || name == w_.fld_simple || name == w_.dir || name == w_.bdo)
          return Role::wrapper;
        return Role::other;
      case Role::sdt:
        return name == w_.sdt_content ? Role::wrapper : Role::other;
      case Role::run:
        if (name == w_.t) return Role::run_text;
        // Tabs, breaks, no-break hyphens and symbols add characters to the run's text in the order
        // they are met, mixed with w:t text, yet get role other so their contents are ignored.
        if (name == w_.tab || name == w_.ptab) texts_.back() += '\t';
        if (name == w_.br || name == w_.cr) texts_.back() += '\n';
        if (name == w_.no_break_hyphen) texts_.back() += NO_BREAK_HYPHEN_TEXT;
        if (name == w_.sym) texts_.back() += word_symbol_text(sc_.attribute("char").value_or(""));
        return Role::other;
      case Role::run_text:
        return Role::other;
    }
    return Role::other;
  }

  void end_paragraph() {
    // Edit list i belongs to run i of this paragraph; lists beyond the run count are ignored.
    std::vector<std::vector<TextEdit>> edits = visit_(place_, texts_);
    for (std::size_t i = 0; i < edits.size() && i < runs_.size(); ++i)
      if (!edits[i].empty())
        splices_.push_back({runs_[i].begin, runs_[i].end,
                            rewrite_run(xml_.substr(runs_[i].begin, runs_[i].end - runs_[i].begin),
                                        w_, texts_[i], edits[i], part_)});
  }

  std::string_view xml_;
  const std::string& part_;
  const ParagraphVisitor& visit_;
  XmlScanner sc_;
  WordNames w_;
  std::vector<Role> stack_;
  RunPlace place_ = RunPlace::body_paragraph;
  // The current paragraph's runs: where they are and their texts.
  std::vector<RunBytes> runs_;
  std::vector<std::string> texts_;
  std::vector<std::string> spare_texts_;  // emptied texts of earlier runs
  std::string piece_;                     // text of the current w:t
  std::vector<TextEdit> splices_;         // rewritten runs, in document order
};

// The whole part walked at once.
std::optional<std::string> walk_whole(std::string_view xml, const std::string& part_name,
                                      const ParagraphVisitor& visit) {
  // One piece spans the whole part, with no element open and marked as last.
  BodyPieceWalk walk =
      walk_body_piece(xml, part_name, nullptr, {0, xml.size(), {}, true}, {}, visit);
  // No edited run means no result, so the caller keeps the original bytes.
  if (walk.splices.empty()) return std::nullopt;
  return apply_text_edits(xml, walk.splices);
}

}  // namespace

BodyPieceWalk walk_body_piece(std::string_view xml, const std::string& part_name,
                              const WordNames* names, XmlScanner::Piece piece,
                              std::vector<BodyRole> roles, const ParagraphVisitor& visit) {
  return BodyWalker(xml, part_name, names, std::move(piece), std::move(roles), visit).walk();
}

std::optional<std::string> utf8_form_of_utf16(std::string_view xml, const std::string& part_name) {
  // Only a part that looks like UTF-16 is parsed into a DOM; UTF-8 parts are streamed as they are.
  if (!looks_utf16(xml)) return std::nullopt;
  pugi::xml_document doc;
  parse_xml(doc, xml, part_name);
  return serialize_xml(doc);
}

std::optional<std::string> edit_docx_runs(std::string_view xml, const std::string& part_name,
                                          const ParagraphVisitor& visit) {
  // Walking the converted form means an edited part is returned as UTF-8 even when the input was
  // UTF-16.
  if (std::optional<std::string> utf8 = utf8_form_of_utf16(xml, part_name))
    return walk_whole(*utf8, part_name, visit);
  return walk_whole(xml, part_name, visit);
}

}  // namespace veilwright
