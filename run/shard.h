// Shards of one job: a run that takes only the files of shard K of N, and
// the record it leaves beside its results so that `merge` can join the
// shards of a job into the records one run would have written.
//
// A file's shard follows from its path relative to the input root alone, so
// the same file lands in the same shard on every machine and in every run,
// and the shards of one job are disjoint and cover every file. Every shard
// walks the whole input (the walk is cheap next to the files' work) and
// notes each of its records' place in the whole list: the merge then
// restores the single run's order without walking anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "run/run_records.h"

namespace veilwright {

struct ShardPosition {
  std::size_t k = 1;  // this shard, from 1
  std::size_t n = 1;  // shards of the job
};

// "K/N" with 1 <= K <= N (whole decimal numbers); nullopt for anything else.
std::optional<ShardPosition> parse_shard(std::string_view text);
std::string shard_text(const ShardPosition& s);

// The shard (1..n) of the file at `relpath` ("/" separators, as the records
// show it before any escaping): the first eight bytes of the SHA-256 of the
// path's bytes, as a big-endian number, modulo n, plus one.
std::size_t shard_of(std::string_view relpath, std::size_t n);

// The file a shard run leaves in its output folder for `merge`.
inline constexpr const char* SHARD_RECORDS_NAME = "shard.records";
// The file of the merged output that keeps the shards' audit lines.
inline constexpr const char* SHARD_AUDIT_NAME = "shards-audit.log";

// A short digest of the configuration's salt: shards made under different
// salts are told apart without the salt itself being written anywhere.
std::string salt_digest(const Json& cfg);

// The figures of a tally as a JSON object and back (throws
// std::runtime_error for an object that is not one).
Json tally_to_json(const RunTally& t);
RunTally tally_from_json(const Json& j);

// What a shard run knows at its end, written as the first line of its
// shard.records: {format, version, shard, files_total, salt, sarif, meta,
// audit, tally}.
Json shard_header(const ShardPosition& position, std::size_t files_total, const std::string& salt,
                  bool sarif, const Json& meta, const Json& audit, const RunTally& tally);

}  // namespace veilwright
