// Stand-ins for the library areas that start-up, shut-down, the message pump and the window
// call but that later work builds: text input and
// the IME. Each is the smallest behaviour the window needs
// (nothing played); the area that lands replaces its part of this file.
#pragma once

#include <cstdint>

#include "library/sound/sound.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// ---- sound ----
int Midi_OnNotify(HWND window, WPARAM wParam, LPARAM lParam);

// ---- base functions ----
int CharCode_MarkStarted();

}  // namespace ZeRad
