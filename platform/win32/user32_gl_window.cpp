// Re-making a window's SDL window with OpenGL support. SDL decides a window's kind at creation,
// so the old SDL window is replaced by a new one; messages find windows by the SDL window id at
// the time of each event, so nothing else holds the old one except the software presenter,
// which lets go of it first.
#include "platform/win32/user32_gl_window.h"

#include "platform/win32/user32_inject.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/x11_gone_windows.h"

namespace ZeRad {

using namespace user32_detail;

int Win32Window_HasVideo() {
  if (!EnsureVideo()) return 0;
  return std::this_thread::get_id() == GetState().videoThread ? 1 : 0;
}

SDL_Window* Win32Window_GetOpenGLWindow(HWND handle) {
  if (Win32Window_HasVideo() == 0) return nullptr;
  State& state = GetState();
  SDL_Window* old = nullptr;
  bool region = false;
  {
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || window->sdl == nullptr) return nullptr;
    if ((SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL) != 0) return window->sdl;
    old = window->sdl;
    region = window->region != nullptr;
  }
  // A window with a region keeps its shape: only a window made shaped can take one, and the
  // swap chain holds the window from now on, so it is made shaped here (or plain, on a display
  // without shapes).
  if (region) {
    if (SDL_Window* made = RemakeShapedSdlWindow(handle, old, SDL_WINDOW_OPENGL); made != nullptr) {
      ApplyWindowRegion(handle);
      return made;
    }
  }
  const Uint32 keep = SDL_WINDOW_HIDDEN | SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS |
                      SDL_WINDOW_RESIZABLE | SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP;
  const Uint32 flags = (SDL_GetWindowFlags(old) & keep) | SDL_WINDOW_OPENGL;
  int x = 0, y = 0, w = 1, h = 1;
  SDL_GetWindowPosition(old, &x, &y);
  SDL_GetWindowSize(old, &w, &h);
  // Made hidden and shown afterwards: a creation shown at once waits for the map notice inside
  // SDL, where nothing could end the wait for a window another program destroyed meanwhile.
  SDL_Window* made = nullptr;
  {
    const EndSignalsHeld held;
    made = SDL_CreateWindow(SDL_GetWindowTitle(old), x, y, w, h, (flags & ~SDL_WINDOW_SHOWN) | SDL_WINDOW_HIDDEN);
  }
  if (made == nullptr) return nullptr;
  if ((flags & SDL_WINDOW_HIDDEN) == 0) {
    X11NoticeWaitRelease release(made);
    SDL_ShowWindow(made);
  }
  return ReplaceSdlWindow(handle, old, made);
}

}  // namespace ZeRad
