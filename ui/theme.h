// The Ttk theme that suits the platform.
#pragma once

#include <string>
#include <vector>

#include "ui/platform.h"

namespace veilwright {

class Tk;

// Themes to try, best first: "vista", "xpnative", "winnative" on Windows,
// "aqua" on macOS, "default" elsewhere.
std::vector<std::string> preferred_themes(Desktop desktop);

// Switches to the first preferred theme that Ttk offers and accepts; keeps
// the current theme when none does. Returns the theme in use afterwards.
std::string apply_native_ttk_theme(Tk& tk, Desktop desktop);

}  // namespace veilwright
