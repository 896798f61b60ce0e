#include "run/isolated_handler.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/json_text.h"
#include "core/system_error.h"
#include "core/values.h"
#include "run/fork_gate.h"
#include "run/result_wire.h"

// AddressSanitizer reserves terabytes of address space up front, so an
// address-space limit would stop every child at its first allocation.
#if defined(__SANITIZE_ADDRESS__)
#define VEILWRIGHT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEILWRIGHT_ASAN 1
#endif
#endif

namespace veilwright {

namespace {

using Clock = std::chrono::steady_clock;

// The child's way of saying that an allocation failed: operator new's
// handler and an abort right after a failed malloc (as C libraries inside
// document parsers do) both exit with it.
constexpr int kExitOutOfMemory = 86;
constexpr int kExitWriteFailed = 87;

constexpr std::int64_t kMaxLimit = INT_MAX;

std::int64_t limit_value(const Json& cfg, const char* key, std::int64_t fallback) {
  auto it = cfg.find(key);
  if (it == cfg.end()) return fallback;
  std::int64_t v = 0;
  try {
    if (it->is_boolean() && !it->get<bool>()) throw std::runtime_error("false");
    v = whole_number_value(*it, key);
  } catch (const std::exception&) {
    throw ConfigError(std::string(key) + " 不是整数：" + json_dumps_line(*it));
  }
  if (v < 1 || v > kMaxLimit)
    throw ConfigError(std::string(key) + " 必须在 1 到 " + std::to_string(kMaxLimit) + " 之间：" +
                      json_dumps_line(*it));
  return v;
}

// ---- child side -----------------------------------------------------------

void out_of_memory() { ::_exit(kExitOutOfMemory); }

void on_abort(int) {
  // errno still holds the cause of the failure that led to abort(): ENOMEM
  // when a C allocation failed under the limit.
  if (errno == ENOMEM) ::_exit(kExitOutOfMemory);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

// The address space the process holds now, in bytes (0 when unknown).
std::uint64_t current_address_space() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  const bool ok = std::fscanf(f, "%lu", &pages) == 1;
  std::fclose(f);
  return ok ? static_cast<std::uint64_t>(pages) *
                  static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))
            : 0;
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit r{soft, hard};
  ::setrlimit(resource, &r);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

[[noreturn]] void run_child(int fd, HandlerFunction process, const HandlerInput& in,
                            const ParseLimits& limits, pid_t parent) {
  // A child whose run is gone (killed, crashed) must not live on, also when
  // the run ended before the child could ask to be told.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kExitWriteFailed);
  // The parent's handlers (a CLI's interrupt flag) mean nothing here.
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGPIPE, SIG_IGN);
#ifndef VEILWRIGHT_ASAN
  // A document library's diagnostics are not for the user.
  if (int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null_fd >= 0) {
    ::dup2(null_fd, STDERR_FILENO);
    ::close(null_fd);
  }
  const std::uint64_t extra = static_cast<std::uint64_t>(limits.memory_mb) << 20;
  const rlim_t as = current_address_space() + extra;
  set_limit(RLIMIT_AS, as, as);
#endif
  // A dying child writes no core file into whatever folder the run is in.
  set_limit(RLIMIT_CORE, 0, 0);
  // SIGXCPU at the limit, SIGKILL a second later if it is ignored.
  const auto cpu = static_cast<rlim_t>(limits.time_s);
  set_limit(RLIMIT_CPU, cpu, cpu + 1);
  std::set_new_handler(out_of_memory);
  std::signal(SIGABRT, on_abort);

  HandlerResult result;
  try {
    result = process(in);
  } catch (const std::exception& e) {
    result = HandlerResult{};
    result.error = e.what();
  } catch (...) {
    result = HandlerResult{};
    result.error = "未知错误";
  }
  const bool sent = write_all(fd, encode_result(result));
  ::_exit(sent ? 0 : kExitWriteFailed);
}

// ---- parent side ----------------------------------------------------------

// Whole milliseconds left until `deadline` (rounded up), at most INT_MAX.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    close();
    fd_ = fd;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Owns a child until it is reaped: on every way out of the parent's code,
// including an exception, the child is killed and waited for.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait(0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void kill() {
    ::kill(pid_, SIGKILL);
    killed_ = true;
  }
  bool killed() const { return killed_; }

  // Waits for the child to end; `options` 0 blocks, WNOHANG does not.
  // Returns true once it has been reaped.
  bool wait(int options) {
    rusage usage{};
    int status = 0;
    for (;;) {
      pid_t r = ::wait4(pid_, &status, options, &usage);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return false;
      if (r == pid_) {
        status_ = status;
        cpu_s_ = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
      }
      pid_ = -1;  // reaped, or no longer ours to reap (ECHILD)
      return true;
    }
  }

  // Waits until the child ends or `deadline` passes, then kills it.
  void reap_by(Clock::time_point deadline) {
    if (wait(WNOHANG)) return;
    // A process descriptor becomes readable when the child ends, so the
    // parent sleeps exactly that long; without one it polls.
    Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    while (!wait(WNOHANG)) {
      const auto left = milliseconds_until(deadline);
      if (left <= 0) {
        kill();
        wait(0);
        return;
      }
      if (exited.get() >= 0) {
        pollfd p{exited.get(), POLLIN, 0};
        ::poll(&p, 1, left);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  int status() const { return status_; }
  std::int64_t cpu_seconds() const { return cpu_s_; }

 private:
  pid_t pid_;
  bool killed_ = false;
  int status_ = 0;
  std::int64_t cpu_s_ = 0;
};

enum class Received { all, deadline, too_big, read_failed };

// Reads what the child sends until it closes the pipe, the deadline passes
// or more than `cap` bytes arrive.
Received receive(int fd, Clock::time_point deadline, std::size_t cap, std::string& out) {
  std::array<char, 65536> buf;
  for (;;) {
    const int left = milliseconds_until(deadline);
    if (left <= 0) return Received::deadline;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno != EINTR) return Received::read_failed;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Received::read_failed;
    }
    if (n == 0) return Received::all;
    if (out.size() + static_cast<std::size_t>(n) > cap) return Received::too_big;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

std::string signal_name(int sig) {
  if (const char* abbrev = ::sigabbrev_np(sig)) return std::string("SIG") + abbrev;
  return std::to_string(sig);
}

HandlerResult failure(std::string message) {
  HandlerResult r;
  r.error = std::move(message);
  return r;
}

std::int64_t wall_ms_of(const ParseLimits& limits) {
  return limits.wall_ms > 0 ? limits.wall_ms : (2 * limits.time_s + 10) * 1000;
}

}  // namespace

ParseLimits parse_limits_from(const Json& cfg) {
  ParseLimits limits;
  if (!cfg.is_object()) return limits;
  limits.time_s = limit_value(cfg, "parse_time_limit_s", limits.time_s);
  limits.memory_mb = limit_value(cfg, "parse_memory_limit_mb", limits.memory_mb);
  return limits;
}

HandlerResult process_in_child(HandlerFunction process, const HandlerInput& in,
                               const ParseLimits& limits, std::string_view what) {
  const std::string kind(what);
  const auto deadline = Clock::now() + std::chrono::milliseconds(wall_ms_of(limits));
  Fd read_end(-1);
  pid_t pid = -1;
  {
    // No other worker is inside a library call while the child is made, and
    // no other child inherits this pipe's write end.
    ExclusiveForkPass pass;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return failure(kind + " 解析失败：无法创建管道（" + system_error_zh(errno) + "）");
    read_end.reset(fds[0]);
    Fd write_end(fds[1]);
    const pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0)
      return failure(kind + " 解析失败：无法创建子进程（" + system_error_zh(errno) + "）");
    if (pid == 0) {
      read_end.close();
      run_child(write_end.get(), process, in, limits, parent);
    }
    // Only the child holds the write end now, so its death ends the reading.
  }
  Child child(pid);

  std::string received;
  const std::int64_t cap_mb = limits.result_mb > 0 ? limits.result_mb : limits.memory_mb;
  const std::size_t cap = static_cast<std::size_t>(cap_mb) << 20;
  const Received how = receive(read_end.get(), deadline, cap, received);
  if (how == Received::all) {
    child.reap_by(deadline);
  } else {
    child.kill();
    child.wait(0);
  }

  const int status = child.status();
  if (how == Received::deadline || (child.killed() && how == Received::all))
    return failure(kind + " 解析超时（>" + std::to_string((wall_ms_of(limits) + 999) / 1000) +
                   " 秒未结束），已跳过");
  if (how == Received::too_big)
    return failure(kind + " 解析结果过大（>" + std::to_string(cap_mb) + " MB），已跳过");
  if (how == Received::read_failed) return failure(kind + " 解析失败：无法读取解析进程的结果");
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (sig == SIGXCPU || (sig == SIGKILL && child.cpu_seconds() >= limits.time_s))
      return failure(kind + " 解析超时（>" + std::to_string(limits.time_s) + " 秒），已跳过");
    // An interrupt for the whole run (Ctrl-C, a shutdown) is no crash.
    if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP)
      return failure(kind + " 解析被中断（信号 " + signal_name(sig) + "），已跳过");
    return failure(kind + " 解析进程崩溃（信号 " + signal_name(sig) + "），已跳过");
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExitOutOfMemory)
    return failure(kind + " 解析内存超限（>" + std::to_string(limits.memory_mb) + " MB），已跳过");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return failure(kind + " 解析进程异常退出（退出码 " + std::to_string(WEXITSTATUS(status)) +
                   "），已跳过");
  if (auto result = decode_result(received)) return std::move(*result);
  return failure(kind + " 解析失败：解析进程返回的结果不完整");
}

HandlerResult process_row(const HandlerRow& row, const HandlerInput& in,
                          const ParseLimits& limits) {
  // Only PDFs: their library can neither be stopped nor bounded from
  // outside. The Office handlers run directly, because a fork per file costs
  // more than the handler itself on small workbooks (bench/isolation_bench.cpp:
  // a run over 1,000 small workbooks would take about three times as long).
  if (row.extension == ".pdf") return process_in_child(row.process, in, limits, "PDF");
  return row.process(in);
}

}  // namespace veilwright
