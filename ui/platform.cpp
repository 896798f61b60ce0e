/*
 * Reports the desktop chosen at build time and provides path helpers. The helpers scan the string
 * for separators themselves, so either platform's rules can be applied on any machine.
 */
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
    // start ends just past the last separator. For example, "a/b\\c" gives "c" on Windows and
    // "b\\c" on Posix.
    if (path[i] == '/' || (platform == Platform::Windows && path[i] == '\\')) start = i + 1;
  }
  // A drive prefix such as "C:name" is not part of the name.
  if (platform == Platform::Windows && start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return std::string(path.substr(start));
}

std::string path_parent(std::string_view path, Platform platform) {
  const std::size_t name = path.size() - path_basename(path, platform).size();
  std::string_view folder = path.substr(0, name);
  auto is_separator = [&](char c) {
    return c == '/' || (platform == Platform::Windows && c == '\\');
  };
  // Keep the separator of a root: "/" or "C:\\".
  const std::size_t root =
      platform == Platform::Windows && folder.size() >= 2 && folder[1] == ':' ? 3 : 1;
  while (folder.size() > root && is_separator(folder.back())) folder.remove_suffix(1);
  // Examples on Windows: "C:\\x\\y" gives "C:\\x"; "C:\\y" keeps "C:\\" because its root is three
  // characters; a bare "a" gives "".
  return std::string(folder);
}

}  // namespace veilwright
