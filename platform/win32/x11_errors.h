// Errors of the X display about windows that are gone. Xlib's own handler ends the process on
// any error, so a window that another program destroyed (a window manager that crashed, a
// tool that destroys windows) would end the game at its next draw without a word written.
// The handler here keeps such errors and lets every other error through to the handler that
// was there before; the message pump turns a gone window into a close of that window.
// Kept apart from the other stand-in files: the X headers' names (Window, None, Bool...) clash
// with theirs.
#pragma once

#include <SDL.h>

namespace user32_detail {

// Installs the handler when SDL's video runs on X11; nothing on other drivers. Call once, after
// SDL's video started.
void InstallX11ErrorHandler();

// The X window behind an SDL window; 0 when it has none (not on X11).
unsigned long X11WindowOf(SDL_Window* window);

// The last window an X error found gone since the previous call, 0 when none.
unsigned long TakeGoneX11Window();

}  // namespace user32_detail
