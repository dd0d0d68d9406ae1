// Pictures across a lost Direct3D 9 device (our stand-in over OpenGL, on Mesa's llvmpipe under a
// private Xvfb): the device lets every texture go, the library makes them again and calls the
// engine's restore, which must fill the pictures' graphs and the screen captures again, or the
// pictures stay blank until they are shown anew. A restore that the window's reactivation asks
// for while an error box waits in the middle of a frame is held until the next frame starts.
// The back screen stays in the test's folder as PNG files after a failure or with
// PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error_box.h"
#include "engine/picture/picture_cache.h"
#include "engine/text/graph_list.h"
#include "fixtures/hardware_library.h"
#include "library/core/clock.h"
#include "library/core/window_state.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/backend_dispatch.h"
#include "library/system/library_init.h"
#include "platform/d3d/d3d9.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"
#include "tests/engine/picture_display/restore_picture_fixture.h"

namespace {

using picture_test::kScreenW;
using picture_test::Pixel;

// The restores the library asked for, and those the engine carried out.
int g_restoresAsked = 0;
void CountedRestore() {
  ++g_restoresAsked;
  RestoreAllGraphics();
}

// The user switches to another window and back while an error box waits: the window system
// sends the focus changes while the box's pump dispatches (the pump's timers give them here),
// the first pump's end deactivates the window and the next, which waits while the window is
// inactive, ends with the reactivation. The device is lost meanwhile. Then the player presses
// the confirm key, which ends the box, and lets it go after it.
constexpr int kConfirmKey = 0x39;  // space
bool g_inactiveUntilFocus = false;
bool g_focusBack = false;
void CALLBACK GainFocus(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_inactiveUntilFocus = ZeRad::IsWindowActive() == 0;
  Win32Inject_Focus(true);
  g_focusBack = true;
}
void CALLBACK LoseFocus(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  Win32Inject_Focus(false);
  SetTimer(nullptr, 0, 40, GainFocus);
}
int g_confirmPass = -1;
void SwitchAwayAndBackDuringTheBox(int, int pass) {
  if (pass == 0) {
    g_focusBack = false;
    g_confirmPass = -1;
    ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
    SetTimer(nullptr, 0, 1, LoseFocus);
  } else if (g_focusBack && g_confirmPass < 0) {
    g_confirmPass = pass;
    Win32Inject_Key(kConfirmKey, true);
  }
  ZeRad::WaitMilliseconds(5);
}

class PictureRestoreTest : public picture_test::RestorePictureTest {
 protected:
  PictureRestoreTest() : RestorePictureTest("picture-restore") {}
  std::string Graphics() const override { return "d3d9"; }

  void TearDown() override {
    g_ErrorBoxPollHook = nullptr;
    RestorePictureTest::TearDown();
  }
  // The pictures the rebuild tests look at: one from a file, one filtered (inverted), and one
  // of the screen capture taken after the first was drawn.
  void ShowFilteredScene() {
    Show(1, Image("red.png", 0xFFE02010), 8, 8);
    Frame();
    Show(3, Image("blue.png", 0xFF2040C0), 40, 8);
    Game_PictureObject* filtered = g_PictureList.FindPicture(3);
    ASSERT_NE(filtered, nullptr);
    filtered->filterList.push_back({3});
    filtered->ApplyPictureFilter({3});
    Show(2, "<SCREENSHOT>", 160, 120);
    Frame();
    ASSERT_EQ(Pixel(12, 12), 0xE02010u);
    ASSERT_EQ(Pixel(44, 12), 0xDFBF3Fu) << "the inverted blue";
    ASSERT_EQ(Pixel(160 + 12, 120 + 12), 0xE02010u) << "the capture shows the first picture";
  }
};

// A picture from a file and one from the screen capture of it both show again after the loss.
TEST_F(PictureRestoreTest, PicturesAndCapturesShowAgainAfterALostDevice) {
  Show(1, Image("red.png", 0xFFE02010), 8, 8);
  Frame();
  ASSERT_EQ(Pixel(12, 12), 0xE02010u);
  Show(3, Image("blue.png", 0xFF2040C0), 40, 8);
  Game_PictureObject* filtered = g_PictureList.FindPicture(3);
  ASSERT_NE(filtered, nullptr);
  filtered->filterList.push_back({3});
  filtered->ApplyPictureFilter({3});
  Show(2, "<SCREENSHOT>", 160, 120);
  Frame();
  ASSERT_EQ(Pixel(12, 12), 0xE02010u);
  const uint32_t filteredColour = Pixel(44, 12);
  ASSERT_NE(filteredColour, 0x2040C0u) << "the filter changed the picture";
  ASSERT_EQ(Pixel(160 + 12, 120 + 12), 0xE02010u) << "the capture shows the picture";
  Keep("before");

  ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  ZeRad::Graphics_Platform_CheckDeviceOnActivate();
  ASSERT_EQ(ZeRad::Graphics_BackendSelector, ZeRad::kGraphicsBackendD3D9);

  Frame();
  Keep("after");
  EXPECT_EQ(Pixel(12, 12), 0xE02010u) << "the file's picture";
  EXPECT_EQ(Pixel(160 + 12, 120 + 12), 0xE02010u) << "the capture's picture";
  EXPECT_EQ(Pixel(44, 12), filteredColour) << "the filtered picture";
  EXPECT_EQ(Pixel(100, 100), 0u);
}

// Taken away by the test, the focus stays away through the pumps, whatever the display's own
// focus events say, until the test gives it back: the window procedure hears both changes.
TEST_F(PictureRestoreTest, TheWindowStaysInactiveUntilTheFocusComesBack) {
  ZeRad::SetRunWhileInactive(1);
  Win32Inject_Focus(false);
  for (int i = 0; i < 20; ++i) {
    ZeRad::PumpMessages();
    ZeRad::WaitMilliseconds(5);
  }
  EXPECT_EQ(ZeRad::IsWindowActive(), 0);
  Win32Inject_Focus(true);
  ZeRad::PumpMessages();
  EXPECT_EQ(ZeRad::IsWindowActive(), 1);
  ZeRad::SetRunWhileInactive(0);
}

// An error box waits inside a frame's walk over the pictures: the show of the screen capture
// holds the capture graph while its grid, wider than the screen, raises the box. The window is
// left and reactivated meanwhile, with the device lost. Carried out at once, the restore would
// release that capture graph and make it anew under the show, which would cut its cells from
// a released graph: the picture would stay blank. Held, it runs as the next frame starts.
TEST_F(PictureRestoreTest, ARestoreAskedForDuringABoxInAFrameWaitsForTheNextFrame) {
  ZeRad::SetGraphRestoreCallback(CountedRestore);
  g_restoresAsked = 0;
  Show(1, Image("red.png", 0xFFE02010), 8, 8);
  Frame();
  g_ErrorBoxPollHook = SwitchAwayAndBackDuringTheBox;
  g_inactiveUntilFocus = false;
  const long boxes = g_ErrorBoxCount;
  {
    const GraphicsRestoreFrame frame;
    Show(2, "<SCREENSHOT>", 160, 120, kScreenW + 80);
    EXPECT_EQ(g_ErrorBoxCount, boxes + 1) << "the grid is wider than the capture";
    EXPECT_TRUE(g_inactiveUntilFocus) << "the window was inactive while the box waited";
    EXPECT_EQ(g_restoresAsked, 1) << "the reactivation asked for a restore";
    EXPECT_TRUE(IsGraphicsRestoreHeld());
  }
  g_ErrorBoxPollHook = nullptr;
  // Held on, the key would be no new press for the next box, which would wait for ever.
  if (g_confirmPass >= 0) Win32Inject_Key(kConfirmKey, false);
  ASSERT_EQ(ZeRad::IsWindowActive(), 1);
  RunHeldGraphicsRestore();
  EXPECT_FALSE(IsGraphicsRestoreHeld());
  Frame();
  Keep("after-box");
  EXPECT_EQ(Pixel(12, 12), 0xE02010u) << "the file's picture";
  EXPECT_EQ(Pixel(160 + 12, 120 + 12), 0xE02010u) << "the capture's picture";
  // No picture holds a graph that was released under it.
  for (const Game_PictureObject& p : g_PictureList.pictures) {
    for (const int32_t cell : p.divisionGraphs) {
      int w = 0, h = 0;
      EXPECT_EQ(ZeRad::GetGraphDimensions(cell, &w, &h), 0) << "a cell of picture " << p.number;
    }
  }
}

// Two restores with no frame between them (the window left and entered again twice while the
// device was lost) give the same pictures as one: the second filters the filtered picture again
// before any frame has drawn it.
TEST_F(PictureRestoreTest, TwoRestoresInARowLeaveEveryPictureAsTheFrameBefore) {
  ShowFilteredScene();
  if (HasFatalFailure()) return;
  const std::vector<uint32_t> before = Screen();
  Keep("before-two");
  for (int i = 0; i < 2; ++i) {
    ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
    ZeRad::Graphics_Platform_CheckDeviceOnActivate();
  }
  ASSERT_EQ(ZeRad::Graphics_BackendSelector, ZeRad::kGraphicsBackendD3D9);
  Frame();
  Keep("after-two");
  EXPECT_EQ(Pixel(44, 12), 0xDFBF3Fu) << "the filtered picture";
  ExpectScreen(before);
  // The same for a reload of every image from its file (an event's, in the frame that began
  // with a held restore) before anything was drawn.
  ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  ZeRad::Graphics_Platform_CheckDeviceOnActivate();
  RebuildAllGraphics(1);
  Frame();
  Keep("after-reload");
  ExpectScreen(before);
}

// Whether the restore the library asked for was held (a rebuild ran meanwhile).
bool g_askedWhileHeld = false;
void RestoreNotingTheHold() {
  ++g_restoresAsked;
  RestoreAllGraphics();
  g_askedWhileHeld = IsGraphicsRestoreHeld();
}

// The held restore starts while the user has left the window; its first wait for the window
// comes back with the reactivation of a lost device, whose restore the library asks for in the
// middle of the running one. That request waits until the running restore ends and then runs
// once, and the pictures are those of the frame before.
TEST_F(PictureRestoreTest, ALostDeviceWhileTheHeldRestoreRunsIsRestoredAfterIt) {
  ShowFilteredScene();
  if (HasFatalFailure()) return;
  const std::vector<uint32_t> before = Screen();
  ZeRad::SetGraphRestoreCallback(RestoreNotingTheHold);
  g_restoresAsked = 0;
  {
    const GraphicsRestoreFrame frame;
    ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
    ZeRad::Graphics_Platform_CheckDeviceOnActivate();
  }
  ASSERT_EQ(g_restoresAsked, 1);
  ASSERT_TRUE(IsGraphicsRestoreHeld());

  g_focusBack = false;
  g_askedWhileHeld = false;
  // The pump that hears the focus go would wait for it to come back.
  ZeRad::SetRunWhileInactive(1);
  Win32Inject_Focus(false);
  ZeRad::PumpMessages();
  ZeRad::SetRunWhileInactive(0);
  ASSERT_EQ(ZeRad::IsWindowActive(), 0);
  ZeRad::D3D9StandIn_LoseDevices(D3DERR_DEVICELOST);
  SetTimer(nullptr, 0, 20, GainFocus);
  RunHeldGraphicsRestore();
  EXPECT_TRUE(g_focusBack) << "the restore waited for the window";
  EXPECT_EQ(g_restoresAsked, 2) << "the reactivation asked for a restore";
  EXPECT_TRUE(g_askedWhileHeld) << "the request was held while the restore ran";
  EXPECT_FALSE(IsGraphicsRestoreHeld()) << "and carried out when it ended";
  ASSERT_EQ(ZeRad::IsWindowActive(), 1);
  ASSERT_EQ(ZeRad::Graphics_BackendSelector, ZeRad::kGraphicsBackendD3D9);
  Frame();
  Keep("after-nested");
  EXPECT_EQ(Pixel(44, 12), 0xDFBF3Fu) << "the filtered picture";
  ExpectScreen(before);
}

}  // namespace
