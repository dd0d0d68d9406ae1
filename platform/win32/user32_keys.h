// The keyboard table of the user32 stand-in: for each physical key (SDL scan code), the
// virtual key that Windows gives it and its DirectInput key code (the set-1 scan code, plus
// 0x80 for extended keys). Kept apart so that tests can check it directly.
#pragma once

#include <cstdint>

struct Win32KeyCodes {
  std::uint8_t virtualKey;  // 0 when the key is not known
  std::uint8_t directInput;
};

// For an SDL_Scancode value.
Win32KeyCodes Win32Keys_FromScancode(int sdlScancode);
// The SDL_Scancode of a DirectInput key code (0 when none), the reverse of the above.
int Win32Keys_ScancodeFromDirectInput(int directInputCode);
