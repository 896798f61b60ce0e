// The one thing the workbook reader needs from the styles part: for each
// cell format (the "s" index of a cell), whether its number format shows a
// date, a time or neither.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "handlers/xlsx/number_format.h"

namespace veilwright {

// Indexed by cell format; formats past the end count as DateStyle::none.
// Throws XmlError for a malformed part.
std::vector<DateStyle> read_cell_date_styles(std::string_view styles_xml,
                                             const std::string& part_name);

}  // namespace veilwright
