// The present routine, the software present, the headless frame buffer and the capture calls.
#include "library/graphics/screen_flip.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"
#include "library/image/bmp.h"
#include "library/image/dds.h"
#include "library/image/jpeg.h"
#include "library/image/pixel_convert.h"
#include "library/image/png_libpng.h"
#include "library/core/window.h"
#include "platform/win32/window_present.h"

namespace ZeRad {

namespace {

GraphicsPresentSink g_sink = nullptr;
int g_headlessWidth = 0, g_headlessHeight = 0;
uint64_t g_presentCount = 0;
int g_locked = 0;
int g_drawingScreenLog = 0;

uint64_t NowUs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// Widens a channel of `width` bits to 8 bits.
uint32_t Widen(uint32_t value, int width) {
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
      const uint32_t r = Widen((v & cf.RedMask) >> cf.RedShift, cf.RedWidth);
      const uint32_t g = Widen((v & cf.GreenMask) >> cf.GreenShift, cf.GreenWidth);
      const uint32_t b = Widen((v & cf.BlueMask) >> cf.BlueShift, cf.BlueWidth);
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

}  // namespace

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

int FlipScreen() { return Graphics_Screen_Present(); }

int Graphics_Screen_FlipWithSubBackBuffer() {
  if (GraphSystem.HardwareActive) Graphics_Platform_PrepareSubBackBuffer(0);
  return Graphics_Screen_Present();
}

int Graphics_Screen_Present() {
  Graphics_InPresent = 1;
  if (g_drawingScreenLog) {
    Graphics_InPresent = 0;
    return 0;
  }
  if (!GraphSystem.Initialized) {
    Graphics_InPresent = 0;
    return -1;
  }
  Mask_CloseBracket();
  const int result = Graphics_Platform_Present();
  Graphics_PreviousPresentTime = Graphics_LastPresentTime;
  Graphics_LastPresentTime = NowUs();
  ++g_presentCount;
  Graphics_InPresent = 0;
  return result;
}

int Graphics_Software_Present() {
  if (!MemImg_IsValid(&Graphics_SoftScreen) || !MemImg_IsValid(&Graphics_SoftAux)) return 0;
  if (!Graphics_NoVSyncWait) Graphics_Platform_WaitVerticalBlank();
  const MEMIMG_STORE* st = Graphics_SoftScreen.store;
  GRAPHICS_PRESENT_FRAME frame{Graphics_SoftScreen.pixels, Graphics_SoftScreen.width,
                               Graphics_SoftScreen.height, st->pitch, st->colorFormat,
                               Screen.emulation320x240};
  if (g_sink != nullptr) return g_sink(&frame) < 0 ? 0 : 0;
  // The window shows 32-bit screens directly; a headless run keeps the frame.
  if (st->bytesPerPixel == 4 &&
      Win32Present_Frame(GetOutputWindowHandle(), frame.pixels, frame.width, frame.height,
                         frame.pitch) == 0)
    return 0;
  return StoreHeadless(frame);
}

int Graphics_Screen_LockToBaseImage(const RECT* rect, BASEIMAGE* image, int target, int surface,
                                    int mipLevel, int, int) {
  if (rect == nullptr || image == nullptr) return -1;
  if (target == -1) {
    target = DrawSettings.DrawTarget[0];
    surface = DrawSettings.DrawTargetSurface[0];
    mipLevel = DrawSettings.DrawTargetMipLevel[0];
  }
  (void)surface;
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
  return result < 0 ? -1 : 0;
}

int SaveGraphRect(int graph, int x1, int y1, int x2, int y2, const char16_t* path, int type,
                  int quality, int option, int compressionLevel) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr || path == nullptr) return -1;
  if (!(0 <= x1 && x1 < x2 && x2 <= g->width && 0 <= y1 && y1 < y2 && y2 <= g->height))
    return -1;
  const RECT rect{x1, y1, x2, y2};
  BASEIMAGE view{};
  if (Graphics_Screen_LockToBaseImage(&rect, &view, graph, 0, 0, 1, 0) != 0) return -1;
  const int result = WriteImage(path, &view, type, quality, option, compressionLevel);
  Graphics_Screen_UnlockBaseImage();
  return result < 0 ? -1 : 0;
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

}  // namespace ZeRad
