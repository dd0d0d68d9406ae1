// Which keys and characters the window hands to the text input (see window_char_filter.h).
#include "library/core/window_char_filter.h"

namespace ZeRad {

int Window_KeyControlChar(int virtualKey) {
  switch (virtualKey) {
    case 0x2E: return 0x10;  // Delete
    case 0x25: return 0x1D;  // Left
    case 0x27: return 0x1C;  // Right
    case 0x26: return 0x1E;  // Up
    case 0x28: return 0x1F;  // Down
    case 0x24: return 0x1A;  // Home
    case 0x23: return 0x19;  // End
    case 0x21: return 0x17;  // Page Up
    case 0x22: return 0x15;  // Page Down
    default: return 0;
  }
}

int Window_FilterChar(int ch) {
  if (ch == 0x0A) return 0x0D;
  if (ch >= 0x20) return ch;
  switch (ch) {
    case 0x01:
    case 0x03:
    case 0x08:
    case 0x09:
    case 0x0D:
    case 0x10:
    case 0x16:
    case 0x18:
    case 0x1B: return ch;
    default: return -1;
  }
}

bool Window_IsDoubledChar(int ch, int now, int lastChar, int lastTime, bool inclusive) {
  if (ch != lastChar) return false;
  const int elapsed = now - lastTime;
  return inclusive ? elapsed <= 40 : elapsed < 40;
}

}  // namespace ZeRad
