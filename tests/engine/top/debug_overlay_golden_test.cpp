// The debug-data overlay of test play (F8 held), drawn over a booted game with two pictures
// shown and a running main event, as a golden picture. With PLAVO_GOLDEN_DIR set the picture is
// also written there as a PNG file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/localized_text.h"
#include "engine/core/player_input.h"
#include "engine/catalog/interface_language.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/picture_cache.h"
#include "engine/core/game_screen_state.h"
#include "engine/top/debug_keys.h"
#include "engine/top/debug_overlays.h"
#include "engine/text/text_game.h"
#include "library/font/font.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/graph_handle.h"
#include "library/image/color_pack.h"

namespace {

class DebugOverlayTest : public text_test::TextGame {
 protected:
  void SetUp() override {
    TextGame::SetUp();
    // The overlays list the pictures and the cached picture files: each test starts without
    // any. A suite before may have ended its graphics with files still cached, whose handles
    // died with them and are only forgotten.
    g_PictureGraphicCache = PictureGraphicCache();
    g_PictureList = Game_PictureList();
    BootText(text_test::MakeTextGame());
  }
  void TearDown() override {
    TestPlayFlag = 0;
    g_InputState = InputState();
    TextGame::TearDown();
  }
};

// While a replay plays back, the drawn frame carries its time at (530, 460) in a pale blue;
// otherwise nothing is drawn there.
TEST_F(DebugOverlayTest, ReplayPlaybackShowsItsClock) {
  auto litAndBrightest = [](int& lit, int& brightest) {
    lit = 0;
    brightest = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const int pixel = ZeRad::ReadDrawTargetPixel(x, y) & 0xFFFFFF;
        if (pixel == 0) continue;
        EXPECT_TRUE(x >= 530 && y >= 460) << "drawn at " << x << ", " << y;
        ++lit;
        if ((pixel & 0xFF) + ((pixel >> 8) & 0xFF) > (brightest & 0xFF) + ((brightest >> 8) & 0xFF)) brightest = pixel;
      }
    }
  };
  int lit = 0, brightest = 0;
  ZeRad::ClearDrawTarget();
  ReplayPlaying = 0;
  UpdateTitleBar();
  litAndBrightest(lit, brightest);
  EXPECT_EQ(lit, 0);
  ReplayPlaying = 1;
  g_ReplayRecorder.playedFrames = 1 * 216000 + 25 * 3600 + 7 * 60 + 59;  // 01:25:07
  UpdateTitleBar();
  ReplayPlaying = 0;
  litAndBrightest(lit, brightest);
  EXPECT_GT(lit, 40) << "eight characters of text";
  // Smoothed glyphs: the strongest pixel carries the pale blue (235, 235, 255) nearly whole.
  const int r = (brightest >> 16) & 0xFF, g = (brightest >> 8) & 0xFF, b = brightest & 0xFF;
  EXPECT_EQ(r, g);
  EXPECT_GT(b, r);
  EXPECT_GE(b, 0xD0);
  if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) SaveScreen(std::string(dir) + "/replay_clock.png");

  // The digits: the corner holds exactly the text "01:25:07" in that colour and place, and not
  // the same fields in another order.
  auto corner = [] {
    std::vector<int> pixels;
    for (int y = 455; y < 480; ++y) {
      for (int x = 520; x < 640; ++x) pixels.push_back(ZeRad::ReadDrawTargetPixel(x, y) & 0xFFFFFF);
    }
    return pixels;
  };
  auto cornerWith = [&corner](const char* text) {
    ZeRad::ClearDrawTarget();
    ZeRad::DrawFormattedText(530, 460, ZeRad::PackScreenColor(235, 235, 255), "%s", text);
    return corner();
  };
  const std::vector<int> clock = corner();
  EXPECT_TRUE(clock == cornerWith("01:25:07")) << "the clock does not read 01:25:07";
  EXPECT_FALSE(clock == cornerWith("07:25:01"));
}

TEST_F(DebugOverlayTest, DebugDataOverF8InTestPlay) {
  ZeRad::ClearDrawTarget();
  // Something to darken: a bright band across the screen.
  ZeRad::DrawRectangle(0, 200, 640, 280, ZeRad::PackScreenColor(90, 200, 120), 1);
  g_PictureList.pictures.resize(12);
  for (size_t k = 0; k < g_PictureList.pictures.size(); ++k) g_PictureList.pictures[k].number = static_cast<int32_t>(k * 3 + 1);
  TestPlayFlag = 1;
  g_InputState = InputState();
  g_InputState.f8 = 1;
  // The overlay draws with its own font whatever the game's texts left in the default font.
  ZeRad::SetDefaultFontSize(30);
  ZeRad::SetDefaultFontType(34);
  ZeRad::SetDefaultFontThickness(9);
  UpdateTitleBar();
  ExpectScreenHash("debug_data_overlay", 0x7237fb6f287fe1acull);
  g_PictureList.pictures.clear();
}

// The running parallel commons are listed beside their heading from x 120, the room the
// Japanese heading leaves; the English one is wider, and the list starts past its drawn end
// rather than over it.
TEST_F(DebugOverlayTest, TheParallelCommonsListStartsPastItsHeading) {
  const int32_t language = InterfaceLanguage;
  g_MapState.commonRunners.clear();
  g_MapState.commonRunners.emplace_back(7);
  g_MapState.commonRunners.back().runner.emplace_back();
  TestPlayFlag = 1;
  g_InputState = InputState();
  g_InputState.f8 = 1;
  for (const int32_t shown : {0, 1}) {
    SCOPED_TRACE(shown == 0 ? "Japanese" : "English");
    InterfaceLanguage = shown;
    ZeRad::ClearDrawTarget();
    UpdateTitleBar();
    if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) {
      SaveScreen(std::string(dir) + (shown == 0 ? "/overlay_commons_ja.png" : "/overlay_commons_en.png"));
    }
    // The heading's rows: its pink (255, 120, 120) ends before the list's white begins.
    int headingEnd = -1, listStart = 640;
    for (int y = 22; y < 36; ++y) {
      for (int x = 0; x < 640; ++x) {
        int r = 0, g = 0, b = 0;
        ZeRad::UnpackScreenColor(static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)), &r, &g, &b);
        if (r > 100 && r - g > 60) headingEnd = std::max(headingEnd, x);
        if (r > 100 && std::abs(r - g) < 16 && std::abs(g - b) < 16) listStart = std::min(listStart, x);
      }
    }
    ASSERT_GT(headingEnd, 0);
    ASSERT_LT(listStart, 640) << "the list was not drawn";
    EXPECT_LT(headingEnd, listStart);
    if (shown == 0) {
      EXPECT_LT(listStart, 126) << "the list leaves x 120 only for a wider heading";
    }
  }
  InterfaceLanguage = language;
  g_MapState.commonRunners.clear();
}

}  // namespace

namespace {

TEST_F(DebugOverlayTest, ScreenshotsGoToTheGameFolderUnderTheirTime) {
  ZeRad::ClearDrawTarget();
  const std::string name = TakeScreenshot();
  ASSERT_EQ(name.size(), std::string("ScreenShot_2024_0305_09_07_02.png").size()) << name;
  EXPECT_EQ(name.rfind("ScreenShot_", 0), 0u) << name;
  EXPECT_TRUE(std::filesystem::exists(GameFolder + name)) << GameFolder + name;
  std::filesystem::remove(GameFolder + name);
  // The message band was drawn over the screen: its middle row is green.
  int r = 0, g = 0, b = 0;
  ZeRad::UnpackScreenColor(static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(5, 240)), &r, &g, &b);
  EXPECT_GT(g, r);
}

// A screenshot that cannot be written (here the game folder is a file's name, as good as a
// read-only folder even to the root user) says so in the error box, draws no success band, and
// still asks for the window's title back, which "taking a screenshot" had replaced.
TEST_F(DebugOverlayTest, AFailedScreenshotSaveIsReportedAndTheTitleComesBack) {
  const std::string folder = GameFolder;
  const int scene = g_GameRuntime.sceneNumber;
  std::ofstream(folder + "not_a_folder") << "a file";
  g_GameRuntime.sceneNumber = 1;
  for (const int testPlay : {0, 1}) {
    TestPlayFlag = testPlay;
    g_GameRuntime.titleRefresh = 0;
    g_GameRuntime.lastErrorText.clear();
    GameFolder = folder + "not_a_folder/";
    ZeRad::ClearDrawTarget();
    const long boxes = g_ErrorBoxCount;
    const std::string name = TakeScreenshot();
    GameFolder = folder;
    EXPECT_TRUE(name.empty()) << name;
    EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
    const std::string& said = g_GameRuntime.lastErrorText;
    EXPECT_NE(said.find(LocalizeUtf8("スクリーンショットの保存に失敗しました.")), std::string::npos) << said;
    EXPECT_NE(said.find("ScreenShot_"), std::string::npos) << "names the file not written: " << said;
    EXPECT_EQ(g_GameRuntime.titleRefresh, testPlay == 1 ? -11 : -10);
  }
  g_GameRuntime.sceneNumber = scene;
}

// The message says it with a font of its own at size 12: what the game's texts left in the
// default font does not change it.
TEST_F(DebugOverlayTest, TheScreenshotMessageHasItsOwnFont) {
  // The message's rows, above the file name's.
  auto messageRows = [] {
    std::vector<int> pixels;
    for (int y = 200; y < 250; ++y) {
      for (int x = 0; x < 640; ++x) pixels.push_back(ZeRad::ReadDrawTargetPixel(x, y));
    }
    return pixels;
  };
  std::vector<std::vector<int>> shown;
  for (int size : {12, 40}) {
    ZeRad::SetDefaultFontSize(size);
    ZeRad::ClearDrawTarget();
    const std::string name = TakeScreenshot();
    std::filesystem::remove(GameFolder + name);
    shown.push_back(messageRows());
  }
  EXPECT_TRUE(shown[0] == shown[1]) << "the message changed with the default font's size";
  ZeRad::SetDefaultFontSize(g_ScreenState.baseFontSize);
}

}  // namespace

namespace {

TEST_F(DebugOverlayTest, VariableOverlayPagesThroughEveryTable) {
  ZeRad::ClearDrawTarget();
  ZeRad::DrawRectangle(0, 200, 640, 280, ZeRad::PackScreenColor(90, 200, 120), 1);
  SetDatabaseEntryCount(g_SystemDatabase, 14, 100);
  SetDatabaseEntryCount(g_SystemDatabase, 4, 3);
  SetDatabaseEntryCount(g_SystemDatabase, 6, 3);
  SetDatabaseEntryCount(g_SystemDatabase, 5, 2);
  for (int i = 0; i < 100; ++i) g_VariableStore.SetIntByCallId(2000000 + i, i * 7);
  g_VariableStore.SetStringByCallId(3000001, nullptr, "a string variable");
  const int pages = g_VariableOverlayPages;
  TestPlayFlag = 1;
  g_InputState = InputState();
  g_InputState.f9New = 1;
  HandleDebugKeys();
  // Rows of 10 pixels in 320-pixel columns, two columns a page (about 90 rows): the game's
  // second variable table (100 entries) and the 108 rows here fill three pages.
  ASSERT_EQ(GetDatabaseEntryCount(g_SystemDatabase, 15), 100);
  EXPECT_EQ(g_VariableOverlayPages - pages, 3);
  ExpectScreenHash("variable_overlay", 0x658b0822cc4309c7ull);
}

}  // namespace

namespace {

// Near-white pixels in a band of rows (the overlay's picture lines are white).
int WhiteIn(int top, int bottom, int right) {
  int n = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = 0; x < right; ++x) {
      int r = 0, g = 0, b = 0;
      ZeRad::UnpackScreenColor(static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)), &r, &g, &b);
      n += r > 200 && g > 200 && b > 200 ? 1 : 0;
    }
  }
  return n;
}

TEST_F(DebugOverlayTest, PictureOverlayListsEveryPictureAndFiltersByTheMouse) {
  auto text = [](int32_t n, const std::string& s, int32_t x, int32_t y) {
    g_PictureList.ShowStringPicturesInRange(n, n, s, x, y, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0, false);
  };
  text(1, "Hello\nworld", 40, 60);
  g_PictureList.ShowPicturesInRange(2, 2, "<SQUARE>", 120, 80, 300, 200, 1, 200, 0, 0, 100, 100, 0, 1,
                                    200 * 65536 + 50 * 256 + 50, 0, false, true);
  g_PictureList.MovePicturesInRange(2, 2, 400, 260, 1, 255, 0, 30, 150, 150, 450, kKeepColour, 0, false);
  g_PictureList.ShowFourPointPicturesInRange(3, 3, "System/box.png", 1, 1, {420, 40, 600, 60, 400, 150, 620, 120}, 1, 255, 0,
                                             0, 100, 100, 0, 0, kNeutralPackedColour, 0, false);
  for (int32_t n = 4; n <= 14; ++n) text(n, "Picture " + std::to_string(n), 20 * n, 300);
  g_PictureList.FindPicture(1)->shownFrom = {1, 3, -1, 12};  // map 1, event 3, line 12
  g_PictureList.FindPicture(2)->movedFrom = {-1, -1, 5, 7};  // common event 5, line 7
  ZeRad::ClearDrawTarget();
  g_PictureList.DrawPictureLayer(0);
  g_PictureList.DrawPictureLayer(1);
  TestPlayFlag = 1;
  const int pages = g_PictureOverlayPages;
  g_InputState = InputState();
  g_InputState.f7New = 1;
  HandleDebugKeys();
  EXPECT_EQ(g_PictureOverlayPages - pages, 1);
  // 640 x 480 at tile size 32: (480 - 28) / 40 = 11 pictures a page, the footer says 11 / 14.
  ExpectScreenHash("picture_overlay", 0xe096f84a17552234ull);

  // With Shift held only the pictures under the mouse are listed: none at the bottom left ...
  auto filtered = [&](int mouseX, int mouseY) {
    ZeRad::ClearDrawTarget();
    g_InputState = InputState();
    g_InputState.shiftHeld = 1;
    g_InputState.mouseX = mouseX;
    g_InputState.mouseY = mouseY;
    ShowPictureInfoOverlay();
  };
  filtered(5, 470);
  EXPECT_EQ(WhiteIn(20, 470, 480), 0);
  // ... and the string picture alone over it.
  filtered(50, 70);
  EXPECT_GT(WhiteIn(20, 50, 480), 0);
  EXPECT_EQ(WhiteIn(60, 470, 480), 0);
  g_PictureList.pictures.clear();
}

TEST_F(DebugOverlayTest, VariableOverlayRepeatsShiftedOnAWideScreen) {
  // On a 1920-pixel-wide screen six columns fit a page; the rows end in a column far right of
  // the screen's height, so the list is shown once more, shifted left.
  const int width = ScreenWidth;
  ScreenWidth = 1920;
  SetDatabaseEntryCount(g_SystemDatabase, 14, 100);
  SetDatabaseEntryCount(g_SystemDatabase, 4, 3);
  SetDatabaseEntryCount(g_SystemDatabase, 6, 3);
  SetDatabaseEntryCount(g_SystemDatabase, 5, 2);
  TestPlayFlag = 1;
  const int pages = g_VariableOverlayPages;
  ShowVariableOverlay(true);
  EXPECT_EQ(g_VariableOverlayPages - pages, 2);
  ScreenWidth = width;
  const int narrow = g_VariableOverlayPages;
  ShowVariableOverlay(true);
  EXPECT_EQ(g_VariableOverlayPages - narrow, 3) << "no repeat on a 640-pixel screen";
}

}  // namespace

