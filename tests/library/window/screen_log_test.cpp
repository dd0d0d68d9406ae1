// The on-screen log overlay with the library started headless: it is set up at start-up once
// the window and the renderer's device are there, refused before, drawn over the frame while it
// holds lines, and taken down with its font at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "library/core/handle_manager.h"
#include "library/system/library_init.h"
#include "library/core/log.h"
#include "library/graphics/screen_flip.h"
#include "library/image/color_pack.h"

using namespace ZeRad;

namespace {

class ScreenLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log fixes its folder at its first write: every test of this process runs in one place.
    dir_ = std::filesystem::temp_directory_path() / ("plavo-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Log_SetOutputEnabled(1);
  }
  void TearDown() override {
    TerminateLibrary();
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::filesystem::path previous_;
};

TEST_F(ScreenLogTest, SetUpWithTheDeviceDrawnAndTakenDown) {
  EXPECT_EQ(ScreenLog_Initialize(), -1) << "no window yet";
  EXPECT_EQ(ScreenLog_IsInitialized(), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(ScreenLog_IsInitialized(), 1);
  EXPECT_EQ(ScreenLog_IsDrawEnabled(), 0);
  EXPECT_EQ(*ScreenLog_FontHandleSlot(), -1);
  EXPECT_EQ(ScreenLog_GetFontSize(), 16);
  EXPECT_EQ(ScreenLog_Initialize(), 0) << "already set up";

  ScreenLog_AddText(u"LOG 記録\nsecond line", PackScreenColor(255, 255, 0), PackScreenColor(0, 0, 0));
  ASSERT_EQ(FlipScreen(), 0);
  const int font = *ScreenLog_FontHandleSlot();
  EXPECT_GT(font, 0) << "the overlay made its font";
  int yellow = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) yellow += (ReadDrawTargetPixel(x, y) & 0xFFFFFF) == 0xFFFF00;
  EXPECT_GT(yellow, 40);
  const std::filesystem::path shot = dir_ / "screen-log.png";
  EXPECT_EQ(SaveDrawTargetRect(0, 0, 320, 64, shot.u16string().c_str(), 2, 0, 0, -1), 0);
  EXPECT_GT(std::filesystem::file_size(shot), 100u);

  TerminateLibrary();
  EXPECT_EQ(ScreenLog_IsInitialized(), 0);
  EXPECT_EQ(ScreenLog_IsDrawEnabled(), 0);
  EXPECT_EQ(Handle_GetRecord(font), nullptr) << "the font went with the overlay";
}

}  // namespace
