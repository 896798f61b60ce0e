// Windows children: CreateProcessW of the program itself with anonymous
// pipes as its standard input and output, inside a job object that bounds
// its memory and ends it with its parent; CPU time is checked by the parent.
#include "core/platform/child_process.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/platform/windows/wide.h"

namespace veilwright::platform {

namespace {

constexpr DWORD kPollMs = 10;

// Exit code a child that its parent ended is given.
constexpr UINT kKilledExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    h_ = h;
  }
  explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_ = nullptr;
};

std::string error_text(DWORD code) { return "错误码 " + std::to_string(code); }

bool stopped(const std::atomic<bool>* stop) { return stop && stop->load(); }

std::int64_t cpu_seconds_of(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& f) {
    return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  return static_cast<std::int64_t>((ticks(kernel) + ticks(user)) / 10000000ULL);
}

// A command line that CommandLineToArgvW splits back into `args`.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(HANDLE process, HANDLE job, HANDLE to_child, HANDLE from_child,
               std::int64_t cpu_limit)
      : process_(process),
        job_(job),
        to_child_(to_child),
        from_child_(from_child),
        cpu_limit_(cpu_limit) {}
  ~WindowsChild() override {
    if (!ended_) {
      ::TerminateJobObject(job_.get(), kKilledExit);
      ::WaitForSingleObject(process_.get(), INFINITE);
    }
  }

  Transfer send(std::string_view bytes, Clock::time_point deadline,
                const std::atomic<bool>* stop) override {
    // Anonymous pipes do not wait with a timeout: a watcher ends the child
    // when the deadline passes or the run stops, which breaks the write.
    while (!bytes.empty()) {
      if (stopped(stop)) return Transfer::stopped;
      if (Clock::now() >= deadline) return Transfer::deadline;
      if (over_cpu()) return Transfer::done;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
      DWORD written = 0;
      if (!::WriteFile(to_child_.get(), bytes.data(), chunk, &written, nullptr))
        return Transfer::failed;
      bytes.remove_prefix(written);
    }
    to_child_.reset();
    return Transfer::done;
  }

  Transfer receive(std::string& out, std::size_t cap, Clock::time_point deadline,
                   const std::atomic<bool>* stop) override {
    std::array<char, 65536> buf;
    for (;;) {
      if (stopped(stop)) return Transfer::stopped;
      if (Clock::now() >= deadline) return Transfer::deadline;
      if (over_cpu()) return Transfer::done;
      DWORD available = 0;
      if (!::PeekNamedPipe(from_child_.get(), nullptr, 0, nullptr, &available, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? Transfer::done : Transfer::failed;
      if (available == 0) {
        ::WaitForSingleObject(process_.get(), kPollMs);
        continue;
      }
      DWORD n = 0;
      if (!::ReadFile(from_child_.get(), buf.data(),
                      std::min<DWORD>(available, static_cast<DWORD>(buf.size())), &n, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? Transfer::done : Transfer::failed;
      if (out.size() + n > cap) return Transfer::too_big;
      out.append(buf.data(), n);
    }
  }

  void kill() override {
    ::TerminateJobObject(job_.get(), kKilledExit);
    killed_ = true;
  }

  ChildEnd wait(Clock::time_point deadline, bool& killed) override {
    while (::WaitForSingleObject(process_.get(), kPollMs) == WAIT_TIMEOUT) {
      if (Clock::now() >= deadline) {
        kill();
        ::WaitForSingleObject(process_.get(), INFINITE);
        break;
      }
      over_cpu();
    }
    ended_ = true;
    cpu_s_ = cpu_seconds_of(process_.get());
    killed = killed_ && !cpu_killed_;
    DWORD code = 0;
    ::GetExitCodeProcess(process_.get(), &code);
    ChildEnd end;
    if (cpu_killed_) {
      end.how = ChildEnd::How::cpu_limit;
    } else if (code == 0xC000013A) {
      end.how = ChildEnd::How::interrupted;
      end.signal = "0xC000013A";
    } else if (code >= 0xC0000000) {
      // NTSTATUS failures: access violation, stack overflow and the like. A
      // job that ran out of memory ends the process with such a status too,
      // but an allocation failing under the limit is reported by the child.
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
      end.how = ChildEnd::How::crashed;
      end.signal = hex;
    } else {
      end.how = ChildEnd::How::exited;
      end.code = static_cast<int>(code);
    }
    return end;
  }

  std::int64_t cpu_seconds() const override { return cpu_s_; }

 private:
  // Windows has no CPU-time limit per process that ends it like SIGXCPU:
  // the parent looks at the time used whenever it waits.
  bool over_cpu() {
    if (cpu_limit_ <= 0 || cpu_seconds_of(process_.get()) < cpu_limit_) return false;
    ::TerminateJobObject(job_.get(), kKilledExit);
    killed_ = cpu_killed_ = true;
    return true;
  }

  Handle process_, job_, to_child_, from_child_;
  std::int64_t cpu_limit_;
  bool killed_ = false, cpu_killed_ = false, ended_ = false;
  std::int64_t cpu_s_ = 0;
};

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::start(const std::string& program,
                                                  const std::vector<std::string>& args,
                                                  const ChildLimits& limits) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_in_r = nullptr, child_in_w = nullptr, child_out_r = nullptr, child_out_w = nullptr;
  if (!::CreatePipe(&child_in_r, &child_in_w, &inherit, 0))
    throw std::runtime_error("无法创建管道（" + error_text(::GetLastError()) + "）");
  Handle in_r(child_in_r), in_w(child_in_w);
  if (!::CreatePipe(&child_out_r, &child_out_w, &inherit, 0))
    throw std::runtime_error("无法创建管道（" + error_text(::GetLastError()) + "）");
  Handle out_r(child_out_r), out_w(child_out_w);
  // The parent's ends stay with the parent.
  ::SetHandleInformation(in_w.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(out_r.get(), HANDLE_FLAG_INHERIT, 0);
  Handle null_err(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr));

  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job) throw std::runtime_error("无法创建子进程（" + error_text(::GetLastError()) + "）");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                          JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                          JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  info.ProcessMemoryLimit = static_cast<SIZE_T>(limits.memory_mb) << 20;
  ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &info, sizeof info);

  // Only the three handles are inherited, so no other child started
  // meanwhile by another thread holds this one's pipes.
  HANDLE inherited[3] = {in_r.get(), out_w.get(), null_err.get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!::InitializeProcThreadAttributeList(attrs, 1, 0, &size))
    throw std::runtime_error("无法创建子进程（" + error_text(::GetLastError()) + "）");
  ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                              sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in_r.get();
  si.StartupInfo.hStdOutput = out_w.get();
  si.StartupInfo.hStdError = null_err.get();
  si.lpAttributeList = attrs;

  const std::wstring exe = widen(program);
  std::wstring command = quoted(exe);
  for (const std::string& a : args) command += L" " + quoted(widen(a));
  PROCESS_INFORMATION pi{};
  const BOOL ok =
      ::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                       nullptr, &si.StartupInfo, &pi);
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(attrs);
  if (!ok) throw std::runtime_error("无法创建子进程（" + error_text(error) + "）");
  Handle thread(pi.hThread);
  Handle process(pi.hProcess);
  // In the job before its first instruction, so no allocation escapes it.
  if (!::AssignProcessToJobObject(job.get(), process.get())) {
    ::TerminateProcess(process.get(), kKilledExit);
    throw std::runtime_error("无法创建子进程（" + error_text(::GetLastError()) + "）");
  }
  ::ResumeThread(thread.get());
  return std::make_unique<WindowsChild>(process.release(), job.release(), in_w.release(),
                                        out_r.release(), limits.cpu_seconds);
}

std::string own_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) throw std::runtime_error("无法确定程序自身的路径");
    if (n < path.size()) {
      path.resize(n);
      return narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::int64_t own_process_id() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

bool read_request(std::string& out) {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  std::array<char, 65536> buf;
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(in, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
      return ::GetLastError() == ERROR_BROKEN_PIPE;
    if (n == 0) return true;
    out.append(buf.data(), n);
  }
}

bool write_answer(std::string_view bytes) {
  HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!::WriteFile(out, bytes.data(), chunk, &n, nullptr) || n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

bool watch_parent(std::int64_t parent) {
  // The job object ends the child with its parent (kill on job close); the
  // check catches a parent that is not the one named.
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent));
  if (!h) return false;
  const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return alive;
}

void limit_this_process(const ChildLimits&) {
  // The job object the parent made holds the limits.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

void exit_now(int code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  std::_Exit(code);
}

void exit_on_allocation_abort(int) {
  // abort() after a failed allocation ends with exit code 3 on Windows; the
  // child's own new-handler reports memory, and the job's limit ends it.
}

}  // namespace veilwright::platform
