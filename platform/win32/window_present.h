// The present of the software screen into a window: the frame's rows go to an SDL texture that
// is drawn at the rectangle of the client area the present chose, black around it.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

// Where the frame goes: a rectangle of the client area (which may reach past its edges), and
// the client size the rectangle was chosen for. When the window's drawable turns out to have
// another size (a size change the window code has not seen yet, a high-density display), the
// client area is fitted into it whole, aspect kept, centred.
struct WIN32_PRESENT_PLACEMENT {
  int32_t x, y, width, height;
  int32_t clientWidth, clientHeight;
  int32_t linear;  // 1: scaled smoothly, 0: with sharp pixels
};

// pixels: rows of 32-bit 0x??RRGGBB pixels (the top byte is ignored) or of 16-bit R5G6B5
// pixels. -1 when the window has no SDL window (headless) or the copy fails; the caller then
// keeps the frame itself.
int Win32Present_Frame(HWND window, const uint8_t* pixels, int width, int height, int pitch,
                       int bytesPerPixel, const WIN32_PRESENT_PLACEMENT& placement);
// Releases the renderer and texture made for a window (when it goes).
void Win32Present_Release();
// The rectangle of the window's drawable that the last frame was drawn at (for tests).
bool Win32Present_GetLastRect(int* x, int* y, int* width, int* height);
// Pure: maps a placement into a drawable of the given size (see WIN32_PRESENT_PLACEMENT).
void Win32Present_MapPlacement(const WIN32_PRESENT_PLACEMENT& placement, int drawableWidth,
                               int drawableHeight, int* x, int* y, int* width, int* height);

}  // namespace ZeRad
