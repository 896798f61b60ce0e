/*
 * Helpers for tests: a temporary directory that lives as long as its TempDir object, and a
 * whole-file binary read. The constructor creates a uniquely named directory, write places files
 * under it and creates parent folders as needed, and the destructor removes the tree. read_file
 * returns a file's bytes as a string.
 */
#include "tests/test_util.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

namespace veilwright::testing_util {

TempDir::TempDir() {
  // The process ID, a counter shared by every TempDir in the process and a random value keep names
  // distinct across concurrent test processes and within one process.
  static std::atomic<int> counter{0};
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("vw-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
           std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added to the top directory first, so a test that made it read-only does
  // not block removal. The error_code overloads keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& rel, std::string_view data) const {
  auto p = path_ / rel;
  // Missing parent folders are created, so callers can write nested relative paths directly.
  // Binary mode keeps the bytes unchanged, and the full path is returned.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  return p.string();
}

// A file that cannot be opened yields an empty string.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace veilwright::testing_util
