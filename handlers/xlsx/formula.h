// Shared formulas: a worksheet stores the formula once, at the first cell of
// the group, and the other cells only point at it. Their formula text is the
// stored one with every relative reference moved by the cell's offset from
// the first cell, which is what translate_formula computes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace veilwright {

// `formula` (without the leading "=") with its relative cell, column-range
// and row-range references moved by the given offsets. "$"-anchored parts
// stay; a reference moved off the grid becomes "#REF!". String literals,
// quoted sheet names, bracketed table and external references, function
// names and names followed by "!" are left as they are.
std::string translate_formula(std::string_view formula, std::int64_t row_delta,
                              std::int64_t col_delta);

}  // namespace veilwright
