// Presents frames into the SDL window behind a window handle through one renderer and one
// streaming texture, re-made when the frame size or the window changes.
#include "platform/win32/window_present.h"

#include <SDL.h>

#include <mutex>

#include "platform/win32/user32_internal.h"

namespace ZeRad {

namespace {

struct Presenter {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int width = 0, height = 0;
};
Presenter g_presenter;

void ReleaseTexture() {
  if (g_presenter.texture != nullptr) SDL_DestroyTexture(g_presenter.texture);
  g_presenter.texture = nullptr;
  g_presenter.width = g_presenter.height = 0;
}

SDL_Window* SdlWindowOf(HWND handle) {
  using namespace user32_detail;
  State& state = GetState();
  if (state.video <= 0 || std::this_thread::get_id() != state.videoThread) return nullptr;
  std::lock_guard<std::mutex> lock(state.mutex);
  Window* w = FindWindowLocked(handle);
  return w != nullptr ? w->sdl : nullptr;
}

}  // namespace

int Win32Present_Frame(HWND handle, const uint8_t* pixels, int width, int height, int pitch) {
  if (handle == nullptr || pixels == nullptr || width <= 0 || height <= 0) return -1;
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
      g_presenter.height != height) {
    ReleaseTexture();
    g_presenter.texture = SDL_CreateTexture(g_presenter.renderer, SDL_PIXELFORMAT_RGB888,
                                            SDL_TEXTUREACCESS_STREAMING, width, height);
    if (g_presenter.texture == nullptr) return -1;
    g_presenter.width = width;
    g_presenter.height = height;
  }
  if (SDL_UpdateTexture(g_presenter.texture, nullptr, pixels, pitch) != 0) return -1;
  int ow = 0, oh = 0;
  if (SDL_GetRendererOutputSize(g_presenter.renderer, &ow, &oh) != 0 || ow <= 0 || oh <= 0)
    return -1;
  // The largest rectangle of the frame's aspect that fits, centred.
  int64_t fw = int64_t{oh} * width / height, fh = oh;
  if (fw > ow) {
    fw = ow;
    fh = int64_t{ow} * height / width;
  }
  const SDL_Rect dest{static_cast<int>((ow - fw) / 2), static_cast<int>((oh - fh) / 2),
                      static_cast<int>(fw), static_cast<int>(fh)};
  SDL_SetRenderDrawColor(g_presenter.renderer, 0, 0, 0, 255);
  SDL_RenderClear(g_presenter.renderer);
  SDL_RenderCopy(g_presenter.renderer, g_presenter.texture, nullptr, &dest);
  SDL_RenderPresent(g_presenter.renderer);
  return 0;
}

void Win32Present_Release() {
  ReleaseTexture();
  if (g_presenter.renderer != nullptr && g_presenter.window != nullptr &&
      SDL_GetRenderer(g_presenter.window) == g_presenter.renderer)
    SDL_DestroyRenderer(g_presenter.renderer);
  g_presenter = Presenter{};
}

}  // namespace ZeRad
