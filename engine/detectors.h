// The nine detectors: their fixed properties and the scans that find their
// matches. Scans work on valid UTF-8 (the caller validates once per text) and
// report byte offsets; RuleEngine turns them into detections.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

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

// The compiled patterns of one engine. Immutable after construction.
class DetectorSet {
 public:
  DetectorSet();
  ~DetectorSet();
  DetectorSet(const DetectorSet&) = delete;
  DetectorSet& operator=(const DetectorSet&) = delete;

  // Appends every match of detector `index` in `text`, in text order, found
  // as one scan from the start that resumes at the end of each match.
  // Matches that the detector drops (PHONE with fewer than 8 digits) are
  // left out. Throws std::runtime_error when a safety limit is reached.
  void scan(int index, std::string_view text, PcreMatcher& matcher,
            std::vector<RawMatch>& out) const;

 private:
  struct Patterns;
  std::unique_ptr<Patterns> patterns_;
};

}  // namespace veilwright
