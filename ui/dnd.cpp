/*
 * Tries to load tkdnd and records whether dropping files is available.
 */
#include "ui/dnd.h"

#include "ui/tk.h"

namespace veilwright {

bool DND_ENABLED = false;

bool enable_drag_and_drop(Tk& tk) {
  DND_ENABLED = tk.try_call({"package", "require", "tkdnd"});
  return DND_ENABLED;
}

}  // namespace veilwright
