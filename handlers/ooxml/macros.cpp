/*
 * Detects a macro project among a package's entry names and adds a note about it to a handler's
 * result.
 */
#include "handlers/ooxml/macros.h"

#include "core/utf8.h"
#include "handlers/ooxml/entry_label.h"

namespace veilwright {

bool holds_macro_project(std::string_view bytes) {
  // Bytes that do not open as a package give no names, so the answer is false.
  for (const std::string& name : package_entry_names(bytes)) {
    const std::string lower = ascii_lower(name);
    if (lower == "vbaproject.bin" || lower.ends_with("/vbaproject.bin")) return true;
  }
  return false;
}

HandlerResult with_macro_note(const HandlerInput& in, HandlerFunction process) {
  HandlerResult result = process(in);
  // The check runs only after process returns, so a throw from process leaves no note.
  if (holds_macro_project(in.bytes))
    result.notes.push_back("文件含宏（vbaProject.bin）：宏代码未读取，已原样保留");
  return result;
}

}  // namespace veilwright
