// The findings of one file laid out as its results.json entry holds them,
// batch by batch as the handler makes them: a file dense with items is held
// as the text of its record only, and that text goes on to a temporary file
// of ours in the output folder past a bound, so memory stays flat however
// many items the file holds. One worker fills it; the record spool copies it
// into the run's records when the file's turn comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "core/safe_write.h"
#include "handlers/handler.h"
#include "run/scratch_file.h"

namespace veilwright {

class FindingStream final : public FindingSink {
 public:
  static constexpr std::size_t kMemoryBound = std::size_t{4} << 20;

  // More than `most` findings end the file with the cap's reason. The file
  // is made when first needed (noted for removal should the run be killed);
  // when it cannot be made or written, the text stays in memory.
  FindingStream(OutputDir& out, std::int64_t most, std::size_t memory_bound = kMemoryBound);
  FindingStream(const FindingStream&) = delete;
  FindingStream& operator=(const FindingStream&) = delete;

  // Lays the batch out behind the findings before it; throws
  // std::runtime_error (the cap's reason) past the cap.
  void add(std::vector<Finding>& batch) override;

  std::int64_t count() const { return count_; }
  // Findings by rule id.
  const std::map<std::string, std::int64_t>& per_rule() const { return per_rule_; }
  // The bytes of the laid-out findings (append_findings_text's form).
  std::uint64_t size() const { return file_.size() + text_.size(); }
  // Hands out the laid-out findings in order, a piece at a time. Throws
  // std::runtime_error when the file cannot be read back.
  void each_piece(const std::function<void(std::string_view)>& visit) const;
  // The fingerprints piece of the spooled record: empty when no finding has
  // one, otherwise the one-line list of texts and nulls.
  std::string fingerprints() const;

 private:
  void spill();

  std::int64_t most_;
  std::size_t memory_bound_;
  std::int64_t count_ = 0;
  std::map<std::string, std::int64_t> per_rule_;
  std::string text_;  // the laid-out findings after those in the file
  ScratchFile file_;  // the laid-out findings that went to the disk
  bool file_failed_ = false;
  std::string fingerprints_;  // the list's items, ", " between them
  bool any_fingerprint_ = false;
  std::int64_t leading_nulls_ = 0;  // findings without one before the first
};

}  // namespace veilwright
