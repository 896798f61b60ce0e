// A plain reading of the nine detectors for differential tests: each pattern
// compiled as written (explicit classes, nothing else), every match found by
// one unanchored search after another, no prefilters and no scanners. Slow
// and, on hostile texts, quadratic, so only for short texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veilwright::testing_util {

// "RULE begin end" (byte offsets) for every detection, sorted stably by start
// in detector order, as detect must return them with every switch on. With
// `cjk_boundaries`, the patterns of rules.enable_cn_boundaries.
std::vector<std::string> reference_detect(std::string_view text, bool cjk_boundaries = false);

}  // namespace veilwright::testing_util
