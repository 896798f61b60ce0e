#include "ui/open_path.h"

#include <filesystem>
#include <stdexcept>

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

void spawn_and_wait(const std::vector<std::string>&) {
  throw std::runtime_error("此平台不支持启动外部程序");
}

void open_path(const std::string& path) {
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::u8path(path));
  HINSTANCE rc =
      ShellExecuteW(nullptr, L"open", abs.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (reinterpret_cast<INT_PTR>(rc) <= 32) {
    throw std::runtime_error("无法打开：" + path + "（错误代码 " +
                             std::to_string(reinterpret_cast<INT_PTR>(rc)) + "）");
  }
}

#else

void spawn_and_wait(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::runtime_error("没有要启动的程序");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (rc != 0) {
    throw std::runtime_error("无法启动 " + argv[0] + "：" + std::strerror(rc));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void open_path(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  std::string target = ec ? path : abs.string();
  spawn_and_wait({open_command(current_desktop()), target});
}

#endif

}  // namespace veilwright
