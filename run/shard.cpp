/*
 * Parses and prints "K/N" shard positions, assigns a file to its shard from the SHA-256 of its
 * relative path, digests the configuration's salt, and converts run tallies to and from JSON for
 * the header that shard_header builds as the first line of shard.records.
 */
#include "run/shard.h"

#include <charconv>
#include <stdexcept>

#include "core/hashing.h"
#include "core/json_text.h"

namespace veilwright {

namespace {

bool parse_count(std::string_view s, std::size_t& out) {
  // At most nine digits, so the value fits in std::size_t even where it is 32 bits; the digit loop
  // also rejects signs and spaces, which from_chars would not catch on its own.
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

// Example: "3/8" gives k = 3, n = 8. "0/4" and "5/4" fail the range check. "1/2/3" fails because
// "2/3" is not all digits, and "4" fails for lack of a slash.
std::optional<ShardPosition> parse_shard(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  ShardPosition s;
  if (!parse_count(text.substr(0, slash), s.k) || !parse_count(text.substr(slash + 1), s.n))
    return std::nullopt;
  if (s.k < 1 || s.k > s.n) return std::nullopt;
  return s;
}

std::string shard_text(const ShardPosition& s) {
  return std::to_string(s.k) + "/" + std::to_string(s.n);
}

std::size_t shard_of(std::string_view relpath, std::size_t n) {
  // The digest is read as hexadecimal text: its first 16 digits (eight bytes) form v. Example:
  // when v % 4 is 2, the file falls in shard 3 of 4.
  const std::string digest = sha256_bytes(relpath);
  std::uint64_t v = 0;
  std::from_chars(digest.data(), digest.data() + 16, v, 16);
  return static_cast<std::size_t>(v % n) + 1;
}

std::string salt_digest(const Json& cfg) {
  auto it = cfg.find("salt");
  // The salt is hashed as its one-line JSON text, and an absent salt as the text null. The prefix
  // keeps this digest apart from other SHA-256 uses of the same value, and only its first 16
  // characters are kept.
  const std::string salt = it == cfg.end() ? "null" : json_dumps_line(*it);
  return sha256_bytes("veilwright-shard-salt::" + salt).substr(0, 16);
}

Json tally_to_json(const RunTally& t) {
  Json j = Json::object();
  j["files"] = t.files;
  j["scanned"] = t.scanned;
  j["skipped"] = t.skipped;
  j["errors"] = t.errors;
  j["total_findings"] = t.total_findings;
  j["files_with_residuals"] = t.files_with_residuals;
  j["parts_not_read"] = t.parts_not_read;
  j["per_rule"] = Json::object();
  for (const auto& [rule, count] : t.per_rule) j["per_rule"][rule] = count;
  return j;
}

RunTally tally_from_json(const Json& j) {
  if (!j.is_object()) throw std::runtime_error("统计不是对象");
  RunTally t;
  // Every figure must be present as a JSON integer, or the whole tally is refused with
  // std::runtime_error.
  auto num = [&j](const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) throw std::runtime_error("统计缺少整数项");
    return it->get<std::int64_t>();
  };
  t.files = num("files");
  t.scanned = num("scanned");
  t.skipped = num("skipped");
  t.errors = num("errors");
  t.total_findings = num("total_findings");
  t.files_with_residuals = num("files_with_residuals");
  t.parts_not_read = num("parts_not_read");
  auto rules = j.find("per_rule");
  if (rules == j.end() || !rules->is_object()) throw std::runtime_error("统计缺少规则计数");
  // Each per_rule entry must also be an integer. A tally written by tally_to_json reads back to
  // the same figures.
  for (const auto& [rule, count] : rules->items()) {
    if (!count.is_number_integer()) throw std::runtime_error("规则计数不是整数");
    t.per_rule[rule] = count.get<std::int64_t>();
  }
  return t;
}

Json shard_header(const ShardPosition& position, std::size_t files_total, const std::string& salt,
                  bool sarif, const Json& meta, const Json& audit, const RunTally& tally) {
  Json h = Json::object();
  h["format"] = "veilwright-shard";
  h["version"] = 1;
  h["shard"] = shard_text(position);
  h["files_total"] = static_cast<std::int64_t>(files_total);
  h["salt"] = salt;
  h["sarif"] = sarif;
  h["meta"] = meta;
  h["audit"] = audit;
  h["tally"] = tally_to_json(tally);
  return h;
}

}  // namespace veilwright
