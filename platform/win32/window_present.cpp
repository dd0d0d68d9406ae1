// Presents frames into the SDL window behind a window handle through one renderer and one
// streaming texture, re-made when the frame size, its pixel size or the window changes.
#include "platform/win32/window_present.h"

#include <SDL.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "platform/win32/user32_internal.h"
#include "platform/win32/x11_resize_fill.h"

namespace ZeRad {

namespace {

struct ChildTexture {
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
};

struct Presenter {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0, bytesPerPixel = 0;
  std::map<HWND, ChildTexture> children;
};
Presenter g_presenter;
std::atomic<Win32ScreenWatch> g_screenWatch{nullptr};
// How long frames are held back from a window that stays where it is not meant to be.
constexpr Uint64 kHoldBackMs = 1000;

// The box the X server has for the window (left, top, width, height) beside the size of the
// frame's drawable.
using Box = std::array<int, 6>;

// Whether the window has settled after its last change. A window manager carries a place or
// size out when it comes to it, some in two steps (their frame, then the window in it), and SDL
// reads the server's notice of a change only at the game's next pump, which may come frames
// later: a change is under way for some frames and some hundreds of milliseconds after it was
// asked for or seen. The window has settled once kSettledFrames frames in a row have gone into
// it at the same place and size, and kSettledMs have passed since its last change: the frames
// make sure the fit was looked at after the change (a game that draws nothing for a while, as
// while it loads, settles nothing), the time outlasts a window manager's second step. One
// record for every window: the program presents into one.
struct Settling {
  std::mutex mutex;
  Uint64 changedAt = 0;
  int stillFrames = 0;  // 0: unsettled from the start, as a window is placed as it shows
  Box seen{};
};
Settling g_settling;
constexpr int kSettledFrames = 10;
constexpr Uint64 kSettledMs = 500;
std::atomic<int> g_swapIntervalAsked{0};
SDL_Rect g_lastRect{};
bool g_hasLastRect = false;

void ReleaseChildTextures() {
  for (auto& [handle, child] : g_presenter.children) {
    if (child.texture != nullptr) SDL_DestroyTexture(child.texture);
  }
  g_presenter.children.clear();
}

// The pictures of the window's visible children (its toolbar) over the frame, at their
// rectangles of the client area mapped as the frame's is.
void DrawChildren(HWND handle, const WIN32_PRESENT_PLACEMENT& placement, int drawableWidth, int drawableHeight) {
  std::map<HWND, ChildTexture> kept;
  for (const user32_detail::ChildPicture& child : user32_detail::ChildPicturesOf(handle)) {
    ChildTexture texture = g_presenter.children[child.handle];
    g_presenter.children.erase(child.handle);
    if (texture.texture == nullptr || texture.width != child.width || texture.height != child.height) {
      if (texture.texture != nullptr) SDL_DestroyTexture(texture.texture);
      texture.texture = SDL_CreateTexture(g_presenter.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                          child.width, child.height);
      texture.width = child.width;
      texture.height = child.height;
    }
    if (texture.texture == nullptr) continue;
    kept[child.handle] = texture;
    if (SDL_UpdateTexture(texture.texture, nullptr, child.pixels.data(), child.width * 4) != 0) continue;
    const WIN32_PRESENT_PLACEMENT at{child.rect.left, child.rect.top, child.width, child.height,
                                     placement.clientWidth, placement.clientHeight, 0};
    SDL_Rect dest{};
    Win32Present_MapPlacement(at, drawableWidth, drawableHeight, &dest.x, &dest.y, &dest.w, &dest.h);
    SDL_RenderCopy(g_presenter.renderer, texture.texture, nullptr, &dest);
  }
  ReleaseChildTextures();  // those of children gone or hidden
  g_presenter.children = std::move(kept);
}

void ReleaseTexture() {
  if (g_presenter.texture != nullptr) SDL_DestroyTexture(g_presenter.texture);
  g_presenter.texture = nullptr;
  g_presenter.width = g_presenter.height = g_presenter.bytesPerPixel = 0;
}

SDL_Window* SdlWindowOf(HWND handle) {
  using namespace user32_detail;
  State& state = GetState();
  if (state.video <= 0 || std::this_thread::get_id() != state.videoThread) return nullptr;
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindWindowLocked(handle);
  return w != nullptr ? w->sdl : nullptr;
}

// Whether the X server has the window where its record puts its client area, at width x height
// (0: the client area's size); true off X11 or when either cannot be told. The box the server
// has goes to the optional out-pointers.
bool WindowAsPlaced(HWND handle, SDL_Window* window, int width, int height, int* x = nullptr, int* y = nullptr,
                    int* w = nullptr, int* h = nullptr) {
  RECT client{};
  {
    user32_detail::State& state = user32_detail::GetState();
    std::lock_guard lock(state.mutex);
    const user32_detail::Window* record = user32_detail::FindWindowLocked(handle);
    if (record == nullptr) return true;
    client = user32_detail::ClientRectOf(*record);
  }
  if (width <= 0 || height <= 0) {
    width = client.right - client.left;
    height = client.bottom - client.top;
  }
  int bx = 0, by = 0, bw = 0, bh = 0;
  if (!user32_detail::X11WindowBoxNow(window, &bx, &by, &bw, &bh)) return true;
  if (x != nullptr) *x = bx, *y = by, *w = bw, *h = bh;
  return bw == width && bh == height && bx == client.left && by == client.top;
}

// Whether a frame made for a drawable of width x height may go into the window now: not while
// the X server has the window at another size than that, or at another place than the window's
// client area, as when the window manager has carried out a maximise that SDL has not read yet,
// or not yet a place or size the program asked for: the frame would show cut, or stretched, or
// run off the screen. The window keeps what it shows (black after a size change,
// X11FillBlackOnResize) until a frame fits. Where the window stays so for a second (a window
// manager that carries nothing out, or not the maximise asked for), the frames after go in as
// they are. What was looked at goes to *seen.
bool FrameFits(HWND handle, SDL_Window* window, int width, int height, Box* seen) {
  // What held frames back last and since when, as long as it stays so.
  static Box apart{};
  static Uint64 since = 0;
  int x = 0, y = 0, w = 0, h = 0;
  const bool placed = WindowAsPlaced(handle, window, width, height, &x, &y, &w, &h);
  *seen = Box{x, y, w, h, width, height};
  if (placed) {
    apart = {};
    return true;
  }
  if (*seen != apart) since = SDL_GetTicks64();
  apart = *seen;
  return SDL_GetTicks64() - since >= kHoldBackMs;
}

}  // namespace

void Win32Present_MapPlacement(const WIN32_PRESENT_PLACEMENT& p, int drawableWidth,
                               int drawableHeight, int* x, int* y, int* width, int* height) {
  if (p.clientWidth <= 0 || p.clientHeight <= 0 ||
      (p.clientWidth == drawableWidth && p.clientHeight == drawableHeight)) {
    *x = p.x;
    *y = p.y;
    *width = p.width;
    *height = p.height;
    return;
  }
  // The client area fitted whole into the drawable: the larger scale that keeps both inside.
  int64_t fitW = int64_t{drawableHeight} * p.clientWidth / p.clientHeight, fitH = drawableHeight;
  if (fitW > drawableWidth) {
    fitW = drawableWidth;
    fitH = int64_t{drawableWidth} * p.clientHeight / p.clientWidth;
  }
  const int64_t left = (drawableWidth - fitW) / 2, top = (drawableHeight - fitH) / 2;
  const int64_t x1 = left + int64_t{p.x} * fitW / p.clientWidth;
  const int64_t y1 = top + int64_t{p.y} * fitH / p.clientHeight;
  const int64_t x2 = left + (int64_t{p.x} + p.width) * fitW / p.clientWidth;
  const int64_t y2 = top + (int64_t{p.y} + p.height) * fitH / p.clientHeight;
  *x = static_cast<int>(x1);
  *y = static_cast<int>(y1);
  *width = static_cast<int>(x2 - x1);
  *height = static_cast<int>(y2 - y1);
}

int Win32Present_Frame(HWND handle, const uint8_t* pixels, int width, int height, int pitch,
                       int bytesPerPixel, const WIN32_PRESENT_PLACEMENT& placement) {
  if (handle == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;
  if (bytesPerPixel != 4 && bytesPerPixel != 2) return -1;
  SDL_Window* window = SdlWindowOf(handle);
  if (window == nullptr) return -1;
  if (g_presenter.window != window) {
    Win32Present_Release();
    g_presenter.window = window;
    g_presenter.renderer = SDL_GetRenderer(window);
    if (g_presenter.renderer == nullptr)
      g_presenter.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (g_presenter.renderer == nullptr) {
      g_presenter.window = nullptr;
      return -1;
    }
  }
  if (g_presenter.texture == nullptr || g_presenter.width != width ||
      g_presenter.height != height || g_presenter.bytesPerPixel != bytesPerPixel) {
    ReleaseTexture();
    g_presenter.texture = SDL_CreateTexture(
        g_presenter.renderer, bytesPerPixel == 4 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565,
        SDL_TEXTUREACCESS_STREAMING, width, height);
    if (g_presenter.texture == nullptr) return -1;
    g_presenter.width = width;
    g_presenter.height = height;
    g_presenter.bytesPerPixel = bytesPerPixel;
  }
  if (SDL_UpdateTexture(g_presenter.texture, nullptr, pixels, pitch) != 0) return -1;
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(g_presenter.renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0)
    return -1;
  SDL_SetTextureScaleMode(g_presenter.texture, placement.linear != 0 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_Rect dest{};
  Win32Present_MapPlacement(placement, ow, oh, &dest.x, &dest.y, &dest.w, &dest.h);
  // The renderer's buffer holds nothing from earlier frames: the area around the frame is
  // painted black every time.
  SDL_SetRenderDrawColor(g_presenter.renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_presenter.renderer);
  SDL_RenderCopy(g_presenter.renderer, g_presenter.texture, nullptr, &dest);
  DrawChildren(handle, placement, ow, oh);
  // SDL's software renderer waits for no vertical blank: its present may go in with the server
  // held.
  if (!Win32Present_PutFrame(handle, window, ow, oh, Win32Present_Unsettled(),
                             [] { SDL_RenderPresent(g_presenter.renderer); }))
    return 0;
  g_lastRect = dest;
  g_hasLastRect = true;
  return 0;
}

bool Win32Present_WindowShows(HWND handle) { return SdlWindowOf(handle) != nullptr; }

int Win32Present_ShowStill(HWND handle, const uint32_t* pixels, int width, int height) {
  SDL_Window* window = SdlWindowOf(handle);
  if (window == nullptr) return -1;
  // A window manager carries out the place and size the program just asked for when it comes to
  // it: a still put in before would show at the old place, or run off the screen. It is given a
  // moment; a window still elsewhere then keeps its black.
  for (int look = 0; look < 40; ++look) {
    {
      const user32_detail::X11ServerHold hold(window);
      if (WindowAsPlaced(handle, window, 0, 0)) {
        if (user32_detail::X11ShowStill(window, pixels, width, height) != 0) return -1;
        break;
      }
    }
    if (look == 39) return -1;
    SDL_Delay(5);
  }
  Win32Present_NoteScreenChange(handle, window, "still");
  return 0;
}

bool Win32Present_Unsettled() {
  std::lock_guard lock(g_settling.mutex);
  return g_settling.stillFrames < kSettledFrames || SDL_GetTicks64() - g_settling.changedAt < kSettledMs;
}

void Win32Present_Unsettle() {
  std::lock_guard lock(g_settling.mutex);
  g_settling.changedAt = SDL_GetTicks64();
  g_settling.stillFrames = 0;
}

void Win32Present_SetSwapInterval(bool held, int wanted) {
  const int interval = held ? 0 : wanted;
  g_swapIntervalAsked.store(interval);
  SDL_GL_SetSwapInterval(interval);
}

int Win32Present_SwapIntervalAsked() { return g_swapIntervalAsked.load(); }

bool Win32Present_PutFrame(HWND handle, SDL_Window* window, int width, int height, bool held,
                           const std::function<void()>& swap) {
  user32_detail::X11ServerHold hold(held ? window : nullptr);
  Box seen{};
  const bool fits = FrameFits(handle, window, width, height, &seen);
  if (fits) swap();
  hold.Release();
  {
    std::lock_guard lock(g_settling.mutex);
    if (!fits || seen != g_settling.seen) {
      g_settling.changedAt = SDL_GetTicks64();
      g_settling.stillFrames = 0;
    }
    g_settling.seen = seen;
    if (fits) ++g_settling.stillFrames;
  }
  if (fits) Win32Present_NoteScreenChange(handle, window, "frame");
  return fits;
}

void Win32Present_SetScreenWatch(Win32ScreenWatch watch) { g_screenWatch.store(watch); }

void Win32Present_NoteScreenChange(HWND window, SDL_Window* sdl, const char* change) {
  const Win32ScreenWatch watch = g_screenWatch.load();
  if (watch == nullptr) return;
  user32_detail::X11CarriedOut(sdl);
  watch(window, change);
}

bool Win32Present_GetLastRect(int* x, int* y, int* width, int* height) {
  if (!g_hasLastRect) return false;
  if (x != nullptr) *x = g_lastRect.x;
  if (y != nullptr) *y = g_lastRect.y;
  if (width != nullptr) *width = g_lastRect.w;
  if (height != nullptr) *height = g_lastRect.h;
  return true;
}

void Win32Present_Release() {
  ReleaseTexture();
  ReleaseChildTextures();
  if (g_presenter.renderer != nullptr && g_presenter.window != nullptr &&
      SDL_GetRenderer(g_presenter.window) == g_presenter.renderer)
    SDL_DestroyRenderer(g_presenter.renderer);
  g_presenter = Presenter{};
}

}  // namespace ZeRad
