#include "core/text_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/platform/files.h"
#include "core/platform/processes.h"
#include "core/safe_read.h"
#include "core/safe_write.h"
#include "core/system_error.h"

namespace fs = std::filesystem;

namespace veilwright {

namespace {

std::runtime_error sys_error(const std::string& what, const std::string& path) {
  return std::runtime_error(what + " " + path + "：" + system_error_zh(errno));
}

}  // namespace

std::string read_file_bytes(const std::string& path) {
  // The one way files are opened for reading: without blocking, and only
  // when the open descriptor is a regular file.
  return read_regular_file(path, -1).bytes;
}

namespace {

// The folder part and the name of a path ("." for a bare name).
std::pair<std::string, std::string> split_parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

void check_dir_writable(const std::string& dir) {
  static std::atomic<unsigned long> counter{0};
  std::string probe = (fs::path(dir) / (".vw-probe-" + std::to_string(platform::process_number()) +
                                        "-" + std::to_string(++counter)))
                          .string();
  if (platform::create_file_at_path(probe) != 0) throw sys_error("无法在此目录中写入文件", dir);
  platform::remove_file_at_path(probe);
}

void write_file_atomic(const std::string& path, std::string_view data, Sync sync) {
  auto [dir, name] = split_parent(path);
  OutputDir(dir).write_file(name, data, nullptr, sync);
}

void append_file(const std::string& path, std::string_view data) {
  auto [dir, name] = split_parent(path);
  OutputDir(dir).append_line(name, data);
}

std::string read_text_file(const std::string& path) { return read_file_bytes(path); }

void write_text_file(const std::string& path, std::string_view text) {
  write_file_atomic(path, text);
}

}  // namespace veilwright
