// A compiled regular expression (PCRE2, UTF-8 with Unicode properties, JIT
// compiled when the platform allows) and the scratch space one match needs.
// A PcrePattern is immutable after construction and may be shared; a
// PcreMatcher belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace veilwright {

class PcrePattern {
 public:
  // Throws std::runtime_error when `source` does not compile.
  explicit PcrePattern(const std::string& source);
  ~PcrePattern();
  PcrePattern(const PcrePattern&) = delete;
  PcrePattern& operator=(const PcrePattern&) = delete;

  pcre2_real_code_8* code() const { return code_; }

 private:
  pcre2_real_code_8* code_ = nullptr;
};

class PcreMatcher {
 public:
  // The JIT's default stack serves expressions whose backtracking is bounded
  // per start; `large_stack` gives room for unbounded ones.
  explicit PcreMatcher(bool large_stack = false);
  ~PcreMatcher();
  PcreMatcher(const PcreMatcher&) = delete;
  PcreMatcher& operator=(const PcreMatcher&) = delete;

  // Searches `text` (valid UTF-8, not checked again) for the first match that
  // starts at byte offset `start` or later; with `anchored` only a match
  // starting exactly at `start` counts. Returns false when there is none.
  // Throws std::runtime_error naming `what` when the match exceeds the safety
  // limits, so a pathological text fails instead of hanging.
  bool find(const PcrePattern& pattern, std::string_view text, std::size_t start, bool anchored,
            std::string_view what);

  // Byte span of group `g` of the last match (group 0 is the whole match);
  // an unset group gives begin == end == npos.
  std::size_t group_begin(int g) const;
  std::size_t group_end(int g) const;

 private:
  pcre2_real_match_data_8* data_ = nullptr;
  pcre2_real_match_context_8* context_ = nullptr;
  pcre2_real_jit_stack_8* stack_ = nullptr;
};

}  // namespace veilwright
