#include "engine/detectors.h"

#include "core/utf8.h"
#include "engine/pattern_sources.h"
#include "engine/pcre_pattern.h"

namespace veilwright {

const std::array<DetectorInfo, DETECTOR_COUNT> DETECTORS = {{
    {"EMAIL", "email", 0.95, "enable_email"},
    {"PHONE", "phone", 0.8, "enable_phone"},
    {"IPV4", "ip", 0.9, "enable_ip"},
    {"ID_LIKE", "id_like", 0.6, "enable_id_like"},
    {"AWS_ACCESS_KEY", "secret", 0.98, "enable_secrets"},
    {"JWT", "secret", 0.9, "enable_secrets"},
    {"API_KEY", "secret", 0.75, "enable_secrets"},
    {"PRIVATE_KEY_BLOCK", "secret", 0.99, "enable_secrets"},
    {"PASSWORD_ASSIGN", "password_assign", 0.85, "enable_password_assign"},
}};

namespace {

std::size_t count_decimal_digits(std::string_view s) {
  std::size_t n = 0, i = 0;
  while (i < s.size()) n += decimal_digit_value(next_codepoint(s, i)) >= 0;
  return n;
}

}  // namespace

struct DetectorSet::Patterns {
  std::vector<std::unique_ptr<PcrePattern>> all;
};

DetectorSet::DetectorSet() : patterns_(std::make_unique<Patterns>()) {
  for (int i = 0; i < DETECTOR_COUNT; ++i)
    patterns_->all.push_back(std::make_unique<PcrePattern>(detector_pattern_source(i)));
}

DetectorSet::~DetectorSet() = default;

void DetectorSet::scan(int index, std::string_view text, PcreMatcher& m,
                       std::vector<RawMatch>& out) const {
  const PcrePattern& p = *patterns_->all[index];
  std::size_t pos = 0;
  while (pos <= text.size() && m.find(p, text, pos, false, DETECTORS[index].rule_id)) {
    RawMatch r{m.group_begin(0), m.group_end(0), m.group_begin(0), m.group_end(0)};
    pos = r.end;
    if (index == PASSWORD_ASSIGN) {
      r.value_begin = m.group_begin(3);
      r.value_end = m.group_end(3);
    }
    if (index == PHONE && count_decimal_digits(text.substr(r.begin, r.end - r.begin)) < 8) continue;
    out.push_back(r);
  }
}

}  // namespace veilwright
