// The built-in detectors as one table: each row is a rule id, a kind, a fixed
// confidence, the switch under `rules`, whether an absent switch means on,
// the scan that finds its matches, how its preview is made and how a match is
// replaced. A new detector is one enumerator, one row and one scan function;
// the preview and replacement kinds are enumerations handled in `switch`
// statements without a default, so a kind left unhandled fails to compile.
//
// Scans work on valid UTF-8 (the caller validates once per text) and report
// byte offsets; RuleEngine turns them into detections.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/cn_fields.h"
#include "engine/digit_clusters.h"

namespace veilwright {

// Row numbers of the table, in detector order. The first nine are the
// expression detectors; the three checksum-validated ones follow, then the
// Chinese number forms (enable_cn_numbers) and the labelled fields
// (enable_cn_labeled_fields), all off unless switched on.
enum DetectorIndex {
  EMAIL,
  PHONE,
  IPV4,
  ID_LIKE,
  AWS_ACCESS_KEY,
  JWT,
  API_KEY,
  PRIVATE_KEY_BLOCK,
  PASSWORD_ASSIGN,
  CN_RESIDENT_ID,
  CN_USCC,
  BANK_CARD,
  CN_LANDLINE,
  CN_SERVICE_NUMBER,
  CN_PASSPORT,
  CN_TRAVEL_PERMIT,
  CN_PLATE,
  CN_PERSON_NAME,
  CN_ADDRESS,
  CN_ORGANIZATION,
  CN_LABELED_NUMBER,
  DETECTOR_COUNT
};

// The detectors that have an expression source (pattern_sources.h).
constexpr int PATTERN_DETECTOR_COUNT = PASSWORD_ASSIGN + 1;

enum class PreviewKind {
  MATCH,           // the match, clipped
  SECRET,          // "[REDACTED:SECRET]"
  PRIVATE_KEY,     // the generic BEGIN line and "…"
  PASSWORD_VALUE,  // the match with its value replaced by "[REDACTED:VALUE]", clipped
  MASKED_NUMBER,   // the match with all but its first six and last four characters masked
  MASKED_NAME,     // the name as its replacement shows it ("张**")
  MASKED_ADDRESS,  // the address as its replacement shows it (region kept)
};

enum class ReplacementKind {
  EMAIL_ADDRESS,  // redaction.email: placeholder or masked user part
  PHONE_NUMBER,   // redaction.phone: placeholder or mask_digits_keep
  FIXED,          // the row's fixed text
  PERSON_NAME,    // the surname's first character kept, the rest masked
  ADDRESS,        // province and city kept, the rest masked
};

// One match in bytes: [begin, end) is the whole match, [value_begin,
// value_end) the part that is replaced (the same except for PASSWORD_ASSIGN).
struct RawMatch {
  std::size_t begin;
  std::size_t end;
  std::size_t value_begin;
  std::size_t value_end;
};

// What the scans of one text share: the text (valid UTF-8) and the digit
// clusters, found once for the number detectors.
struct ScanContext {
  explicit ScanContext(std::string_view t);
  ~ScanContext();
  std::string_view text;
  std::vector<DigitCluster> clusters;
  bool clusters_found = false;
  std::vector<LabeledValue> labeled;
  bool labeled_found = false;

  // The digit clusters of the text, found on first use.
  const std::vector<DigitCluster>& digit_clusters();
  // The labelled values of the text, found on first use: the four labelled
  // detectors share one pass.
  const std::vector<LabeledValue>& labeled_values(const LabelTable& labels);
};

class DetectorSet;

// Appends every match of one detector in the context's text, in text order,
// as found by one scan from the start that resumes at the end of each match.
using ScanFunction = void (*)(const DetectorSet& set, ScanContext& ctx, std::vector<RawMatch>& out);

struct DetectorInfo {
  const char* rule_id;
  const char* type;
  double confidence;
  const char* switch_key;  // under `rules`
  bool on_when_absent;     // the nine original switches are on unless set off
  ScanFunction scan;
  PreviewKind preview;
  ReplacementKind replacement;
  const char* fixed_text;  // for ReplacementKind::FIXED
};

extern const std::array<DetectorInfo, DETECTOR_COUNT> DETECTORS;

// The table row whose rule id is `rule_id`, or nullptr.
const DetectorInfo* find_detector(std::string_view rule_id);

// Settings of the validated detectors that are fixed when the engine is built.
struct ValidatedSettings {
  bool resident_id_15 = false;  // also find the 15-digit old resident ID
  int today = 0;                // the current local date as YYYYMMDD
};

// The detectors of one engine with their compiled patterns. Immutable after
// construction.
class DetectorSet {
 public:
  explicit DetectorSet(ValidatedSettings validated = {}, LabelTable labels = {});
  ~DetectorSet();
  DetectorSet(const DetectorSet&) = delete;
  DetectorSet& operator=(const DetectorSet&) = delete;

  // Appends every match of detector `index`. Matches that the detector drops
  // (PHONE with fewer than 8 digits) are left out. Throws std::runtime_error
  // when a safety limit of the matcher is reached.
  void scan(int index, ScanContext& ctx, std::vector<RawMatch>& out) const {
    DETECTORS[index].scan(*this, ctx, out);
  }

  // The expression scan of PHONE, IPV4 or ID_LIKE inside the digit clusters.
  void scan_number_pattern(int index, ScanContext& ctx, std::vector<RawMatch>& out) const;

  const ValidatedSettings& validated() const { return validated_; }
  const LabelTable& labels() const { return labels_; }

 private:
  struct Patterns;
  std::unique_ptr<Patterns> patterns_;
  ValidatedSettings validated_;
  LabelTable labels_;
};

}  // namespace veilwright
