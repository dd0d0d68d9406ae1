/*
 * Joins the engine's lower layers to the units above them by storing function addresses in global
 * hook records, so that error boxes, window waits, pictures and save commands can call upward
 * without including those units. The assignments only store addresses or small lambdas; the hooked
 * functions run later, when a lower unit calls them. ResetMainRunner is the one call that acts at
 * once, and it comes last, when the hooks are in place.
 */
#include "engine/top/engine_hooks.h"

#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/runner_access.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/screen_mask.h"
#include "engine/top/debug_keys.h"
#include "engine/top/map_scene.h"
#include "engine/top/program_main.h"
#include "engine/top/save_file.h"

void RegisterEngineHooks() {
  g_ErrorBoxHooks.locationText = &RunningCommandLocation;
  g_ErrorBoxHooks.flushSaveFiles = &FlushDirtySaveFiles;
  g_ErrorBoxHooks.hideScreenMask = [] { g_ScreenMask.SetScreenMaskEnabled(0); };
  g_ErrorBoxHooks.baseFontSize = [] { return static_cast<int>(g_ScreenState.baseFontSize); };
  g_ErrorBoxHooks.keepDebugKeys = &KeepDebugKeys;
  g_ErrorBoxHooks.drawSkippedFrame = &MapScene::DrawSkippedFrameUnderABox;
  g_WindowWaitHooks.releaseRunner = &ReleaseRunnerWindowWait;
  g_WindowWaitHooks.returnChoice = &ReturnRunnerChoice;
  g_PictureMapView = &LiveMapViewForPictures;
  // The whole record is replaced, so a member not named here would become empty rather than keep
  // an earlier value.
  g_SaveFileHooks = SaveFileHooks{.saveGame = &SaveGame,
                                  .loadSaveFile = &LoadSaveFile,
                                  .readSlotInt = &ReadSlotInt,
                                  .readSlotString = &ReadSlotString,
                                  .writeSlotInt = &WriteSlotInt,
                                  .writeSlotString = &WriteSlotString,
                                  .flushSaveFiles = &FlushDirtySaveFiles};
  g_ProgramExit = &ShutdownAndExit;
  ResetMainRunner();
}
