#include "tests/reference_detectors.h"

#include <algorithm>
#include <memory>

#include "core/utf8.h"
#include "engine/detectors.h"
#include "engine/pattern_sources.h"
#include "engine/pcre_pattern.h"

namespace veilwright::testing_util {

std::vector<std::string> reference_detect(std::string_view text, bool cjk_boundaries) {
  using Patterns = std::vector<std::unique_ptr<PcrePattern>>;
  auto compile = [](bool cjk) {
    Patterns p;
    for (int i = 0; i < PATTERN_DETECTOR_COUNT; ++i)
      p.push_back(std::make_unique<PcrePattern>(detector_pattern_source(i, cjk)));
    return p;
  };
  static const Patterns plain = compile(false);
  static const Patterns cjk = compile(true);
  const Patterns& patterns = cjk_boundaries ? cjk : plain;
  struct Hit {
    std::size_t begin;
    std::string text;
  };
  std::vector<Hit> hits;
  static PcreMatcher m(true);
  for (int i = 0; i < PATTERN_DETECTOR_COUNT; ++i) {
    std::size_t pos = 0;
    while (pos <= text.size() && m.find(*patterns[i], text, pos, false, "reference")) {
      std::size_t b = m.group_begin(0), e = m.group_end(0);
      pos = e;
      if (i == PASSWORD_ASSIGN) {
        b = m.group_begin(3);
        e = m.group_end(3);
      }
      if (i == PHONE) {
        int digits = 0;
        std::string_view s = text.substr(b, e - b);
        for (std::size_t k = 0; k < s.size();)
          digits += decimal_digit_value(next_codepoint(s, k)) >= 0;
        if (digits < 8) continue;
      }
      hits.push_back({b, std::string(DETECTORS[i].rule_id) + " " + std::to_string(b) + " " +
                             std::to_string(e)});
    }
  }
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.begin < b.begin; });
  std::vector<std::string> out;
  for (Hit& h : hits) out.push_back(std::move(h.text));
  return out;
}

}  // namespace veilwright::testing_util
