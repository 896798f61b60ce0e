#include "handlers/xlsx/workbook.h"

#include <zip.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

#include "core/text_file.h"
#include "core/utf8.h"
#include "handlers/ooxml/relationships.h"
#include "handlers/ooxml/xml.h"
#include "handlers/xlsx/styles.h"

namespace veilwright {

namespace {

const std::string kContentTypesPart = "[Content_Types].xml";

bool same_part(std::string_view a, std::string_view b) {
  if (!a.empty() && a[0] == '/') a.remove_prefix(1);
  if (!b.empty() && b[0] == '/') b.remove_prefix(1);
  return ascii_lower(a) == ascii_lower(b);
}

// Part names compare without regard to ASCII case.
std::string folded(std::string_view name) { return ascii_lower(name); }

bool truthy_attribute(pugi::xml_attribute a) {
  std::string_view v = a.value();
  return v == "1" || v == "true";
}

// The relationship id of a <sheet>: the attribute "id" in the relationships
// namespace, whatever prefix the part binds to it.
std::string_view sheet_relationship_id(pugi::xml_node sheet) {
  for (pugi::xml_attribute a : sheet.attributes()) {
    std::string_view name = a.name();
    if (name.size() > 3 && name.substr(name.size() - 3) == ":id") return a.value();
  }
  return {};
}

// Removes the child elements named `local` for which `pred` holds.
template <typename Pred>
void remove_children(pugi::xml_node parent, std::string_view local, Pred pred) {
  for (pugi::xml_node n = parent.first_child(); n;) {
    pugi::xml_node next = n.next_sibling();
    if (n.type() == pugi::node_element && local_name(n.name()) == local && pred(n))
      parent.remove_child(n);
    n = next;
  }
}

// Inserts calcPr where the schema wants it: after the last of these that is
// present.
pugi::xml_node ensure_calc_properties(pugi::xml_node root) {
  if (pugi::xml_node n = child_by_local_name(root, "calcPr")) return n;
  std::string_view qname = root.name();
  std::string prefix(qname.substr(0, qname.size() - local_name(qname).size()));
  pugi::xml_node after;
  for (const char* name : {"sheets", "functionGroups", "externalReferences", "definedNames"})
    if (pugi::xml_node n = child_by_local_name(root, name)) after = n;
  std::string name = prefix + "calcPr";
  return after ? root.insert_child_after(name.c_str(), after) : root.append_child(name.c_str());
}

}  // namespace

std::string xlsx_support_problem() {
  if (!zip_compression_method_supported(ZIP_CM_DEFLATE, 0) ||
      !zip_compression_method_supported(ZIP_CM_DEFLATE, 1))
    return "zip 库不支持 deflate 压缩";
  return {};
}

std::string XlsxWorkbook::find_workbook_part() const {
  for (const Relationship& r : read_relationships(package_, ""))
    if (!r.external && relationship_is(r, "officeDocument")) {
      if (!package_.has_part(r.target))
        throw PackageError("缺少工作簿部件（关系指向的部件不存在）");
      return r.target;
    }
  if (package_.has_part("xl/workbook.xml")) return "xl/workbook.xml";
  throw PackageError("缺少工作簿部件（不是 Excel 工作簿）");
}

XlsxWorkbook::XlsxWorkbook(PackageBytes bytes, PackageLimits limits) : package_(bytes, limits) {
  load();
}

XlsxWorkbook::XlsxWorkbook(const std::string& path, PackageLimits limits) : package_(path, limits) {
  load();
}

void XlsxWorkbook::load() {
  workbook_part_ = find_workbook_part();
  // Every package carries its content types; reading them now makes a
  // damaged part fail the open rather than the save.
  if (!package_.has_part(kContentTypesPart)) throw PackageError("缺少部件：" + kContentTypesPart);
  pugi::xml_document types;
  parse_xml(types, package_.read_part(kContentTypesPart), kContentTypesPart);
  workbook_xml_ = package_.read_part(workbook_part_);
  pugi::xml_document doc;
  parse_xml(doc, workbook_xml_, workbook_part_);
  pugi::xml_node root = doc.document_element();
  if (local_name(root.name()) != "workbook")
    throw std::runtime_error("不是 Excel 工作簿（主部件 " + workbook_part_ + " 不是工作簿）");
  bool date1904 = truthy_attribute(child_by_local_name(root, "workbookPr").attribute("date1904"));

  std::map<std::string, Relationship> rels;
  std::string strings_part, styles_part;
  for (Relationship& r : read_relationships(package_, workbook_part_)) {
    if (r.external) continue;
    if (relationship_is(r, "sharedStrings")) strings_part = r.target;
    if (relationship_is(r, "styles")) styles_part = r.target;
    if (relationship_is(r, "calcChain") && package_.has_part(r.target)) calc_chain_part_ = r.target;
    rels.emplace(r.id, std::move(r));
  }
  if (strings_part.empty() && package_.has_part("xl/sharedStrings.xml"))
    strings_part = "xl/sharedStrings.xml";
  if (!strings_part.empty())
    strings_ = SharedStrings(package_.read_part(strings_part), strings_part);
  if (!styles_part.empty() && package_.has_part(styles_part))
    date_styles_ = read_cell_date_styles(package_.read_part(styles_part), styles_part);

  SheetContext ctx{&strings_, &date_styles_, date1904};
  // Each part is read and written once: two sheets on one part would each
  // save their own changes over the other's.
  std::set<std::string> used_parts{folded(workbook_part_), folded(strings_part)};
  std::size_t position = 0;  // of the sheet in the workbook, for messages
  for (pugi::xml_node sheet : child_by_local_name(root, "sheets").children()) {
    if (sheet.type() != pugi::node_element || local_name(sheet.name()) != "sheet") continue;
    const std::string which = "第 " + std::to_string(++position) + " 个工作表";
    std::string title = sheet.attribute("name").value();
    std::string_view rel_id = sheet_relationship_id(sheet);
    // A sheet without a part is an empty sheet to office programs; it is
    // left as it is.
    if (rel_id.empty()) continue;
    auto it = rels.find(std::string(rel_id));
    if (it == rels.end()) throw std::runtime_error(which + "没有对应的部件关系");
    if (!relationship_is(it->second, "worksheet")) continue;
    const std::string& part = it->second.target;
    if (!package_.has_part(part)) throw PackageError("缺少工作表部件（" + which + "）");
    if (!used_parts.insert(folded(part)).second)
      throw std::runtime_error(which + "的部件 " + part + " 被重复使用");
    // Its relationships are edited when hyperlinks go; damage there should
    // show now, not at the save.
    read_relationships(package_, part);
    sheets_.emplace_back(std::move(title), part, package_.read_part(part), ctx);
  }
}

std::vector<std::uint8_t> XlsxWorkbook::shared_string_use() const {
  std::vector<std::uint8_t> use(strings_.size(), 0);
  for (const XlsxSheet& s : sheets_) s.note_shared_string_use(use);
  return use;
}

void XlsxWorkbook::set_shared_string(std::size_t index, std::string text) {
  string_texts_[index] = std::move(text);
}

void XlsxWorkbook::replace_part(const std::string& name, std::string bytes) {
  replaced_[folded(name)] = {name, std::move(bytes)};
}

std::string XlsxWorkbook::part_bytes(const std::string& name) const {
  auto it = replaced_.find(folded(name));
  if (it != replaced_.end()) return it->second.second;
  return package_.read_part(name);
}

void XlsxWorkbook::save_as(const std::string& out_path) const {
  write_file_atomic(out_path, save_to_bytes());
}

std::string XlsxWorkbook::save_to_bytes() const {
  std::map<std::string, std::string> replaced;
  for (const auto& [key, part] : replaced_) replaced[part.first] = part.second;
  std::set<std::string> removed;
  bool converted = false, cells_changed = false, results_changed = false, formulas = false;
  std::vector<std::uint8_t> use(strings_.size(), 0);
  for (const XlsxSheet& s : sheets_) {
    s.note_shared_string_use(use);
    formulas = formulas || s.has_formulas();
    if (!s.needs_rewrite()) continue;
    replaced[s.part_name()] = s.rewritten_xml();
    converted = converted || s.converts_formulas();
    cells_changed = cells_changed || s.changes_cells();
    results_changed = results_changed || s.changes_stored_results();
    std::vector<std::string> links = s.dropped_hyperlink_relationships();
    std::string rels_part = relationships_part_for(s.part_name());
    if (!links.empty() && package_.has_part(rels_part)) {
      pugi::xml_document rels;
      parse_xml(rels, part_bytes(rels_part), rels_part);
      remove_children(rels.document_element(), "Relationship", [&](pugi::xml_node n) {
        return std::find(links.begin(), links.end(), n.attribute("Id").value()) != links.end();
      });
      replaced[rels_part] = serialize_xml(rels);
    }
  }

  std::vector<bool> clear(use.size());
  bool any_cleared = false;
  for (std::size_t i = 0; i < use.size(); ++i)
    if (use[i] == 2) clear[i] = any_cleared = true;
  if (any_cleared || !string_texts_.empty())
    replaced[strings_.part_name()] = strings_.with_entries_cleared(clear, string_texts_);

  // Any formula may read a changed cell (through another sheet, a name or
  // INDIRECT), so a changed cell in a workbook with formulas asks for a
  // recalculation; so does a stored result that was replaced or dropped.
  // A workbook without either keeps its stored results as they are.
  if ((cells_changed && formulas) || results_changed) {
    pugi::xml_document doc;
    parse_xml(doc, part_bytes(workbook_part_), workbook_part_);
    pugi::xml_node calc = ensure_calc_properties(doc.document_element());
    pugi::xml_attribute full = calc.attribute("fullCalcOnLoad");
    (full ? full : calc.append_attribute("fullCalcOnLoad")).set_value("1");
    replaced[workbook_part_] = serialize_xml(doc);
  }

  if (converted && !calc_chain_part_.empty()) {
    removed.insert(calc_chain_part_);
    std::string rels_part = relationships_part_for(workbook_part_);
    pugi::xml_document rels;
    parse_xml(rels, part_bytes(rels_part), rels_part);
    remove_children(rels.document_element(), "Relationship", [&](pugi::xml_node n) {
      return std::string_view(n.attribute("TargetMode").value()) != "External" &&
             same_part(resolve_relationship_target(workbook_part_, n.attribute("Target").value()),
                       calc_chain_part_);
    });
    replaced[rels_part] = serialize_xml(rels);
    {
      pugi::xml_document types;
      parse_xml(types, part_bytes(kContentTypesPart), kContentTypesPart);
      remove_children(types.document_element(), "Override", [&](pugi::xml_node n) {
        return same_part(n.attribute("PartName").value(), calc_chain_part_);
      });
      replaced[kContentTypesPart] = serialize_xml(types);
    }
  }
  return package_.save_to_bytes(replaced, removed);
}

}  // namespace veilwright
