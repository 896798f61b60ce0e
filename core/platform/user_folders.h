// Folders the desktop keeps for a user's own data.
#pragma once

#include <string>

namespace veilwright::platform {

// The folder where programs keep a user's roaming settings, in UTF-8: the
// known folder behind %APPDATA% on Windows; "" on POSIX, where the
// XDG_CONFIG_HOME and HOME variables decide, and "" when the system gives
// none.
std::string app_data_folder();

// The folder that holds the recognition library's language data
// (name.traineddata), in UTF-8: TESSDATA_PREFIX when it is set and not
// empty (without trailing separators); otherwise the folder the system's
// packages install on POSIX, and "tessdata" beside the program on Windows,
// where an installer puts it.
std::string ocr_language_data_folder();

}  // namespace veilwright::platform
