/*
 * Maps each cell style to its date style for reading number cells as dates. Custom formats from
 * numFmts are keyed by id. Each xf under cellXfs then adds one entry, so an entry's index is the
 * style index that cells give.
 */
#include "handlers/xlsx/styles.h"

#include <map>

#include "handlers/ooxml/xml.h"

namespace veilwright {

std::vector<DateStyle> read_cell_date_styles(std::string_view styles_xml,
                                             const std::string& part_name) {
  pugi::xml_document doc;
  parse_xml(doc, styles_xml, part_name);
  pugi::xml_node root = doc.document_element();
  std::map<unsigned, DateStyle> custom;
  for (pugi::xml_node f : child_by_local_name(root, "numFmts").children())
    if (f.type() == pugi::node_element && local_name(f.name()) == "numFmt")
      custom[f.attribute("numFmtId").as_uint()] =
          date_style_of_format_code(f.attribute("formatCode").value());
  std::vector<DateStyle> styles;
  for (pugi::xml_node xf : child_by_local_name(root, "cellXfs").children()) {
    if (xf.type() != pugi::node_element || local_name(xf.name()) != "xf") continue;
    unsigned id = xf.attribute("numFmtId").as_uint();
    auto it = custom.find(id);
    styles.push_back(it != custom.end() ? it->second : builtin_date_style(id));
  }
  return styles;
}

}  // namespace veilwright
