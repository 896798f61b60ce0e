#include "handlers/docx/run_splice.h"

#include <algorithm>
#include <initializer_list>
#include <pugixml.hpp>

#include "handlers/ooxml/xml.h"
#include "handlers/ooxml/xml_scanner.h"

namespace veilwright {

namespace {

// True when the serializer writes `s` back byte for byte: its references
// are among `known` (those the serializer writes itself) and no byte of it
// is one that `rewritten` says the serializer writes otherwise.
template <typename Rewritten>
bool writes_back(std::string_view s, std::initializer_list<std::string_view> known,
                 Rewritten rewritten) {
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&') {
      auto r = std::find_if(known.begin(), known.end(),
                            [&](std::string_view k) { return s.substr(i, k.size()) == k; });
      if (r == known.end()) return false;
      i += r->size();
      continue;
    }
    if (rewritten(static_cast<unsigned char>(s[i]))) return false;
    ++i;
  }
  return true;
}

// Character data: no control character but tab and line feed (a CR is
// read as a line feed), no '>' (written as a reference).
bool is_normal_text(std::string_view s) {
  return writes_back(s, {"&amp;", "&lt;", "&gt;"}, [](unsigned char c) {
    return c == '>' || (c < 0x20 && c != '\t' && c != '\n');
  });
}

// An attribute value between double quotes: no control character (read as
// blanks), no quote or angle bracket.
bool is_normal_value(std::string_view s) {
  return writes_back(s, {"&amp;", "&lt;", "&quot;"}, [](unsigned char c) {
    return c < 0x20 || c == '<' || c == '>' || c == '\'' || c == '"';
  });
}

bool is_name_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && c != '/' && c != '>' && c != '<' && c != '=' && c != '"' && c != '\'' &&
         c != '&';
}

}  // namespace

std::string rewrite_run_by_tree(std::string_view run_xml, const WordNames& w,
                                const std::string& text, const std::vector<TextEdit>& edits,
                                const std::string& part_name) {
  pugi::xml_document frag;
  parse_xml(frag, run_xml, part_name);
  pugi::xml_node r = frag.document_element();
  std::string own = read_run_text(r, w);
  if (own == text)
    replace_run_text(r, w, edits);
  else  // cannot differ for one reading of the same bytes; stay correct anyway
    replace_run_text(r, w, {{0, own.size(), apply_text_edits(text, edits)}});
  return serialize_xml(frag);
}

std::optional<std::string> rewrite_run_by_splice(std::string_view run_xml, const WordNames& w,
                                                 const std::string& text,
                                                 const std::vector<TextEdit>& edits) {
  // Tabs and line feeds in the new text become elements of their own.
  const std::string fresh = apply_text_edits(text, edits);
  for (char c : fresh)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;

  // Every tag in normal form: `<name attr="value">`, `<name/>`, `</name>`,
  // single blanks between attributes; no comment, CDATA or processing
  // instruction; no element written as an empty pair (the serializer
  // closes it as `<name/>`); no character data between the run's children.
  // The run's only text-bearing child is one w:t holding character data
  // alone.
  const std::size_t n = run_xml.size();
  std::vector<std::string_view> open;
  std::size_t t_begin = 0, t_end = 0, content_begin = 0, content_end = 0;
  int texts = 0;
  bool just_opened = false;
  std::size_t i = 0;
  while (i < n) {
    if (run_xml[i] != '<') {
      std::size_t lt = run_xml.find('<', i);
      // Character data right inside the run (white space between its
      // children) is not kept in place by the tree way.
      if (lt == std::string_view::npos || open.size() < 2 ||
          !is_normal_text(run_xml.substr(i, lt - i)))
        return std::nullopt;
      i = lt;
      just_opened = false;
      continue;
    }
    if (i + 1 >= n) return std::nullopt;
    if (run_xml[i + 1] == '/') {
      std::size_t gt = run_xml.find('>', i);
      if (gt == std::string_view::npos) return std::nullopt;
      std::string_view name = run_xml.substr(i + 2, gt - i - 2);
      if (open.empty() || name != open.back() || just_opened) return std::nullopt;
      if (open.size() == 2 && name == w.t) {
        content_end = i;
        t_end = gt + 1;
      }
      open.pop_back();
      i = gt + 1;
      just_opened = false;
      if (open.empty() && i != n) return std::nullopt;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && is_name_byte(run_xml[j])) ++j;
    std::string_view name = run_xml.substr(i + 1, j - i - 1);
    // Comments, CDATA sections and processing instructions are not kept as
    // they stand.
    if (name.empty() || name[0] == '!' || name[0] == '?') return std::nullopt;
    while (j < n && run_xml[j] == ' ') {
      std::size_t k = j + 1;
      while (k < n && is_name_byte(run_xml[k])) ++k;
      if (k == j + 1 || run_xml.substr(k, 2) != "=\"") return std::nullopt;
      std::size_t close = run_xml.find('"', k + 2);
      if (close == std::string_view::npos || !is_normal_value(run_xml.substr(k + 2, close - k - 2)))
        return std::nullopt;
      j = close + 1;
    }
    bool empty = false;
    if (run_xml.substr(j, 2) == "/>") {
      empty = true;
      j += 2;
    } else if (j < n && run_xml[j] == '>') {
      ++j;
    } else {
      return std::nullopt;
    }
    if (open.empty()) {
      if (i != 0 || name != w.r || empty) return std::nullopt;
    } else if (open.size() == 1) {
      if (name == w.tab || name == w.br || name == w.cr || name == w.ptab ||
          name == w.no_break_hyphen || name == w.sym)
        return std::nullopt;
      if (name == w.t) {
        if (empty) return std::nullopt;
        ++texts;
        t_begin = i;
        content_begin = j;
      }
    } else if (open[1] == w.t) {
      return std::nullopt;  // an element inside the text
    }
    if (!empty) open.push_back(name);
    just_opened = !empty;
    i = j;
  }
  if (!open.empty() || texts != 1) return std::nullopt;
  std::string own;
  append_xml_text(own, run_xml.substr(content_begin, content_end - content_begin), "");
  if (own != text) return std::nullopt;

  // The new w:t as the tree way writes it, in the old one's place; none
  // for no text.
  std::string out;
  out.reserve(run_xml.size() + fresh.size() + 64);
  out.append(run_xml.substr(0, t_begin));
  if (!fresh.empty()) {
    out += '<';
    out += w.t;
    out += " xml:space=\"preserve\">";
    std::size_t from = 0;
    for (std::size_t k = 0; k < fresh.size(); ++k) {
      const char c = fresh[k];
      if (c != '&' && c != '<' && c != '>') continue;
      out.append(fresh, from, k - from);
      out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
      from = k + 1;
    }
    out.append(fresh, from, std::string::npos);
    out += "</";
    out += w.t;
    out += '>';
  }
  out.append(run_xml.substr(t_end));
  return out;
}

std::string rewrite_run(std::string_view run_xml, const WordNames& w, const std::string& text,
                        const std::vector<TextEdit>& edits, const std::string& part_name) {
  if (std::optional<std::string> spliced = rewrite_run_by_splice(run_xml, w, text, edits))
    return std::move(*spliced);
  return rewrite_run_by_tree(run_xml, w, text, edits, part_name);
}

}  // namespace veilwright
