// The engine's start-up call fills every hook through which a lower floor reaches the units
// above it and sets the main runner up; until it runs, nothing has filled them. Checked from
// emptied hooks, through what each one does where that shows.
#include <gtest/gtest.h>

#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/runner_access.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/game_picture_list.h"
#include "engine/top/debug_keys.h"
#include "engine/top/engine_hooks.h"
#include "engine/top/program_main.h"
#include "engine/top/save_file.h"

TEST(EngineHooks, TheStartUpCallFillsEveryHookAndSetsTheMainRunnerUp) {
  g_ErrorBoxHooks = ErrorBoxHooks{};
  g_WindowWaitHooks = WindowWaitHooks{};
  g_PictureMapView = nullptr;
  g_SaveFileHooks = SaveFileHooks{};
  g_ProgramExit = nullptr;
  g_MainRunner = Game_CommandRunner();
  ASSERT_EQ(g_MainRunner.mainFlag, 0);

  RegisterEngineHooks();

  // The error box.
  EXPECT_EQ(g_ErrorBoxHooks.locationText, &RunningCommandLocation);
  EXPECT_EQ(g_ErrorBoxHooks.flushSaveFiles, &FlushDirtySaveFiles);
  EXPECT_EQ(g_ErrorBoxHooks.keepDebugKeys, &KeepDebugKeys);
  EXPECT_NE(g_ErrorBoxHooks.hideScreenMask, nullptr);
  ASSERT_NE(g_ErrorBoxHooks.baseFontSize, nullptr);
  const int32_t fontSize = g_ScreenState.baseFontSize;
  g_ScreenState.baseFontSize = 31;
  EXPECT_EQ(g_ErrorBoxHooks.baseFontSize(), 31);
  g_ScreenState.baseFontSize = fontSize;

  // The closing windows release the runner that waits for them.
  ASSERT_NE(g_WindowWaitHooks.releaseRunner, nullptr);
  ASSERT_NE(g_WindowWaitHooks.returnChoice, nullptr);
  Game_CommandRunner waiting;
  waiting.windowWait = 1;
  g_WindowWaitHooks.releaseRunner(waiting.serial);
  EXPECT_EQ(waiting.windowWait, 0);
  waiting.windowWait = 1;
  g_WindowWaitHooks.returnChoice(waiting.serial, 2, 5);
  EXPECT_EQ(waiting.branchStates[2], 5);
  EXPECT_EQ(waiting.windowWait, 0);

  // The pictures stand over the live map.
  ASSERT_NE(g_PictureMapView, nullptr);
  const int32_t mapId = g_MapState.mapId;
  g_MapState.mapId = 4;
  EXPECT_EQ(g_PictureMapView().mapId, 4);
  g_MapState.mapId = mapId;

  // The commands reach the save files and the program's exit.
  EXPECT_EQ(g_SaveFileHooks.saveGame, &SaveGame);
  EXPECT_EQ(g_SaveFileHooks.loadSaveFile, &LoadSaveFile);
  EXPECT_EQ(g_SaveFileHooks.readSlotInt, &ReadSlotInt);
  EXPECT_EQ(g_SaveFileHooks.readSlotString, &ReadSlotString);
  EXPECT_EQ(g_SaveFileHooks.writeSlotInt, &WriteSlotInt);
  EXPECT_EQ(g_SaveFileHooks.writeSlotString, &WriteSlotString);
  EXPECT_EQ(g_SaveFileHooks.flushSaveFiles, &FlushDirtySaveFiles);
  EXPECT_EQ(g_ProgramExit, &ShutdownAndExit);

  EXPECT_EQ(g_MainRunner.mainFlag, 1);
}
