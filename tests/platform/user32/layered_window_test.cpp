// Layered windows headless: what the window shows of its bitmap (the part over the client area,
// see-through by colour key or source alpha, premultiplied colours shown unmultiplied, the
// constant alpha as the opacity), and the update's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_layered.h"

using namespace ZeRad;

namespace {

// Each table row is composed into a fresh buffer by Win32Layered_Compose, and both the returned
// opacity and the pixels are compared with the row. Shown pixels come out with alpha 0xFF and
// hidden ones as a plain 0, so black that is shown (0xFF000000) stays distinct from a hole.
TEST(LayeredPicture, ShowsTheClientPartOfTheBitmapWithItsSeeThroughPixels) {
  // A 4 x 3 bitmap: row 0 is a caption strip, rows 1 and 2 the picture.
  const std::uint32_t K = 0x00FF00FFu;  // the key colour, magenta
  // At source alpha 0x80 the colour is divided back out: 0x40 * 255 / 0x80 is 127.5, rounded to
  // 0x80, so 0x80402010 becomes 0xFF804020. Alpha 0x7F falls below the threshold and gives 0.
  // Without source alpha the top byte is ignored, and both pixels show as 0xFF402010.
  const std::vector<std::uint32_t> bitmap = {
      0, 0, 0, 0,                                         //
      0xFF112233u, K, 0x80402010u, 0x7F402010u,           // half alpha shown, just below hidden
      0xFFAABBCCu, 0xFFAABBCCu, 0x00000000u, 0xFF00FF00u,  //
  };
  // A COLORREF keeps red in its low byte while the pixels keep it in bits 16 to 23; magenta reads
  // the same in both orders.
  const COLORREF keyRef = RGB(0xFF, 0x00, 0xFF);
  // The constant alpha 200 comes back as the opacity and is not multiplied into the pixels.
  BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 200, AC_SRC_ALPHA};
  BLENDFUNCTION constant{AC_SRC_OVER, 0, 255, 0};
  struct Case {
    const char* name;
    POINT source;
    SIZE size;
    // Client pixel (x, y) reads the bitmap at source + client + (x, y), and only while client +
    // (x, y) lies inside size. With client (1, 2) and size 3 x 3, the first row reads bitmap
    // columns 1 and 2 of row 2; its third pixel and the whole second row lie outside and become 0.
    POINT client;  // from the destination point
    int width, height;
    const BLENDFUNCTION* blend;
    DWORD flags;
    std::vector<std::uint32_t> shown;
    int opacity;
  } cases[] = {
      {"colour key, client under the strip", {0, 0}, {4, 3}, {0, 1}, 4, 2, nullptr, ULW_COLORKEY,
       {0xFF112233u, 0, 0xFF402010u, 0xFF402010u, 0xFFAABBCCu, 0xFFAABBCCu, 0xFF000000u, 0xFF00FF00u}, 255},
      {"source alpha", {0, 0}, {4, 3}, {0, 1}, 4, 2, &perPixel, ULW_ALPHA,
       {0xFF112233u, 0, 0xFF804020u, 0, 0xFFAABBCCu, 0xFFAABBCCu, 0, 0xFF00FF00u}, 200},
      {"alpha without source alpha is opaque", {0, 0}, {4, 3}, {0, 1}, 4, 1, &constant, ULW_ALPHA,
       {0xFF112233u, 0xFFFF00FFu, 0xFF402010u, 0xFF402010u}, 255},
      {"opaque ignores the key", {0, 0}, {4, 3}, {0, 1}, 2, 1, nullptr, ULW_COLORKEY | ULW_OPAQUE,
       {0xFF112233u, 0xFFFF00FFu}, 255},
      {"client offset by a frame, the rest past the laid size", {0, 0}, {3, 3}, {1, 2}, 3, 2, nullptr, ULW_COLORKEY,
       {0xFFAABBCCu, 0xFF000000u, 0, 0, 0, 0}, 255},
      {"source point moves into the bitmap", {2, 1}, {2, 2}, {0, 0}, 2, 2, nullptr, 0,
       {0xFF402010u, 0xFF402010u, 0xFF000000u, 0xFF00FF00u}, 255},
  };
  for (const Case& c : cases) {
    const WIN32_LAYERED_PICTURE picture{bitmap.data(), 4, 3, c.source, c.size, c.client, c.width, c.height};
    // The filler appears in no expected row, so a pixel left unwritten fails the comparison;
    // hidden pixels must be written as 0 too.
    std::vector<std::uint32_t> out(static_cast<std::size_t>(c.width) * c.height, 0xDEADBEEFu);
    EXPECT_EQ(Win32Layered_Compose(picture, keyRef, c.blend, c.flags, out.data()), c.opacity) << c.name;
    EXPECT_EQ(out, c.shown) << c.name;
  }
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(LayeredWindow, UpdateRefusesWhatIsNotALayeredWindowWithABitmap) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = PlainProc;
  cls.lpszClassName = u"LayeredTestClass";
  ASSERT_NE(RegisterClassExW(&cls), 0);
  HWND plain = CreateWindowExW(0, u"LayeredTestClass", u"", 0x80CA0000, 0, 0, 100, 80, nullptr, nullptr, nullptr,
                               nullptr);
  HWND layered = CreateWindowExW(WS_EX_LAYERED, u"LayeredTestClass", u"", 0x80CA0000, 0, 0, 100, 80, nullptr,
                                 nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(layered, nullptr);

  BITMAPINFO info{};
  // The negative height makes the section top-down: 8 x 4 pixels of 32 bits, matching the size
  // passed to the updates.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 8, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(section, nullptr);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, section);
  // No section is ever selected into this context, so an update from it has no bitmap to take.
  HDC empty = CreateCompatibleDC(nullptr);
  POINT origin{0, 0};
  SIZE size{8, 4};

  // Clearing the last error first ties the code checked below to this call and not to an earlier
  // one.
  SetLastError(0);
  EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, nullptr, &size, memory, &origin, 0, nullptr, ULW_COLORKEY));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SetLastError(0);
  EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, empty, &origin, 0, nullptr, ULW_COLORKEY));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, nullptr, &origin, 0, nullptr, ULW_COLORKEY));
  // A headless layered window takes the update; there is nothing to show it on.
  EXPECT_TRUE(UpdateLayeredWindow(layered, nullptr, nullptr, &size, memory, &origin, 0, nullptr, ULW_COLORKEY));

  // The section is deselected before it is deleted, and both windows go before the class, since a
  // class with live windows cannot be unregistered.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteDC(empty);
  DeleteObject(section);
  DestroyWindow(plain);
  DestroyWindow(layered);
  EXPECT_TRUE(UnregisterClassW(u"LayeredTestClass", nullptr));
}

}  // namespace
