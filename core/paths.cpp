#include "core/paths.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#include "core/folder_fd.h"
#include "core/path_rules.h"
#include "core/platform/files.h"
#include "core/system_error.h"

namespace fs = std::filesystem;

namespace veilwright {

void ensure_dir(const std::string& path) {
  if (path.empty()) throw std::runtime_error("输出目录路径为空");
  // One level at a time: the kernel takes a path of any length this way,
  // where a whole-path call stops near 4,096 bytes.
  if (open_folder(path, true).valid()) return;
  const int e = errno;
  throw std::runtime_error(
      "无法创建文件夹 " + path + "：" +
      (e == ENOTDIR || e == EEXIST ? std::string("同名文件已存在") : system_error_zh(e)));
}

std::string current_folder() { return platform::current_folder(); }

std::string relpath_safe(const std::string& path, const std::string& root) {
  try {
    // The run hands absolute paths; only relative ones need the current folder.
    const Platform pl = native_platform();
    const std::string cwd =
        path.rfind('/', 0) == 0 && root.rfind('/', 0) == 0 ? "/" : current_folder();
    return relative_or_name(path, root, cwd, pl);
  } catch (...) {
    return fs::path(path).filename().string();
  }
}

}  // namespace veilwright
