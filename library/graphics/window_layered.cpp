// The layered window's update: the screen image converted into one kept 32-bit DIB section with
// the transparent colour made see-through, then pushed to the output window with
// UpdateLayeredWindow. The DIB is made again only when the image size or the caption strip
// changes.
#include "library/graphics/window_layered.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "library/core/clock.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/core/window_layout.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/screen_mode.h"
#include "library/image/pixel_convert.h"

namespace ZeRad {

namespace {

// Turns a screen image into pixels a layered window accepts and hands them over.
// UpdateLayeredWindowFromScreen drives it: a source device context goes straight to the window,
// while an image is converted into the DIB kept in g_dib and then presented by PresentDib.
// LayeredWindow_ConvertPixels picks the conversion, and its return value tells PresentDib whether
// to use a colour key or per-pixel alpha. The outcome is kept in g_refusedWindow, apart from the
// return value, until another update or a call that forgets it.
bool IsPlainMasks(const COLORFORMAT& f, int bits, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return f.Format == COLORFORMAT_PLAIN && f.ChannelCount == 0 && f.FloatFlag == 0 && f.ColorBits == bits &&
         f.RedMask == r && f.GreenMask == g && f.BlueMask == b && f.AlphaMask == 0;
}

// The pitch is in bytes, so the step is made on a byte pointer and widened before the
// multiplication.
std::uint32_t* Row(void* base, int pitch, int y) {
  return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(base) + static_cast<std::ptrdiff_t>(pitch) * y);
}

int ConvertWhole(const BASEIMAGE& image, void* dst, int dstPitch, const COLORFORMAT& dstFormat, bool key,
                 std::uint32_t keyColor) {
  const BLIT_RECT all{0, 0, image.Width, image.Height};
  return ConvertPixelsBlit(dst, dstPitch, &dstFormat, image.Pixels, image.Pitch, &image.ColorFormat, nullptr, 0,
                           nullptr, 0, 0, &all, 0, key ? 1 : 0, keyColor, 0, 0, 0, 0, 0) < 0
             ? -1
             : 0;
}

// Straight alpha to premultiplied, with alpha 0 cleared to 0 (in place, A8R8G8B8).
std::uint32_t Premultiply(std::uint32_t v) {
  const std::uint32_t a = v >> 24;
  if (a == 0) return 0;
  // Full alpha needs its own case because the shift divides by 256, not 255: 255 * 255 >> 8 is
  // 254, which would darken opaque pixels. At alpha 128 a channel of 255 becomes 127.
  if (a == 255) return v;
  const std::uint32_t r = (((v >> 16) & 0xFF) * a) >> 8;
  const std::uint32_t g = (((v >> 8) & 0xFF) * a) >> 8;
  const std::uint32_t b = ((v & 0xFF) * a) >> 8;
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace

int LayeredWindow_ConvertPixels(const BASEIMAGE& image, void* dst, int dstPitch, const LAYERED_CONVERT_PARAMS& p) {
  // A width or height of 0 passes this test, and the row loops then write nothing.
  if (image.Pixels == nullptr || dst == nullptr || image.Width < 0 || image.Height < 0) return -1;
  const std::uint32_t key = p.transColor & 0xFFFFFFu;
  const COLORFORMAT& f = image.ColorFormat;
  const int w = image.Width;
  const int h = image.Height;
  COLORFORMAT argb{};
  SetupARGB8ColorFormat(&argb);

  // Here the key colour stays in the pixels as it is; the window itself makes it see-through when
  // PresentDib passes the key.
  if (!p.alphaFlag && p.beforeVista) {
    COLORFORMAT xrgb{};
    SetupXRGB8ColorFormat(&xrgb);
    return ConvertWhole(image, dst, dstPitch, xrgb, false, 0) < 0 ? -1 : LAYERED_PRESENT_COLORKEY;
  }

  if (!p.alphaFlag) {
    // The top byte of a 32-bit pixel without alpha has no meaning, so it is masked off for the
    // comparison and set to 255 in the result.
    if (IsPlainMasks(f, 32, 0xFF0000u, 0xFF00u, 0xFFu)) {
      for (int y = 0; y < h; ++y) {
        const std::uint32_t* s = Row(image.Pixels, image.Pitch, y);
        std::uint32_t* d = Row(dst, dstPitch, y);
        for (int x = 0; x < w; ++x) d[x] = (s[x] & 0xFFFFFFu) == key ? 0u : (s[x] | 0xFF000000u);
      }
    } else if (IsPlainMasks(f, 16, 0xF800u, 0x7E0u, 0x1Fu)) {
      // The key is cut down to 5-6-5 and compared before the pixel is widened: 0xFF00FF becomes
      // 0xF81F. Widening that pixel gives 0xF800F8, which would no longer equal the key. Source
      // colours that differ from the key only in the dropped bits are therefore see-through too.
      const std::uint32_t key16 =
          (((key >> 16 & 0xFF) >> 3) << 11) | (((key >> 8 & 0xFF) >> 2) << 5) | ((key & 0xFF) >> 3);
      for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const std::uint16_t*>(static_cast<const std::uint8_t*>(image.Pixels) +
                                                               static_cast<std::ptrdiff_t>(image.Pitch) * y);
        std::uint32_t* d = Row(dst, dstPitch, y);
        for (int x = 0; x < w; ++x) {
          const std::uint32_t v = s[x];
          d[x] = v == key16 ? 0u
                            : 0xFF000000u | (((v >> 11) & 0x1F) << 3) << 16 | (((v >> 5) & 0x3F) << 2) << 8 |
                                  ((v & 0x1F) << 3);
        }
      }
    } else {
      // Other layouts are converted without the key first, then keyed in place on the 24 colour
      // bits. Whatever alpha the conversion gave is replaced by 0 or 255.
      if (ConvertWhole(image, dst, dstPitch, argb, false, 0) < 0) return -1;
      for (int y = 0; y < h; ++y) {
        std::uint32_t* d = Row(dst, dstPitch, y);
        for (int x = 0; x < w; ++x) d[x] = (d[x] & 0xFFFFFFu) == key ? 0u : (d[x] | 0xFF000000u);
      }
    }
    return LAYERED_PRESENT_ALPHA;
  }

  const bool keyed = p.keyApplies != 0;
  if (IsARGB8ColorFormat(f)) {
    for (int y = 0; y < h; ++y) {
      const std::uint32_t* s = Row(image.Pixels, image.Pitch, y);
      std::uint32_t* d = Row(dst, dstPitch, y);
      for (int x = 0; x < w; ++x) {
        const std::uint32_t v = s[x];
        // The key is compared with the stored colour before Premultiply changes it. A match clears
        // the whole pixel, whatever its alpha.
        if (keyed && (v & 0xFFFFFFu) == key) d[x] = 0;
        else d[x] = p.premultiplied ? v : Premultiply(v);
      }
    }
    return LAYERED_PRESENT_ALPHA;
  }
  // The key goes to the converter because the loop below multiplies the colours, after which they
  // could not be compared with it.
  if (ConvertWhole(image, dst, dstPitch, argb, keyed, key) < 0) return -1;
  if (!p.premultiplied) {
    for (int y = 0; y < h; ++y) {
      std::uint32_t* d = Row(dst, dstPitch, y);
      for (int x = 0; x < w; ++x) d[x] = Premultiply(d[x]);
    }
  }
  return LAYERED_PRESENT_ALPHA;
}

namespace {

// The kept DIB and the sizes it was made for. The pixels belong to the section and end with it, so
// the two fields are set and cleared together; a null section means there is no DIB.
struct LAYERED_DIB {
  HBITMAP section = nullptr;
  std::uint32_t* pixels = nullptr;  // width x (height + strip), top-down
  int width = 0;
  int height = 0;
  int strip = 0;
};
LAYERED_DIB g_dib;
// The output window that refused the last update: the flips present it as a plain window until
// its style is set again or the window ends, instead of reading the screen back every frame
// for an update it will not take.
HWND g_refusedWindow = nullptr;

// A top-down 32-bit DIB section of width x rows, zero-filled; false when it cannot be made.
bool MakeDib(HDC dc, int width, int height, int strip) {
  if (WinApiTable.CreateDIBSection == nullptr || width <= 0 || height <= 0) return false;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the rows run from the top down, as the conversion and the strip offset
  // expect.
  info.bmiHeader.biHeight = -(height + strip);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = WinApiTable.CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Both the handle and the pixel pointer are needed. g_dib is written only after this test, so a
  // failure leaves the record as it was.
  if (section == nullptr || bits == nullptr) {
    if (section != nullptr) WinApiTable.DeleteObject(section);
    return false;
  }
  std::memset(bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height + strip) * 4);
  g_dib.section = section;
  g_dib.pixels = static_cast<std::uint32_t*>(bits);
  g_dib.width = width;
  g_dib.height = height;
  g_dib.strip = strip;
  return true;
}

// Pushes the DIB (its strip above the image) to the window at its top-left corner; false when
// the window does not take it.
bool PresentDib(HWND output, HDC screenDc, HDC windowDc, POINT point, COLORREF key, int mode) {
  if (WinApiTable.UpdateLayeredWindow == nullptr || WinApiTable.CreateCompatibleDC == nullptr) return false;
  HDC memory = WinApiTable.CreateCompatibleDC(windowDc);
  if (memory == nullptr) return false;
  // A bitmap can be selected into only one device context at a time, so the old one is put back
  // below before the context is deleted. This leaves the DIB free for the next update or for
  // deletion.
  HGDIOBJ old = WinApiTable.SelectObject(memory, g_dib.section);
  SIZE size{g_dib.width, g_dib.height + g_dib.strip};
  POINT origin{0, 0};
  BOOL taken = FALSE;
  if (mode == LAYERED_PRESENT_COLORKEY) {
    taken = WinApiTable.UpdateLayeredWindow(output, screenDc, &point, &size, memory, &origin, key, nullptr,
                                            ULW_COLORKEY);
  } else {
    // The constant alpha of 255 leaves the pixels' own alpha in sole charge. AC_SRC_ALPHA expects
    // colours already multiplied by alpha.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    taken = WinApiTable.UpdateLayeredWindow(output, screenDc, &point, &size, memory, &origin, 0, &blend, ULW_ALPHA);
  }
  if (old != nullptr) WinApiTable.SelectObject(memory, old);
  WinApiTable.DeleteDC(memory);
  return taken != FALSE;
}

}  // namespace

// The pointer lasts only until the DIB is remade or released, so fetch it again after each update.
const std::uint32_t* LayeredWindow_GetDib(int* width, int* height, int* strip) {
  if (width != nullptr) *width = g_dib.width;
  if (height != nullptr) *height = g_dib.height;
  if (strip != nullptr) *strip = g_dib.strip;
  return g_dib.pixels;
}

// The refusal counts only for the window that gave it, so a new output window gets its own try.
// The null test keeps a missing output window from matching an empty record.
bool LayeredWindow_IsRefused() { return g_refusedWindow != nullptr && g_refusedWindow == GetOutputWindowHandle(); }

void LayeredWindow_ForgetRefusal() { g_refusedWindow = nullptr; }

int LayeredWindow_Release() {
  g_refusedWindow = nullptr;
  if (g_dib.section != nullptr) {
    WinApi_EnsureLoaded();
    if (WinApiTable.DeleteObject != nullptr) WinApiTable.DeleteObject(g_dib.section);
  }
  // Resetting the record makes a second call find nothing to delete and the next update build a
  // new DIB.
  g_dib = LAYERED_DIB{};
  return 0;
}

int UpdateLayeredWindowFromScreen(const BASEIMAGE* image, const RECT* rect, HDC sourceDc, int alpha,
                                  int premultiplied) {
  if (image == nullptr && sourceDc == nullptr) return -1;
  WinApi_EnsureLoaded();
  const WINDOW_STATE& window = GetWindowState();
  const WINDOW_SETTINGS& settings = GetWindowSettings();
  HWND output = GetOutputWindowHandle();
  HDC screenDc = WinApiTable.GetDC != nullptr ? WinApiTable.GetDC(nullptr) : nullptr;
  HDC windowDc = WinApiTable.GetDC != nullptr ? WinApiTable.GetDC(output) : nullptr;
  // Each return below this point must call this first, or the device contexts leak.
  auto releaseDcs = [&] {
    if (WinApiTable.ReleaseDC == nullptr) return;
    if (windowDc != nullptr) WinApiTable.ReleaseDC(output, windowDc);
    if (screenDc != nullptr) WinApiTable.ReleaseDC(nullptr, screenDc);
  };
  const int mode = settings.styleMode >= 0 && settings.styleMode < kWindowStyleModeCount ? settings.styleMode : 0;
  // The mask has two bits and both must be set for a caption: a style with 0x800000 alone gets no
  // strip.
  const int strip = (kWindowStyleTable[mode].style & 0xC00000u) == 0xC00000u ? window.frameTop : 0;
  const std::uint32_t key = GraphCreate.TransColor & 0xFFFFFFu;
  // The colour key as the window takes it: red in the low byte.
  const COLORREF keyRef = ((key & 0xFFu) << 16) | (key & 0xFF00u) | ((key >> 16) & 0xFFu);
  POINT point{window.windowRect.left, window.windowRect.top};

  // A device context takes precedence over the image and needs no DIB; rect, alpha and
  // premultiplied are not used. The result is 0 even when the window refuses, and a missing
  // UpdateLayeredWindow function counts as a refusal.
  if (sourceDc != nullptr) {
    BOOL taken = FALSE;
    if (WinApiTable.UpdateLayeredWindow != nullptr) {
      int w = 0, h = 0;
      GetScreenModeSize(&w, &h);
      SIZE size{w, h};
      POINT origin{0, 0};
      taken = WinApiTable.UpdateLayeredWindow(output, screenDc, &point, &size, sourceDc, &origin, keyRef, nullptr,
                                              ULW_COLORKEY);
    }
    releaseDcs();
    g_refusedWindow = taken != FALSE ? nullptr : output;
    return 0;
  }

  BASEIMAGE view{};
  const BASEIMAGE* source = image;
  if (rect != nullptr) {
    // The view shares the image's pixels, so there is nothing to free. An empty rectangle or one
    // reaching outside the image fails here.
    if (DeriveBaseImage(image, rect->left, rect->top, rect->right, rect->bottom, &view) < 0) {
      releaseDcs();
      return -1;
    }
    source = &view;
  }

  // The strip is read at every update, so a change of it remakes the DIB as a size change does
  // and the DIB always has the rows the present asks for.
  if (g_dib.section == nullptr || g_dib.width != source->Width || g_dib.height != source->Height ||
      g_dib.strip != strip) {
    // The old DIB goes first, so if the new one cannot be made the record is empty and the next
    // update tries again.
    LayeredWindow_Release();
    if (!MakeDib(windowDc, source->Width, source->Height, strip)) {
      releaseDcs();
      return -1;
    }
  }

  // The third switch is inverted: the key applies to images with alpha only while layeredAlpha is
  // off.
  const LAYERED_CONVERT_PARAMS params{key, alpha, premultiplied, settings.layeredAlpha ? 0 : 1,
                                      GetOsVersionCode() < 264 ? 1 : 0};
  // The image starts below the strip: at width 640 with a strip of 30 rows it begins 19200 pixels
  // in.
  std::uint32_t* area = g_dib.pixels + static_cast<std::size_t>(g_dib.width) * static_cast<std::size_t>(strip);
  // In colour-key mode the strip is see-through only if it holds the key colour. It is filled at
  // each such update because the key may have changed, and with key, not keyRef, since the pixels
  // keep red in the high byte.
  if (!alpha && params.beforeVista && strip > 0) std::fill(g_dib.pixels, area, key);
  const int present = LayeredWindow_ConvertPixels(*source, area, g_dib.width * 4, params);
  bool taken = false;
  // A failed conversion presents nothing and leaves the refusal record alone.
  if (present > 0) {
    taken = PresentDib(output, screenDc, windowDc, point, keyRef, present);
    g_refusedWindow = taken ? nullptr : output;
  }
  releaseDcs();
  return present < 0 ? -1 : 0;
}

}  // namespace ZeRad
