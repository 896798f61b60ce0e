#include "ui/open_path.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "core/system_error.h"

#if defined(_WIN32)
#include <shellapi.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
extern char** environ;
#endif

namespace veilwright {

std::string open_command(Desktop desktop) {
  return desktop == Desktop::MacOS ? "open" : "xdg-open";
}

#if defined(_WIN32)

std::string describe_exit(const std::string& program, int wait_status) {
  if (wait_status == 0) return "";
  return program + " 以状态 " + std::to_string(wait_status) + " 结束";
}

int spawn_and_wait(const std::vector<std::string>&) {
  throw std::runtime_error("此平台不支持启动外部程序");
}

void open_with(const std::vector<std::string>&, OpenDone) {
  throw std::runtime_error("此平台不支持启动外部程序");
}

void open_path(const std::string& path, OpenDone done) {
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::u8path(path));
  // The shell's open action returns as soon as the application is started.
  HINSTANCE rc =
      ShellExecuteW(nullptr, L"open", abs.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(rc) <= 32) {
    throw std::runtime_error("无法打开：" + path + "（错误代码 " +
                             std::to_string(reinterpret_cast<INT_PTR>(rc)) + "）");
  }
  if (done) done("");
}

#else

namespace {

pid_t spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("没有要启动的程序");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    throw std::runtime_error("无法启动 " + argv[0] + "：" + system_error_zh(rc));
  }
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;  // already reaped elsewhere: nothing to report
  }
  return status;
}

}  // namespace

std::string describe_exit(const std::string& program, int wait_status) {
  if (WIFEXITED(wait_status)) {
    int code = WEXITSTATUS(wait_status);
    return code == 0 ? "" : program + " 以状态 " + std::to_string(code) + " 结束";
  }
  if (WIFSIGNALED(wait_status)) {
    return program + " 被信号 " + std::to_string(WTERMSIG(wait_status)) + " 终止";
  }
  return "";
}

int spawn_and_wait(const std::vector<std::string>& argv) { return wait_for(spawn(argv)); }

void open_with(const std::vector<std::string>& argv, OpenDone done) {
  pid_t pid = spawn(argv);
  // The thread owns copies of what it reports; it may outlive the window.
  std::thread([pid, program = argv[0], done = std::move(done)] {
    int status = wait_for(pid);
    if (done) done(describe_exit(program, status));
  }).detach();
}

void open_path(const std::string& path, OpenDone done) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  std::string target = ec ? path : abs.string();
  open_with({open_command(current_desktop()), target}, std::move(done));
}

#endif

}  // namespace veilwright
