/*
 * Launch support on Windows. A non-zero exit status is described by its raw number. Starting or
 * watching another program throws, because it is not supported here. A file is opened with the
 * shell's "open" action, using its absolute path when that can be built.
 */
#include "core/platform/launch.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/platform/windows/wide.h"

namespace veilwright::platform {

std::string describe_exit(const std::string& program, int wait_status) {
  // A zero status gives the empty string; any other value is reported as it is, without being
  // decoded.
  if (wait_status == 0) return "";
  return program + " 以状态 " + std::to_string(wait_status) + " 结束";
}

int spawn_and_wait(const std::vector<std::string>&) {
  throw std::runtime_error("此平台不支持启动外部程序");
}

void start_and_watch(const std::vector<std::string>&, std::function<void(const std::string&)>) {
  throw std::runtime_error("此平台不支持启动外部程序");
}

bool open_with_shell(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path given(widen(path));
  // When absolute() fails it sets ec, and the path is then handed to the shell as given.
  const std::filesystem::path abs = std::filesystem::absolute(given, ec);
  // The shell's open action returns as soon as the application is started.
  HINSTANCE rc =
      ShellExecuteW(nullptr, L"open", (ec ? given : abs).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // ShellExecuteW signals failure with a returned value of 32 or less, and that number is put into
  // the message.
  if (reinterpret_cast<INT_PTR>(rc) <= 32) {
    throw std::runtime_error("无法打开：" + path + "（错误代码 " +
                             std::to_string(reinterpret_cast<INT_PTR>(rc)) + "）");
  }
  return true;
}

}  // namespace veilwright::platform
