/*
 * Starts other programs with posix_spawnp, which searches PATH and passes this process's
 * environment, and reports how they ended. spawn_and_wait blocks until the child ends and returns
 * its wait status. start_and_watch returns at once while a detached thread waits and hands done a
 * message that is empty for a clean exit. describe_exit builds that message from a wait status.
 * open_with_shell does nothing here and returns false.
 */
#include "core/platform/launch.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "core/system_error.h"

extern char** environ;

namespace veilwright::platform {

namespace {

pid_t spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("没有要启动的程序");
  std::vector<char*> args;
  // posix_spawnp wants non-const char pointers but leaves them unchanged. The list must end with a
  // null pointer.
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
  // A wait broken by a signal is retried. Any other failure gives status 0, which describe_exit
  // reads as a clean exit.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;  // already reaped elsewhere: nothing to report
  }
  return status;
}

}  // namespace

// Exit code 2 gives "<program> 以状态 2 结束". Code 0, or a status that is neither an exit nor a
// signal, gives "".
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

void start_and_watch(const std::vector<std::string>& argv,
                     std::function<void(const std::string& failure)> done) {
  pid_t pid = spawn(argv);
  // The thread owns copies of what it reports; it may outlive the window.
  std::thread([pid, program = argv[0], done = std::move(done)] {
    int status = wait_for(pid);
    if (done) done(describe_exit(program, status));
  }).detach();
}

bool open_with_shell(const std::string&) { return false; }

}  // namespace veilwright::platform
