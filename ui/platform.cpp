#include "ui/platform.h"

namespace veilwright {

Platform current_platform() {
#if defined(_WIN32)
  return Platform::Windows;
#elif defined(__APPLE__)
  return Platform::MacOS;
#else
  return Platform::Unix;
#endif
}

bool is_path_separator(char c, Platform platform) {
  return c == '/' || (platform == Platform::Windows && c == '\\');
}

std::string path_basename(std::string_view path, Platform platform) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (is_path_separator(path[i], platform)) start = i + 1;
  }
  // A drive prefix such as "C:name" is not part of the name.
  if (platform == Platform::Windows && start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return std::string(path.substr(start));
}

std::string join_path(std::string_view folder, std::string_view name, Platform platform) {
  std::string out(folder);
  bool bare_drive = platform == Platform::Windows && out.size() == 2 && out[1] == ':';
  if (!out.empty() && !bare_drive && !is_path_separator(out.back(), platform)) {
    out += platform == Platform::Windows ? '\\' : '/';
  }
  out += name;
  return out;
}

}  // namespace veilwright
