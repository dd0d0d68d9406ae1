// The window region read from a mask image file: runs of non-black pixels become one-row
// rectangles (pure blue counts as inside), a file that cannot be read keeps the old region,
// and no path forgets it; a title and a region path in the narrow code pages.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "library/system/library_init.h"
#include "library/window/window.h"
#include "library/core/window_state.h"
#include "library/image/bmp.h"
#include "platform/win32/gdi32.h"
#include "tests/fixtures/narrow_code_pages.h"

using namespace ZeRad;

TEST(WindowRegion, FromMaskFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("plavo-region-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::u16string path = (dir / "mask.bmp").u16string();

  // 4 x 2: row 0 black, blue, blue, black; row 1 white, black, black, dark red.
  BASEIMAGE image{};
  ASSERT_EQ(CreateRGB8BaseImage(4, 2, &image), 0);
  auto* p = static_cast<std::uint8_t*>(image.Pixels);
  const std::uint8_t row0[12] = {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0};
  const std::uint8_t row1[12] = {0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
  std::memcpy(p, row0, 12);
  std::memcpy(p + image.Pitch, row1, 12);
  ASSERT_EQ(SaveBaseImageToBmp(path.c_str(), &image), 0);
  FreeBaseImage(&image);

  ASSERT_EQ(Window_SetRegionFromImageFileWide(path.c_str()), 0);
  HRGN region = GetWindowSettings().region;
  ASSERT_NE(region, nullptr);
  const auto rects = Win32Region_GetRects(region);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].left, 1);
  EXPECT_EQ(rects[0].right, 3);
  EXPECT_EQ(rects[0].top, 0);
  EXPECT_EQ(rects[1].left, 0);
  EXPECT_EQ(rects[1].right, 1);
  EXPECT_EQ(rects[2].left, 3);
  EXPECT_EQ(rects[2].bottom, 2);

  EXPECT_EQ(Window_SetRegionFromImageFileWide((dir / "missing.bmp").u16string().c_str()), -1);
  EXPECT_EQ(GetWindowSettings().region, region);
  EXPECT_EQ(Window_SetRegionFromImageFile(nullptr), 0);
  EXPECT_EQ(GetWindowSettings().region, nullptr);
  EXPECT_FALSE(Win32Gdi_IsLive(region));  // no window took it, so it is released
  std::filesystem::remove_all(dir);
}

// With the window open, no path forgets the kept region and leaves the window its shape: the
// window holds the region on.
TEST(WindowRegion, NoPathKeepsTheOpenWindowsShape) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("plavo-region-open-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::u16string path = (dir / "mask.bmp").u16string();
  BASEIMAGE image{};
  ASSERT_EQ(CreateRGB8BaseImage(4, 2, &image), 0);
  std::memset(image.Pixels, 0xFF, static_cast<size_t>(image.Pitch) * 2);
  ASSERT_EQ(SaveBaseImageToBmp(path.c_str(), &image), 0);
  FreeBaseImage(&image);

  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Window_SetRegionFromImageFileWide(path.c_str()), 0);
  const HRGN region = GetWindowSettings().region;
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(Window_SetRegionFromImageFile(nullptr), 0);
  EXPECT_EQ(GetWindowSettings().region, nullptr);
  EXPECT_TRUE(Win32Gdi_IsLive(region));  // still the window's shape
  EXPECT_EQ(TerminateLibrary(), 0);
  std::filesystem::remove_all(dir);
}

// A title and a region file path in each double-byte code page and UTF-8, holding characters
// whose second byte is '\' or an ASCII letter, read as their wide forms do.
TEST(WindowRegion, TitleAndRegionFileInEveryCodePage) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("plavo-narrow-window-" + std::to_string(getpid()));
  BASEIMAGE image{};
  ASSERT_EQ(CreateRGB8BaseImage(2, 1, &image), 0);
  std::memset(image.Pixels, 0xFF, 3);  // the first pixel inside, the second outside
  for (const auto& c : plavo_test::kNarrowCodeCharacters) {
    SCOPED_TRACE(plavo_test::NarrowCodeLabel(c));
    const std::string row = "r" + std::to_string(&c - plavo_test::kNarrowCodeCharacters);
    std::filesystem::create_directories(dir / row / c.utf8);
    ASSERT_EQ(SaveBaseImageToBmp((dir / row / c.utf8 / (std::string("m") + c.utf8 + ".bmp")).u16string().c_str(), &image),
              0);
    const plavo_test::ScopedNarrowCode code(c.code);
    const std::string ch = c.bytes;
    ASSERT_EQ(SetWindowTitle((ch + "\\x" + ch).c_str()), 0);
    EXPECT_EQ(std::u16string(GetWindowSettings().title), std::u16string(c.wide) + u"\\x" + c.wide);
    ASSERT_EQ(Window_SetRegionFromImageFile(((dir / row).string() + "/" + ch + "\\m" + ch + ".bmp").c_str()), 0);
    EXPECT_NE(GetWindowSettings().region, nullptr);
    EXPECT_EQ(Window_SetRegionFromImageFile(nullptr), 0);
  }
  // The title also names the window class: later tests start with none set.
  GetWindowSettings().title[0] = 0;
  GetWindowSettings().titleSet = 0;
  FreeBaseImage(&image);
  std::filesystem::remove_all(dir);
}
