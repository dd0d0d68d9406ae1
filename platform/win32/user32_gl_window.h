// The OpenGL side of the window stand-in: the Direct3D stand-ins present through OpenGL, which
// needs an SDL window made for it. Windows are created without it (most runs never need GL),
// and a window is re-made with OpenGL support the first time a swap chain asks for it.
#pragma once

#include <SDL.h>

#include "platform/win32/windows_types.h"

namespace ZeRad {

// 1 when SDL video runs on this thread (a display is there), so an OpenGL context may be tried.
int Win32Window_HasVideo();
// The SDL window behind a window handle, made able to take an OpenGL context (re-made in place
// with the same title, place, size and visibility when it was not). Null when headless, when
// called off the video thread, or when the handle is no window.
SDL_Window* Win32Window_GetOpenGLWindow(HWND window);

}  // namespace ZeRad
