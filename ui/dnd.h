// Optional drag and drop of files onto the window (the tkdnd extension).
#pragma once

namespace veilwright {

class Tk;

// True once enable_drag_and_drop has loaded the extension.
extern bool DND_ENABLED;

// Tries `package require tkdnd`; sets and returns DND_ENABLED. A failure of
// any kind leaves dropping off and the window working without it.
bool enable_drag_and_drop(Tk& tk);

}  // namespace veilwright
