// The settings of recognition mode (`ocr`): whether pictures are read, in
// which languages, and the bounds that keep a poor or hostile picture from
// passing for a clean one. Plain configuration reading: no recognition
// library is touched here, so the run checks them before anything starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace veilwright {

struct OcrSettings {
  bool enabled = false;                   // `ocr`; absent: off
  std::string languages = "chi_sim+eng";  // `ocr_languages`
  std::int64_t min_confidence = 60;       // `ocr_min_confidence`, 0 to 100
  std::int64_t max_megapixels = 100;      // `ocr_max_megapixels`, per picture or page
};

// The recognition settings of a run configuration. Throws ConfigError
// (core/config.h) naming the key when a value present is of the wrong kind
// or out of range; when `ocr` is on, also when a language of
// `ocr_languages` has no installed language data.
OcrSettings ocr_settings_from(const Json& cfg);

// True when `cfg` turns recognition on (`ocr` present and true).
bool ocr_enabled(const Json& cfg);

// The extensions of picture files, read only in recognition mode.
bool is_picture_extension(std::string_view lowered_ext);
inline constexpr const char* PICTURE_EXTENSIONS[] = {".png", ".jpg",  ".jpeg",
                                                     ".tif", ".tiff", ".bmp"};

// The folder that holds the language data: TESSDATA_PREFIX when set, else
// the one the system's packages install.
std::string ocr_data_folder();

}  // namespace veilwright
