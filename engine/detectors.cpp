/*
 * Holds the table of built-in detectors and the per-text scanning state they share. Each DETECTORS
 * entry pairs a rule id, type, default confidence, configuration switch and replacement with a
 * scan function; small adapters bridge the table's common signature to scanners that need only the
 * text, the validated settings or the labels. ScanContext works out digit clusters and labeled
 * values lazily, once per text, so every detector scanning the same context reuses them.
 * DetectorSet owns the three compiled number patterns and runs them only inside digit clusters
 * holding enough digits to match.
 */
#include "engine/detectors.h"

#include "engine/digit_clusters.h"
#include "engine/pattern_sources.h"
#include "engine/pcre_pattern.h"
#include "engine/scan_util.h"
#include "engine/scanners.h"

namespace veilwright {

namespace {

// Adapters from the table's scan signature to the scanners, which need only
// the text (or, for the validated detectors, the digit clusters too).
template <void (*Scan)(std::string_view, std::vector<RawMatch>&)>
void text_scan(const DetectorSet&, ScanContext& ctx, std::vector<RawMatch>& out) {
  Scan(ctx.text, out);
}

template <int Index>
void number_scan(const DetectorSet& set, ScanContext& ctx, std::vector<RawMatch>& out) {
  // The table instantiates this only with PHONE, IPV4 and ID_LIKE, the three indices
  // scan_number_pattern has patterns for.
  set.scan_number_pattern(Index, ctx, out);
}

void resident_id_scan(const DetectorSet& set, ScanContext& ctx, std::vector<RawMatch>& out) {
  // The 15-digit form is tried only when resident_id_15 is set; `today` must be YYYYMMDD as a
  // number, since the scanner compares birth dates to it in that form.
  scan_cn_resident_id(ctx, set.validated().resident_id_15, set.validated().today, out);
}

void uscc_scan(const DetectorSet&, ScanContext& ctx, std::vector<RawMatch>& out) {
  scan_cn_uscc(ctx, out);
}

void bank_card_scan(const DetectorSet&, ScanContext& ctx, std::vector<RawMatch>& out) {
  scan_bank_card(ctx, out);
}

template <LabelKind Kind>
void labeled_scan(const DetectorSet& set, ScanContext& ctx, std::vector<RawMatch>& out) {
  // The context scans for all labels once, and each of the four labeled detectors keeps only its
  // own kind from that shared list.
  for (const LabeledValue& v : ctx.labeled_values(set.labels()))
    if (v.kind == Kind) out.push_back({v.begin, v.end, v.begin, v.end});
}

}  // namespace

// The order of entries must agree with the index constants such as PHONE and IPV4, since
// scan_number_pattern reads DETECTORS[index]. Several entries share one switch: enable_secrets
// turns on four, enable_cn_numbers five and enable_cn_labeled_fields four.
const std::array<DetectorInfo, DETECTOR_COUNT> DETECTORS = {{
    {"EMAIL", "email", 0.95, "enable_email", true, text_scan<scan_email>, PreviewKind::MATCH,
     ReplacementKind::EMAIL_ADDRESS, nullptr},
    {"PHONE", "phone", 0.8, "enable_phone", true, number_scan<PHONE>, PreviewKind::MATCH,
     ReplacementKind::PHONE_NUMBER, nullptr},
    {"IPV4", "ip", 0.9, "enable_ip", true, number_scan<IPV4>, PreviewKind::MATCH,
     ReplacementKind::FIXED, "[REDACTED:IP]"},
    {"ID_LIKE", "id_like", 0.6, "enable_id_like", true, number_scan<ID_LIKE>, PreviewKind::MATCH,
     ReplacementKind::FIXED, "[REDACTED:ID]"},
    {"AWS_ACCESS_KEY", "secret", 0.98, "enable_secrets", true, text_scan<scan_aws_access_key>,
     PreviewKind::SECRET, ReplacementKind::FIXED, "[REDACTED:SECRET]"},
    {"JWT", "secret", 0.9, "enable_secrets", true, text_scan<scan_jwt>, PreviewKind::SECRET,
     ReplacementKind::FIXED, "[REDACTED:SECRET]"},
    {"API_KEY", "secret", 0.75, "enable_secrets", true, text_scan<scan_api_key>,
     PreviewKind::SECRET, ReplacementKind::FIXED, "[REDACTED:SECRET]"},
    {"PRIVATE_KEY_BLOCK", "secret", 0.99, "enable_secrets", true, text_scan<scan_private_key_block>,
     PreviewKind::PRIVATE_KEY, ReplacementKind::FIXED, "[REDACTED:SECRET]"},
    {"PASSWORD_ASSIGN", "password_assign", 0.85, "enable_password_assign", true,
     text_scan<scan_password_assign>, PreviewKind::PASSWORD_VALUE, ReplacementKind::FIXED,
     "[REDACTED:VALUE]"},
    {"CN_RESIDENT_ID", "cn_resident_id", 0.97, "enable_cn_resident_id", false, resident_id_scan,
     PreviewKind::MASKED_NUMBER, ReplacementKind::FIXED, "[REDACTED:CN_ID]"},
    {"CN_USCC", "cn_uscc", 0.95, "enable_cn_uscc", false, uscc_scan, PreviewKind::MASKED_NUMBER,
     ReplacementKind::FIXED, "[REDACTED:USCC]"},
    {"BANK_CARD", "bank_card", 0.9, "enable_bank_card", false, bank_card_scan,
     PreviewKind::MASKED_NUMBER, ReplacementKind::FIXED, "[REDACTED:CARD]"},
    {"CN_LANDLINE", "cn_landline", 0.85, "enable_cn_numbers", false, text_scan<scan_cn_landline>,
     PreviewKind::MATCH, ReplacementKind::PHONE_NUMBER, nullptr},
    {"CN_SERVICE_NUMBER", "cn_service_number", 0.85, "enable_cn_numbers", false,
     text_scan<scan_cn_service_number>, PreviewKind::MATCH, ReplacementKind::FIXED,
     "[REDACTED:SERVICE]"},
    {"CN_PASSPORT", "cn_passport", 0.9, "enable_cn_numbers", false, text_scan<scan_cn_passport>,
     PreviewKind::MATCH, ReplacementKind::FIXED, "[REDACTED:PASSPORT]"},
    {"CN_TRAVEL_PERMIT", "cn_travel_permit", 0.85, "enable_cn_numbers", false,
     text_scan<scan_cn_travel_permit>, PreviewKind::MATCH, ReplacementKind::FIXED,
     "[REDACTED:PERMIT]"},
    {"CN_PLATE", "cn_plate", 0.85, "enable_cn_numbers", false, text_scan<scan_cn_plate>,
     PreviewKind::MATCH, ReplacementKind::FIXED, "[REDACTED:PLATE]"},
    {"CN_PERSON_NAME", "person_name", 0.85, "enable_cn_labeled_fields", false,
     labeled_scan<LabelKind::NAME>, PreviewKind::MASKED_NAME, ReplacementKind::PERSON_NAME,
     nullptr},
    {"CN_ADDRESS", "address", 0.8, "enable_cn_labeled_fields", false,
     labeled_scan<LabelKind::ADDRESS>, PreviewKind::MASKED_ADDRESS, ReplacementKind::ADDRESS,
     nullptr},
    {"CN_ORGANIZATION", "organization", 0.8, "enable_cn_labeled_fields", false,
     labeled_scan<LabelKind::ORGANIZATION>, PreviewKind::MATCH, ReplacementKind::FIXED,
     "[REDACTED:ORG]"},
    {"CN_LABELED_NUMBER", "cn_labeled_number", 0.8, "enable_cn_labeled_fields", false,
     labeled_scan<LabelKind::NUMBER>, PreviewKind::MATCH, ReplacementKind::FIXED,
     "[REDACTED:NUMBER]"},
}};

// A linear, exact comparison over the table; custom rules use it to refuse built-in ids.
const DetectorInfo* find_detector(std::string_view rule_id) {
  for (const DetectorInfo& d : DETECTORS)
    if (rule_id == d.rule_id) return &d;
  return nullptr;
}

ScanContext::ScanContext(std::string_view t) : text(t) {}

ScanContext::~ScanContext() = default;

const std::vector<LabeledValue>& ScanContext::labeled_values(const LabelTable& labels) {
  // Only the first call scans, with the labels it is given; later calls return the cached list
  // whatever table they pass, so every caller of one context must use the same labels.
  if (!labeled_found) {
    scan_labeled_values(labels, text, labeled);
    labeled_found = true;
  }
  return labeled;
}

const std::vector<DigitCluster>& ScanContext::digit_clusters() {
  if (!clusters_found) {
    // Four is the run length the validated detectors rely on, since each of their numbers holds a
    // run of at least four digits.
    find_digit_clusters(text, 4, clusters);
    clusters_found = true;
  }
  return clusters;
}

namespace {

int count_decimal_digits(std::string_view s) {
  int n = 0;
  // Counts digits of any script, as is_decimal_digit does; decode_at sets `next` to the following
  // code point.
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
  // Compiled once per DetectorSet and shared by every text it scans.
  PcrePattern phone{detector_pattern_source(PHONE)};
  PcrePattern ipv4{detector_pattern_source(IPV4)};
  PcrePattern id_like{detector_pattern_source(ID_LIKE)};
};

DetectorSet::DetectorSet(ValidatedSettings validated, LabelTable labels)
    : patterns_(std::make_unique<Patterns>()), validated_(validated), labels_(std::move(labels)) {}

DetectorSet::~DetectorSet() = default;

void DetectorSet::scan_number_pattern(int index, ScanContext& ctx,
                                      std::vector<RawMatch>& out) const {
  std::string_view text = ctx.text;
  // Any index other than PHONE or IPV4 takes the ID_LIKE pattern.
  const PcrePattern& pattern = index == PHONE  ? patterns_->phone
                               : index == IPV4 ? patterns_->ipv4
                                               : patterns_->id_like;
  // Clusters come in text order; each is searched on its own, from its search_begin to its
  // subject_end.
  for (const DigitCluster& cl : ctx.digit_clusters()) {
    if (!cluster_may_match(index, cl)) continue;
    // The match data is scratch space, so one matcher per thread serves
    // every text instead of one made and freed per text.
    thread_local PcreMatcher m;
    // The cut subject keeps three characters after the last digit, enough
    // for every look-ahead; no match reaches further.
    std::string_view subject = text.substr(0, cl.subject_end);
    std::size_t pos = cl.search_begin;
    while (pos < subject.size() && m.find(pattern, subject, pos, false, DETECTORS[index].rule_id)) {
      RawMatch r{m.group_begin(0), m.group_end(0), m.group_begin(0), m.group_end(0)};
      // The search moves past a match before the phone check, so a refused match is skipped rather
      // than tried again.
      pos = r.end;
      // The cluster may hold 8 digits while a single phone match holds fewer; a match with 7
      // digits is dropped here.
      if (index == PHONE && count_decimal_digits(text.substr(r.begin, r.end - r.begin)) < 8)
        continue;
      out.push_back(r);
    }
  }
}

}  // namespace veilwright
