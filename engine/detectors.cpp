#include "engine/detectors.h"

#include "engine/digit_clusters.h"
#include "engine/pattern_sources.h"
#include "engine/pcre_pattern.h"
#include "engine/scan_util.h"
#include "engine/scanners.h"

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

ScanContext::ScanContext(std::string_view t) : text(t) {}

ScanContext::~ScanContext() = default;

namespace {

int count_decimal_digits(std::string_view s) {
  int n = 0;
  for (std::size_t i = 0, next = 0; i < s.size(); i = next)
    n += is_decimal_digit(decode_at(s, i, next));
  return n;
}

// Fewest digits (and dots) a cluster needs to yield a detection; a cluster
// with fewer cannot, whatever the expression does inside it.
bool cluster_may_match(int index, const DigitCluster& cl) {
  switch (index) {
    case PHONE:
      return cl.digits >= 8;
    case IPV4:
      return cl.digits >= 4 && cl.dots >= 3;
    default:  // ID_LIKE: \d{6,8}[- ]?\d{4,6}
      return cl.digits >= 10;
  }
}

}  // namespace

struct DetectorSet::Patterns {
  PcrePattern phone{detector_pattern_source(PHONE)};
  PcrePattern ipv4{detector_pattern_source(IPV4)};
  PcrePattern id_like{detector_pattern_source(ID_LIKE)};
};

DetectorSet::DetectorSet() : patterns_(std::make_unique<Patterns>()) {}

DetectorSet::~DetectorSet() = default;

void DetectorSet::scan(int index, ScanContext& ctx, std::vector<RawMatch>& out) const {
  std::string_view text = ctx.text;
  switch (index) {
    case EMAIL:
      return scan_email(text, out);
    case AWS_ACCESS_KEY:
      return scan_aws_access_key(text, out);
    case JWT:
      return scan_jwt(text, out);
    case API_KEY:
      return scan_api_key(text, out);
    case PRIVATE_KEY_BLOCK:
      return scan_private_key_block(text, out);
    case PASSWORD_ASSIGN:
      return scan_password_assign(text, out);
    default:
      break;
  }
  if (!ctx.clusters_found) {
    find_digit_clusters(text, 4, ctx.clusters);
    ctx.clusters_found = true;
  }
  const PcrePattern& pattern = index == PHONE  ? patterns_->phone
                               : index == IPV4 ? patterns_->ipv4
                                               : patterns_->id_like;
  for (const DigitCluster& cl : ctx.clusters) {
    if (!cluster_may_match(index, cl)) continue;
    if (!ctx.matcher) ctx.matcher = std::make_unique<PcreMatcher>();
    PcreMatcher& m = *ctx.matcher;
    // The cut subject keeps three characters after the last digit, enough
    // for every look-ahead; no match reaches further.
    std::string_view subject = text.substr(0, cl.subject_end);
    std::size_t pos = cl.search_begin;
    while (pos < subject.size() && m.find(pattern, subject, pos, false, DETECTORS[index].rule_id)) {
      RawMatch r{m.group_begin(0), m.group_end(0), m.group_begin(0), m.group_end(0)};
      pos = r.end;
      if (index == PHONE && count_decimal_digits(text.substr(r.begin, r.end - r.begin)) < 8)
        continue;
      out.push_back(r);
    }
  }
}

}  // namespace veilwright
