// Cell coordinates of a worksheet: column letters, "B7"-style references
// and ranges, within the grid a workbook can hold (1048576 rows, 16384
// columns, XFD).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veilwright {

inline constexpr std::uint32_t kXlsxMaxRows = 1048576;
inline constexpr std::uint32_t kXlsxMaxColumns = 16384;

// 1 -> "A", 27 -> "AA", 16384 -> "XFD". `col` must be at least 1.
std::string column_letters(std::uint32_t col);
void append_column_letters(std::string& out, std::uint32_t col);

// "B7" -> row 7, column 2. Letters in either case; "$" anchors are allowed
// before the letters and before the digits. False for anything else or for
// a cell outside the grid.
bool parse_cell_reference(std::string_view ref, std::uint32_t& row, std::uint32_t& col);

// Column letters followed by the row number.
std::string cell_coordinate(std::uint32_t row, std::uint32_t col);

struct CellRange {
  std::uint32_t first_row = 0, first_col = 0, last_row = 0, last_col = 0;
};

// "A1:C3" or a single cell "B2"; corners in any order are normalised.
bool parse_cell_range(std::string_view ref, CellRange& range);

}  // namespace veilwright
