/*
 * Reads the recognition keys of a run configuration. An absent key keeps OcrSettings' default, and
 * a present value of the wrong kind or range throws ConfigError. Language names are checked
 * against the data folder only when `ocr` is on, so with recognition off no file is looked up.
 */
#include "handlers/image/ocr_settings.h"

#include <cstdlib>

#include "core/config.h"
#include "core/platform/files.h"
#include "core/values.h"

namespace veilwright {

namespace {

// Any value that cannot be read, a boolean included, is forced to low - 1 so that it fails the
// range test and gives the same message: for ocr_min_confidence, true and 101 both throw the "0 到
// 100" message.
std::int64_t bounded(const Json& cfg, const char* key, std::int64_t fallback, std::int64_t low,
                     std::int64_t high) {
  auto it = cfg.find(key);
  if (it == cfg.end()) return fallback;
  std::int64_t n = 0;
  try {
    if (it->is_boolean()) throw ConfigError("");
    n = whole_number_value(*it, key);
  } catch (const std::exception&) {
    n = low - 1;
  }
  if (n < low || n > high)
    throw ConfigError(std::string("配置项 ") + key + " 必须是 " + std::to_string(low) + " 到 " +
                      std::to_string(high) + " 之间的整数");
  return n;
}

// A failed status lookup, or any kind other than a regular file, counts as missing.
bool is_file(const std::string& path) {
  platform::FileStatus st;
  return platform::status_of_path(path, st) && st.kind == platform::FileKind::regular;
}

// Each name of a "+"-joined list must be a plain name (no path can be
// smuggled into the data folder) with its language data installed.
void check_languages(const std::string& languages) {
  const std::string folder = ocr_data_folder();
  std::size_t start = 0;
  while (true) {
    // With no '+' left, plus is npos and substr takes the rest, so "chi_sim+eng" checks "chi_sim"
    // and then "eng"; the empty piece after a trailing '+' fails the name check.
    const std::size_t plus = languages.find('+', start);
    const std::string name = languages.substr(start, plus - start);
    // Names of up to 64 letters, digits and underscores keep '/' and '.' out of the path built
    // below.
    bool plain = !name.empty() && name.size() <= 64;
    for (char c : name)
      plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_');
    if (!plain) throw ConfigError("配置项 ocr_languages 含无效的语言名：“" + name + "”");
    if (!is_file(folder + "/" + name + ".traineddata"))
      throw ConfigError("配置项 ocr_languages 的语言 " + name + " 未安装识别数据（" + folder +
                        "）");
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
}

}  // namespace

bool ocr_enabled(const Json& cfg) {
  auto it = cfg.find("ocr");
  return it != cfg.end() && is_truthy(*it);
}

OcrSettings ocr_settings_from(const Json& cfg) {
  OcrSettings s;
  s.enabled = ocr_enabled(cfg);
  if (auto it = cfg.find("ocr_languages"); it != cfg.end()) {
    if (!it->is_string()) throw ConfigError("配置项 ocr_languages 不是文本");
    s.languages = it->get<std::string>();
  }
  s.min_confidence = bounded(cfg, "ocr_min_confidence", s.min_confidence, 0, 100);
  s.max_megapixels = bounded(cfg, "ocr_max_megapixels", s.max_megapixels, 1, 100000);
  if (s.enabled) check_languages(s.languages);
  return s;
}

bool is_picture_extension(std::string_view lowered_ext) {
  for (const char* e : PICTURE_EXTENSIONS)
    if (lowered_ext == e) return true;
  return false;
}

std::string ocr_data_folder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
    std::string folder(prefix);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

}  // namespace veilwright
