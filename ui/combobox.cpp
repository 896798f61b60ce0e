#include "ui/combobox.h"

#include "ui/tk.h"

namespace veilwright {

std::string bind_click_open_combobox(Tk& tk, const std::string& combobox) {
  // The callback holds only the path; a list destroyed before the idle
  // moment makes the post fail, which is ignored.
  std::string cmd = tk.create_command("combo_click", [&tk, combobox](const auto&) {
    tk.after_idle([&tk, combobox] { safe_post_combobox(tk, combobox); });
    return std::string();
  });
  tk.call({"bind", combobox, "<Button-1>", "+" + cmd});
  return cmd;
}

void safe_post_combobox(Tk& tk, const std::string& combobox) {
  tk.try_call({"ttk::combobox::Post", combobox});
}

}  // namespace veilwright
