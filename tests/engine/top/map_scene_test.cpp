// The map scene: the first frame sets the pending map up, places the player and draws the
// map; a frozen screen updates without drawing; the loop runs its turns against a fake clock
// and ends at the harness's turn limit; the reset after a replaced state registers the music
// played from a file again under the first spare entry and rebuilds the sprites.
#include <gtest/gtest.h>

#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/scene_commands.h"
#include "engine/interpreter/variable_store.h"
#include "engine/top/map_scene.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/debug_window.h"
#include "platform/win32/user32_dialog.h"
#include "tests/engine/map/map_draw_game.h"
#include "tests/engine/top/steady_frame_clock.h"

namespace {

using map_test::MapDrawGame;
using map_test::Pixel;

class MapSceneTest : public MapDrawGame {
 protected:
  void Begin() {
    auto game = MakeDrawGame();
    map_test::SetTile(game, 0, 6, 4, 3);
    game.maps[0].events.push_back(map_test::EventAt(0, 8, 8, {map_test::EventPageWith(0, "Characters/hero.png")}));
    const std::vector<plavo::tools::TestDbItem> sound = {{"file", 2000, 0}, {"volume", 1000, 100}, {"tempo", 1001, 100}, {"loop", 1002, 0}};
    game.system.types.push_back(plavo::tools::TestDbType{"BGM", "", -2, 0, sound, {"a"}, {{100, 100, 0}}, {{""}}});
    game.system.types.push_back(plavo::tools::TestDbType{"BGS", "", -2, 0, sound, {"a"}, {{100, 100, 0}}, {{""}}});
    StartDrawn(game);
    g_Player.SetCharacterGraphic("Characters/hero.png");
    g_Player.eightDirectionGraphic = 0;
    // As the title start leaves it: no map yet, the start position pending.
    g_MapState = Game_MapState();
    g_GameRuntime.transferMap = 0;
    g_GameRuntime.transferX = 2 * 5;
    g_GameRuntime.transferY = 2 * 4;
  }
};

TEST_F(MapSceneTest, FirstFrameSetsTheMapUpAndDraws) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  EXPECT_EQ(g_MapState.mapId, 0);
  EXPECT_EQ(g_Player.cellX, 10);
  EXPECT_EQ(g_Player.cellY, 8);
  ASSERT_EQ(scene.drawSet->eventSprites.size(), 1u);
  EXPECT_EQ(scene.drawSet->eventSprites[0]->character, &g_MapState.events[0]);
  EXPECT_TRUE(scene.pacer.drewLastFrame);
  EXPECT_EQ(g_ScreenState.mapFrameCounter, 1);
  EXPECT_EQ(Pixel(6 * 32 + 8, 4 * 32 + 8), map_test::ChipColour(3));
  EXPECT_EQ(Pixel(5 * 32 + 16, 4 * 32 + 20), map_test::RowColour(0));  // the player

  // A frozen screen: the frame updates, nothing is drawn and nothing is to be flipped.
  g_GameRuntime.windowFlags[2] = 1;
  ZeRad::ClearDrawTarget();
  scene.UpdateMapFrame();
  EXPECT_FALSE(scene.pacer.drewLastFrame);
  EXPECT_EQ(Pixel(6 * 32 + 8, 4 * 32 + 8), 0u);
  EXPECT_EQ(g_ScreenState.mapFrameCounter, 2);
  g_GameRuntime.windowFlags[2] = 0;
}

TEST_F(MapSceneTest, TransferTransitionShowsOnlyTheOldScreenUntilItRunsOut) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  const uint32_t chip = map_test::ChipColour(3);
  ASSERT_EQ(Pixel(6 * 32 + 8, 4 * 32 + 8), chip);
  CreateScreenCaptureGraphs(g_GameRuntime);
  g_GameRuntime.transitionFrames = 4;
  StartScreenTransitionFromCapture();  // the old screen: the chip at (6, 4)
  g_GameRuntime.transitionHoldFlags[0] = 1;
  // The new screen has the chip one cell to the right.
  auto cell = [](int x, int y) { return static_cast<size_t>(x) * static_cast<size_t>(g_MapState.map.height) + static_cast<size_t>(y); };
  g_MapState.map.layers[0][cell(6, 4)] = 0;
  g_MapState.map.layers[0][cell(7, 4)] = 3;
  int frames = 0;
  while (g_GameRuntime.transitionHoldFlags[0] != 0 && frames < 10) {
    scene.UpdateMapFrame();
    ++frames;
    SCOPED_TRACE("frame " + std::to_string(frames));
    EXPECT_NE(Pixel(7 * 32 + 8, 4 * 32 + 8), chip) << "the new map shows during the fade-out";
    if (frames == 1) {
      EXPECT_NE(Pixel(6 * 32 + 8, 4 * 32 + 8), 0u) << "the old screen is not there";
    }
    // At the end of the countdown the old screen has faded out over a cleared one.
    if (frames == 3) {
      EXPECT_EQ(Pixel(6 * 32 + 8, 4 * 32 + 8) | Pixel(7 * 32 + 8, 4 * 32 + 8), 0u);
    }
  }
  EXPECT_EQ(frames, 4);
  EXPECT_EQ(g_GameRuntime.transitionActive, 0);
  scene.UpdateMapFrame();
  EXPECT_EQ(Pixel(7 * 32 + 8, 4 * 32 + 8), chip);
  EXPECT_NE(Pixel(6 * 32 + 8, 4 * 32 + 8), chip);
  // The flag without a running transition hides nothing.
  g_GameRuntime.transitionHoldFlags[0] = 1;
  scene.UpdateMapFrame();
  EXPECT_EQ(Pixel(7 * 32 + 8, 4 * 32 + 8), chip);
}

TEST_F(MapSceneTest, PictureTilesSetDuringPlayAreLoadedAndDrawnByTheNextFrame) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  g_VariableStore.SetSystemValue(121, 1);
  // As the picture-tile command leaves them: chip 3 (list entry 3 + 33) gets a picture, and the
  // tileset is to be reloaded.
  WriteImage(DataFolderPath + "Pictures/chip.png", 32, 32, [](int, int) { return 0xFF000000u | map_test::ChipColour(12); });
  Game_ScreenState& s = g_ScreenState;
  s.pictureTileNames.assign(40, "");
  for (auto* list : {&s.pictureTileOffsetsX, &s.pictureTileOffsetsY, &s.pictureTileFrameCounts, &s.pictureTileFrameSpeeds})
    list->assign(40, 1);
  s.pictureTileOffsetsX[36] = s.pictureTileOffsetsY[36] = 0;
  s.pictureTileNames[36] = "Pictures/chip.png";
  g_GameRuntime.tilesetReload = 1;
  scene.UpdateMapFrame();
  EXPECT_EQ(g_GameRuntime.tilesetReload, 0);
  EXPECT_EQ(Pixel(6 * 32 + 8, 4 * 32 + 8), map_test::ChipColour(12));
  g_VariableStore.SetSystemValue(121, 0);
}

// The debug window's log field is filled again only in frames in which the log changed, so a
// player can scroll back through it between changes.
TEST_F(MapSceneTest, TheDebugWindowIsRefilledOnlyWhenTheLogChanged) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  OpenDebugWindow();
  const HWND dialog = g_DebugWindow.dialog;
  ASSERT_NE(dialog, nullptr);
  auto firstLine = [&] { return SendDlgItemMessageW(dialog, kDebugWindowLogField, EM_GETFIRSTVISIBLELINE, 0, 0); };
  for (int i = 0; i < 80; ++i) DebugLogText += "line " + std::to_string(i) + "\r\n";
  DebugLogChanged = true;
  scene.UpdateMapFrame();
  EXPECT_FALSE(DebugLogChanged);
  const LRESULT end = firstLine();
  ASSERT_GT(end, 20) << "the field shows the end of the log";
  // The player scrolls back to the top; frames without a change leave the field alone.
  SendDlgItemMessageW(dialog, kDebugWindowLogField, EM_LINESCROLL, 0, -65535);
  ASSERT_EQ(firstLine(), 0);
  scene.UpdateMapFrame();
  scene.UpdateMapFrame();
  EXPECT_EQ(firstLine(), 0);
  // A new line brings the end of the log into view again.
  DebugLogText += "one more\r\n";
  DebugLogChanged = true;
  scene.UpdateMapFrame();
  EXPECT_GT(firstLine(), end - 1);
  EXPECT_FALSE(DebugLogChanged);
  CloseDebugWindow();
}

TEST_F(MapSceneTest, LoopRunsToTheTurnLimit) {
  Begin();
  MapScene scene;
  top_test::SteadyFrameClock clock;
  int lastFlips = 0;
  scene.turnLimit = 12;
  scene.beforeLastFlip = [&] { ++lastFlips; };
  scene.RunMapFrameLoop(clock);
  EXPECT_EQ(scene.turns, 12);
  EXPECT_EQ(lastFlips, 1);
  EXPECT_EQ(g_GameRuntime.sceneNumber, -1);
  EXPECT_EQ(g_MapState.mapId, 0);
  // Twelve turns at 60 frames a second take about 200 ms of the clock.
  EXPECT_GE(clock.us - 5000000, 150000);
  EXPECT_LE(clock.us - 5000000, 300000);
}

TEST_F(MapSceneTest, ResetRegistersFileMusicAgain) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  scene.UpdateMapFrame();
  g_GameRuntime.spareSoundCounts[0] = 1;
  g_ScreenState.bgmFileName = "Music/none.ogg";
  g_ScreenState.bgmFileVolume = 70;
  g_ScreenState.currentBgm = -3;
  g_GameRuntime.stateReplaced = 1;
  g_StateLoadedFlag = 1;  // as a load leaves them
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  EXPECT_EQ(g_GameRuntime.stateReplaced, 0);
  EXPECT_EQ(g_StateLoadedFlag, 0);
  EXPECT_TRUE(scene.pacer.drewLastFrame) << "the frame after a load is drawn";
  EXPECT_EQ(GetDatabaseString(g_SystemDatabase, 1, 1, 0), "Music/none.ogg");
  EXPECT_EQ(GetDatabaseInt(g_SystemDatabase, 1, 1, 1), 70);
  EXPECT_EQ(g_GameRuntime.spareSoundCounters[0], 1);
  ASSERT_EQ(scene.drawSet->eventSprites.size(), 1u);
  EXPECT_EQ(scene.drawSet->eventSprites[0]->character, &g_MapState.events[0]);
}

}  // namespace
