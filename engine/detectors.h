// The nine detectors: their fixed properties and the scans that find their
// matches. Scans work on valid UTF-8 (the caller validates once per text) and
// report byte offsets; RuleEngine turns them into detections.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/digit_clusters.h"

namespace veilwright {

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
  DETECTOR_COUNT
};

struct DetectorInfo {
  const char* rule_id;
  const char* type;
  double confidence;
  const char* switch_key;  // under `rules`
};

extern const std::array<DetectorInfo, DETECTOR_COUNT> DETECTORS;

// One match in bytes: [begin, end) is the whole match, [value_begin,
// value_end) the part that is replaced (the same except for PASSWORD_ASSIGN).
struct RawMatch {
  std::size_t begin;
  std::size_t end;
  std::size_t value_begin;
  std::size_t value_end;
};

class PcreMatcher;

// What the scans of one text share: the text (valid UTF-8), the matcher's
// scratch space and the digit clusters, found once for the three number
// detectors.
struct ScanContext {
  explicit ScanContext(std::string_view t);
  ~ScanContext();
  std::string_view text;
  std::unique_ptr<PcreMatcher> matcher;  // made when first needed
  std::vector<DigitCluster> clusters;
  bool clusters_found = false;
};

// The detectors of one engine with their compiled patterns. Immutable after
// construction.
class DetectorSet {
 public:
  DetectorSet();
  ~DetectorSet();
  DetectorSet(const DetectorSet&) = delete;
  DetectorSet& operator=(const DetectorSet&) = delete;

  // Appends every match of detector `index` in the context's text, in text
  // order, as found by one scan from the start that resumes at the end of
  // each match. Matches that the detector drops (PHONE with fewer than 8
  // digits) are left out. Throws std::runtime_error when a safety limit of
  // the matcher is reached.
  void scan(int index, ScanContext& ctx, std::vector<RawMatch>& out) const;

 private:
  struct Patterns;
  std::unique_ptr<Patterns> patterns_;
};

}  // namespace veilwright
