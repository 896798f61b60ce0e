#include "core/paths.h"

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace veilwright {

void ensure_dir(const std::string& path) {
  if (path.empty()) throw std::runtime_error("输出目录路径为空");
  std::error_code ec;
  if (fs::is_directory(path, ec)) return;
  fs::create_directories(path, ec);
  if (ec) throw std::runtime_error("无法创建文件夹 " + path + "：" + ec.message());
  if (!fs::is_directory(path, ec))
    throw std::runtime_error("无法创建文件夹 " + path + "：同名文件已存在");
}

std::string absolute_normalized(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(path), ec);
  if (ec) p = fs::path(path);
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string relpath_safe(const std::string& path, const std::string& root) {
  try {
    fs::path p(absolute_normalized(path)), r(absolute_normalized(root));
    fs::path rel = p.lexically_relative(r);
    if (rel.empty()) return fs::path(path).filename().string();
    return rel.string();
  } catch (...) {
    return fs::path(path).filename().string();
  }
}

}  // namespace veilwright
