/*
 * Parses the main document part once, checks that its root is a WordprocessingML document element,
 * and keeps the prefix that root uses so later lookups can compare qualified names such as "w:p"
 * directly. The listing methods each return the direct element children with one qualified name,
 * going from the body down to tables, rows, cells and paragraphs; only paragraph_runs goes down
 * through wrapper elements. Every node returned points into doc_, and xml() serializes doc_ with
 * any edits made through replace_run_text.
 */
#include "handlers/docx_document.h"

#include <stdexcept>
#include <string_view>

#include "handlers/ooxml/xml.h"

namespace veilwright {

namespace {

// Transitional and strict WordprocessingML.
constexpr std::string_view W_NS = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view W_NS_STRICT = "http://purl.oclc.org/ooxml/wordprocessingml/main";

// The prefix the root binds to the WordprocessingML namespace, when the root
// is that namespace's document element; throws otherwise.
std::string word_prefix(pugi::xml_node root) {
  std::string_view name = root.name();
  std::size_t colon = name.find(':');
  std::string prefix(colon == std::string_view::npos ? std::string_view() : name.substr(0, colon));
  std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  std::string decl = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
  std::string_view ns = root.attribute(decl.c_str()).value();
  if (local != "document" || (ns != W_NS && ns != W_NS_STRICT))
    throw std::runtime_error("不是 Word 文档：主文档部件的根元素不是 Word 文档正文");
  return prefix;
}

}  // namespace

// names_ starts with "w" only so that the member has a value before parsing; it is then replaced
// by the root's real prefix, so a document that binds another prefix still matches.
DocxDocument::DocxDocument(std::string_view xml, const std::string& part_name) : names_("w") {
  parse_xml(doc_, xml, part_name);
  pugi::xml_node root = doc_.document_element();
  names_ = WordNames(word_prefix(root));
  // A root without a body leaves body_ null; a null pugixml node has no children, so the body
  // listings then come back empty.
  body_ = root.child(names_.body.c_str());
}

// Matches on the exact qualified name and skips text, comments and processing instructions.
std::vector<pugi::xml_node> DocxDocument::children_named(pugi::xml_node parent,
                                                         const std::string& name) const {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && name == c.name()) out.push_back(c);
  return out;
}

std::vector<pugi::xml_node> DocxDocument::body_paragraphs() const {
  return children_named(body_, names_.p);
}

std::vector<pugi::xml_node> DocxDocument::body_tables() const {
  return children_named(body_, names_.tbl);
}

std::vector<pugi::xml_node> DocxDocument::table_rows(pugi::xml_node tbl) const {
  return children_named(tbl, names_.tr);
}

std::vector<pugi::xml_node> DocxDocument::row_cells(pugi::xml_node tr) const {
  return children_named(tr, names_.tc);
}

std::vector<pugi::xml_node> DocxDocument::cell_paragraphs(pugi::xml_node tc) const {
  return children_named(tc, names_.p);
}

std::vector<pugi::xml_node> DocxDocument::paragraph_runs(pugi::xml_node p) const {
  const WordNames& w = names_;
  auto is_wrapper = [&w](const char* name) {
    return w.hyperlink == name || w.smart_tag == name || w.ins == name || w.move_to == name ||
           w.custom_xml == name || w.fld_simple == name || w.dir == name || w.bdo == name;
  };
  // Depth-first in document order without recursion: a hostile document may
  // nest wrappers arbitrarily deep.
  std::vector<pugi::xml_node> runs;
  std::vector<pugi::xml_node> open;  // wrappers whose children are being walked
  pugi::xml_node cur = p.first_child();
  // When a level runs out of siblings, the walk resumes after the wrapper entered most recently,
  // so runs come out in document order: p > hyperlink > r1, followed by r2, gives r1 then r2.
  for (;;) {
    if (!cur) {
      if (open.empty()) break;
      cur = open.back().next_sibling();
      open.pop_back();
      continue;
    }
    if (cur.type() == pugi::node_element) {
      const char* name = cur.name();
      pugi::xml_node inner;
      // A run is collected but not entered, so the walk never looks inside a run.
      if (w.r == name)
        runs.push_back(cur);
      else if (w.sdt == name)
        inner = cur.child(w.sdt_content.c_str());
      else if (is_wrapper(name))
        inner = cur;
      // The wrapper itself, not inner, is pushed, so when its content ends the walk goes on with
      // the wrapper's next sibling; elements outside the list fall through here and are skipped
      // with everything inside them.
      if (inner) {
        open.push_back(cur);
        cur = inner.first_child();
        continue;
      }
    }
    cur = cur.next_sibling();
  }
  return runs;
}

std::string DocxDocument::xml() const { return serialize_xml(doc_); }

}  // namespace veilwright
