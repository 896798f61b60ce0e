/*
 * Collects a file's findings as record text, batch by batch. It counts them per rule, builds the
 * fingerprint list alongside, and moves the text to a scratch file whenever memory passes the
 * bound. each_piece then replays the part in the file and the rest in memory, in that order.
 */
#include "run/finding_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/json_text.h"
#include "core/platform/files.h"
#include "run/config_check.h"
#include "run/run_records.h"

namespace veilwright {

FindingStream::FindingStream(OutputDir& out, std::int64_t most, std::size_t memory_bound)
    : most_(most), memory_bound_(memory_bound), file_(out) {}

void FindingStream::add(std::vector<Finding>& batch) {
  if (batch.empty()) return;
  // The sum is taken in unsigned 64 bits so it cannot wrap. E.g. 999,999 findings held plus a
  // batch of 2 against a cap of 1,000,000 throws before anything is laid out.
  if (static_cast<std::uint64_t>(count_) + batch.size() > static_cast<std::uint64_t>(most_))
    throw std::runtime_error(findings_cap_reason(most_));
  // The last argument tells the layout whether this batch comes first.
  append_findings_text(text_, batch, count_ == 0);
  const std::string* last_rule = nullptr;
  std::int64_t* last_count = nullptr;
  for (const Finding& f : batch) {
    // Findings come in runs of one rule: the map is searched when it changes.
    if (!last_rule || *last_rule != f.rule_id) {
      // std::map does not move its nodes on insertion, so the key and count pointers stay valid
      // for the rest of the batch.
      auto it = per_rule_.try_emplace(f.rule_id, 0).first;
      last_rule = &it->first;
      last_count = &it->second;
    }
    ++*last_count;
    // Until a finding has a fingerprint (only a run that writes SARIF
    // makes them), the nulls before it are only counted.
    if (!f.fingerprint && !any_fingerprint_) {
      ++leading_nulls_;
      continue;
    }
    if (!any_fingerprint_) {
      any_fingerprint_ = true;
      // Example: fingerprints null, null, "a", null give "null, null, " then "a" then ", null",
      // and the list reads [null, null, "a", null].
      for (std::int64_t k = 0; k < leading_nulls_; ++k) fingerprints_ += "null, ";
    } else {
      fingerprints_ += ", ";
    }
    if (f.fingerprint)
      json_write_string(fingerprints_, *f.fingerprint);
    else
      fingerprints_ += "null";
  }
  count_ += static_cast<std::int64_t>(batch.size());
  // Once a write fails, spilling stops and the text keeps growing in memory.
  if (!file_failed_ && text_.size() > memory_bound_) spill();
}

void FindingStream::spill() {
  // What the file does not take stays in memory.
  if (file_.append(text_) != 0) {
    file_failed_ = true;
    return;
  }
  text_.clear();
}

void FindingStream::each_piece(const std::function<void(std::string_view)>& visit) const {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  if (file_.size() > 0) {
    std::string chunk(kChunk, '\0');
    for (std::uint64_t at = 0; at < file_.size();) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, file_.size() - at));
      const std::int64_t n =
          platform::read_at(file_.fd(), chunk.data(), want, static_cast<std::int64_t>(at));
      // A read of 0 bytes before the recorded size is reported as an I/O error.
      if (n <= 0)
        throw std::runtime_error("无法读回临时记录文件 " + file_.name() + "：" +
                                 std::strerror(n < 0 ? errno : EIO));
      visit(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      at += static_cast<std::uint64_t>(n);
    }
  }
  // The memory text comes after the file's, as it holds the later findings.
  if (!text_.empty()) visit(text_);
}

std::string FindingStream::fingerprints() const {
  if (!any_fingerprint_) return {};
  return "[" + fingerprints_ + "]";
}

}  // namespace veilwright
