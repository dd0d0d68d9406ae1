// The map scene: the first frame sets the pending map up, places the player and draws the
// map; a frozen screen updates without drawing; the loop runs its turns against a fake clock
// and ends at the harness's turn limit; the reset after a replaced state registers the music
// played from a file again under the first spare entry and rebuilds the sprites.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "engine/core/common_event.h"
#include "engine/core/database_access.h"
#include "engine/core/error_box.h"
#include "library/graphics/draw_shape.h"
#include "engine/core/game_runtime.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/scene_commands.h"
#include "engine/interpreter/variable_store.h"
#include "engine/top/debug_keys.h"
#include "engine/top/map_scene.h"
#include "engine/top/save_file.h"
#include "engine/core/error_box.h"
#include "engine/picture/picture_cache.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/debug_window.h"
#include "library/font/key_input.h"
#include "platform/win32/user32_dialog.h"
#include "tests/engine/map/map_draw_game.h"
#include "tests/engine/top/steady_frame_clock.h"

namespace {

using map_test::MapDrawGame;
using map_test::Pixel;

constexpr uint32_t kShadowColour = 0x8040C0;

class MapSceneTest : public MapDrawGame {
 protected:
  // The map with chip 3 at tile (6, 4) and a standing event 0 at (8, 8); `more` adds events;
  // map 1 is the same map with the events `onMap1`.
  void Begin(std::vector<map_test::TestMapEvent> more = {}, std::vector<map_test::TestMapEvent> onMap1 = {},
             std::vector<plavo::tools::TestCommonEvent> commonEvents = {}) {
    auto game = MakeDrawGame();
    if (!commonEvents.empty()) game.commonEvents = std::move(commonEvents);
    map_test::SetTile(game, 0, 6, 4, 3);
    game.maps[0].events.push_back(map_test::EventAt(0, 8, 8, {map_test::EventPageWith(0, "Characters/hero.png")}));
    for (auto& e : more) game.maps[0].events.push_back(std::move(e));
    const std::vector<plavo::tools::TestDbItem> sound = {{"file", 2000, 0}, {"volume", 1000, 100}, {"tempo", 1001, 100}, {"loop", 1002, 0}};
    game.system.types.push_back(plavo::tools::TestDbType{"BGM", "", -2, 0, sound, {"a"}, {{100, 100, 0}}, {{""}}});
    game.system.types.push_back(plavo::tools::TestDbType{"BGS", "", -2, 0, sound, {"a"}, {{100, 100, 0}}, {{""}}});
    // Types 3 .. 12; type 12 holds the string-input box's colours (entries 10 .. 12): red.
    const std::vector<plavo::tools::TestDbItem> rgb = {{"r", 1000, 0}, {"g", 1001, 0}, {"b", 1002, 0}};
    while (game.system.types.size() < 13) {
      game.system.types.push_back(plavo::tools::TestDbType{"t", "", -2, 0, rgb, std::vector<std::string>(13, "e"),
                                                           std::vector<std::vector<int32_t>>(13, {255, 0, 0}), {}});
    }
    // Type 9: shadow 0 is a sheet of solid cells.
    game.system.types[9] = plavo::tools::TestDbType{"shadow", "", -2, 0, {{"file", 2000, 0}}, {"s"}, {{}},
                                                    {{"Characters/shadow.png"}}};
    // A changeable database, without which a save holds nothing a load would take.
    game.changeable.types.push_back(plavo::tools::TestDbType{"c", "", -2, 0, rgb, {"e"}, {{0, 0, 0}}, {}});
    // Map 1 of the map settings: an empty map of the same size.
    plavo::tools::TestMap other = game.maps[0];
    other.fileName = "MapData/Empty.map";
    other.events = std::move(onMap1);
    game.maps.push_back(other);
    StartDrawn(game);
    WriteImage(DataFolderPath + "Characters/shadow.png", 72, 128, [](int, int) { return 0xFF000000u | kShadowColour; });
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

// A box raised while the scene's draw objects are built (here the tileset image is missing)
// shows over the screen as it was, the loading screen at a title start: the sprites, which draw
// once as they are built to load their graphics, leave nothing on it before the map is set up.
TEST_F(MapSceneTest, BoxWhileTheSceneIsBuiltShowsNoSprites) {
  Begin();
  std::filesystem::remove(DataFolderPath + "Tiles/base.png");
  const uint32_t loading = 0x203040;
  ZeRad::FillRectangle(0, 0, 640, 480, loading);
  const long boxes = g_ErrorBoxCount;
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = false;
  scene.UpdateMapFrame();  // the map change builds the sprites and the tile renderer again
  ASSERT_GE(g_ErrorBoxCount, boxes + 2) << "the missing tileset image raised no box";
  int player = 0, band = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const uint32_t p = Pixel(x, y);
      player += p == map_test::RowColour(0) ? 1 : 0;
      band += y >= 192 && y < 288 && p != loading ? 1 : 0;
    }
  }
  EXPECT_EQ(player, 0) << "a sprite was drawn on the screen the box shows";
  EXPECT_GT(band, 640 * 90) << "no box band";
  EXPECT_EQ(Pixel(5, 5), loading);
  EXPECT_EQ(Pixel(320, 400), loading);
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
// player can scroll back through it between changes, and in every such frame, also one the
// pacing leaves undrawn.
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
  // A frame the pacing does not draw shows the change all the same.
  SendDlgItemMessageW(dialog, kDebugWindowLogField, EM_LINESCROLL, 0, -65535);
  ASSERT_EQ(firstLine(), 0);
  scene.pacer.drawFlag = false;
  DebugLogText += "undrawn\r\n";
  DebugLogChanged = true;
  scene.UpdateMapFrame();
  EXPECT_FALSE(scene.pacer.drewLastFrame);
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

// The machine stalls before the last turn, with the player moved meanwhile: the pacing skips
// that turn's draw to catch up, and the harness's picture must still show the game as the last
// turn left it, not the frame drawn before it.
class StallBeforeTheLastTurn : public top_test::SteadyFrameClock {
 public:
  explicit StallBeforeTheLastTurn(int lastTurn) : lastTurnPump_(lastTurn + 1) {}
  bool Pump() override {
    // The first pump is the loop's start; each turn begins with one.
    if (++pumps_ == lastTurnPump_) {
      g_ScreenState.measuredFps = 30;
      us += 100000;
      g_Player.PlaceCharacterAt(2 * 7, 2 * 2, 1);
    }
    return false;
  }

 private:
  int pumps_ = 0;
  const int lastTurnPump_;
};

TEST_F(MapSceneTest, TheLastTurnsPictureShowsThatTurnWhenThePacingSkippedItsDraw) {
  Begin();
  MapScene scene;
  StallBeforeTheLastTurn clock(4);
  scene.turnLimit = 4;
  const auto playerAt = [](int x, int y) { return Pixel(x * 32 + 16, y * 32 + 20) == map_test::RowColour(0); };
  bool movedPlayerShown = false, oldPlaceShown = true;
  scene.beforeLastFlip = [&] {
    movedPlayerShown = playerAt(7, 2);
    oldPlaceShown = playerAt(5, 4);
  };
  scene.RunMapFrameLoop(clock);
  ASSERT_EQ(scene.turns, 4);
  EXPECT_TRUE(movedPlayerShown);
  EXPECT_FALSE(oldPlaceShown);
}

// A graphics restore the library asked for during a frame (while an error box of the frame
// waited) is carried out as the next frame starts, before it walks anything: the tile layers
// are then loaded again by that frame.
TEST_F(MapSceneTest, ARestoreHeldFromTheLastFrameRunsAsTheNextStarts) {
  Begin();
  {
    const GraphicsRestoreFrame lastFrame;
    RestoreAllGraphics();
  }
  ASSERT_TRUE(IsGraphicsRestoreHeld());
  g_GameRuntime.tilesetReload = 0;
  MapScene scene;
  top_test::SteadyFrameClock clock;
  scene.turnLimit = 1;
  bool heldInTheFrame = true;
  scene.beforeLastFlip = [&] { heldInTheFrame = IsGraphicsRestoreHeld(); };
  scene.RunMapFrameLoop(clock);
  EXPECT_FALSE(heldInTheFrame);
  EXPECT_FALSE(IsGraphicsRestoreHeld());
  EXPECT_EQ(g_GameRuntime.tilesetReload, 0) << "the frame loaded the tile layers again";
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

// With shadows on, the player's shadow shows beside its figure (the figure's sheet leaves its
// outer columns clear) on the first map, after a transfer to another map, after a load and
// after the test-play reload: each rebuilds the sprites, and the rebuilt sprite loads the
// shadow with the body.
TEST_F(MapSceneTest, ThePlayersShadowStaysWhenTheSpritesAreRebuilt) {
  Begin();
  g_GameSettings.settingBytes[kSettingShadows] = 1;
  // Four-direction sheets, as the player the load builds takes them from the settings.
  g_GameSettings.settingBytes[kSettingCharacterDirections] = 4;
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  // The figure at tile (x, y) covers x * 32 + 4 .. x * 32 + 28; its clear margin is the shadow's.
  auto shadowAt = [](int x, int y) { return Pixel(x * 32 + 5, y * 32 + 20) == kShadowColour; };
  scene.UpdateMapFrame();
  ASSERT_EQ(Pixel(5 * 32 + 16, 4 * 32 + 20), map_test::RowColour(0));
  EXPECT_TRUE(shadowAt(5, 4)) << "first map";
  g_GameRuntime.transferMap = 1;
  g_GameRuntime.transferX = 2 * 7;
  g_GameRuntime.transferY = 2 * 6;
  g_GameRuntime.mapTransferPending = 1;
  scene.UpdateMapFrame();
  ASSERT_EQ(g_MapState.mapId, 1);
  ASSERT_EQ(Pixel(7 * 32 + 16, 6 * 32 + 20), map_test::RowColour(0));
  EXPECT_TRUE(shadowAt(7, 6)) << "after the transfer";
  g_ErrorBoxWaitsHeadless = false;
  ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
  ASSERT_TRUE(LoadSaveFile(1, true, false, "Save/SaveData"));
  scene.UpdateMapFrame();
  ASSERT_EQ(g_GameRuntime.stateReplaced, 0);
  ASSERT_EQ(Pixel(7 * 32 + 16, 6 * 32 + 20), map_test::RowColour(0));
  EXPECT_TRUE(shadowAt(7, 6)) << "after the load";
  // The test-play reload keeps the player (and the number it remembers) but rebuilds the sprites.
  TestPlayFlag = 1;
  g_InputState = InputState();
  g_InputState.f11New = 1;
  HandleDebugKeys();
  g_InputState = InputState();
  TestPlayFlag = 0;
  scene.UpdateMapFrame();
  ASSERT_EQ(Pixel(7 * 32 + 16, 6 * 32 + 20), map_test::RowColour(0));
  EXPECT_TRUE(shadowAt(7, 6)) << "after the test-play reload";
}

// Slot writes only mark their file: the frame writes it back once, after its updates, with
// every value written during the frame.
TEST_F(MapSceneTest, AFrameWritesBackTheSlotWritesOfTheFrame) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  g_ErrorBoxWaitsHeadless = false;
  scene.UpdateMapFrame();  // the first frame's box of the missing sound data flushes as well
  AssignSaveCache(SaveCache());
  const std::string path = GameFolder + "Save/SaveData07.sav";
  ASSERT_FALSE(std::filesystem::exists(path));
  WriteSlotInt(7, 9000001, 5, "Save/SaveData");
  ASSERT_EQ(std::filesystem::file_size(path), 0u);
  WriteSlotInt(7, 9000002, 6, "Save/SaveData");
  ASSERT_EQ(std::filesystem::file_size(path), 0u);
  const long boxes = g_ErrorBoxCount;
  scene.UpdateMapFrame();
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  EXPECT_TRUE(g_SaveCache.dirty.empty());
  EXPECT_GT(std::filesystem::file_size(path), 0u);
  AssignSaveCache(SaveCache());
  EXPECT_EQ(ReadSlotInt(7, 9000001, "Save/SaveData"), 5);
  EXPECT_EQ(ReadSlotInt(7, 9000002, "Save/SaveData"), 6);
  AssignSaveCache(SaveCache());
}

// A save that cannot be written keeps its change and its mark, but the frames do not write it
// again each time: they try it less and less often, up to once every few seconds, and it goes
// to disk once the way is free. The save command's write-back tries it at once.
TEST_F(MapSceneTest, AnUnwritableSaveIsTriedAgainLessOftenByTheFrames) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  g_ErrorBoxWaitsHeadless = false;
  scene.UpdateMapFrame();
  AssignSaveCache(SaveCache());
  std::filesystem::create_directories(GameFolder + "Save");
  const std::string blocker = GameFolder + "Save/blocked";
  std::ofstream(blocker) << "x";  // a file where the save's folder would be
  const std::string stem = "Save/blocked/slot.sav";
  WriteSlotInt(0, 9000001, 5, stem);
  const long writes = g_SaveWriteCount;
  for (int i = 0; i < 300; ++i) scene.UpdateMapFrame();
  const long tries = g_SaveWriteCount - writes;
  EXPECT_GE(tries, 2);
  EXPECT_LE(tries, 10) << "tried at nearly every frame";
  EXPECT_EQ(g_SaveCache.dirty[GameFolder + stem], 1);
  // The way freed, a later frame writes it.
  std::filesystem::remove(blocker);
  int frames = 0;
  while (g_SaveCache.dirty[GameFolder + stem] == 1 && frames < 1000) {
    scene.UpdateMapFrame();
    ++frames;
  }
  EXPECT_LE(frames, 257);
  ASSERT_TRUE(std::filesystem::exists(GameFolder + stem));
  AssignSaveCache(SaveCache());
  EXPECT_EQ(ReadSlotInt(0, 9000001, stem), 5);
  // Blocked again: the write-back of a save command does not wait.
  std::filesystem::remove(GameFolder + stem);
  std::filesystem::remove(GameFolder + "Save/blocked");
  std::ofstream(blocker) << "x";
  WriteSlotInt(0, 9000001, 6, stem);
  for (int i = 0; i < 40; ++i) scene.UpdateMapFrame();
  std::filesystem::remove(blocker);
  FlushDirtySaveFiles();
  EXPECT_TRUE(g_SaveCache.dirty.empty());
  AssignSaveCache(SaveCache());
  EXPECT_EQ(ReadSlotInt(0, 9000001, stem), 6);
  AssignSaveCache(SaveCache());
}

// A save whose party has other than five followers loads with that many, and the map scene
// draws the followers it has.
TEST_F(MapSceneTest, ALoadedPartyOfThreeFollowersIsDrawn) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  g_Player.followers.resize(3);
  g_Player.followers[2].SetCharacterGraphic("Characters/hero.png");
  g_Player.followers[2].PlaceCharacterAt(2 * 3, 2 * 2, 1);
  g_ErrorBoxWaitsHeadless = false;
  ASSERT_TRUE(SaveGame(2, "Save/SaveData"));
  g_Player = Game_Player();
  ASSERT_TRUE(LoadSaveFile(2, true, false, "Save/SaveData"));
  EXPECT_EQ(g_Player.followers.size(), 3u);
  scene.UpdateMapFrame();
  EXPECT_TRUE(scene.pacer.drewLastFrame);
  EXPECT_EQ(Pixel(3 * 32 + 16, 2 * 32 + 20), map_test::RowColour(0)) << "the third follower";
  EXPECT_EQ(Pixel(5 * 32 + 16, 4 * 32 + 20), map_test::RowColour(0)) << "the player";
}

// A page refresh reads the self variables of the map it refreshes, whatever map an event
// runner last addressed: the event of map 0 reads a string (which leaves its own map chosen for
// the next access) after taking the player to map 1, and the refresh its command raises still
// finds map 1's value behind the page condition of map 1's event.
TEST_F(MapSceneTest, APageRefreshReadsTheSelfVariablesOfItsOwnMap) {
  map_test::TestPage go = map_test::EventPageWith(1, "");
  map_test::TestCommand transfer, readString;
  transfer.arguments = {130, -1, 3, 3, 1};
  readString.arguments = {112, 1, 3000000};
  readString.strings = {""};
  go.commands = {transfer, readString, map_test::TestCommand{}};
  map_test::TestPage whenSet = map_test::EventPageWith(0, "Characters/hero.png");
  whenSet.conditionFlags[0] = 0x21;  // self variable 0 == 7
  whenSet.left[0] = 1100000;
  whenSet.right[0] = 7;
  Begin({map_test::EventAt(1, 15, 10, {go})},
        {map_test::EventAt(0, 8, 8, {map_test::EventPageWith(0, "Characters/hero.png"), whenSet})});
  g_VariableStore.currentMapNumber = 1;
  g_VariableStore.SetIntByCallId(1000000, 7);  // map 1, event 0, self variable 0
  MapScene scene;
  scene.InitMapScene();
  for (int i = 0; i < 6; ++i) scene.UpdateMapFrame();
  ASSERT_EQ(g_MapState.mapId, 1);
  EXPECT_FALSE(g_MainRunner.IsCommandRunnerActive());
  ASSERT_EQ(g_MapState.events.size(), 1u);
  EXPECT_EQ(g_MapState.events[0].activePage, 1);
}

// A self-starting event erases itself with a fade of 4 frames: drawn whole in the frame of the
// command, then fading, then gone, and it does not start again.
TEST_F(MapSceneTest, AnEventErasedByItsOwnCommandFadesOutAndStaysGone) {
  map_test::TestPage page = map_test::EventPageWith(1, "Characters/hero.png");
  map_test::TestCommand erase;
  erase.arguments = {173, -1, 4};
  page.commands = {erase, map_test::TestCommand{}};
  Begin({map_test::EventAt(1, 10, 6, {page})});
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  const int x = 10 * 32 + 16, y = 6 * 32 + 20;
  scene.UpdateMapFrame();
  EXPECT_EQ(Pixel(x, y), map_test::RowColour(0));
  Game_Event* event = g_MapState.FindEvent(1);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->eraseLength, 4);
  std::vector<bool> between;
  for (int i = 0; i < 6; ++i) {
    scene.UpdateMapFrame();
    between.push_back(Pixel(x, y) != map_test::RowColour(0) && Pixel(x, y) != map_test::ChipColour(0));
  }
  EXPECT_EQ(between, (std::vector<bool>{true, true, true, false, false, false}));
  EXPECT_EQ(Pixel(x, y), map_test::ChipColour(0));
  EXPECT_EQ(event->erased, 1);
  EXPECT_EQ(event->activePage, -1);
  EXPECT_FALSE(g_MainRunner.IsCommandRunnerActive());
}

// A frame the pacing skipped to catch up is drawn before the band of a box raised by the next
// frame's event commands: the band goes over what the game shows at that moment (here the
// player where the skipped frame put them), not over the last frame drawn before it.
TEST_F(MapSceneTest, ABoxAfterASkippedFrameShowsOverTheGameAsItIsNow) {
  map_test::TestPage page = map_test::EventPageWith(1, "");
  map_test::TestCommand wait, missing;
  wait.arguments = {180, 2};
  missing.arguments = {150, 0, 1, 0, 1, 1, 1, 255, 0, 0, 100, 0};
  missing.strings = {"Pictures/none.png"};
  page.commands = {wait, missing, map_test::TestCommand{}};
  Begin({map_test::EventAt(1, 15, 12, {page})});
  g_ErrorBoxWaitsHeadless = false;
  MapScene scene;
  scene.InitMapScene();
  const auto playerAt = [](int x, int y) { return Pixel(x * 32 + 16, y * 32 + 20) == map_test::RowColour(0); };
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();  // with the box of the missing sound data
  const long boxes = g_ErrorBoxCount;
  ASSERT_TRUE(playerAt(5, 4));
  g_Player.PlaceCharacterAt(2 * 7, 2 * 2, 1);
  scene.pacer.drawFlag = false;
  scene.UpdateMapFrame();
  ASSERT_EQ(g_ErrorBoxCount, boxes) << "the box came before the skipped frame";
  ASSERT_TRUE(playerAt(5, 4));
  scene.UpdateMapFrame();
  ASSERT_EQ(g_ErrorBoxCount, boxes + 1) << "no box in the frame after the skipped one";
  EXPECT_TRUE(playerAt(7, 2)) << "the band is not over the game as it is now";
  EXPECT_FALSE(playerAt(5, 4));
}

// Map drawing off holds the screen as it was when the command ran, whatever the map does; on
// draws the map again.
TEST_F(MapSceneTest, MapDrawingOffHoldsTheScreenUntilItIsOnAgain) {
  map_test::TestPage page = map_test::EventPageWith(1, "");
  map_test::TestCommand wait, off, waitLonger, on, erase;
  wait.arguments = {180, 2};
  off.arguments = {177};
  waitLonger.arguments = {180, 3};
  on.arguments = {178};
  erase.arguments = {173, -1, 0};
  page.commands = {wait, off, waitLonger, on, erase, map_test::TestCommand{}};
  Begin({map_test::EventAt(1, 15, 10, {page})});
  CreateScreenCaptureGraphs(g_GameRuntime);  // as the start-up makes them
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  const int x = 6 * 32 + 8, y = 4 * 32 + 8;
  int frames = 0;
  while (g_ScreenState.mapVisible != 0 && frames < 10) {
    scene.UpdateMapFrame();
    ++frames;
  }
  ASSERT_EQ(g_ScreenState.mapVisible, 0);
  // The tile under the held screen changes, as a tile command would change it.
  g_MapState.map.layers[0][static_cast<size_t>(6 * g_MapState.map.height + 4)] = 0;
  scene.UpdateMapFrame();
  ASSERT_EQ(g_ScreenState.mapVisible, 0);
  EXPECT_EQ(Pixel(x, y), map_test::ChipColour(3)) << "the held screen";
  while (g_ScreenState.mapVisible == 0 && frames < 20) {
    scene.UpdateMapFrame();
    ++frames;
  }
  ASSERT_EQ(g_ScreenState.mapVisible, 1);
  EXPECT_EQ(Pixel(x, y), map_test::ChipColour(0)) << "the map drawn again";
}

// With shadows on, an event whose figure is a chip of the tileset casts the shadow of its number
// as a sheet's figure does. Raised by a command, the shadow stays at the feet and shrinks: from a
// 48 x 32 shadow cell (a half width of 24) a lift of 32 pixels takes 2 x min(19, 8) from its
// width and 2 x min(12, 4) from its height, its lower edge 4 pixels above the feet row; a lift
// of 96 takes 2 x min(19, 24) and 2 x min(12, 12). Shadow number none (255) set by a command
// takes it away.
TEST_F(MapSceneTest, AnEventDrawnFromATileCastsItsShadow) {
  constexpr int32_t kEvent = 1, kTileX = 12, kTileY = 4;
  map_test::TestPage tilePage;
  tilePage.tile = 3;
  auto setCharacter = [](int property, int32_t value) {
    plavo::tools::TestCommand c;
    c.arguments = {121, 9100000 + 10 * kEvent + property, value, 0, 0};
    return c;
  };
  auto commonEvent = [](std::vector<plavo::tools::TestCommand> commands) {
    plavo::tools::TestCommonEvent e;
    e.condition = 0x00;  // run when called
    commands.push_back(plavo::tools::TestCommand{});
    e.commands = std::move(commands);
    return e;
  };
  Begin({map_test::EventAt(kEvent, kTileX, kTileY, {tilePage})}, {},
        {commonEvent({setCharacter(4, 32)}), commonEvent({setCharacter(4, 96)}), commonEvent({setCharacter(5, 255)})});
  ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  g_GameSettings.settingBytes[kSettingShadows] = 1;
  g_GameSettings.settingBytes[kSettingCharacterDirections] = 4;
  // Three four-direction columns of 48 x 32 cells.
  WriteImage(DataFolderPath + "Characters/shadow.png", 144, 128, [](int, int) { return 0xFF000000u | kShadowColour; });
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  struct Box {
    int left = 640, top = 480, right = -1, bottom = -1, pixels = 0;
  };
  // The figure stands bottom-centred on its tile: centre x and feet row.
  constexpr int kX = kTileX * 32 + 16, kFeet = (kTileY + 1) * 32;
  // The shadows in the event's columns (the player's and the other event's are far to the left).
  auto shadow = [] {
    Box b;
    for (int y = 0; y < 480; ++y) {
      for (int x = kX - 48; x < kX + 48; ++x) {
        if (Pixel(x, y) != kShadowColour) continue;
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
        ++b.pixels;
      }
    }
    return b;
  };
  struct Lift {
    int32_t height, halfWidth, top, bottom;
  };
  for (const Lift& l : {Lift{32, 24 - 8, kFeet - 32 + 4, kFeet - 4}, Lift{96, 24 - 19, kFeet - 32 + 12, kFeet - 12}}) {
    SCOPED_TRACE(l.height);
    g_GameRuntime.reservedCommonEvent = l.height == 32 ? 0 : 1;
    scene.UpdateMapFrame();
    scene.UpdateMapFrame();
    ASSERT_EQ(g_MapState.FindEvent(kEvent)->height, l.height);
    ASSERT_EQ(Pixel(kX, kFeet - l.height - 16), map_test::ChipColour(3)) << "the raised tile";
    if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) {
      SaveScreen(std::string(dir) + "/tile_shadow_" + std::to_string(l.height) + ".png");
    }
    const Box b = shadow();
    EXPECT_EQ(b.left, kX - l.halfWidth);
    EXPECT_EQ(b.right, kX + l.halfWidth);
    EXPECT_EQ(b.top, l.top);
    EXPECT_EQ(b.bottom, l.bottom);
    EXPECT_EQ(b.pixels, 2 * l.halfWidth * (l.bottom - l.top)) << "the rectangle is not filled";
  }
  g_GameRuntime.reservedCommonEvent = 2;
  scene.UpdateMapFrame();
  scene.UpdateMapFrame();
  EXPECT_EQ(shadow().pixels, 0) << "shadow none";
}

// After the test-play reload (F11) the next frame's reset clears the screen and shows it, so
// the reload's notice does not stay behind a frame that is not drawn.
TEST_F(MapSceneTest, TheResetAfterATestPlayReloadClearsTheScreen) {
  Begin();
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  TestPlayFlag = 1;
  g_InputState = InputState();
  g_InputState.f11New = 1;
  HandleDebugKeys();
  g_InputState = InputState();
  TestPlayFlag = 0;
  ASSERT_EQ(g_GameRuntime.stateReplaced, 1);
  ASSERT_NE(Pixel(6 * 32 + 8, 4 * 32 + 8), 0u) << "the notice over the map";
  scene.pacer.drawFlag = false;  // a frame the pacing does not draw
  scene.UpdateMapFrame();
  EXPECT_EQ(g_GameRuntime.stateReplaced, 0);
  EXPECT_EQ(Pixel(6 * 32 + 8, 4 * 32 + 8), 0u);
  EXPECT_EQ(Pixel(50, 150), 0u);
  EXPECT_EQ(Pixel(320, 240), 0u);
  // Only once: a later reset (a load) leaves the screen to the frame.
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  g_GameRuntime.stateReplaced = 1;
  scene.pacer.drawFlag = false;
  scene.UpdateMapFrame();
  EXPECT_EQ(Pixel(6 * 32 + 8, 4 * 32 + 8), map_test::ChipColour(3));
}

// A self-starting event opens a string-input box; its text is drawn over the map in the
// normal blend mode, not in the add mode the tone's additive pass leaves: red text added to
// the green map would turn it orange.
TEST_F(MapSceneTest, TheStringInputBoxDrawsOverTheMapInTheNormalMode) {
  map_test::TestPage input = map_test::EventPageWith(1, "");
  map_test::TestCommand open;
  open.arguments = {122, 3000000, 3, 20};
  map_test::TestCommand erase;  // so that the event does not start again
  erase.arguments = {173, -1, 0};
  input.commands = {open, erase, map_test::TestCommand{}};
  Begin({map_test::EventAt(1, 15, 10, {input})});
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  scene.UpdateMapFrame();
  ASSERT_NE(g_MainRunner.textInputHandle, 0) << "the box is open";
  ZeRad::SetKeyInputText("WWWWWW", g_MainRunner.textInputHandle);
  scene.UpdateMapFrame();
  if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) SaveScreen(std::string(dir) + "/string_input_box.png");
  int red = 0, added = 0;
  for (int y = 380; y < 440; ++y) {
    for (int x = 100; x < 300; ++x) {
      red += Pixel(x, y) == 0xFF0000u ? 1 : 0;
      added += Pixel(x, y) == (0xFF0000u | map_test::ChipColour(0)) ? 1 : 0;
    }
  }
  EXPECT_GT(red, 20) << "the box's red text is not on the map";
  EXPECT_EQ(added, 0) << "the box's text is added to the map";
  // The player confirms the text, and the box closes.
  ZeRad::KeyInput_GetRecord(g_MainRunner.textInputHandle)->ended = 1;
  scene.UpdateMapFrame();
  EXPECT_EQ(g_MainRunner.textInputHandle, 0);
}

// A parallel common event's string-input box is drawn by the map frame as the main runner's is.
TEST_F(MapSceneTest, AParallelCommonEventsStringInputBoxIsDrawn) {
  plavo::tools::TestCommonEvent parallel;
  parallel.condition = 0x03;  // parallel, always
  plavo::tools::TestCommand open;
  open.arguments = {122, 3000000, 3, 20};
  parallel.commands = {open, plavo::tools::TestCommand{}};
  Begin({}, {}, {parallel});
  ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
  MapScene scene;
  scene.InitMapScene();
  scene.pacer.drawFlag = true;
  scene.UpdateMapFrame();
  scene.UpdateMapFrame();
  ASSERT_EQ(g_MapState.commonRunners.size(), 1u);
  ASSERT_EQ(g_MapState.commonRunners[0].runner.size(), 1u);
  const int handle = g_MapState.commonRunners[0].runner[0].textInputHandle;
  ASSERT_NE(handle, 0) << "the box is open";
  ZeRad::SetKeyInputText("WWWWWW", handle);
  scene.UpdateMapFrame();
  int red = 0;
  for (int y = 380; y < 440; ++y) {
    for (int x = 100; x < 300; ++x) red += Pixel(x, y) == 0xFF0000u ? 1 : 0;
  }
  EXPECT_GT(red, 20) << "the box's red text is not on the map";
}

}  // namespace
