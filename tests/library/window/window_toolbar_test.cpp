// The toolbar: its button table (lookups skip separators, a click on a push button marks it and
// keeps the command from the menu handling, removing the toolbar clears it), a toolbar made
// from a bitmap file over the headless window and clicked, and where a bitmap resource's
// pixels start.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/core/input.h"
#include "library/system/library_init.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/window/window.h"
#include "library/image/bmp.h"
#include "platform/win32/comctl32.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/user32_inject.h"
#include "platform/win32/user32_internal.h"

using namespace ZeRad;

TEST(Toolbar, ButtonsFoundClickedAndRemoved) {
  WINDOW_STATE& window = GetWindowState();
  EXPECT_EQ(Toolbar_FindButton(1), -1);  // no toolbar
  EXPECT_EQ(Toolbar_DeleteAllButtons(), -1);
  EXPECT_EQ(Toolbar_OnCommand(0x501), 0);

  window.toolbarExists = 1;
  window.toolbarButtonCount = 3;
  window.toolbarButtons[0] = {7, 0, 3, 0, 0};  // separator with the id looked up below
  window.toolbarButtons[1] = {7, 0, 0, 0, 0};
  window.toolbarButtons[2] = {8, 0, 1, 0, 0};
  EXPECT_EQ(Toolbar_FindButton(7), 1);
  EXPECT_EQ(Toolbar_FindButton(9), -1);
  EXPECT_EQ(Toolbar_OnCommand(7), 0);  // below 0x500: a menu command
  EXPECT_EQ(Toolbar_OnCommand(0x507), 1);
  EXPECT_EQ(window.toolbarButtons[1].clicked, 1);
  EXPECT_EQ(Toolbar_OnCommand(0x508), 1);  // taken, but only push buttons record clicks
  EXPECT_EQ(window.toolbarButtons[2].clicked, 0);
  EXPECT_EQ(Toolbar_OnCommand(0x509), 0);

  EXPECT_EQ(Toolbar_Setup(nullptr, 0, -1), 0);
  EXPECT_EQ(window.toolbarExists, 0);
  EXPECT_EQ(window.toolbarButtonCount, 0);
  EXPECT_EQ(Toolbar_FindButton(7), -1);
  EXPECT_EQ(Toolbar_Setup(nullptr, 0, -1), 0);  // nothing left to remove
}

namespace {

// A strip of button images side by side, each a solid colour (0xRRGGBB), saved as a BMP file.
void WriteStrip(const std::filesystem::path& path, int imageWidth, int imageHeight,
                const std::vector<std::uint32_t>& colours) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateRGB8BaseImage(imageWidth * static_cast<int>(colours.size()), imageHeight, &image), 0);
  for (int y = 0; y < image.Height; ++y) {
    auto* row = static_cast<std::uint8_t*>(image.Pixels) + static_cast<std::ptrdiff_t>(image.Pitch) * y;
    for (int x = 0; x < image.Width; ++x) {
      const std::uint32_t c = colours[static_cast<std::size_t>(x / imageWidth)];
      row[x * 3] = static_cast<std::uint8_t>(c);  // blue, green, red
      row[x * 3 + 1] = static_cast<std::uint8_t>(c >> 8);
      row[x * 3 + 2] = static_cast<std::uint8_t>(c >> 16);
    }
  }
  ASSERT_EQ(SaveBaseImageToBmp(path.u16string().c_str(), &image), 0);
  FreeBaseImage(&image);
}

// The toolbar's strip as the present lays it over the main window.
user32_detail::ChildPicture Strip() {
  auto pictures = user32_detail::ChildPicturesOf(GetWindowState().mainWindow);
  return pictures.size() == 1 ? pictures.front() : user32_detail::ChildPicture{};
}

std::uint32_t PixelAt(const user32_detail::ChildPicture& strip, int x, int y) {
  if (x < 0 || y < 0 || x >= strip.width || y >= strip.height) return 0;
  return strip.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(strip.width) + static_cast<std::size_t>(x)] &
         0xFFFFFFu;
}

class ToolbarWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("plavo-toolbar-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    TerminateLibrary();
    GetWindowSettings().styleMode = 0;
    Win32Inject_ReleaseAll();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

// A toolbar made from a bitmap of three 16 x 15 images: the window takes the strip on top of
// its client area in style mode 6, a click on a push button reaches the library as its command
// (and not the game's mouse), a new bitmap replaces the old one, and removal gives the window
// its size back.
TEST_F(ToolbarWindowTest, MadeFromABitmapClickedReplacedAndRemoved) {
  WriteStrip(dir_ / "buttons.bmp", 16, 15, {0xFF0000, 0x00FF00, 0x0000FF});
  WriteStrip(dir_ / "larger.bmp", 24, 20, {0xFFFF00, 0x00FFFF});
  ASSERT_EQ(InitializeLibrary(), 0);
  WINDOW_STATE& window = GetWindowState();
  RECT client{};
  ASSERT_TRUE(GetClientRect(window.mainWindow, &client));
  const int plainHeight = client.bottom;

  EXPECT_EQ(Toolbar_Setup((dir_ / "buttons.bmp").string().c_str(), 0, -1), -1);  // no count to divide by
  EXPECT_EQ(window.toolbarExists, 0);
  ASSERT_EQ(Toolbar_Setup((dir_ / "buttons.bmp").string().c_str(), 3, -1), 0);
  ASSERT_EQ(window.toolbarExists, 1);
  ASSERT_TRUE(IsWindow(window.toolbarWindow));
  EXPECT_EQ(GetWindowSettings().styleMode, 6);
  const int height = MeasureToolbarHeight();
  EXPECT_EQ(height, 15 + 7 + 4);
  ASSERT_TRUE(GetClientRect(window.mainWindow, &client));
  EXPECT_EQ(client.bottom, plainHeight + height);
  RECT bar{};
  ASSERT_TRUE(GetClientRect(window.toolbarWindow, &bar));
  EXPECT_EQ(bar.right, client.right);  // along the whole top

  // Buttons as a caller would add them: commands 0x500 + the id the library lists.
  TBBUTTON buttons[3] = {{0, 0x500 + 7, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0},
                         {0, 0, 0, BTNS_SEP, {}, 0, 0},
                         {2, 0x500 + 9, TBSTATE_ENABLED, BTNS_BUTTON, {}, 0, 0}};
  ASSERT_TRUE(SendMessageW(window.toolbarWindow, TB_ADDBUTTONSW, 3, reinterpret_cast<LPARAM>(buttons)));
  window.toolbarButtons[0] = {7, 0, 0, 0, 0};
  window.toolbarButtons[1] = {0, 0, 3, 0, 0};
  window.toolbarButtons[2] = {9, 0, 0, 0, 0};
  window.toolbarButtonCount = 3;

  RECT third{};
  ASSERT_TRUE(SendMessageW(window.toolbarWindow, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&third)));
  const int cx = (third.left + third.right) / 2, cy = (third.top + third.bottom) / 2;
  auto strip = Strip();
  ASSERT_EQ(strip.height, height);
  EXPECT_EQ(PixelAt(strip, cx, cy), 0x0000FFu);  // the third image
  RECT first{};
  ASSERT_TRUE(SendMessageW(window.toolbarWindow, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first)));
  EXPECT_EQ(PixelAt(strip, (first.left + first.right) / 2, cy), 0xFF0000u);

  Win32Inject_MouseMove(cx, cy);
  Win32Inject_MouseButton(SDL_BUTTON_LEFT, true);
  PumpMessages();
  EXPECT_NE(PixelAt(Strip(), third.left + 1, third.top + 1), PixelAt(strip, third.left + 1, third.top + 1))
      << "a held button is drawn pressed";
  Win32Inject_MouseButton(SDL_BUTTON_LEFT, false);
  PumpMessages();
  EXPECT_EQ(window.toolbarButtons[2].clicked, 1);
  EXPECT_EQ(window.toolbarButtons[0].clicked, 0);
  EXPECT_EQ(GetInputSystem().pressCount, 0) << "the click was the toolbar's, not the game's";

  // A new bitmap replaces the old one, which is released; the strip grows with its images.
  const HBITMAP old = window.toolbarBitmap;
  ASSERT_EQ(Toolbar_Setup((dir_ / "larger.bmp").string().c_str(), 2, -1), 0);
  EXPECT_FALSE(Win32Gdi_IsLive(old));
  EXPECT_EQ(MeasureToolbarHeight(), 20 + 7 + 4);
  EXPECT_EQ(window.toolbarButtonCount, 0);
  EXPECT_EQ(SendMessageW(window.toolbarWindow, TB_BUTTONCOUNT, 0, 0), 0);

  EXPECT_EQ(Toolbar_Setup((dir_ / "missing.bmp").string().c_str(), 2, -1), -1);
  EXPECT_EQ(window.toolbarExists, 1);  // the old toolbar stays

  const HWND bar2 = window.toolbarWindow;
  const HBITMAP bitmap = window.toolbarBitmap;
  ASSERT_EQ(Toolbar_Setup(nullptr, 0, -1), 0);
  EXPECT_FALSE(IsWindow(bar2));
  EXPECT_FALSE(Win32Gdi_IsLive(bitmap));
  EXPECT_EQ(MeasureToolbarHeight(), 0);
  ASSERT_TRUE(GetClientRect(window.mainWindow, &client));
  EXPECT_EQ(client.bottom, plainHeight);
}

// The picture is presented below the toolbar, at the window scale, exactly where the mouse
// position is read: the corners of the drawn picture read as the screen's corner pixels.
TEST_F(ToolbarWindowTest, PictureLiesBelowTheToolbarWhereTheMouseIsRead) {
  WriteStrip(dir_ / "buttons.bmp", 16, 15, {0xFF0000, 0x00FF00});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Toolbar_Setup((dir_ / "buttons.bmp").string().c_str(), 2, -1), 0);
  const int bar = MeasureToolbarHeight();
  ASSERT_GT(bar, 0);
  const WINDOW_STATE& window = GetWindowState();
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    ASSERT_EQ(SetWindowScale(scale, scale), 0);
    ASSERT_EQ(FlipScreen(), 0);
    const GRAPHICS_PRESENT_RECORD* record = Graphics_GetLastPresentRecord();
    ASSERT_EQ(record->kind, 1);
    const RECT d = record->placement.dest;
    EXPECT_EQ(d.top, bar);
    EXPECT_EQ(d.right - d.left, static_cast<int>(Screen.width * scale));
    EXPECT_EQ(d.bottom - d.top, static_cast<int>(Screen.height * scale));
    EXPECT_EQ(record->placement.clientHeight, bar + static_cast<int>(Screen.height * scale));
    const RECT& c = window.clientRect;
    int x = -1, y = -1;
    ClientToDrawPosition(c.left + d.left, c.top + d.top, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    ClientToDrawPosition(c.left + d.right - 1, c.top + d.bottom - 1, &x, &y);
    EXPECT_EQ(x, Screen.width - 1);
    EXPECT_EQ(y, Screen.height - 1);
  }
}

// The cursor display count of the stand-in, read without changing it.
int CursorCount() {
  const int count = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  return count;
}

// A game that hides the cursor hides it over its picture only: the toolbar's strip at the top
// of the client area shows the cursor as the frame does.
TEST_F(ToolbarWindowTest, TheCursorShowsOverTheToolbarOfAGameThatHidesIt) {
  WriteStrip(dir_ / "buttons.bmp", 16, 15, {0xFF0000, 0x00FF00});
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Toolbar_Setup((dir_ / "buttons.bmp").string().c_str(), 2, -1), 0);
  const int bar = MeasureToolbarHeight();
  ASSERT_GT(bar, 2);
  SetMouseCursorVisible(0);
  Win32Inject_MouseMove(20, bar + 30);
  PumpMessages();
  EXPECT_LT(CursorCount(), 0);
  Win32Inject_MouseMove(20, bar / 2);
  PumpMessages();
  EXPECT_GE(CursorCount(), 0);
  Win32Inject_MouseMove(20, bar + 30);
  PumpMessages();
  EXPECT_LT(CursorCount(), 0);
}

// Where a bitmap resource's pixels start: after the header, the masks of a bit-field image and
// the colour table of a palette image; a header cut short or a table past the end gives -1.
TEST(Toolbar, PackedBitmapPixelsOffset) {
  struct Case {
    const char* name;
    std::uint16_t bits;
    std::uint32_t compression;
    std::uint32_t colours;
    std::size_t size;
    std::ptrdiff_t offset;
  } cases[] = {
      {"24-bit", 24, 0, 0, 100, 40},
      {"32-bit bit fields", 32, 3, 0, 100, 52},
      {"8-bit full table", 8, 0, 0, 2000, 40 + 1024},
      {"4-bit with 5 colours", 4, 0, 5, 100, 60},
      {"table past the end", 8, 0, 0, 500, -1},
      {"colour count past a full table", 8, 0, 100000, 1000000, -1},
      {"header cut short", 24, 0, 0, 39, -1},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> packed(std::max<std::size_t>(c.size, 40), 0);
    BMP_INFO header{};
    header.Size = 40;
    header.BitCount = c.bits;
    header.Compression = c.compression;
    header.ClrUsed = c.colours;
    std::memcpy(packed.data(), &header, 40);
    EXPECT_EQ(Toolbar_PackedDibBitsOffset(packed.data(), c.size), c.offset) << c.name;
  }
}

}  // namespace
