// The nine detector patterns as expression sources, written out the plain way:
// every class explicit (digits, word characters, white space, the letters that
// match when case is ignored), "\b" spelled as look-around over the word
// class, nothing compiled case-insensitively. They match exactly what the
// patterns of the detector table mean.
#pragma once

#include <string>

namespace veilwright {

// Source of the pattern of detector `index` (the order of DETECTORS).
std::string detector_pattern_source(int index);

// "\b" as look-around over the explicit word class.
std::string word_boundary_source();

}  // namespace veilwright
