// Loading the configuration from its file, through the one safe-open path;
// apart from the rest of the configuration so that it needs no file layer.
#include <filesystem>
#include <string>

#include "core/config.h"
#include "core/safe_read.h"

namespace veilwright {

namespace {

std::string read_config_bytes(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw ConfigError("无法读取配置文件 " + path + "：这是一个文件夹，不是文件");
  try {
    return read_regular_file(path, -1).bytes;
  } catch (const std::exception& e) {
    throw ConfigError(std::string("无法读取配置文件：") + e.what());
  }
}

}  // namespace

Json load_config(const std::optional<std::string>& path) {
  if (!path || path->empty()) return _default_config();
  return config_from_text(read_config_bytes(*path), *path);
}

}  // namespace veilwright
