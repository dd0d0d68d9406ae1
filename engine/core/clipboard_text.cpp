// Clipboard text over the system clipboard calls, see clipboard_text.h.
#include "engine/core/clipboard_text.h"

#include <cstring>

#include "engine/core/text_encoding.h"
#include "platform/win32/global_memory.h"
#include "platform/win32/user32.h"

// Moves text between UTF-8 or UTF-16 strings and the system clipboard, holding the clipboard open
// only for the exchange and copying through a locked global memory block.
bool PutTextOnClipboard(std::string_view utf8) {
  if (utf8.empty()) return false;
  if (!OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  const std::u16string wide = ConvertUtf8ToWide(utf8);
  const size_t bytes = (wide.size() + 1) * sizeof(char16_t);
  // SetClipboardData requires movable memory, and the byte count includes the terminating zero.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (block != nullptr) {
    void* target = GlobalLock(block);
    if (target != nullptr) {
      std::memcpy(target, wide.c_str(), bytes);
      GlobalUnlock(block);
      // On success the system owns the block, so it is freed here only when the hand-over fails.
      if (SetClipboardData(CF_UNICODETEXT, block) == nullptr) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
  return true;
}

std::u16string ReadClipboardText() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return text;
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (block != nullptr) {
    if (const auto* units = static_cast<const char16_t*>(GlobalLock(block))) {
      text = units;
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
  return text;
}
