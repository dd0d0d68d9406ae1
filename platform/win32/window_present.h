// The present of the software screen into a window: the frame's rows go to an SDL texture that
// is drawn at the rectangle of the client area the present chose, black around it.
#pragma once

#include <cstdint>
#include <functional>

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
// Puts a frame made for a drawable of width x height into the window through `swap` (the
// renderer's present, a buffer swap), only where the X server has the window at that size and at
// the place of its client area (see FrameFits in the source); true when it went in. With `held`
// the look and the swap are made with the X server held, so that no window manager's change
// comes between: that is for the time the window is unsettled (Win32Present_Unsettled), when
// changes come; held on every frame, the server would stop every other client (the desktop, its
// compositor) for most of the time. A held swap must not wait for a vertical blank
// (Win32Present_SetSwapInterval). Without the hold a change can only come in the microseconds
// between the look and the swap. A frame that does not fit leaves the window unsettled.
bool Win32Present_PutFrame(HWND handle, SDL_Window* window, int width, int height, bool held,
                           const std::function<void()>& swap);
// Whether the window is still changing, its frames to go in with the server held: from a change
// of its place, size, style or mode that the program asks for, from SDL's notice of a move, a
// size change, a maximise or a restore, from a restart of graphics and from a frame that
// did not fit, until frames have gone into it still for some frames and some hundreds of
// milliseconds.
bool Win32Present_Unsettled();
// Marks the window as changing (the stand-ins and a restart of graphics call it).
void Win32Present_Unsettle();
// Sets the swap interval of the current OpenGL context for a frame: `wanted` (1: the swap waits
// for the vertical blank), or 0 for a frame to be put in with the server held. Call before the
// hold: a change of the interval may wait for the swaps under way.
void Win32Present_SetSwapInterval(bool held, int wanted);
// For tests: the interval the last call above asked for.
int Win32Present_SwapIntervalAsked();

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
