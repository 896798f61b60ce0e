#include "ui/messages_zh.h"

#include "ui/tk.h"

namespace veilwright {

void use_chinese_tk_messages(Tk& tk) {
  // Tk loaded its catalogue for the start-up locale; after switching, the
  // zh_cn file of the same folder has to be loaded as well.
  if (!tk.try_call({"msgcat::mclocale", "zh_cn"})) return;
  std::string library;
  if (!tk.try_call({"set", "::tk_library"}, &library)) return;
  std::string folder;
  if (!tk.try_call({"file", "join", library, "msgs"}, &folder)) return;
  tk.try_call({"msgcat::mcload", folder});
}

}  // namespace veilwright
