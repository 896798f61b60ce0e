// The nine detector patterns as expression sources, written out the plain way:
// every class explicit (digits, word characters, white space, the letters that
// match when case is ignored), "\b" spelled as look-around over the word
// class, nothing compiled case-insensitively. They match exactly what the
// patterns of the detector table mean.
#pragma once

#include <string>

namespace veilwright {

// Source of the pattern of detector `index` (the order of DETECTORS).
// With `cjk_boundaries` (rules.enable_cn_boundaries), "\b" of EMAIL, IPV4
// and ID_LIKE counts CJK characters as non-word characters, and PHONE also
// takes an area code in
// full-width brackets ("（024）51187976") and 400/800 numbers grouped 4-3-3
// ("4001-234-567").
std::string detector_pattern_source(int index, bool cjk_boundaries = false);

// "\b" as look-around over the explicit word class, or over the word class
// without CJK characters.
std::string word_boundary_source(bool cjk_boundaries = false);

}  // namespace veilwright
