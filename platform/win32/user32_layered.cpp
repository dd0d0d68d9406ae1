// Shaped windows of the user32 stand-in: layered windows and windows with a region. SDL shapes
// only windows it made shaped, so the first update of a layered window, or the first region of
// a window, re-makes its SDL window as a shaped one (as the OpenGL re-make does, messages follow
// the new SDL window by its id). Each layered update sets the shape from the bitmap's
// see-through pixels (cut to the region, when there is one), the window's opacity from the
// blend's constant alpha, and draws the bitmap's colours through the window's presenter. X shapes
// are on or off per pixel, so a half-transparent pixel shows whole or not at all.
#include "platform/win32/user32_layered.h"

#include <SDL.h>
#include <SDL_shape.h>

#include <algorithm>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/window_present.h"

using namespace user32_detail;

namespace ZeRad {

int Win32Layered_Compose(const WIN32_LAYERED_PICTURE& p, COLORREF key, const BLENDFUNCTION* blend, DWORD flags,
                         std::uint32_t* out) {
  const bool keyed = (flags & ULW_COLORKEY) != 0 && (flags & ULW_OPAQUE) == 0;
  const bool alpha = (flags & ULW_ALPHA) != 0 && (flags & ULW_OPAQUE) == 0 && blend != nullptr &&
                     (blend->AlphaFormat & AC_SRC_ALPHA) != 0;
  const std::uint32_t keyColour = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
  for (int y = 0; y < p.clientHeight; ++y) {
    std::uint32_t* row = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(p.clientWidth);
    // The window point and then the bitmap pixel under this client row.
    const long long wy = static_cast<long long>(p.client.y) + y;
    const long long by = p.source.y + wy;
    const bool rowLaid = wy >= 0 && wy < p.size.cy && by >= 0 && by < p.bitmapHeight;
    for (int x = 0; x < p.clientWidth; ++x) {
      const long long wx = static_cast<long long>(p.client.x) + x;
      const long long bx = p.source.x + wx;
      if (!rowLaid || wx < 0 || wx >= p.size.cx || bx < 0 || bx >= p.bitmapWidth) {
        row[x] = 0;
        continue;
      }
      const std::uint32_t v = p.bitmap[static_cast<std::size_t>(by) * static_cast<std::size_t>(p.bitmapWidth) +
                                       static_cast<std::size_t>(bx)];
      if (keyed && (v & 0xFFFFFFu) == keyColour) {
        row[x] = 0;
        continue;
      }
      if (!alpha) {
        row[x] = v | 0xFF000000u;
        continue;
      }
      const std::uint32_t a = v >> 24;
      if (a < 128) {
        row[x] = 0;
        continue;
      }
      auto unmultiply = [a](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a); };
      row[x] = 0xFF000000u | unmultiply((v >> 16) & 0xFF) << 16 | unmultiply((v >> 8) & 0xFF) << 8 |
               unmultiply(v & 0xFF);
    }
  }
  return (flags & ULW_ALPHA) != 0 && blend != nullptr ? blend->SourceConstantAlpha : 255;
}

}  // namespace ZeRad

namespace {

// The window's SDL window, re-made shaped the first time; null (with the error to report) when
// it cannot be: the window is drawn through OpenGL, whose swap chain keeps its SDL window (an
// OpenGL window made shaped for a region is shaped, but the presenter cannot draw into it), the
// display has no window shapes, or the call comes from a thread SDL's video may not be used on.
SDL_Window* ShapedWindowOf(HWND handle, bool openGlAllowed, DWORD* error) {
  *error = ERROR_NOT_SUPPORTED;
  State& state = GetState();
  if (std::this_thread::get_id() != state.videoThread) return nullptr;
  SDL_Window* old = nullptr;
  {
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || window->sdl == nullptr) return nullptr;
    const bool openGl = (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL) != 0;
    if (openGl && !openGlAllowed) return nullptr;
    if (SDL_IsShapedWindow(window->sdl)) return window->sdl;
    if (openGl) return nullptr;
    old = window->sdl;
  }
  return RemakeShapedSdlWindow(handle, old, 0);
}

// Sets the shape from the picture's shown pixels (alpha 255) and puts the window back over its
// client area: SDL keeps a new shaped window off the screen until its first shape.
bool ApplyShape(SDL_Window* sdl, std::vector<std::uint32_t>& picture, int width, int height, const RECT& client) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(picture.data(), width, height, 32, width * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return false;
  SDL_WindowShapeMode mode{};
  mode.mode = ShapeModeBinarizeAlpha;
  mode.parameters.binarizationCutoff = 128;
  const int result = SDL_SetWindowShape(sdl, surface, &mode);
  SDL_FreeSurface(surface);
  SDL_SetWindowPosition(sdl, client.left, client.top);
  return result == 0;
}

// Clears the pixels of a client-sized picture that lie outside the region (whose rectangles are
// in window coordinates, the client's top-left at `origin`).
void CutToRegion(const std::vector<RECT>& rects, POINT origin, int width, int height,
                 std::vector<std::uint32_t>& picture) {
  std::vector<std::uint8_t> inside(picture.size(), 0);
  for (const RECT& r : rects) {
    const int left = std::max(0, static_cast<int>(r.left - origin.x));
    const int right = std::min(width, static_cast<int>(r.right - origin.x));
    const int top = std::max(0, static_cast<int>(r.top - origin.y));
    const int bottom = std::min(height, static_cast<int>(r.bottom - origin.y));
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) inside[static_cast<std::size_t>(y) * width + x] = 1;
    }
  }
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (inside[i] == 0) picture[i] = 0;
  }
}

}  // namespace

namespace user32_detail {

SDL_Window* RemakeShapedSdlWindow(HWND handle, SDL_Window* old, Uint32 flags) {
  int x = 0, y = 0, w = 1, h = 1;
  SDL_GetWindowPosition(old, &x, &y);
  SDL_GetWindowSize(old, &w, &h);
  flags |= SDL_GetWindowFlags(old) & SDL_WINDOW_HIDDEN;
  SDL_Window* made = SDL_CreateShapedWindow(SDL_GetWindowTitle(old), static_cast<unsigned>(x),
                                            static_cast<unsigned>(y), static_cast<unsigned>(w),
                                            static_cast<unsigned>(h), flags);
  if (made == nullptr) return nullptr;
  return ReplaceSdlWindow(handle, old, made);
}

bool ApplyWindowRegion(HWND handle) {
  State& state = GetState();
  if (std::this_thread::get_id() != state.videoThread) return false;
  HRGN region = nullptr;
  RECT outer{}, client{};
  bool shaped = false;
  {
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || window->sdl == nullptr || IsChild(*window)) return false;
    // A layered window takes its region into the shape of its next update.
    if ((window->exStyle & WS_EX_LAYERED) != 0) return true;
    region = window->region;
    outer = window->rect;
    client = ClientRectOf(*window);
    shaped = SDL_IsShapedWindow(window->sdl);
  }
  if (region == nullptr && !shaped) return true;  // a plain window is already whole
  DWORD error = 0;
  SDL_Window* sdl = ShapedWindowOf(handle, true, &error);
  if (sdl == nullptr) return false;
  int width = 1, height = 1;
  SDL_GetWindowSize(sdl, &width, &height);
  // Without a region the whole window shows again.
  std::vector<std::uint32_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF000000u);
  if (region != nullptr) {
    CutToRegion(Win32Region_GetRects(region), POINT{client.left - outer.left, client.top - outer.top}, width,
                height, mask);
  }
  return ApplyShape(sdl, mask, width, height, client);
}

}  // namespace user32_detail

BOOL UpdateLayeredWindow(HWND handle, HDC, POINT* destination, SIZE* size, HDC sourceDc, POINT* sourcePoint,
                         COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
  RECT outer{}, client{};
  bool shown = false;
  HRGN region = nullptr;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || IsChild(*window) || (window->exStyle & WS_EX_LAYERED) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    outer = window->rect;
    client = ClientRectOf(*window);
    shown = window->sdl != nullptr;
    region = window->region;
  }
  std::vector<std::uint32_t> bitmap;
  int bitmapWidth = 0, bitmapHeight = 0;
  if (sourceDc == nullptr || !Win32Gdi_ReadBitmapPixels(sourceDc, &bitmap, &bitmapWidth, &bitmapHeight)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!shown) return TRUE;  // a headless window shows nothing

  DWORD error = 0;
  SDL_Window* sdl = ShapedWindowOf(handle, false, &error);
  if (sdl == nullptr) {
    SetLastError(error);
    return FALSE;
  }
  int width = 1, height = 1;
  SDL_GetWindowSize(sdl, &width, &height);
  const POINT at = destination != nullptr ? *destination : POINT{outer.left, outer.top};
  const ZeRad::WIN32_LAYERED_PICTURE picture{
      bitmap.data(),
      bitmapWidth,
      bitmapHeight,
      sourcePoint != nullptr ? *sourcePoint : POINT{0, 0},
      size != nullptr ? *size : SIZE{outer.right - outer.left, outer.bottom - outer.top},
      POINT{client.left - at.x, client.top - at.y},
      width,
      height};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  const int opacity = ZeRad::Win32Layered_Compose(picture, key, blend, flags, pixels.data());
  if (region != nullptr) {
    CutToRegion(Win32Region_GetRects(region), POINT{client.left - outer.left, client.top - outer.top}, width, height,
                pixels);
  }
  if (!ApplyShape(sdl, pixels, width, height, client)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  float current = 1.0f;
  if (SDL_GetWindowOpacity(sdl, &current) != 0 || current != opacity / 255.0f)
    SDL_SetWindowOpacity(sdl, opacity / 255.0f);
  const ZeRad::WIN32_PRESENT_PLACEMENT placement{0, 0, width, height, width, height, 0};
  if (ZeRad::Win32Present_Frame(handle, reinterpret_cast<const std::uint8_t*>(pixels.data()), width, height,
                                width * 4, 4, placement) != 0) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return TRUE;
}
