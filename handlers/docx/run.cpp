#include "handlers/docx/run.h"

#include <cstring>

#include "core/utf8.h"

namespace veilwright {

namespace {

std::string qualified(std::string_view prefix, const char* local) {
  std::string name(prefix);
  if (!name.empty()) name += ':';
  return name + local;
}

// A child that shows one character (a tab, a break, a hyphen, a symbol) is
// a `mark`: kept as it is unless an edit covers it.
enum class Piece { text, mark, other };

Piece classify(pugi::xml_node child, const WordNames& w) {
  if (child.type() != pugi::node_element) return Piece::other;
  const char* name = child.name();
  if (w.t == name) return Piece::text;
  if (w.tab == name || w.br == name || w.cr == name || w.ptab == name ||
      w.no_break_hyphen == name || w.sym == name)
    return Piece::mark;
  return Piece::other;
}

// The character data of a w:t, however the parser split it (text, CDATA).
// A document may carry bytes that are not UTF-8; they read as U+FFFD, the
// same way for reading and for replacing, so offsets agree.
std::string t_text(pugi::xml_node t) {
  std::string s;
  for (pugi::xml_node c = t.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) s += c.value();
  if (!is_valid_utf8(s)) s = sanitize_utf8(s);
  return s;
}

std::string piece_text(pugi::xml_node child, Piece kind, const WordNames& w) {
  if (kind == Piece::text) return t_text(child);
  if (kind == Piece::other) return {};
  const char* name = child.name();
  if (w.tab == name || w.ptab == name) return "\t";
  if (w.no_break_hyphen == name) return std::string(NO_BREAK_HYPHEN_TEXT);
  if (w.sym == name) return word_symbol_text(child.attribute(w.sym_char.c_str()).value());
  return "\n";
}

// One item of the rebuilt child list: an existing node that stays, or new
// content (text, a tab, a line break) to insert before the next staying node.
struct Planned {
  enum Kind { keep, chars, tab, line_break } kind;
  pugi::xml_node node;
  std::string text;
};

class Plan {
 public:
  void keep(pugi::xml_node n) { items_.push_back({Planned::keep, n, {}}); }

  void add_text(std::string_view s) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '\t' && s[i] != '\n') continue;
      append_chars(s.substr(from, i - from));
      items_.push_back({s[i] == '\t' ? Planned::tab : Planned::line_break, {}, {}});
      from = i + 1;
    }
    append_chars(s.substr(from));
  }

  const std::vector<Planned>& items() const { return items_; }

 private:
  void append_chars(std::string_view s) {
    if (s.empty()) return;
    if (!items_.empty() && items_.back().kind == Planned::chars)
      items_.back().text += s;
    else
      items_.push_back({Planned::chars, {}, std::string(s)});
  }

  std::vector<Planned> items_;
};

void insert_new(pugi::xml_node run, pugi::xml_node before, const Planned& item,
                const WordNames& w) {
  const std::string& name = item.kind == Planned::chars ? w.t
                            : item.kind == Planned::tab ? w.tab
                                                        : w.br;
  pugi::xml_node n =
      before ? run.insert_child_before(name.c_str(), before) : run.append_child(name.c_str());
  if (item.kind != Planned::chars) return;
  n.append_attribute("xml:space") = "preserve";
  n.append_child(pugi::node_pcdata).set_value(item.text.c_str());
}

}  // namespace

WordNames::WordNames(std::string_view prefix)
    : document(qualified(prefix, "document")),
      body(qualified(prefix, "body")),
      p(qualified(prefix, "p")),
      r(qualified(prefix, "r")),
      t(qualified(prefix, "t")),
      tab(qualified(prefix, "tab")),
      br(qualified(prefix, "br")),
      cr(qualified(prefix, "cr")),
      tbl(qualified(prefix, "tbl")),
      tr(qualified(prefix, "tr")),
      tc(qualified(prefix, "tc")),
      ptab(qualified(prefix, "ptab")),
      no_break_hyphen(qualified(prefix, "noBreakHyphen")),
      sym(qualified(prefix, "sym")),
      sym_char(qualified(prefix, "char")),
      hyperlink(qualified(prefix, "hyperlink")),
      smart_tag(qualified(prefix, "smartTag")),
      sdt(qualified(prefix, "sdt")),
      sdt_content(qualified(prefix, "sdtContent")),
      ins(qualified(prefix, "ins")),
      move_to(qualified(prefix, "moveTo")),
      custom_xml(qualified(prefix, "customXml")),
      fld_simple(qualified(prefix, "fldSimple")),
      dir(qualified(prefix, "dir")),
      bdo(qualified(prefix, "bdo")) {}

std::string word_symbol_text(std::string_view char_value) {
  std::uint32_t cp = 0;
  bool ok = !char_value.empty() && char_value.size() <= 6;
  for (char c : char_value) {
    int h = hex_digit_value(c);
    if (h < 0) ok = false;
    cp = cp * 16 + static_cast<std::uint32_t>(h < 0 ? 0 : h);
  }
  if (cp >= 0xF030 && cp <= 0xF039) cp -= 0xF000;
  // No control character, surrogate or value beyond Unicode.
  if (!ok || cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      cp > 0x10FFFF)
    cp = 0xFFFD;
  std::string out;
  append_utf8(out, static_cast<char32_t>(cp));
  return out;
}

std::string read_run_text(pugi::xml_node run, const WordNames& w) {
  std::string text;
  for (pugi::xml_node c = run.first_child(); c; c = c.next_sibling()) {
    Piece kind = classify(c, w);
    if (kind != Piece::other) text += piece_text(c, kind, w);
  }
  return text;
}

void replace_run_text(pugi::xml_node run, const WordNames& w, const std::vector<TextEdit>& edits) {
  Plan plan;
  std::vector<pugi::xml_node> dropped;
  std::size_t pos = 0;  // offset of the current child's text in the run's text
  std::size_t k = 0;    // next edit not yet fully passed
  for (pugi::xml_node c = run.first_child(); c; c = c.next_sibling()) {
    Piece kind = classify(c, w);
    if (kind == Piece::other) {
      if (c.type() == pugi::node_element) plan.keep(c);
      continue;
    }
    std::string s = piece_text(c, kind, w);
    std::size_t begin = pos, end = pos + s.size();
    pos = end;
    bool untouched = true;
    std::size_t x = begin;
    while (x < end) {
      if (k < edits.size() && edits[k].start <= x) {
        if (x == edits[k].start) plan.add_text(edits[k].replacement);
        untouched = false;
        std::size_t y = std::min(end, std::max(x, edits[k].end));
        if (y == std::max(x, edits[k].end)) ++k;
        x = y;
      } else {
        std::size_t y = k < edits.size() ? std::min(end, edits[k].start) : end;
        if (kind == Piece::text) plan.add_text(std::string_view(s).substr(x - begin, y - x));
        x = y;
      }
    }
    // A mark outside every edit stays as it is, attributes and all (a page
    // break is still a page break).
    if (kind != Piece::text && untouched)
      plan.keep(c);
    else
      dropped.push_back(c);
  }
  // Edits at the very end of the text (only possible for empty stretches).
  for (; k < edits.size(); ++k)
    if (edits[k].start >= pos) plan.add_text(edits[k].replacement);

  for (pugi::xml_node n : dropped) run.remove_child(n);
  std::size_t pending = 0;  // first planned item not yet placed
  const auto& items = plan.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].kind != Planned::keep) continue;
    for (; pending < i; ++pending) insert_new(run, items[i].node, items[pending], w);
    pending = i + 1;
  }
  for (; pending < items.size(); ++pending) insert_new(run, {}, items[pending], w);
}

}  // namespace veilwright
