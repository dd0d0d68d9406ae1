// The map scene's loop, its logical frame with the update order, the map change, the reset
// after the game state was replaced, and the draw order of the whole screen.
#include "engine/top/map_scene.h"

#include <algorithm>

#include "engine/core/common_event.h"
#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_settings.h"
#include "engine/map/map_units.h"
#include "engine/picture/game_picture_list.h"
#include "engine/picture/picture_cache.h"
#include "engine/core/game_screen_state.h"
#include "engine/interpreter/download_job.h"
#include "engine/services/midi_player.h"
#include "engine/services/sound_control.h"
#include "engine/text/graph_list.h"
#include "engine/text/scene_windows.h"
#include "library/core/clock.h"
#include "library/system/library_init.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "engine/core/debug_window.h"
#include "engine/top/debug_keys.h"
#include "engine/top/save_file.h"

namespace {

constexpr int32_t kFrameCounterWrap = 10000000;
constexpr int kSceneBlendNormal = 0, kSceneBlendAdd = 2;

int64_t NowMicroseconds() { return static_cast<int64_t>(ZeRad::GetTimeMicroseconds()); }

// The music (kind 0) or background sound (kind 1) that was played from a file is registered
// again under the first spare System database entry, so that it survives the replaced state.
int32_t ReRegisterFileSound(int kind, int32_t index) {
  Game_ScreenState& s = g_ScreenState;
  Game_Runtime& rt = g_GameRuntime;
  const size_t k = static_cast<size_t>(kind);
  if (index != -3 && index < rt.spareSoundCounts[k]) return index;
  const std::string& name = kind == kSoundBgm ? s.bgmFileName : s.bgsFileName;
  if (name.empty()) return -1;
  const int32_t n = std::max(0, rt.spareSoundCounts[k]);
  const int type = kind + 1;
  if (GetDatabaseEntryCount(g_SystemDatabase, type) <= n) SetDatabaseEntryCount(g_SystemDatabase, type, n + 1);
  SetDatabaseString(g_SystemDatabase, type, n, 0, name);
  const int32_t values[3] = {kind == kSoundBgm ? s.bgmFileVolume : s.bgsFileVolume,
                             kind == kSoundBgm ? s.bgmFileTempo : s.bgsFileTempo,
                             kind == kSoundBgm ? s.bgmFileLoop : s.bgsFileLoop};
  for (int item = 1; item <= 3; ++item) SetDatabaseInt(g_SystemDatabase, type, n, item, values[item - 1]);
  g_SoundControl.LoadSoundByFileName(kind, n, name);
  const auto found = g_BgmBgsFileNames.find(DataFolderPrefix + name);
  if (found != g_BgmBgsFileNames.end()) g_SoundControl.indexMaps[k][n] = found->second;
  ++rt.spareSoundCounters[k];
  return n;
}

}  // namespace

int32_t LibraryFrameClock::Milliseconds() { return ZeRad::GetTimeMilliseconds(); }
int64_t LibraryFrameClock::Microseconds() { return NowMicroseconds(); }
void LibraryFrameClock::Wait(int32_t milliseconds) {
  if (milliseconds > 0) ZeRad::WaitMilliseconds(milliseconds);
}
bool LibraryFrameClock::Pump() { return ZeRad::PumpMessages() != 0; }

void RunCommonEventRunners() {
  // By index: a runner's commands may change the list of runners.
  for (size_t i = 0; i < g_MapState.commonRunners.size(); ++i) {
    if (g_GameRuntime.sceneNumber != 1) break;
    g_MapState.commonRunners[i].RunCommonEventRunner();
  }
}

void RunInterpreterFrame() {
  g_GameRuntime.commandCounter = 0;
  g_GameRuntime.frameStartTime = ZeRad::GetTimeMicroseconds();
  if (g_MapState.refreshRequest != 0) g_MapState.RefreshAllEventPages();
  g_MainRunner.RunCommandRunner();
  RunCommonEventRunners();
}

void MapScene::InitMapScene() {
  drawSet = std::make_unique<MapDrawSet>();
  pacer = MapFramePacer();
  updates_ = Updates();
}

namespace {

// The scene whose event commands run right now; null outside them.
MapScene* g_commandsRunningIn = nullptr;

class CommandsRunningIn {
 public:
  explicit CommandsRunningIn(MapScene* scene) : outer_(g_commandsRunningIn) { g_commandsRunningIn = scene; }
  ~CommandsRunningIn() { g_commandsRunningIn = outer_; }
  CommandsRunningIn(const CommandsRunningIn&) = delete;
  CommandsRunningIn& operator=(const CommandsRunningIn&) = delete;

 private:
  MapScene* outer_;
};

}  // namespace

void MapScene::DrawSkippedFrameUnderABox() {
  MapScene* scene = g_commandsRunningIn;
  if (scene == nullptr || !scene->skippedByPacing_) return;
  scene->skippedByPacing_ = false;
  scene->DrawFrame();
}

MapFrameUpdates MapScene::Updates() {
  MapFrameUpdates u;
  u.updateMap = [] { g_MapState.UpdateMapState(); };
  u.updatePlayerInput = [](int a, int b) { g_Player.UpdatePlayerInput(a != 0, b != 0); };
  u.scrollLayers = [this] { drawSet->UpdateMapScrollLayers(); };
  u.pollDownload = [] { PollDownload(); };
  u.runMainRunner = [this] {
    const CommandsRunningIn running(this);
    g_MainRunner.RunCommandRunner();
  };
  u.runCommonRunners = [this] {
    const CommandsRunningIn running(this);
    RunCommonEventRunners();
  };
  u.stopRequested = [] {
    return g_StateLoadedFlag != 0 || g_GameRuntime.stateReplaced != 0 || g_GameRuntime.sceneNumber == -1;
  };
  u.transferPending = [] { return g_GameRuntime.mapTransferPending != 0; };
  u.stepMapChange = [this] { StepMapChange(); };
  u.updateWindows = [] { UpdateSceneWindows(); };
  u.updatePictures = [] { g_PictureList.UpdatePictureList(); };
  u.updateSoundFades = [] { g_SoundControl.UpdateSoundFades(); };
  u.stepScreenTransition = [] { StepScreenTransition(g_GameRuntime); };
  u.updateScreenTimers = [] { g_ScreenState.UpdateScreenStateTimers(); };
  return u;
}

void MapScene::RunMapFrameLoop(FrameClock& clock) {
  if (!drawSet) InitMapScene();
  drawSet->RebuildCharacterSprites();
  pacer.StartLoop(clock, FrameStep);
  pacer.drewLastFrame = false;
  clock.Pump();
  CheckPadHatAtStart(g_InputState);
  Game_Runtime& rt = g_GameRuntime;
  for (;;) {
    if (clock.Pump()) return;
    pacer.PaceFrame(clock, g_ScreenState.measuredFps, g_ScreenState.GetDrawFrameRatio(), rt.extraWait);
    if (pacer.drewLastFrame) ZeRad::FlipScreen();
    rt.commandCounter = 0;
    // A restore asked for during the last frame is carried out before this one walks anything.
    RunHeldGraphicsRestore();
    const GraphicsRestoreFrame frame;
    UpdateInputState(g_InputState);
    if (PlayerPressedAnything(g_InputState)) BeginSaveAsk();
    if (ReplayPlaying != 0 && ReplayEnded != 0) {
      ReplayPlaying = 0;
      ReplayEnded = 0;
      // The window closed while the end's box was up: the program ends rather than going back
      // to the title, and the keys the box kept go with it.
      if (rt.sceneNumber != -1) {
        rt.sceneNumber = 0;
        HandleKeptDebugKeys();
      }
      CloseSceneMessageWindow();
      CloseSceneChoiceWindow();
      return;
    }
    std::rotate(rt.updateDurations.rbegin(), rt.updateDurations.rbegin() + 1, rt.updateDurations.rend());
    rt.updateDurations[0] = NowMicroseconds();
    UpdateMapFrame();
    ++turns;
    if (rt.sceneNumber == -1) return;
    HandleDebugKeys();
    UpdateFrameCounters(true);
    if (turnLimit > 0 && turns >= turnLimit) {
      // The picture is of the last turn: on a slow machine the pacing may have skipped its
      // draw, which would leave an earlier turn's frame on the draw target.
      if (skippedByPacing_) DrawFrame();
      if (beforeLastFlip) beforeLastFlip();
      rt.sceneNumber = -1;
    }
    if (rt.sceneNumber != 1) {
      CloseSceneMessageWindow();
      CloseSceneChoiceWindow();
      GetMidiPlayer().MidiStop();
      g_SoundControl.StopSeById(0);
      g_SoundControl.ReleaseUnusedSounds(true);
      return;
    }
    const bool fast = ReplayPlaying != 0 && g_InputState.liveHeld[0] != 0;
    pacer.ChooseFrameTime(fast, fast && g_InputState.liveHeld[2] != 0);
    if (ReplayPlaying != 0 && g_InputState.liveHeld[1] != 0) ReplayEnded = 1;
  }
}

void MapScene::UpdateMapFrame() {
  RunMapFrame();
  // At the end of every frame, drawn or not: what an undrawn frame wrote to the log shows at
  // once. Only a changed log is set again: a refill scrolls the field to its end.
  if (DebugLogChanged) RefreshDebugWindow();
}

void MapScene::RunMapFrame() {
  Game_Runtime& rt = g_GameRuntime;
  if (g_MapState.mapId == -1) StepMapChange();
  if (rt.sceneNumber == -1) return;
  if (rt.stateReplaced != 0) ResetAfterStateReplaced();
  // The damaged images met where boxes show nothing (the title start, a load's frame).
  ShowHeldImageErrors();
  g_ScreenState.mapFrameCounter = (g_ScreenState.mapFrameCounter + 1) % kFrameCounterWrap;
  if (rt.tilesetReload != 0) {
    rt.tilesetReload = 0;
    drawSet->tileRenderer->RefreshTilesetImages();
    if (SystemValue(121) == 1) drawSet->tileRenderer->LoadTilesetImages();
  }
  rt.frameStartTime = static_cast<uint64_t>(NowMicroseconds());
  RunMapFrameUpdates(CurrentDataVersion(), updates_);
  FlushDirtySaveFilesOfFrame();
  rt.updateDurations[0] = NowMicroseconds() - rt.updateDurations[0];
  if (rt.sceneNumber == -1 || g_StateLoadedFlag != 0 || rt.stateReplaced != 0) {
    // A loaded game replaced the state during the frame: the rest waits for the next frame's
    // reset, so nothing of the old state is drawn.
    pacer.drewLastFrame = false;
    skippedByPacing_ = false;
    return;
  }
  drawSet->tileRenderer->cameraX = g_MapState.cameraX / 4;
  drawSet->tileRenderer->cameraY = g_MapState.cameraY / 4;
  if (rt.graphicChanged != 0) drawSet->RefreshEventSprites();
  pacer.drewLastFrame = false;
  if (!pacer.drawFlag || rt.windowFlags[2] != 0) {
    skippedByPacing_ = rt.windowFlags[2] == 0;
    return;
  }
  DrawFrame();
}

void MapScene::DrawFrame() {
  Game_Runtime& rt = g_GameRuntime;
  Game_ScreenState& screen = g_ScreenState;
  pacer.drewLastFrame = true;
  skippedByPacing_ = false;
  const int64_t t0 = NowMicroseconds();
  screen.ApplyScreenFilterEffects(0);
  ZeRad::ClearDrawTarget();
  pacer.drawCredit = 0.0f;
  ZeRad::SetDrawFilterMode(0);
  // A flag left without its transition (nothing to fade) would hide the map for good.
  if (rt.transitionActive == 0) rt.transitionHoldFlags[0] = 0;
  if (rt.transitionHoldFlags[0] != 0) {
    // A transfer's transition: the old screen fades out over a cleared one, nothing else.
    DrawScreenTransition(rt);
  } else {
    DrawScreenLayers();
  }
  UpdateTitleBar();
  screen.ApplyScreenFilterEffects(2);
  rt.graphicChanged = 0;
  rt.drawDuration = NowMicroseconds() - t0;
}

void MapScene::DrawScreenLayers() {
  Game_Runtime& rt = g_GameRuntime;
  Game_ScreenState& screen = g_ScreenState;
  screen.ApplyScreenTone(false, false);
  if (g_ScreenState.mapVisible != 0) {
    drawSet->DrawMapLayers();
  } else {
    DrawHeldScreen(rt);
  }
  screen.ApplyScreenTone(true, false);
  screen.ApplyScreenTone(false, true);
  ZeRad::SetDrawFilterMode(PictureDrawFilter);
  // The additive pass leaves the add mode set: a box that changes no pixel is drawn in it and
  // the normal mode set after it, so what follows without its own mode (the string-input
  // boxes) is not added to the screen.
  ZeRad::SetBlendMode(kSceneBlendAdd, 255);
  ZeRad::DrawRectangle(0, 0, 1, 1, 0, 1);
  ZeRad::SetBlendMode(kSceneBlendNormal, 255);
  screen.ApplyScreenFilterEffects(1);
  if (screen.CaptureScreenImage(1) == 1) ReloadPictureFile("<MAP_SCREENSHOT>");
  g_PictureList.DrawPictureLayer(0);
  ZeRad::SetDrawBrightness(255, 255, 255);
  DrawSceneWindows();
  g_PictureList.DrawPictureLayer(1);
  ZeRad::SetDrawFilterMode(0);
  screen.DrawScreenFlash();
  DrawScreenTransition(rt);
  // The open string-input boxes of every runner.
  g_MainRunner.DrawKeyInputBox();
  for (Game_Event& event : g_MapState.events) event.DrawEventKeyInputBox();
  for (CommonEventRunner& common : g_MapState.commonRunners) common.DrawCommonEventKeyInput();
}

void MapScene::StepMapChange() {
  Game_Runtime& rt = g_GameRuntime;
  rt.mapTransferPending = 0;
  bool changed = false;
  if (rt.transferMap != g_MapState.mapId) {
    g_SoundControl.ReleaseUnusedSounds(false);
    if (!g_MapState.SetupMapEvents(rt.transferMap)) return;
    if (rt.sceneNumber == -1) return;
    ApplyMapSettings();
    ApplyMapPanorama();
    changed = true;
  }
  g_Player.PlacePlayerAt(rt.transferX, rt.transferY);
  g_Player.moving = 0;
  g_Player.movingBefore[0] = g_Player.movingBefore[1] = 0;
  g_MapState.refreshRequest = 1;
  g_MapState.UpdateMapState();
  if (changed && drawSet) {
    ReleaseAllGraphics();
    drawSet->RebuildCharacterSprites();
  }
  g_Player.ResetFollowers();
}

void MapScene::ResetAfterStateReplaced() {
  Game_Runtime& rt = g_GameRuntime;
  Game_ScreenState& screen = g_ScreenState;
  CloseSceneChoiceWindow();
  rt.textInputOpen = 0;
  screen.runnerSetting39 = -1;
  ReleaseAllGraphics();
  // A fog layer built anew takes the fog's parallax divisor back to none, as it should on a
  // map change; the divisor here is the one the state brought (a save's), which is kept.
  const int32_t fogDivisor = screen.fogState;
  drawSet->RebuildCharacterSprites();
  screen.fogState = fogDivisor;
  CloseSceneMessageWindow();
  ResetSceneWindows();
  int32_t music = screen.currentBgm, sound = screen.currentBgs;
  screen.currentBgm = screen.currentBgs = -100;
  rt.stateReplaced = 0;
  g_StateLoadedFlag = 0;
  music = ReRegisterFileSound(kSoundBgm, music);
  sound = ReRegisterFileSound(kSoundBgs, sound);
  g_SoundControl.PlayDatabaseSound(kSoundBgm, music, 20, 0, -1);
  g_SoundControl.PlayDatabaseSound(kSoundBgs, sound, 20, 0, -1);
  // A replaced state may have brought a fresh changeable database, whose borrowed entry names
  // need its links.
  LinkToDatabases(g_ChangeableDatabase);
  EnsureCommonEventList(g_CommonEvents);
  // The events the game imported stay reachable where its import cache and name index point
  // (a title start and the test play's reload empty both and read the file alone).
  LoadCommonEventFileKeepingImports("BasicData/CommonEvent.dat");
  g_VariableStore.PrecompileCommonEvents();
  if (g_MapState.reloadLayersAfterLoad != 0) g_MapState.LoadCurrentMapFile(g_MapState.mapId);
  g_MainRunner.SetupCommandRunner(true);
  g_MapState.applyingLoadedSave = 1;
  g_MapState.UpdateMapState();
  g_MapState.applyingLoadedSave = 0;
  if (rt.clearScreenOnReset != 0) {
    ZeRad::ClearWholeDrawTarget();
    ZeRad::FlipScreen();
    rt.clearScreenOnReset = 0;
  }
}
