// POSIX children: posix_spawn of the program itself, one socket as the
// child's standard input and output, limits set by the child with setrlimit.
#include "core/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/system_error.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define VEILWRIGHT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEILWRIGHT_ASAN 1
#endif
#endif

namespace veilwright::platform {

namespace {

// How often a wait looks at the stop flag.
constexpr int kStopCheckMs = 50;

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
}

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

// Waits until `fd` is ready for `events`: done, deadline, stopped or failed.
Transfer wait_ready(int fd, short events, Clock::time_point deadline,
                    const std::atomic<bool>* stop) {
  for (;;) {
    if (stopped(stop)) return Transfer::stopped;
    const int left = milliseconds_until(deadline);
    if (left <= 0) return Transfer::deadline;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, stop ? std::min(left, kStopCheckMs) : left);
    if (ready < 0 && errno != EINTR) return Transfer::failed;
    if (ready > 0) return Transfer::done;
  }
}

std::string signal_name(int sig) {
#if defined(__GLIBC__)
  if (const char* abbrev = ::sigabbrev_np(sig)) return std::string("SIG") + abbrev;
#endif
  return std::to_string(sig);
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, int channel) : pid_(pid), channel_(channel) {}
  ~PosixChild() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap(0);
    }
    if (channel_ >= 0) ::close(channel_);
  }

  Transfer send(std::string_view bytes, Clock::time_point deadline,
                const std::atomic<bool>* stop) override {
    while (!bytes.empty()) {
      const Transfer t = wait_ready(channel_, POLLOUT, deadline, stop);
      if (t != Transfer::done) return t;
      // MSG_NOSIGNAL: a child that died early is an outcome, not a SIGPIPE.
      const ssize_t n = ::send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return Transfer::failed;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::shutdown(channel_, SHUT_WR) == 0 ? Transfer::done : Transfer::failed;
  }

  Transfer receive(std::string& out, std::size_t cap, Clock::time_point deadline,
                   const std::atomic<bool>* stop) override {
    std::array<char, 65536> buf;
    for (;;) {
      const Transfer t = wait_ready(channel_, POLLIN, deadline, stop);
      if (t != Transfer::done) return t;
      const ssize_t n = ::recv(channel_, buf.data(), buf.size(), MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        return Transfer::failed;
      }
      if (n == 0) return Transfer::done;
      if (out.size() + static_cast<std::size_t>(n) > cap) return Transfer::too_big;
      out.append(buf.data(), static_cast<std::size_t>(n));
    }
  }

  void kill() override {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    killed_ = true;
  }

  ChildEnd wait(Clock::time_point deadline, bool& killed) override {
    if (!reap(WNOHANG)) {
#if defined(__linux__)
      // A process descriptor becomes readable when the child ends, so the
      // parent sleeps exactly that long; without one it polls.
      const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
#else
      const int exited = -1;
#endif
      while (!reap(WNOHANG)) {
        const int left = milliseconds_until(deadline);
        if (left <= 0) {
          kill();
          reap(0);
          break;
        }
        if (exited >= 0) {
          pollfd p{exited, POLLIN, 0};
          ::poll(&p, 1, left);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (exited >= 0) ::close(exited);
    }
    killed = killed_;
    ChildEnd end;
    if (WIFSIGNALED(status_)) {
      const int sig = WTERMSIG(status_);
      end.signal = signal_name(sig);
      if (sig == SIGXCPU || (sig == SIGKILL && !killed_ && cpu_limit_ > 0 && cpu_s_ >= cpu_limit_))
        end.how = ChildEnd::How::cpu_limit;
      else if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP)
        end.how = ChildEnd::How::interrupted;
      else
        end.how = ChildEnd::How::crashed;
    } else {
      end.how = ChildEnd::How::exited;
      end.code = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    return end;
  }

  std::int64_t cpu_seconds() const override { return cpu_s_; }

  // The CPU limit the child sets itself: a SIGKILL past it is the hard limit.
  void expect_cpu_limit(std::int64_t s) { cpu_limit_ = s; }

 private:
  // True once the child has been reaped (or is no longer ours to reap).
  bool reap(int options) {
    if (pid_ <= 0) return true;
    rusage usage{};
    int status = 0;
    for (;;) {
      const pid_t r = ::wait4(pid_, &status, options, &usage);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) return false;
      if (r == pid_) {
        status_ = status;
        cpu_s_ = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec;
      }
      pid_ = -1;
      return true;
    }
  }

  pid_t pid_;
  int channel_;
  bool killed_ = false;
  int status_ = 0;
  std::int64_t cpu_s_ = 0;
  std::int64_t cpu_limit_ = 0;
};

// Closes the descriptors in its hands when it goes out of scope.
struct SpawnParts {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int fds[2] = {-1, -1};
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const ChildLimits& limits) {
  SpawnParts parts;
  posix_spawn_file_actions_init(&parts.actions);
  posix_spawnattr_init(&parts.attr);
  // Close-on-exec on both ends: no other child started meanwhile by another
  // thread inherits this channel; the dup2 below clears the flag on the
  // child's copies.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, parts.fds) != 0)
    throw std::runtime_error("无法创建管道（" + system_error_zh(errno) + "）");
  posix_spawn_file_actions_adddup2(&parts.actions, parts.fds[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&parts.actions, parts.fds[1], STDOUT_FILENO);
#ifndef VEILWRIGHT_ASAN
  // A document library's diagnostics are not for the user.
  posix_spawn_file_actions_addopen(&parts.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#endif
  // The parent's signal handlers and blocked signals mean nothing there.
  sigset_t none, all_default;
  sigemptyset(&none);
  sigemptyset(&all_default);
  sigaddset(&all_default, SIGINT);
  sigaddset(&all_default, SIGTERM);
  sigaddset(&all_default, SIGPIPE);
  posix_spawnattr_setsigmask(&parts.attr, &none);
  posix_spawnattr_setsigdefault(&parts.attr, &all_default);
  posix_spawnattr_setflags(&parts.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, program.c_str(), &parts.actions, &parts.attr, argv.data(), environ);
  if (rc != 0) throw std::runtime_error("无法创建子进程（" + system_error_zh(rc) + "）");
  const int channel = parts.fds[0];
  parts.fds[0] = -1;  // the child's end closes with `parts`
  auto child = std::make_unique<PosixChild>(pid, channel);
  child->expect_cpu_limit(limits.cpu_seconds);
  return child;
}

std::string own_executable() {
#if defined(__linux__)
  // The running image itself, even when its file was replaced meanwhile.
  return "/proc/self/exe";
#else
  throw std::runtime_error("此平台不支持启动解析子进程");
#endif
}

std::int64_t own_process_id() { return ::getpid(); }

bool read_request(std::string& out) {
  std::array<char, 65536> buf;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

bool write_answer(std::string_view bytes) {
  std::signal(SIGPIPE, SIG_IGN);
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool watch_parent(std::int64_t parent) {
#if defined(__linux__)
  // Set before the check: a parent that ends after it still takes the child
  // with it, one that ended before is seen here.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  return ::getppid() == static_cast<pid_t>(parent);
}

namespace {

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit r{soft, hard};
  ::setrlimit(resource, &r);
}

// The address space the process holds now, in bytes (0 when unknown).
[[maybe_unused]] std::uint64_t current_address_space() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  const bool ok = std::fscanf(f, "%lu", &pages) == 1;
  std::fclose(f);
  return ok ? static_cast<std::uint64_t>(pages) *
                  static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))
            : 0;
}

int g_abort_exit_code = 0;

void on_abort(int) {
  // errno still holds the cause of the failure that led to abort(): ENOMEM
  // when a C allocation failed under the limit.
  if (errno == ENOMEM) ::_exit(g_abort_exit_code);
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

}  // namespace

void limit_this_process(const ChildLimits& limits) {
#ifndef VEILWRIGHT_ASAN
  const std::uint64_t extra = static_cast<std::uint64_t>(limits.memory_mb) << 20;
  const rlim_t as = current_address_space() + extra;
  set_limit(RLIMIT_AS, as, as);
#endif
  set_limit(RLIMIT_CORE, 0, 0);
  // The limit counts from now: what starting up took is not the document's.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
  const auto cpu = static_cast<rlim_t>(limits.cpu_seconds) + used;
  // SIGXCPU at the limit, SIGKILL a second later if it is ignored.
  set_limit(RLIMIT_CPU, cpu, cpu + 1);
}

void exit_now(int code) { ::_exit(code); }

void exit_on_allocation_abort(int code) {
  g_abort_exit_code = code;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGABRT, on_abort);
}

}  // namespace veilwright::platform
