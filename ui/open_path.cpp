/*
 * Wraps the platform layer's process calls and picks how to open a path. The shell's open action
 * is tried first; otherwise the desktop's opener program is started without waiting for it.
 */
#include "ui/open_path.h"

#include <filesystem>
#include <utility>

#include "core/platform/launch.h"

namespace veilwright {

std::string open_command(Desktop desktop) {
  return desktop == Desktop::MacOS ? "open" : "xdg-open";
}

std::string describe_exit(const std::string& program, int wait_status) {
  return platform::describe_exit(program, wait_status);
}

int spawn_and_wait(const std::vector<std::string>& argv) { return platform::spawn_and_wait(argv); }

void open_with(const std::vector<std::string>& argv, OpenDone done) {
  platform::start_and_watch(argv, std::move(done));
}

void open_path(const std::string& path, OpenDone done) {
  // When the shell opens the path, done hears "" at once, the same text a clean exit gives.
  if (platform::open_with_shell(path)) {
    if (done) done("");
    return;
  }
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  // If the path cannot be made absolute, it is passed on as given.
  std::string target = ec ? path : abs.string();
  open_with({open_command(current_desktop()), target}, std::move(done));
}

}  // namespace veilwright
