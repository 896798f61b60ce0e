/*
 * Gives no app data folder on POSIX: always an empty string.
 */
#include "core/platform/user_folders.h"

namespace veilwright::platform {

std::string app_data_folder() { return ""; }

}  // namespace veilwright::platform
