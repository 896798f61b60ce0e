// Folders the desktop keeps for a user's own data.
#pragma once

#include <string>

namespace veilwright::platform {

// The folder where programs keep a user's roaming settings, in UTF-8: the
// known folder behind %APPDATA% on Windows; "" on POSIX, where the
// XDG_CONFIG_HOME and HOME variables decide, and "" when the system gives
// none.
std::string app_data_folder();

}  // namespace veilwright::platform
