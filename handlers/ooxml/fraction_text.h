// Texts that are numbers with a fractional part: computed amounts, averages
// and versions that charts, caches and properties keep as text. Deep mode
// does not look for items in them, as cells with such numbers are not
// sent to the engine either (their digits read like phone or ID numbers).
#pragma once

#include <string_view>

namespace veilwright {

// True for a decimal number (blanks around it and a leading '+' allowed)
// that is finite and not whole: "19444.444444444445", " 16.0300".
bool is_fraction_text(std::string_view text);

}  // namespace veilwright
