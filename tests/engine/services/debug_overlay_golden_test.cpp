// The debug-data overlay of test play (F8 held), drawn over a booted game with two pictures
// shown and a running main event, as a golden picture. With PLAVO_GOLDEN_DIR set the picture is
// also written there as a PNG file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/variable_store.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/game_screen_state.h"
#include "engine/services/debug_keys.h"
#include "engine/services/debug_overlays.h"
#include "engine/text/text_game.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/graph_handle.h"
#include "library/image/color_pack.h"

namespace {

uint64_t ScreenHash() {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      h = (h ^ (static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)) & 0xFFFFFF)) * 1099511628211ull;
    }
  }
  return h;
}

class DebugOverlayTest : public text_test::TextGame {
 protected:
  void SetUp() override {
    TextGame::SetUp();
    BootText(text_test::MakeTextGame());
  }
  void TearDown() override {
    TestPlayFlag = 0;
    g_InputState = InputState();
    TextGame::TearDown();
  }
};

TEST_F(DebugOverlayTest, DebugDataOverF8InTestPlay) {
  ZeRad::ClearDrawTarget();
  // Something to darken: a bright band across the screen.
  ZeRad::DrawRectangle(0, 200, 640, 280, ZeRad::PackScreenColor(90, 200, 120), 1);
  g_PictureList.pictures.resize(12);
  for (size_t k = 0; k < g_PictureList.pictures.size(); ++k) g_PictureList.pictures[k].number = static_cast<int32_t>(k * 3 + 1);
  TestPlayFlag = 1;
  g_InputState = InputState();
  g_InputState.f8 = 1;
  UpdateTitleBar();
  if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) text_test::SaveScreen(std::string(dir) + "/debug_data_overlay.png");
  EXPECT_EQ(ScreenHash(), 0xb4ab20ff8a4ae7c1ull) << "0x" << std::hex << ScreenHash() << "ull";
  g_PictureList.pictures.clear();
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
  if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) text_test::SaveScreen(std::string(dir) + "/variable_overlay.png");
  EXPECT_EQ(ScreenHash(), 0xadfaf94a25605c40ull) << "0x" << std::hex << ScreenHash() << "ull";
}

}  // namespace
