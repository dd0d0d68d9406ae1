// Text on the system clipboard: the message-text copy and the clipboard reads of the engine.
#pragma once

#include <string>
#include <string_view>

// Places the UTF-8 text on the clipboard as UTF-16 text, replacing what it held. False for an
// empty text or when the clipboard cannot be opened.
bool PutTextOnClipboard(std::string_view utf8);

// The clipboard's UTF-16 text, or empty when it holds none or cannot be opened.
std::u16string ReadClipboardText();
