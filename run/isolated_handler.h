// Parsing a document in a child process of its own. A file that makes a
// document library run without end, eat all memory, deadlock or crash then
// costs the run one "error" record instead of the run itself: the child is
// this program started again in its hidden child mode (run/handler_child.h),
// under a CPU-time and a memory limit, the parent under a wall-clock
// deadline, and the child's result comes back over its standard output
// (run/result_wire.h).
//
// Any number of workers may run children at once; every child is ended and
// reaped before the call that started it returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"
#include "handlers/handler.h"

namespace veilwright {

struct ParseLimits {
  std::int64_t time_s = 120;      // CPU seconds the child may use
  std::int64_t memory_mb = 1024;  // address space the child may add to what it starts with
  // The parent's deadline in milliseconds, counted from the child's start;
  // 0 means twice the CPU limit and ten seconds more. It catches a child
  // that waits without using CPU.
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

// Thrown when the run was stopped while a child worked on the file: the
// child is ended at once, and the file is not the child's failure.
class RunStopped : public std::runtime_error {
 public:
  RunStopped() : std::runtime_error("任务已停止，未处理完") {}
};

// Runs the handler registered under `handler` (run/handler_child.h; a row
// of the handler table by its extension) on `in` in a child under `limits`,
// and returns what it returned; an exception it throws is thrown here again
// as std::runtime_error with the same text, as if it had run in the worker.
// `argument` reaches handlers that take one. When the child goes over a
// limit, dies, or sends more than the result cap, throws std::runtime_error
// with a text that starts with `what` (the kind of document, "PDF"), e.g.
// "PDF 解析超时（>120 秒），已跳过". Throws RunStopped once `*stop` (when
// given) turns true.
HandlerResult process_in_child(std::string_view handler, const HandlerInput& in,
                               const ParseLimits& limits, std::string_view what,
                               const std::atomic<bool>* stop = nullptr, std::int64_t argument = 0);

// What the driver calls for a file: the row's handler in a child when the
// row says it runs apart, directly otherwise.
HandlerResult process_row(const HandlerRow& row, const HandlerInput& in, const ParseLimits& limits,
                          const std::atomic<bool>* stop = nullptr);

// The executable children are started from: this program's own unless set
// (a benchmark or tool may point it at veilwright-cli). Set it before runs
// start.
void set_child_program(std::string path);

}  // namespace veilwright
