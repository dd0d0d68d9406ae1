// The clipboard text of the library, in the wide char code: reading it into a caller's buffer
// of a given size and placing a text on it.
#include <cstring>

#include "library/core/winapi_table.h"
#include "library/core/window_state.h"

namespace ZeRad {

int GetClipboardTextWide(char16_t* buffer, int bufferUnits) {
  WinApi_EnsureLoaded();
  if (!WinApiTable.OpenClipboard(GetWindowHandle())) return -1;
  if (!WinApiTable.IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    WinApiTable.CloseClipboard();
    return -1;
  }
  HANDLE data = WinApiTable.GetClipboardData(CF_UNICODETEXT);
  if (data == nullptr) {
    WinApiTable.CloseClipboard();
    return -1;
  }
  if (buffer == nullptr) {
    const int size = static_cast<int>(WinApiTable.GlobalSize(data)) + 1;
    WinApiTable.CloseClipboard();
    return size;
  }
  const auto* text = static_cast<const char16_t*>(WinApiTable.GlobalLock(data));
  const std::size_t available = WinApiTable.GlobalSize(data) / sizeof(char16_t);
  int copied = 0;
  if (text != nullptr && bufferUnits > 0) {
    // Bounded by the caller's buffer and by the block itself, terminated in both cases.
    while (copied < bufferUnits - 1 && static_cast<std::size_t>(copied) < available && text[copied] != 0) {
      buffer[copied] = text[copied];
      ++copied;
    }
    buffer[copied] = 0;
  }
  WinApiTable.GlobalUnlock(data);
  WinApiTable.CloseClipboard();
  return text != nullptr && bufferUnits > 0 ? 0 : -1;
}

// A clipboard that cannot be opened, or that does not take the text, answers -1 rather than 0:
// the text did not reach the clipboard, and saying it did would report a failure as success.
// The block is freed then, since no clipboard took it. The library's own caller (the text
// input's copy) does not read the answer.
int SetClipboardTextWide(const char16_t* text) {
  if (text == nullptr) return -1;
  WinApi_EnsureLoaded();
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  HANDLE block = WinApiTable.GlobalAlloc(0, length * 2 + 2);
  if (block == nullptr) return -1;
  void* bytes = WinApiTable.GlobalLock(block);
  if (bytes == nullptr) {
    WinApiTable.GlobalFree(block);
    return -1;
  }
  std::memcpy(bytes, text, length * 2 + 2);
  WinApiTable.GlobalUnlock(block);
  if (!WinApiTable.OpenClipboard(GetWindowHandle())) {
    WinApiTable.GlobalFree(block);
    return -1;
  }
  WinApiTable.EmptyClipboard();
  const bool placed = WinApiTable.SetClipboardData(CF_UNICODETEXT, block) != nullptr;
  WinApiTable.CloseClipboard();
  if (!placed) {
    WinApiTable.GlobalFree(block);
    return -1;
  }
  return 0;
}

}  // namespace ZeRad
