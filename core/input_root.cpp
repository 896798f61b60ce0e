/*
 * Maps each input to the folder it adds, then reduces those folders to their shared leading path.
 * guess_input_root first makes each input absolute against the current folder. Where input_root_of
 * would throw because the folders share no path, it answers with the first folder instead.
 */
#include "core/input_root.h"

#include <stdexcept>

#include "core/paths.h"
#include "core/platform/files.h"

namespace veilwright {

std::optional<std::string> input_root_folder(const std::string& abs_path) {
  platform::FileStatus st;
  if (!platform::status_of_path(abs_path, st)) return std::nullopt;
  if (st.kind == platform::FileKind::folder) return abs_path;
  if (st.kind != platform::FileKind::regular) return std::nullopt;
  // A file right below the root ("/a.txt", "C:\\a.txt") keeps the root whole.
  const std::size_t root = platform::root_length(abs_path);
  const std::size_t slash = abs_path.find_last_of(platform::path_separators());
  // For "/d/a.txt" the last separator sits at 2, past the root, so the result is "/d".
  return slash < root ? abs_path.substr(0, root) : abs_path.substr(0, slash);
}

std::string input_root_of(const std::vector<std::string>& folders, const std::string& cwd,
                          Platform p) {
  if (folders.empty()) return cwd;
  auto common = common_path(folders, p);
  if (!common) throw std::runtime_error("输入路径不在同一个驱动器上，无法确定共同的根目录");
  return *common;
}

std::string guess_input_root(const std::vector<std::string>& inputs) {
  const std::string cwd = current_folder();
  const Platform p = native_platform();
  std::vector<std::string> folders;
  for (const auto& in : inputs) {
    // Missing inputs and special files yield nothing and are skipped here.
    if (auto folder = input_root_folder(normalize_absolute(in, cwd, p))) folders.push_back(*folder);
  }
  if (folders.empty()) return "";
  auto common = common_path(folders, p);
  return common ? *common : folders.front();
}

}  // namespace veilwright
