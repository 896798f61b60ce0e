// Read-only drop-down lists that open on a click anywhere on them, not only
// on their arrow.
#pragma once

#include <string>

namespace veilwright {

class Tk;

// Adds (next to the bindings the list has) a left-button binding that opens
// the list of values once the toolkit is idle.
// Returns the name of the Tcl command it created (for delete_command).
std::string bind_click_open_combobox(Tk& tk, const std::string& combobox);

// Opens the list of values of `combobox` now; a failure is ignored.
void safe_post_combobox(Tk& tk, const std::string& combobox);

}  // namespace veilwright
