// Deep mode for workbooks: the places of a workbook beyond its cell values
// that hold text a person wrote or that copy cell values (comments and
// their authors, sheet headers and footers, drawings, charts, hyperlinks,
// data-validation messages, defined names, pivot caches, external link
// caches, document properties), read and redacted with the run's engine,
// and the check that reads a finished copy back for anything left.
#pragma once

#include <string>

namespace veilwright {

// The name a finding's `part` gives to a package part: the part name
// without "xl/", "worksheets/" and its extension ("xl/worksheets/sheet1.xml"
// -> "sheet1", "xl/charts/chart1.xml" -> "charts/chart1", "docProps/core.xml"
// -> "docProps/core"); a relationships part is named after its source with
// "/rels" ("xl/worksheets/_rels/sheet1.xml.rels" -> "sheet1/rels").
std::string xlsx_part_label(const std::string& part_name);

}  // namespace veilwright
