// Small helpers shared by the tests: temporary folders and file writing.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace veilwright::testing_util {

// A fresh folder under the system's temporary folder, removed on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes `data` to the relative path `rel`, creating folders; returns the path.
  std::string write(const std::string& rel, std::string_view data) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);

// The text of what `call` throws; "" when it returns. A handler fails a file
// by throwing, with the file's reason as the text.
template <typename Call>
std::string thrown_text(Call&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace veilwright::testing_util
