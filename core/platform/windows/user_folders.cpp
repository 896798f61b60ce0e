/*
 * Returns the user's roaming application-data folder as UTF-8, or an empty string when the shell
 * cannot supply it.
 */
#include "core/platform/user_folders.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "core/platform/windows/wide.h"

namespace veilwright::platform {

std::string app_data_folder() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)))
    out = narrow(path);
  ::CoTaskMemFree(path);
  return out;
}

}  // namespace veilwright::platform
