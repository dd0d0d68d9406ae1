// The present of the software screen into a window: the frame's rows go to an SDL texture that
// is drawn at the rectangle of the client area the present chose, black around it.
#pragma once

#include <cstdint>

#include <SDL.h>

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
// Whether the window shows on a display (it has an SDL window): headless, nothing does.
bool Win32Present_WindowShows(HWND window);
// Shows a still picture (rows of 0x00RRGGBB pixels, `width` apart) in the window at the size it
// has now, whatever draws its frames (OpenGL too): stretched whole into the client area, aspect
// kept, centred, black around. For the time no frame can come. -1 headless, off X11, or when
// the window is not shown.
int Win32Present_ShowStill(HWND window, const uint32_t* pixels, int width, int height);
// Whether a frame made for a drawable of width x height may go into the window now: not while
// the X server has the window at another size than that, or at another place than the window's
// client area, as when the window manager has carried out a maximise that SDL has not read yet,
// or not yet a place or size the program asked for: the frame would show cut, or stretched, or
// run off the screen. The window keeps what it shows (black after a size change,
// X11FillBlackOnResize) until a frame fits. Where the window stays so for a second (a window
// manager that carries nothing out, or not the maximise asked for), the frames after go in as
// they are.
bool Win32Present_FrameFits(HWND handle, SDL_Window* window, int width, int height);

// For tests: called on the video thread each time the screen changes for a window: a frame of
// any renderer or a still picture reached it ("frame", "still"), or the stand-in changed its
// size or place ("size", "place"); the display has carried the change out by then. Null (the
// default): nothing is called.
using Win32ScreenWatch = void (*)(HWND window, const char* change);
void Win32Present_SetScreenWatch(Win32ScreenWatch watch);
// Called by the stand-ins after such a change.
void Win32Present_NoteScreenChange(HWND window, SDL_Window* sdl, const char* change);
// Releases the renderer and texture made for a window (when it goes).
void Win32Present_Release();
// The rectangle of the window's drawable that the last frame was drawn at (for tests).
bool Win32Present_GetLastRect(int* x, int* y, int* width, int* height);
// Pure: maps a placement into a drawable of the given size (see WIN32_PRESENT_PLACEMENT).
void Win32Present_MapPlacement(const WIN32_PRESENT_PLACEMENT& placement, int drawableWidth,
                               int drawableHeight, int* x, int* y, int* width, int* height);

}  // namespace ZeRad
