// Child processes of the program itself: a parent starts one with a channel
// to it (the child's standard input and output), sends it a request, reads
// its answer and learns how it ended; the child bounds itself before it
// parses anything. What differs between operating systems stays behind
// these functions: POSIX spawns and signals, Windows processes, pipes and
// job objects.
//
// A ChildProcess belongs to the thread that started it; different threads
// may run children of their own at the same time.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veilwright::platform {

using Clock = std::chrono::steady_clock;

// How a child ended, in terms the run's messages need.
struct ChildEnd {
  enum class How {
    exited,       // `code` holds its exit status
    cpu_limit,    // it used up the CPU time it was given
    interrupted,  // an interrupt for the whole session (Ctrl-C, a shutdown)
    crashed,      // any other abnormal end; `signal` names it
  };
  How how = How::exited;
  int code = 0;
  std::string signal;  // "SIGSEGV" and the like; on Windows the status in hex
};

// What a transfer with a child came to.
enum class Transfer { done, deadline, stopped, too_big, failed };

// The limits a child is started under. On POSIX the child applies them to
// itself (limit_this_process); on Windows the parent's job object does.
struct ChildLimits {
  std::int64_t cpu_seconds = 120;
  std::int64_t memory_mb = 1024;  // address space beyond what the child starts with
};

class ChildProcess {
 public:
  // Starts the executable at `program` with `args` as its arguments (not
  // counting its own name), its standard input and output connected to
  // this object and its diagnostics discarded (kept under the address
  // sanitizer, for its reports). The child learns of the parent's death by
  // watch_parent. Throws std::runtime_error with a Chinese message when
  // the process cannot be started.
  static std::unique_ptr<ChildProcess> start(const std::string& program,
                                             const std::vector<std::string>& args,
                                             const ChildLimits& limits);
  virtual ~ChildProcess() = default;  // kills and reaps a child still running

  // Sends all of `bytes` and then the end of input; gives up at `deadline`
  // or once `*stop` (when given) turns true, checked at least every 50 ms.
  virtual Transfer send(std::string_view bytes, Clock::time_point deadline,
                        const std::atomic<bool>* stop) = 0;
  // Reads what the child writes until it closes its output, appending to
  // `out`; too_big once more than `cap` bytes came.
  virtual Transfer receive(std::string& out, std::size_t cap, Clock::time_point deadline,
                           const std::atomic<bool>* stop) = 0;
  // Ends the child at once (it may already have ended).
  virtual void kill() = 0;
  // Waits until the child ends, killing it at `deadline`; `killed` then
  // tells whether this object killed it (here or through kill()).
  virtual ChildEnd wait(Clock::time_point deadline, bool& killed) = 0;
  // CPU seconds the child used, once wait() returned.
  virtual std::int64_t cpu_seconds() const = 0;
};

// The path by which the running program can start itself again, also when
// its file was replaced or removed since it started (where the system
// allows it).
std::string own_executable();

// This process's own identity, handed to a child so that it can tell when
// its parent is gone.
std::int64_t own_process_id();

// ---- in the child ----------------------------------------------------------

// The channel from the parent: reads the whole request (until the parent
// ends its input); false when reading fails.
bool read_request(std::string& out);
// Writes `bytes` to the parent; false when the parent is gone.
bool write_answer(std::string_view bytes);

// Ends this process when the process `parent` ends; returns false when
// `parent` is already gone (the child should then exit).
bool watch_parent(std::int64_t parent);

// Bounds this process from now on: `cpu_seconds` more CPU time, and
// `memory_mb` more address space than it holds now (skipped under the
// address sanitizer, which reserves terabytes up front). No core files.
void limit_this_process(const ChildLimits& limits);

// Exits at once with `code`, without running destructors or handlers.
[[noreturn]] void exit_now(int code);

// Makes an abort() that follows a failed allocation (as C libraries do)
// exit with `code` instead, and resets the interrupt handlers a parent's
// code installed to their defaults.
void exit_on_allocation_abort(int code);

}  // namespace veilwright::platform
