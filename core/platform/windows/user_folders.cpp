#include "core/platform/user_folders.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

#include "core/platform/child_process.h"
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

std::string ocr_language_data_folder() {
  const wchar_t* name = L"TESSDATA_PREFIX";
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size > 1) {
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
    if (n > 0 && n < size) {
      value.resize(n);
      while (value.size() > 1 && (value.back() == L'\\' || value.back() == L'/')) value.pop_back();
      return narrow(value);
    }
  }
  // The installer puts the data beside the program.
  std::string program;
  try {
    program = own_executable();
  } catch (const std::exception&) {
    return "tessdata";
  }
  const std::size_t slash = program.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + "tessdata";
}

}  // namespace veilwright::platform
