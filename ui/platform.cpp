#include "ui/platform.h"

namespace veilwright {

Desktop current_desktop() {
#if defined(_WIN32)
  return Desktop::Windows;
#elif defined(__APPLE__)
  return Desktop::MacOS;
#else
  return Desktop::Other;
#endif
}

Platform path_platform(Desktop desktop) {
  return desktop == Desktop::Windows ? Platform::Windows : Platform::Posix;
}

std::string path_basename(std::string_view path, Platform platform) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '/' || (platform == Platform::Windows && path[i] == '\\')) start = i + 1;
  }
  // A drive prefix such as "C:name" is not part of the name.
  if (platform == Platform::Windows && start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return std::string(path.substr(start));
}

}  // namespace veilwright
