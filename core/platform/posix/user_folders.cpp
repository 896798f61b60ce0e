#include "core/platform/user_folders.h"

#include <cstdlib>

namespace veilwright::platform {

std::string app_data_folder() { return ""; }

std::string ocr_language_data_folder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    std::string folder(prefix);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

}  // namespace veilwright::platform
