/*
 * Turns each input into an absolute path and keeps those that stat finds. Each kept path
 * contributes a folder, and the result is the common path of those folders.
 */
#include "run/input_root.h"

#include <sys/stat.h>

#include "core/path_rules.h"
#include "core/paths.h"

namespace veilwright {

std::string guess_input_root(const std::vector<std::string>& inputs) {
  const std::string cwd = current_folder();
  const Platform p = native_platform();
  std::vector<std::string> folders;
  for (const auto& in : inputs) {
    std::string abs = normalize_absolute(in, cwd, p);
    struct stat st {};
    if (::stat(abs.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      folders.push_back(abs);
    } else {
      auto slash = abs.find_last_of('/');
      // For a file right under the root, such as "/a.txt", the slash is at 0, so the file
      // contributes "/" rather than "".
      folders.push_back(slash == 0 ? "/" : abs.substr(0, slash));
    }
  }
  if (folders.empty()) return "";
  auto common = common_path(folders, p);
  return common ? *common : folders.front();
}

}  // namespace veilwright
