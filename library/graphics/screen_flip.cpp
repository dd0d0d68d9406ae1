// The present routine, the software present, the headless frame buffer and the capture calls.
#include "library/graphics/screen_flip.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"
#include "library/image/bmp.h"
#include "library/image/dds.h"
#include "library/image/jpeg.h"
#include "library/image/pixel_convert.h"
#include "library/image/png_libpng.h"
#include "library/core/clock.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/graphics/window_layered.h"
#include "library/graphics/window_output.h"
#include "platform/win32/window_present.h"

namespace ZeRad {

int Graphics_Software_BlackFillCountdown = 0;

namespace {

GraphicsPresentSink g_sink = nullptr;
int g_headlessWidth = 0, g_headlessHeight = 0;
uint64_t g_presentCount = 0;
int g_locked = 0;
int g_drawingScreenLog = 0;
GRAPHICS_PRESENT_RECORD g_record{};

int (*g_screenLogHasLines)() = ScreenLog_HasLines;
// Null: the on-screen log's own draw, as the start-up registered it.
int (*g_screenLogDraw)() = nullptr;

// Widens a channel of `width` bits to 8 bits.
uint32_t WidenForFlip(uint32_t value, int width) {
  if (width <= 0) return 0;
  if (width >= 8) return (value >> (width - 8)) & 0xFF;
  uint32_t out = value << (8 - width);
  return (out | (out >> width)) & 0xFF;
}

// Keeps the frame's rows as they are; they are turned into 0x00RRGGBB only when asked for.
COLORFORMAT g_headlessFormat{};
std::vector<uint8_t> g_headlessRows;
int g_headlessPitch = 0;

int StoreHeadless(const GRAPHICS_PRESENT_FRAME& f) {
  const int rowBytes = f.width * f.format->BytesPerPixel;
  g_headlessFormat = *f.format;
  g_headlessWidth = f.width;
  g_headlessHeight = f.height;
  g_headlessPitch = rowBytes;
  g_headlessRows.resize(static_cast<size_t>(rowBytes) * f.height);
  if (f.pitch == rowBytes) {
    std::memcpy(g_headlessRows.data(), f.pixels, g_headlessRows.size());
    return 0;
  }
  for (int y = 0; y < f.height; ++y)
    std::memcpy(g_headlessRows.data() + static_cast<size_t>(y) * rowBytes,
                f.pixels + static_cast<int64_t>(y) * f.pitch, rowBytes);
  return 0;
}

void ConvertHeadless(std::vector<uint32_t>* out) {
  const COLORFORMAT& cf = g_headlessFormat;
  out->resize(static_cast<size_t>(g_headlessWidth) * g_headlessHeight);
  for (int y = 0; y < g_headlessHeight; ++y) {
    const uint8_t* row = g_headlessRows.data() + static_cast<size_t>(y) * g_headlessPitch;
    uint32_t* dst = out->data() + static_cast<size_t>(y) * g_headlessWidth;
    for (int x = 0; x < g_headlessWidth; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, row + x * cf.BytesPerPixel, std::min<int>(cf.BytesPerPixel, 4));
      const uint32_t r = WidenForFlip((v & cf.RedMask) >> cf.RedShift, cf.RedWidth);
      const uint32_t g = WidenForFlip((v & cf.GreenMask) >> cf.GreenShift, cf.GreenWidth);
      const uint32_t b = WidenForFlip((v & cf.BlueMask) >> cf.BlueShift, cf.BlueWidth);
      dst[x] = r << 16 | g << 8 | b;
    }
  }
}

// The target's MEMIMG: the graph's view, or the screen image for a screen code.
const MEMIMG* TargetImage(int target) {
  if (target >= 0) {
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(target);
    if (g != nullptr && g->source != nullptr) return &g->soft;
  }
  return &Graphics_SoftScreen;
}

int WriteImage(const char16_t* path, const BASEIMAGE* image, int type, int quality, int option,
               int compression) {
  switch (type) {
    case 0: return SaveBaseImageToBmp(path, image);
    case 1: return SaveBaseImageToJpeg(path, image, quality, option);
    case 2: return SaveBaseImageToPng(path, image, compression);
    case 3: return SaveBaseImageToDds(path, image, 0, 1);
    default: return 0;
  }
}

bool FullScreen() { return IsWindowMode() == 0; }

// Both layered-window switches on: the window shows the screen with per-pixel transparency,
// unless it refused the last layered update.
bool LayeredWindowMode() {
  const WINDOW_SETTINGS& s = GetWindowSettings();
  return s.layeredColorKey != 0 && s.layeredAlpha != 0 && !LayeredWindow_IsRefused();
}

// Draws the on-screen log over the frame with a plain, full-screen draw state, and puts the
// caller's clip area, blend mode and brightness back afterwards.
void DrawScreenLog() {
  if (g_screenLogHasLines == nullptr || g_screenLogHasLines() != 1) return;
  const RECT clip = DrawSettings.ClipArea;
  const int blendMode = DrawSettings.BlendMode, blendParam = DrawSettings.BlendParam;
  const uint32_t bright = DrawSettings.DrawBright;
  SetDrawClipArea(0, 0, Screen.width, Screen.height);
  SetBlendMode(0, 0);
  SetDrawBrightness(255, 255, 255);
  g_drawingScreenLog = 1;
  const auto draw = g_screenLogDraw != nullptr ? g_screenLogDraw : Graphics_AreaHooks().drawScreenLog;
  if (draw != nullptr) draw();
  g_drawingScreenLog = 0;
  SetDrawClipArea(clip.left, clip.top, clip.right, clip.bottom);
  SetBlendMode(blendMode, blendParam);
  SetDrawBrightness(static_cast<int>(bright >> 16 & 0xFF), static_cast<int>(bright >> 8 & 0xFF),
                    static_cast<int>(bright & 0xFF));
}

// The client area of the output window; without a window, the output itself.
void ClientSize(int outputWidth, int outputHeight, int* width, int* height) {
  const WINDOW_STATE& window = GetWindowState();
  const RECT& c = window.clientRect;
  if (GetOutputWindowHandle() != nullptr && c.right > c.left && c.bottom > c.top) {
    *width = c.right - c.left;
    *height = c.bottom - c.top;
  } else {
    *width = outputWidth;
    *height = outputHeight;
  }
}

}  // namespace

// Where the whole screen goes in the output window, by the window mode, the window scale, the
// 320 x 240 emulation and the full-screen resolution mode.
GRAPHICS_PRESENT_PLACEMENT Graphics_Screen_PlaceFrame() {
  GRAPHICS_PRESENT_PLACEMENT p{};
  int outW = 0, outH = 0;
  Graphics_Software_GetOutputSize(&outW, &outH);
  const bool fullScreen = FullScreen();
  if (fullScreen) {
    const DISPLAYMODEDATA& mode = Screen.chosenMode;
    p.clientWidth = mode.width > 0 ? mode.width : outW;
    p.clientHeight = mode.height > 0 ? mode.height : outH;
  } else {
    ClientSize(outW, outH, &p.clientWidth, &p.clientHeight);
  }
  const int sw = Screen.width, sh = Screen.height;
  p.linear = Screen.scalingFilter != 1 ? 1 : 0;
  // A toolbar covers the top of the client area: the picture goes below it, where the mouse
  // position is measured from.
  const int bar = fullScreen ? 0 : MeasureToolbarHeight();
  if (Screen.emulation320x240 && (!fullScreen || Screen.fullScreenMode == 0)) {
    p.dest = RECT{0, bar, 640, bar + 480};
  } else if (!fullScreen) {
    if (outW == sw && outH == sh) {
      p.dest = RECT{0, bar, sw, bar + sh};
    } else {
      const int x = (p.clientWidth - outW) / 2, y = bar + (p.clientHeight - bar - outH) / 2;
      p.dest = RECT{x, y, x + outW, y + outH};
    }
  } else {
    if (Graphics_Software_BlackFillCountdown > 0) {
      --Graphics_Software_BlackFillCountdown;
      Window_CallMoveTo(0, 0);
      p.blackFill = 1;
      p.blackWidth = p.clientWidth;
      p.blackHeight = p.clientHeight;
    }
    if (Screen.fullScreenMode == 2) {
      p.dest = RECT{0, 0, sw, sh};
    } else {
      Graphics_Screen_CalcFullScreenFitRect();
      p.dest = Screen.fitRect;
    }
  }
  return p;
}

// The layered window takes the whole screen image (the back screen, read at face 0 whatever the
// draw target is); -1 when it cannot be locked, 1 when the window does not take it. The caller
// has waited for the vertical blank, and one wait is all a flip takes: a second one here would
// halve the frame rate.
int Graphics_Screen_PresentLayered() {
  const RECT whole{0, 0, Screen.width, Screen.height};
  BASEIMAGE image{};
  if (Graphics_Screen_LockToBaseImage(&whole, &image, kDrawTargetBackScreen, 0, 0, 1, 0) != 0)
    return -1;
  const int updated = UpdateLayeredWindowFromScreen(&image, nullptr, nullptr, 0, 0);
  Graphics_Screen_UnlockBaseImage();
  if (updated != 0 || LayeredWindow_IsRefused()) return 1;
  g_record.kind = 2;
  return 0;
}

// The hardware back ends give the layered window the screen with either switch on: the window
// is layered then, and a layered window shows nothing that is not put into it.
bool Graphics_Screen_LayeredWindowMode() {
  const WINDOW_SETTINGS& s = GetWindowSettings();
  return (s.layeredColorKey != 0 || s.layeredAlpha != 0) && !LayeredWindow_IsRefused();
}

int Graphics_SetPresentSink(GraphicsPresentSink sink) {
  g_sink = sink;
  return 0;
}

bool Graphics_GetHeadlessFrame(std::vector<uint32_t>* pixels, int* width, int* height) {
  if (g_headlessRows.empty()) return false;
  if (pixels != nullptr) ConvertHeadless(pixels);
  if (width != nullptr) *width = g_headlessWidth;
  if (height != nullptr) *height = g_headlessHeight;
  return true;
}

uint64_t Graphics_GetPresentCount() { return g_presentCount; }

const GRAPHICS_PRESENT_RECORD* Graphics_GetLastPresentRecord() { return &g_record; }

int Graphics_SetScreenLogOverlay(int (*hasLines)(), int (*draw)()) {
  g_screenLogHasLines = hasLines != nullptr ? hasLines : ScreenLog_HasLines;
  g_screenLogDraw = draw;
  return 0;
}

int FlipScreen() { return Graphics_Screen_Present(); }

int Graphics_Screen_FlipWithSubBackBuffer() {
  if (GraphSystem.HardwareActive) Graphics_Platform_PrepareSubBackBuffer(0);
  return Graphics_Screen_Present();
}

int Graphics_Screen_Present() {
  Graphics_InPresent = 1;
  // A present asked for while the on-screen log is drawn would present half a frame.
  if (g_drawingScreenLog) {
    Graphics_InPresent = 0;
    return 0;
  }
  if (!GraphSystem.Initialized || IsEndRequested()) {
    Graphics_InPresent = 0;
    return -1;
  }
  Mask_CloseBracket();
  DrawScreenLog();
  // Right after a restart, a screen not drawn on yet leaves the kept picture in the window.
  const int result = Graphics_Screen_LeaveOutBlankPresent() ? 0 : Graphics_Platform_Present();
  Graphics_PreviousPresentTime = Graphics_LastPresentTime;
  Graphics_LastPresentTime = GetTimeMicroseconds();
  GraphSystem.FinishedFrameDrawCallCount = GraphSystem.DrawCallCount;
  GraphSystem.DrawCallCount = 0;
  ++g_presentCount;
  Graphics_InPresent = 0;
  return result;
}

int Graphics_Software_GetOutputSize(int* width, int* height) {
  int w = Screen.width, h = Screen.height;
  if (!(FullScreen() && Screen.fullScreenMode != 0)) {
    double sx = 1.0, sy = 1.0;
    GetWindowScale(&sx, &sy);
    const int modeW = Screen.modeWidth != 0 ? Screen.modeWidth : 640;
    const int modeH = Screen.modeHeight != 0 ? Screen.modeHeight : 480;
    // The window's client area is the toolbar (when there is one) above the scaled screen, so
    // the picture takes the vertical scale as well, as the mouse position does: with a toolbar
    // an unscaled height would squeeze a window scaled by 2 into a picture of half its height.
    w = static_cast<int>(modeW * sx);
    h = static_cast<int>(modeH * sy);
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int Graphics_Software_Present() {
  if (!MemImg_IsValid(&Graphics_SoftScreen) || !MemImg_IsValid(&Graphics_SoftAux)) {
    g_record.kind = 0;
    return 0;
  }
  if (!Graphics_NoVSyncWait) Graphics_Platform_WaitVerticalBlank();
  // A window that does not take the layered update (not layered, as in full screen, or not
  // shown that way) still shows the frame as a plain window.
  if (LayeredWindowMode()) {
    const int layered = Graphics_Screen_PresentLayered();
    if (layered <= 0) return layered;
  }
  const MEMIMG_STORE* st = Graphics_SoftScreen.store;
  GRAPHICS_PRESENT_FRAME frame{Graphics_SoftScreen.pixels, Graphics_SoftScreen.width,
                               Graphics_SoftScreen.height,  st->pitch,
                               st->colorFormat,             Graphics_Screen_PlaceFrame()};
  g_record.kind = 1;
  g_record.placement = frame.placement;
  if (frame.placement.blackFill) ++g_record.blackFills;
  if (g_sink != nullptr) {
    g_sink(&frame);
    return 0;
  }
  const RECT& d = frame.placement.dest;
  const WIN32_PRESENT_PLACEMENT placement{d.left, d.top, d.right - d.left, d.bottom - d.top,
                                          frame.placement.clientWidth,
                                          frame.placement.clientHeight, frame.placement.linear};
  // The window takes X8R8G8B8 and R5G6B5 rows as they are.
  const COLORFORMAT& cf = *st->colorFormat;
  const bool windowFormat =
      (st->bytesPerPixel == 4 && cf.RedMask == 0xFF0000 && cf.GreenMask == 0xFF00 &&
       cf.BlueMask == 0xFF) ||
      (st->bytesPerPixel == 2 && cf.RedMask == 0xF800 && cf.GreenMask == 0x07E0 &&
       cf.BlueMask == 0x001F);
  if (windowFormat &&
      Win32Present_Frame(GetOutputWindowHandle(), frame.pixels, frame.width, frame.height,
                         frame.pitch, st->bytesPerPixel, placement) == 0)
    return 0;
  // No window to show it in: a headless run keeps the frame.
  return StoreHeadless(frame);
}

void Graphics_Software_FrontScreenTimer(HWND window, UINT, UINT_PTR id, DWORD) {
  WinApi_EnsureLoaded();
  if (WinApiTable.KillTimer != nullptr) WinApiTable.KillTimer(window, id);
  const WINDOW_SETTINGS& s = GetWindowSettings();
  // Direct3D 11 draws the front screen into its sub back buffer and presents it the same way.
  const bool timedBackEnd = !GraphSystem.HardwareActive || Graphics_BackendSelector == kGraphicsBackendD3D11;
  if (!GraphSystem.Initialized || !timedBackEnd ||
      DrawSettings.DrawTarget[0] != kDrawTargetFrontScreen ||
      DrawSettings.DrawTargetSurface[0] != 0 || s.layeredColorKey != 0 || s.layeredAlpha != 0)
    return;
  if (IsWindowActive()) Graphics_Screen_FlipWithSubBackBuffer();
  if (WinApiTable.SetTimer != nullptr)
    WinApiTable.SetTimer(window, id, kFrontScreenTimerPeriodMs, Graphics_Software_FrontScreenTimer);
}

int Graphics_Software_DrawTargetChanged() {
  if (DrawSettings.DrawTarget[0] != kDrawTargetFrontScreen) return 0;
  HWND window = GetWindowHandle();
  if (window == nullptr) return 0;
  WinApi_EnsureLoaded();
  if (WinApiTable.SetTimer == nullptr) return 0;
  WinApiTable.SetTimer(window, kFrontScreenTimerId, kFrontScreenTimerPeriodMs,
                       Graphics_Software_FrontScreenTimer);
  return 0;
}

int Graphics_Screen_LockToBaseImage(const RECT* rect, BASEIMAGE* image, int target, int surface,
                                    int mipLevel, int, int piece) {
  if (rect == nullptr || image == nullptr) return -1;
  if (target == -1) {
    target = DrawSettings.DrawTarget[0];
    surface = DrawSettings.DrawTargetSurface[0];
    mipLevel = DrawSettings.DrawTargetMipLevel[0];
  }
  int width = Screen.width, height = Screen.height;
  if (target >= 0) {
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(target);
    if (g != nullptr) {
      Graphics_Image_GetMipLevelSize(g->width, g->height, mipLevel < 0 ? 0 : mipLevel, &width,
                                     &height);
    }
  }
  if (!(0 <= rect->left && rect->left < rect->right && rect->right <= width &&
        0 <= rect->top && rect->top < rect->bottom && rect->bottom <= height))
    return -1;
  // A hardware back end reads its render target back into a CPU image.
  if (GraphSystem.HardwareActive) {
    GRAPHINFO* graph = target >= 0 ? Graphics_Image_GetGraphInfo(target) : nullptr;
    if (target >= 0 && graph == nullptr) return -1;
    if (Graphics_Platform_LockTargetImage(rect, image, graph, surface < 0 ? 0 : surface,
                                          mipLevel < 0 ? 0 : mipLevel, piece) != 0)
      return -1;
    g_locked = 1;
    return 0;
  }
  const MEMIMG* img = TargetImage(target);
  if (!MemImg_IsValid(img)) return -1;
  const MEMIMG_STORE* st = img->store;
  *image = BASEIMAGE{};
  image->ColorFormat = *st->colorFormat;
  image->Width = rect->right - rect->left;
  image->Height = rect->bottom - rect->top;
  image->Pitch = st->pitch;
  image->Pixels = img->pixels + static_cast<int64_t>(rect->top) * st->pitch +
                  static_cast<int64_t>(rect->left) * st->bytesPerPixel;
  image->MipCount = 0;
  image->ImageCount = 0;
  g_locked = 1;
  return 0;
}

int Graphics_Screen_UnlockBaseImage() {
  if (g_locked && GraphSystem.HardwareActive) Graphics_Platform_UnlockTargetImage();
  g_locked = 0;
  return 0;
}

int GetDrawTargetImage(int x1, int y1, int x2, int y2, BASEIMAGE* dest) {
  return GetDrawTargetImageAt(x1, y1, x2, y2, dest, 0, 0);
}

int GetDrawTargetImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* dest, int destX, int destY) {
  if (dest == nullptr || !(0 <= x1 && x1 < x2 && 0 <= y1 && y1 < y2)) return -1;
  if (destX < 0 || destY < 0 || destX + (x2 - x1) > dest->Width ||
      destY + (y2 - y1) > dest->Height)
    return -1;
  const RECT rect{x1, y1, x2, y2};
  BASEIMAGE view{};
  if (Graphics_Screen_LockToBaseImage(&rect, &view, -1, -1, -1, 1, 0) != 0) return -1;
  const int result = BlitBaseImageAt(destX, destY, &view, dest);
  Graphics_Screen_UnlockBaseImage();
  return result < 0 ? -1 : 0;
}

int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr || g->width != x2 - x1 || g->height != y2 - y1) return -1;
  return Graphics_Image_CopyRectBetweenGraphs(DrawSettings.DrawTarget[0],
                                              DrawSettings.DrawTargetSurface[0],
                                              DrawSettings.DrawTargetMipLevel[0], x1, y1, x2, y2,
                                              0, 0, graph);
}

int ReadDrawTargetPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= DrawSettings.DrawTargetWidth || y >= DrawSettings.DrawTargetHeight)
    return -1;
  if (GraphSystem.HardwareActive) return Graphics_Platform_ReadPixel(x, y);
  const MEMIMG* img = TargetImage(DrawSettings.DrawTarget[0]);
  if (!MemImg_IsValid(img) || x >= img->width || y >= img->height) return -1;
  const MEMIMG_STORE* st = img->store;
  // Each image is addressed by its own pixel size.
  const uint8_t* p = img->pixels + static_cast<int64_t>(y) * st->pitch +
                     static_cast<int64_t>(x) * st->bytesPerPixel;
  if (st->kind == kMemImgKind16) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  if (st->kind == kMemImgKind32) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    // The colour alone, without the alpha byte: with it an opaque white pixel of a graph with
    // alpha would read as -1, the failure value, and a pixel of the screen would carry whatever
    // its unused fourth byte holds. (The hardware back ends answer 0xFF in that byte.)
    return static_cast<int>(v & 0xFFFFFF);
  }
  return -1;
}

int SaveDrawTargetRect(int x1, int y1, int x2, int y2, const char16_t* path, int type,
                       int quality, int option, int compressionLevel) {
  if (path == nullptr) return -1;
  if (!(0 <= x1 && x1 < x2 && x2 <= DrawSettings.DrawTargetWidth && 0 <= y1 && y1 < y2 &&
        y2 <= DrawSettings.DrawTargetHeight))
    return -1;
  const RECT rect{x1, y1, x2, y2};
  BASEIMAGE view{};
  if (Graphics_Screen_LockToBaseImage(&rect, &view, -1, -1, -1, 1, 0) != 0) return -1;
  const int result = WriteImage(path, &view, type, quality, option, compressionLevel);
  Graphics_Screen_UnlockBaseImage();
  // A file the writer could not write is not reported as saved.
  return result < 0 ? -1 : 0;
}

namespace {

// A whole hardware graph as a DDS file: every face (six for a cube map) with every mip level,
// faces outer and levels inner. Answers the writer's result.
int SaveWholeGraphAsDds(int graph, const GRAPHINFO* g, const char16_t* path) {
  const int faces = g->source->format.cubeMap ? 6 : 1;
  const int mips = std::max(1, g->source->mipCount);
  const int count = faces * mips;
  auto* images = static_cast<BASEIMAGE*>(ZERAD_ALLOC_ZEROED(static_cast<uint32_t>(count * sizeof(BASEIMAGE))));
  if (images == nullptr) {
    AppendLogUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用する BASEIMAGE 構造体配列を保存するためのメモリの確保に失敗しました\n");
    return -1;
  }
  auto release = [&] {
    for (int i = 0; i < count; ++i)
      if (images[i].Pixels != nullptr) FreeBaseImage(&images[i]);
    MemFree(images);
  };
  for (int face = 0; face < faces; ++face) {
    for (int mip = 0; mip < mips; ++mip) {
      int w = 0, h = 0;
      Graphics_Image_GetMipLevelSize(g->width, g->height, mip, &w, &h);
      const RECT whole{0, 0, w, h};
      BASEIMAGE view{};
      if (Graphics_Screen_LockToBaseImage(&whole, &view, graph, face, mip, 1, 0) != 0) {
        release();
        return -1;
      }
      BASEIMAGE& image = images[face * mips + mip];
      if (CreateBaseImageWithFormat(w, h, &view.ColorFormat, &image) != 0) {
        AppendLogUtf16(u"描画対象にできるグラフィックハンドル保存処理で使用するメモリの確保に失敗しました\n");
        Graphics_Screen_UnlockBaseImage();
        release();
        return -1;
      }
      const size_t rowBytes = static_cast<size_t>(w) * view.ColorFormat.BytesPerPixel;
      for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch,
                    static_cast<const uint8_t*>(view.Pixels) + static_cast<int64_t>(y) * view.Pitch, rowBytes);
      Graphics_Screen_UnlockBaseImage();
    }
  }
  const int result = SaveBaseImageToDds(path, images, g->source->format.cubeMap ? 1 : 0, mips);
  release();
  return result;
}

}  // namespace

namespace {

// A graph larger than the device's texture limit lies in several textures: the rectangle is read
// piece by piece (each in its own format, the same for all pieces of a source) into one image.
int SaveRectOfPieces(GRAPHINFO* g, int graph, const RECT& rect, const char16_t* path, int type, int quality,
                     int option, int compressionLevel) {
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  BASEIMAGE whole{};
  std::vector<uint8_t> pixels;
  int bytesPerPixel = 0;
  for (int i = 0; i < g->source->pieceCount; ++i) {
    const GRAPHTEXPIECE& p = g->source->pieces[i];
    // The piece's area in the graph's coordinates, cut to the rectangle.
    const RECT part{std::max<LONG>(rect.left, p.x - g->useX), std::max<LONG>(rect.top, p.y - g->useY),
                    std::min<LONG>(rect.right, p.x - g->useX + p.usedWidth),
                    std::min<LONG>(rect.bottom, p.y - g->useY + p.usedHeight)};
    if (part.left >= part.right || part.top >= part.bottom) continue;
    BASEIMAGE view{};
    if (Graphics_Screen_LockToBaseImage(&part, &view, graph, 0, 0, 1, i) != 0) return -1;
    if (bytesPerPixel == 0) {
      whole.ColorFormat = view.ColorFormat;
      bytesPerPixel = view.ColorFormat.BytesPerPixel;
      pixels.assign(static_cast<size_t>(width) * height * bytesPerPixel, 0);
    }
    if (view.ColorFormat.BytesPerPixel != bytesPerPixel) {
      Graphics_Screen_UnlockBaseImage();
      return -1;
    }
    const size_t rowBytes = static_cast<size_t>(part.right - part.left) * bytesPerPixel;
    for (LONG y = part.top; y < part.bottom; ++y)
      std::memcpy(pixels.data() + (static_cast<size_t>(y - rect.top) * width + (part.left - rect.left)) * bytesPerPixel,
                  static_cast<const uint8_t*>(view.Pixels) + static_cast<int64_t>(y - part.top) * view.Pitch, rowBytes);
    Graphics_Screen_UnlockBaseImage();
  }
  if (bytesPerPixel == 0) return -1;
  whole.Width = width;
  whole.Height = height;
  whole.Pitch = width * bytesPerPixel;
  whole.Pixels = pixels.data();
  // As for one texture: the writer's failure is the caller's answer.
  return WriteImage(path, &whole, type, quality, option, compressionLevel) < 0 ? -1 : 0;
}

}  // namespace

int SaveGraphRect(int graph, int x1, int y1, int x2, int y2, const char16_t* path, int type,
                  int quality, int option, int compressionLevel) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr || path == nullptr) return -1;
  if (type == 3 && x1 == 0 && y1 == 0 && x2 == g->width && y2 == g->height && g->source != nullptr &&
      g->source->format.hardwareTexture)
    return SaveWholeGraphAsDds(graph, g, path);
  if (!(0 <= x1 && x1 < x2 && x2 <= g->width && 0 <= y1 && y1 < y2 && y2 <= g->height))
    return -1;
  const RECT rect{x1, y1, x2, y2};
  if (GraphSystem.HardwareActive && g->source != nullptr && g->source->pieceCount > 1)
    return SaveRectOfPieces(g, graph, rect, path, type, quality, option, compressionLevel);
  BASEIMAGE view{};
  if (Graphics_Screen_LockToBaseImage(&rect, &view, graph, 0, 0, 1, 0) != 0) return -1;
  const int result = WriteImage(path, &view, type, quality, option, compressionLevel);
  Graphics_Screen_UnlockBaseImage();
  // A file the writer could not write is not reported as saved.
  return result < 0 ? -1 : 0;
}

int SaveDrawTargetRectNarrow(int x1, int y1, int x2, int y2, const char* path, int type,
                             int quality, int option, int compressionLevel) {
  NarrowPathToWide wide;
  if (wide.Convert(path) != 0) return -1;
  return SaveDrawTargetRect(x1, y1, x2, y2, wide.path(), type, quality, option,
                            compressionLevel);
}

int SaveGraphRectNarrow(int graph, int x1, int y1, int x2, int y2, const char* path, int type,
                        int quality, int option, int compressionLevel) {
  NarrowPathToWide wide;
  if (wide.Convert(path) != 0) return -1;
  return SaveGraphRect(graph, x1, y1, x2, y2, wide.path(), type, quality, option,
                       compressionLevel);
}

int SaveDrawTargetAsJpeg(int x1, int y1, int x2, int y2, const char* path, int quality,
                         int option) {
  return SaveDrawTargetRectNarrow(x1, y1, x2, y2, path, 1, quality, option, 0);
}

int SaveGraphAsPng(int graph, int x1, int y1, int x2, int y2, const char* path,
                   int compressionLevel) {
  return SaveGraphRectNarrow(graph, x1, y1, x2, y2, path, 2, 80, 1, compressionLevel);
}

const COLORFORMAT* Graphics_GetStandardColorFormat(int kind) {
  static COLORFORMAT formats[5];
  static bool built = false;
  if (!built) {
    SetupColorFormat(&formats[0], 16, 0xF800, 0x07E0, 0x001F, 0);
    SetupColorFormat(&formats[1], 16, 0xF800, 0x07C0, 0x003E, 0);
    SetupColorFormat(&formats[2], 16, 0x7C00, 0x03E0, 0x001F, 0);
    SetupColorFormat(&formats[3], 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    SetupColorFormat(&formats[4], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    built = true;
  }
  return kind >= 0 && kind < 5 ? &formats[kind] : nullptr;
}

// ---- the picture kept through a restart ----
namespace {

bool g_keeping = false;
int g_leftOut = 0;

// Whether the back screen holds one colour all over (the alpha bits aside): what a clear leaves.
bool BackScreenBlank() {
  const RECT whole{0, 0, Screen.width, Screen.height};
  BASEIMAGE image{};
  if (Screen.width <= 0 || Screen.height <= 0 ||
      Graphics_Screen_LockToBaseImage(&whole, &image, kDrawTargetBackScreen, 0, 0, 1, 0) != 0)
    return false;
  const COLORFORMAT& f = image.ColorFormat;
  const int bytes = f.BytesPerPixel;
  bool blank = !IsBlockColorFormat(f) && bytes >= 1 && bytes <= 4 && image.Pixels != nullptr;
  const uint32_t colour = f.RedMask | f.GreenMask | f.BlueMask;
  const auto pixel = [&](const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, static_cast<size_t>(bytes));
    return v & colour;
  };
  const auto* rows = static_cast<const uint8_t*>(image.Pixels);
  const uint32_t first = blank ? pixel(rows) : 0;
  for (int y = 0; blank && y < image.Height; ++y) {
    const uint8_t* row = rows + static_cast<size_t>(y) * image.Pitch;
    for (int x = 0; x < image.Width; ++x)
      if (pixel(row + static_cast<size_t>(x) * bytes) != first) {
        blank = false;
        break;
      }
  }
  Graphics_Screen_UnlockBaseImage();
  return blank;
}

}  // namespace

void Graphics_Screen_KeepShownPicture() {
  // The restart changes the window: its frames go in with the server held until it settles.
  Win32Present_Unsettle();
  HWND window = GetOutputWindowHandle();
  if (!GraphSystem.Initialized || window == nullptr || !Win32Present_WindowShows(window)) return;
  g_keeping = true;
  g_leftOut = 0;
  // Put into the window as a still, not presented: the back end's present may be made for the
  // window as it was (a back buffer of the full screen's size, placed as full screen).
  const RECT whole{0, 0, Screen.width, Screen.height};
  BASEIMAGE image{};
  if (Screen.width <= 0 || Screen.height <= 0 ||
      Graphics_Screen_LockToBaseImage(&whole, &image, kDrawTargetBackScreen, 0, 0, 1, 0) != 0)
    return;
  COLORFORMAT xrgb{};
  SetupXRGB8ColorFormat(&xrgb);
  std::vector<uint32_t> still(static_cast<size_t>(image.Width) * image.Height);
  const BLIT_RECT all{0, 0, image.Width, image.Height};
  const bool converted = ConvertPixelsBlit(still.data(), image.Width * 4, &xrgb, image.Pixels, image.Pitch,
                                           &image.ColorFormat, nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0,
                                           0) >= 0;
  Graphics_Screen_UnlockBaseImage();
  if (converted) Win32Present_ShowStill(window, still.data(), image.Width, image.Height);
}

bool Graphics_Screen_KeepsShownPicture() { return g_keeping; }

void Graphics_Screen_EndKeepingShownPicture() { g_keeping = false; }

bool Graphics_Screen_LeaveOutBlankPresent() {
  if (!g_keeping) return false;
  if (g_leftOut >= kKeptPresentsAtMost || !BackScreenBlank()) {
    g_keeping = false;
    return false;
  }
  ++g_leftOut;
  return true;
}

}  // namespace ZeRad
