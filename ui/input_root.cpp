/*
 * Finds the deepest folder shared by a set of paths and the default output folder derived from it.
 * split_path breaks each path into a drive, an absolute flag and its components by the platform's
 * rules. common_folder shrinks the shared prefix length across every path and rebuilds the result
 * from the first path's spelling. guess_input_root passes it only inputs that exist on disk, with
 * each file replaced by its parent folder.
 */
#include "ui/input_root.h"

#include <algorithm>
#include <filesystem>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace veilwright {
namespace {

struct SplitPath {
  std::string drive;  // "C:" or "\\server\share" on Windows, "" elsewhere
  bool absolute = false;
  std::vector<std::string> parts;  // without empty and "." components
};

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

SplitPath split_path(std::string path, Platform platform) {
  SplitPath out;
  if (platform == Platform::Windows) {
    std::replace(path.begin(), path.end(), '/', '\\');
    // A drive letter such as "C:" becomes the drive, and the rest, for example "\\a\\b", then
    // decides whether the path is absolute.
    if (path.size() >= 2 && path[1] == ':') {
      out.drive = path.substr(0, 2);
      path.erase(0, 2);
    } else if (path.rfind("\\\\", 0) == 0) {
      // UNC share: the server and share names form the drive.
      std::size_t server_end = path.find('\\', 2);
      std::size_t share_end =
          server_end == std::string::npos ? std::string::npos : path.find('\\', server_end + 1);
      // Example: "\\\\srv\\share\\docs" gives server_end 5 and share_end 11, so the drive is
      // "\\\\srv\\share" and the rest is "\\docs".
      out.drive = path.substr(0, share_end);
      path = share_end == std::string::npos ? std::string() : path.substr(share_end);
    }
  }
  char sep = platform == Platform::Windows ? '\\' : '/';
  out.absolute = !path.empty() && path[0] == sep;
  std::size_t i = 0;
  // The `<=` lets the last component after the final separator be read. Empty parts from doubled
  // or trailing separators are dropped, so "/a//b/" gives the parts a and b, absolute.
  while (i <= path.size()) {
    std::size_t j = path.find(sep, i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.parts.push_back(part);
    i = j + 1;
  }
  return out;
}

}  // namespace

std::string common_folder(const std::vector<std::string>& folders, Platform platform) {
  if (folders.empty()) return "";
  bool fold = platform == Platform::Windows;
  SplitPath first = split_path(folders[0], platform);
  // common starts at the first path's length and only ever shrinks. The loop also compares the
  // first folder with itself, which leaves common unchanged.
  std::size_t common = first.parts.size();
  for (const std::string& f : folders) {
    SplitPath other = split_path(f, platform);
    bool same_drive =
        fold ? lower_ascii(other.drive) == lower_ascii(first.drive) : other.drive == first.drive;
    // A different drive, or a mix of absolute and relative paths, returns the first folder as
    // given.
    if (!same_drive || other.absolute != first.absolute) return folders[0];
    std::size_t k = 0;
    while (k < common && k < other.parts.size()) {
      const std::string& a = first.parts[k];
      const std::string& b = other.parts[k];
      if (fold ? lower_ascii(a) != lower_ascii(b) : a != b) break;
      ++k;
    }
    common = k;
  }
  char sep = platform == Platform::Windows ? '\\' : '/';
  std::string out = first.drive;
  // Example on Windows: "C:\\Data\\x" and "c:/data/y" share one component, so the result is
  // "C:\\Data" in the first folder's spelling.
  if (first.absolute) out += sep;
  for (std::size_t k = 0; k < common; ++k) {
    if (k > 0) out += sep;
    out += first.parts[k];
  }
  return out;
}

std::string guess_input_root(const std::vector<std::string>& inputs, Platform platform) {
  std::vector<std::string> contributions;
  for (const std::string& input : inputs) {
    std::string abs = absolute_normalized(input);
    std::error_code ec;
    fs::file_status st = fs::status(abs, ec);
    // A path that cannot be statted, or that does not exist, contributes nothing.
    if (ec || !fs::exists(st)) continue;
    if (fs::is_directory(st)) {
      contributions.push_back(abs);
    } else {
      contributions.push_back(fs::path(abs).parent_path().string());
    }
  }
  return common_folder(contributions, platform);
}

std::optional<std::string> automatic_output_dir(const std::vector<std::string>& inputs,
                                                Platform platform) {
  // An empty list returns "" to clear the field, which is not the same as nullopt.
  if (inputs.empty()) return std::string();
  std::string root = guess_input_root(inputs, platform);
  // An empty root, as when no input exists, gives nullopt so the field is left as it is.
  if (root.empty()) return std::nullopt;
  return join_path(root, "_redacted_out", platform);
}

}  // namespace veilwright
