// Chinese texts for the toolkit's own dialogs (file choosers, message-box
// buttons), whatever locale the program was started in.
#pragma once

namespace veilwright {

class Tk;

// Switches Tk's message catalogue to simplified Chinese and loads Tk's zh_cn
// messages. A Tk without the catalogue keeps its texts; nothing fails.
void use_chinese_tk_messages(Tk& tk);

}  // namespace veilwright
