// Parsing a document in a child process of its own. A file that makes a
// document library run without end, eat all memory, deadlock or crash then
// costs the run one "error" record instead of the run itself: the child runs
// under a CPU-time and a memory limit, the parent under a wall-clock deadline,
// and the child's result comes back over a pipe (run/result_wire.h).
//
// Called from the run's one worker thread; every child is reaped before the
// call returns.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "handlers/handler.h"

namespace veilwright {

struct ParseLimits {
  std::int64_t time_s = 120;      // CPU seconds the child may use
  std::int64_t memory_mb = 1024;  // address space the child may add to what it starts with
  // The parent's deadline in milliseconds, counted from the fork; 0 means
  // twice the CPU limit and ten seconds more. It catches a child that waits
  // without using CPU (a lock held by another thread at the fork).
  std::int64_t wall_ms = 0;
  // The most the child may send back, in MiB; 0 means `memory_mb`.
  std::int64_t result_mb = 0;
};

// The limits of a run: `parse_time_limit_s` and `parse_memory_limit_mb`,
// 120 and 1024 when absent. Throws ConfigError (core/config.h) naming the key
// when a value present is not a whole number from 1 to 2147483647 (read as
// `max_file_mb` is: fractions cut, a text holding a number accepted, false
// refused).
ParseLimits parse_limits_from(const Json& cfg);

// Runs `process(in)` in a forked child under `limits` and returns what it
// returned (an exception it throws becomes the error text, as in the run).
// When the child goes over a limit, dies, or sends more than the result
// cap, the result holds only an error text that starts with `what` (the
// kind of document, "PDF"), e.g. "PDF 解析超时（>120 秒），已跳过". Never
// throws for anything the child does.
HandlerResult process_in_child(HandlerFunction process, const HandlerInput& in,
                               const ParseLimits& limits, std::string_view what);

// What the driver calls for a file: the row's handler in a child for the
// kinds that are parsed apart (PDF), directly for the others.
HandlerResult process_row(const HandlerRow& row, const HandlerInput& in, const ParseLimits& limits);

}  // namespace veilwright
