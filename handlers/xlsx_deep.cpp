/*
 * Makes the short label a finding's part gives a package part name. It drops a leading slash,
 * "xl/", "worksheets/" and an extension in the last segment, and it names a relationships part
 * after its source.
 */
#include "handlers/xlsx_deep.h"

#include <string_view>

namespace veilwright {

std::string xlsx_part_label(const std::string& part_name) {
  std::string_view name = part_name;
  if (!name.empty() && name[0] == '/') name.remove_prefix(1);
  if (name.ends_with(".rels")) {
    std::size_t r = name.rfind("_rels/");
    if (r != std::string_view::npos) {
      std::string source =
          std::string(name.substr(0, r)) + std::string(name.substr(r + 6, name.size() - r - 6 - 5));
      // Example: "xl/worksheets/_rels/sheet1.xml.rels" (35 bytes) has r at 14, so the source is
      // "xl/worksheets/" plus the 10 bytes after "_rels/" less ".rels", "sheet1.xml", and the
      // label is "sheet1/rels".
      return xlsx_part_label(source) + "/rels";
    }
  }
  if (name.starts_with("xl/")) name.remove_prefix(3);
  if (name.starts_with("worksheets/")) name.remove_prefix(11);
  std::size_t dot = name.rfind('.');
  // Only a dot in the last segment counts, so "a.b/c" keeps its dot.
  if (dot != std::string_view::npos && name.find('/', dot) == std::string_view::npos)
    name = name.substr(0, dot);
  return std::string(name);
}

}  // namespace veilwright
