/*
 * Picks the Ttk theme for the desktop by trying each ranked name that the interpreter lists,
 * stopping at the first one accepted.
 */
#include "ui/theme.h"

#include <algorithm>

#include "ui/tk.h"

namespace veilwright {

std::vector<std::string> preferred_themes(Desktop desktop) {
  switch (desktop) {
    case Desktop::Windows:
      return {"vista", "xpnative", "winnative"};
    case Desktop::MacOS:
      return {"aqua"};
    case Desktop::Other:
      break;
  }
  return {"default"};
}

std::string apply_native_ttk_theme(Tk& tk, Desktop desktop) {
  std::string names_text;
  std::vector<std::string> offered;
  // When the query fails or its text is no list, nothing is offered and no theme is tried.
  if (tk.try_call({"ttk::style", "theme", "names"}, &names_text)) {
    offered = split_tcl_list(names_text).value_or(std::vector<std::string>{});
  }
  for (const std::string& name : preferred_themes(desktop)) {
    if (std::find(offered.begin(), offered.end(), name) == offered.end()) continue;
    if (tk.try_call({"ttk::style", "theme", "use", name})) break;
  }
  std::string current;
  // On failure `current` stays "".
  tk.try_call({"ttk::style", "theme", "use"}, &current);
  return current;
}

}  // namespace veilwright
