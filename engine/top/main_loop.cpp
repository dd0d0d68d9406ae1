// The title block, the scene table and the main loop; scene 1 is the map scene of engine/map.
#include "engine/top/main_loop.h"

#include <cstdlib>
#include <string>

#include "engine/core/clipboard_text.h"
#include "engine/core/common_event.h"
#include "engine/core/data_container.h"
#include "engine/core/database_access.h"
#include "engine/core/game_ini.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/picture/picture_cache.h"
#include "engine/top/program_main.h"
#include "engine/core/random_source.h"
#include "engine/core/text_encoding.h"
#include "engine/core/tileset.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/screen_mask.h"
#include "engine/services/midi_player.h"
#include "engine/top/save_file.h"
#include "engine/services/sound_control.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/text/scene_windows.h"
#include "library/core/clock.h"
#include "library/core/test_moments.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/soft_image_handle.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"

namespace {

void EmptyScene(MainScene&) {}

void FadeBootScreen(std::initializer_list<int> steps) {
  for (int s : steps) {
    DrawBootScreen(s);
    ZeRad::WaitMilliseconds(16);
    EndStartOnSignal();
  }
}

// The loading screen's gauge between two steps of the title block, where a signal that came
// during the steps before ends the start.
void ShowTitleProgress(int step) {
  DrawBootScreen(step);
  EndStartOnSignal();
}

// A harness-only picture of a headless run's last frame: with PLAVO_EXIT_AFTER_FRAMES, the
// environment variable PLAVO_LAST_FRAME_PNG names a PNG file that receives the back screen
// as it is drawn in the last frame.
void SaveLastFrameForHarness() {
  const char* path = std::getenv("PLAVO_LAST_FRAME_PNG");
  if (path == nullptr || *path == '\0') return;
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateXRGB8BaseImage(ScreenWidth, ScreenHeight, &image) != 0) return;
  // The whole screen in one read: a hardware back end reads its render target back for each
  // read, and one read a pixel took a Direct3D 11 run of the test games 17 s longer.
  if (ZeRad::GetDrawTargetImage(0, 0, ScreenWidth, ScreenHeight, &image) == 0)
    ZeRad::SaveBaseImageToPng(ConvertUtf8ToWide(path).c_str(), &image, 1);
  ZeRad::FreeBaseImage(&image);
}

}  // namespace

long FrameLimitFromEnvironment() {
  const char* value = std::getenv("PLAVO_EXIT_AFTER_FRAMES");
  if (value == nullptr) return 0;
  const long frames = std::strtol(value, nullptr, 10);
  return frames > 0 ? frames : 0;
}

MainScene::MainScene() : sceneTable{EmptyScene, RunMapScene} {}

void DispatchScene(MainScene& scene, int sceneNumber) {
  if (sceneNumber < 0 || sceneNumber > 1) return;
  scene.sceneTable[sceneNumber](scene);
}

void RunMapScene(MainScene& scene) {
  LibraryFrameClock clock;
  scene.map.turnLimit = FrameLimitFromEnvironment();
  scene.map.beforeLastFlip = SaveLastFrameForHarness;
  scene.map.RunMapFrameLoop(clock);
}

void ReleaseHeldGraphsBeforeDeleteAll() {
  g_PictureList.ClearPictureList(true);
  g_FontTable.ReleaseIconImages();
  ReleaseSceneWindowImages();
  Game_Runtime& r = g_GameRuntime;
  for (int32_t* capture : {&r.captureGraph1, &r.captureGraph2}) {
    if (*capture > 0) ZeRad::ReleaseHandle(*capture);
    *capture = 0;
  }
  if (r.ruleGraphInUse > 0 && r.ruleGraphInUse != r.loadedRuleGraph) ZeRad::ReleaseHandle(r.ruleGraphInUse);
  if (r.loadedRuleGraph > 0) ZeRad::ReleaseHandle(r.loadedRuleGraph);
  r.ruleGraphInUse = -1;
  r.loadedRuleGraph = 0;
}

void RunTitleBlock(bool firstPass) {
  // The title start releases and makes anew every graph between pumps (the boot screen's, the
  // pre-compilation's): a restore asked for meanwhile waits for the map scene's first frame.
  const GraphicsRestoreFrame frame;
  ZeRad::StopAtTestMoment("title");
  // 1. Free the graphs and reload the loading screen.
  ZeRad::SetDrawTarget(-2);
  DrawBootScreen(-999);
  ZeRad::SetGraphRestoreCallback(RestoreAllGraphics);
  ReleaseAllGraphics();
  // The pictures with their cache go here (not after the captures are made again).
  ReleaseHeldGraphsBeforeDeleteAll();
  ZeRad::DeleteAllGraphs();
  ZeRad::DeleteAllSoftImages();
  ShowTitleProgress(-1000);
  if (!firstPass) FadeBootScreen({-100, -67, -34, -1});
  ShowTitleProgress(20);
  // 3.
  CreateScreenCaptureGraphs(g_GameRuntime);
  g_ScreenMask.ClearScreenMask();
  ResetSceneWindows();
  // 4. Game.dat again, from the data folder or else the game folder, where old games keep it.
  // A data folder's Game.dat that is there but cannot be used is named in the message, not
  // reported as a missing Game.dat of the game folder; its own box fell at the start-up, where
  // error boxes are not shown. An archive's entry that does not unpack is there too (listed,
  // though it cannot be opened): the start-up's box of a file that cannot be opened said so,
  // with the line that names it damaged, and it stays damaged for the run.
  const std::string dataGameDat = GameFolder + DataFolderPrefix + "BasicData/Game.dat";
  if (!LoadGameSettings(g_GameSettings, dataGameDat, false)) {
    const bool opens = DataFileExists(dataGameDat);
    if (!opens && !DataFileListed(dataGameDat)) {
      LoadGameSettings(g_GameSettings, GameFolder + "Game.dat", true);
    } else if (!LoadGameSettings(g_GameSettings, GameFolder + "Game.dat", false) && opens) {
      ReportUnusableGameSettings(dataGameDat);
    }
  }
  // 5.
  PictureDrawFilter = g_GameSettings.settingBytes.size() > kSettingPictureFilter
                          ? g_GameSettings.Byte(kSettingPictureFilter) : 0;
  ShowTitleProgress(30);
  ZeRad::SetRunWhileInactive(g_GameSettings.settingBytes.size() > kSettingRunInactive
                                 ? g_GameSettings.Byte(kSettingRunInactive) : 1);
  ZeRad::SetMouseCursorVisible(g_ScreenState.mouseCursorVisible);
  // 6-7. Common events and their name index.
  CommonEventCallLookup.clear();
  CommonEventNameIndex.clear();
  g_CommonEvents.clear();
  ShowTitleProgress(33);
  if (!LoadCommonEventFile("BasicData/CommonEvent.dat")) {
    ProgramExitCode = 1;
    ShutdownAndExit();
  }
  ShowTitleProgress(37);
  IndexCommonEventNames();
  ShowTitleProgress(40);
  UpdateWindowTitle(2);
  // 9. Sound.
  ShowTitleProgress(45);
  ResetSoundForTitle();
  ShowTitleProgress(50);
  // 10. The just-loaded mark of a load command goes with the game it loaded: kept, it would
  // stop every runner and every drawing of the new game for good (a replay load restarts here).
  g_StateLoadedFlag = 0;
  // Replay and random source.
  if (ReplayPlaying == 0) {
    g_ReplayRecorder = ReplayRecorder();
  } else if (!g_ReplayRecorder.values.empty()) {
    NextRandom(2, static_cast<uint32_t>(g_ReplayRecorder.values[0]));
  }
  // 11. Databases.
  if (!firstPass || TestPlayFlag == 1) LoadDatabases(false);
  ShowTitleProgress(55);
  // 12.
  g_FontTable.SelectDefaultFonts();
  g_FontTable.LoadIconImages();
  ShowTitleProgress(63);
  CreateScreenCaptureGraphs(g_GameRuntime);
  ShowTitleProgress(67);
  // 13. A fresh game-system object, with the spare sound counts of the system database.
  // The reset history (system value 120) tells the restarted game how it got back here: the
  // fresh object would wipe the value the title command set just before. The captures made
  // above stay with it too: dropped, they would be held by nothing until the next title start,
  // and the captures made again below could not release them.
  const int captureGraph1 = g_GameRuntime.captureGraph1, captureGraph2 = g_GameRuntime.captureGraph2;
  const int32_t resetHistory = g_GameRuntime.titleMode;
  AssignGameRuntime(g_GameRuntime, Game_Runtime());
  g_GameRuntime.captureGraph1 = captureGraph1;
  g_GameRuntime.captureGraph2 = captureGraph2;
  g_GameRuntime.titleMode = resetHistory;
  for (int kind = 0; kind < 3; ++kind) {
    g_GameRuntime.spareSoundCounts[static_cast<size_t>(kind)] =
        GetDatabaseEntryCount(g_SystemDatabase, kind + 1) - 10;
    g_GameRuntime.spareSoundCounters[static_cast<size_t>(kind)] = 0;
  }
  // The clipboard as the game starts: a game that asks for it before anything new was copied
  // learns only that (system string 57).
  StartupClipboardText = g_GameIni.clipboardUse >= 1 ? ConvertWideToUtf8(ReadClipboardText()) : std::string();
  ShowTitleProgress(71);
  // The previous game's cached saves and unwritten marks go with it.
  AssignSaveCache(SaveCache());
  // The old game's runners end before its values are replaced: a string input box one of them
  // holds open gives its earlier text back to the old game's value and closes. Ended with the
  // objects below, they wrote that text into the new game's value and -1 into its system value
  // 39, and the main runner's own box was never closed.
  g_MapState.events.clear();
  g_MapState.commonRunners.clear();
  ResetMainRunner();
  // 14-15. The changeable database and the state objects.
  ReloadChangeableDatabase();
  g_PictureList = Game_PictureList();
  g_VariableStore = Game_VariableStore();
  g_ScreenState = Game_ScreenState();
  // The cursor set above followed the old game's screen state: the new game's shows it again
  // (nothing else would before a window event).
  ZeRad::SetMouseCursorVisible(g_ScreenState.mouseCursorVisible);
  ResetMainRunner();
  g_Player = Game_Player();
  g_Player.SetCharacterGraphic(g_GameSettings.strings[kStringPlayerImage]);
  g_MapState = Game_MapState();
  g_InputState.Reset();
  ShowTitleProgress(77);
  // 16. The message and choice windows start at the places the tile size gives (-1 stands for
  // them), the player at its start settings.
  for (int index = 1; index <= 4; ++index) g_VariableStore.SetSystemValue(index, -1);
  g_Player.refresh();
  g_ScreenState.frameSkipMode = FrameSkip;
  SetFrameSkipMode(FrameSkip);
  ShowTitleProgress(80);
  // 18. Start state: the map scene, no map loaded, the start position of system type 7.
  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.mapTransferPending = 0;
  g_GameRuntime.transferMap = GetDatabaseInt(g_SystemDatabase, 7, 0, 0);
  g_GameRuntime.transferX = GetDatabaseInt(g_SystemDatabase, 7, 0, 1) * 2;
  g_GameRuntime.transferY = GetDatabaseInt(g_SystemDatabase, 7, 0, 2) * 2;
  // 19. Tilesets.
  CreateScreenCaptureGraphs(g_GameRuntime);
  LoadTilesetFile(g_Tilesets);
  ShowTitleProgress(85);
  // 20.
  // The name indexes are made from the new game's databases at every title start, in test play
  // or not: kept, they were the old game's, in which the changeable database's entry inserts and
  // removals had moved the names (a name then read another entry, or none).
  BuildDatabaseNameIndexes();
  g_GameRuntime.titleRefresh = TestPlayFlag == 1 ? 1 : -10;
  UpdateWindowTitle(3);
  ShowTitleProgress(90);
  g_VariableStore.PrecompileCommonEvents();
  ShowTitleProgress(100);
  UpdateWindowTitle(4);
  g_MainRunner.SetupCommandRunner(true);
  // The databases loaded above are fresh and unlinked: without their links every type that
  // takes its entry names from another database would read "" (outside test play nothing
  // else links them).
  LinkDatabases();
  // The parallel common events run from the start (the map load builds them again).
  g_MapState.commonRunners = BuildCommonEventRunners();
  // 24. Fade the loading screen out and free it.
  FadeBootScreen({100, 130, 160, 190});
  DrawBootScreen(-999);
  ZeRad::StopAtTestMoment("play");
}

int RunMainLoop() {
  MainScene scene;
  RunTitleBlock(true);
  for (;;) {
    if (ZeRad::PumpMessages() != 0) break;
    DispatchScene(scene, g_GameRuntime.sceneNumber);
    const int number = g_GameRuntime.sceneNumber;
    if (number == 0) {
      g_GameRuntime.stateReplaced = 1;
      RunTitleBlock(false);
    } else if (number == -1) {
      break;
    }
  }
  FlushDirtySaveFiles();
  if (ZeRad::GetWindowCloseRequest(0) == 1) ShutdownAndExit();
  return 0;
}
