// The present of the software screen into a window: the frame's rows go to an SDL texture that
// is scaled into the window's client area with the picture's aspect kept (bars fill the rest).
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

// pixels: rows of 32-bit 0x??RRGGBB pixels (the top byte is ignored). -1 when the window has no
// SDL window (headless) or the copy fails; the caller then keeps the frame itself.
int Win32Present_Frame(HWND window, const uint8_t* pixels, int width, int height, int pitch);
// Releases the renderer and texture made for a window (when it goes).
void Win32Present_Release();

}  // namespace ZeRad
