// Stand-ins for engine subsystems not built yet, see stubs_engine.h.
#include "engine/core/stubs_engine.h"

#include <cstdio>

#include "engine/core/globals.h"
#include "engine/core/map_data.h"
#include "engine/core/player_input.h"
#include "engine/core/game_runtime.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "library/core/clock.h"

Game_ScreenState g_ScreenState;

// Stand-in until the screen state lands.
void InitScreenState() {
  g_ScreenState = Game_ScreenState();
  g_ScreenState.frameSkipMode = FrameSkip;
  SetFrameSkipMode(FrameSkip);
}

// Stand-in until the text renderer's graphics list lands.
void ReleaseAllGraphicsStandIn() {}
// Stand-in until the pictures land.
void ClearPictureListStandIn(int) {}
// Stand-in until the message and choice windows land.
void ResetSceneWindowImagesStandIn() {}
// Stand-in until the fonts and icons land.
void SelectDefaultFontsStandIn() {}
// Stand-in until the pictures land.
void ResetGameStateObjectsStandIn() {}
// Stand-in until the fast opcodes land.
void PrecompileCommonEventsStandIn() {}
// Stand-in until the save files land.
long g_FlushDirtySaveFilesCallsStandIn = 0;
void FlushDirtySaveFilesStandIn() { ++g_FlushDirtySaveFilesCallsStandIn; }
// Stand-in until the downloads land.
void AbortDownloadStandIn() {}
// Stand-in until the debug window lands.
void CloseDebugWindowStandIn() {}
// Stand-in until the debug window lands.
void OpenDebugWindowStandIn() {}

// Stand-in until the text renderer lands.
void DrawErrorTextStandIn(const std::string& text) {
  std::fprintf(stderr, "%s", text.c_str());
}

uint8_t g_MapDrawingOnStandIn = 1;

void RunInterpreterFrameStandIn() {
  g_GameRuntime.commandCounter = 0;
  g_GameRuntime.frameStartTime = ZeRad::GetTimeMicroseconds();
  if (g_MapState.refreshRequest != 0) g_MapState.RefreshAllEventPages();
  g_ScreenState.mainRunner.RunCommandRunner();
  // By index: a runner's commands may change the list of runners.
  for (size_t i = 0; i < g_MapState.commonRunners.size(); ++i) {
    if (g_GameRuntime.sceneNumber != 1) break;
    g_MapState.commonRunners[i].RunCommonEventRunner();
  }
}

std::vector<std::string> g_MessageRequestsStandIn;
std::vector<std::string> g_ChoiceRequestsStandIn;

void UpdateMessageWindowsStandIn() {
  Game_Runtime& r = g_GameRuntime;
  if (!r.choiceText.empty()) {
    g_ChoiceRequestsStandIn.push_back(r.choiceText);
    r.choiceText.clear();
    ReturnChoiceResult(r, 2);  // the first choice (index 0 + 2)
    LinkChoiceWindowRunner(r, -1, nullptr);
  }
  if (!r.messageText.empty()) {
    g_MessageRequestsStandIn.push_back(r.messageText);
    r.messageText.clear();
    ReleaseMessageWait(r);
    LinkMessageWindowRunner(r, -1, nullptr);
  }
}

void CloseMessageWindowStandIn() {
  g_GameRuntime.messageText.clear();
  LinkMessageWindowRunner(g_GameRuntime, -1, nullptr);
}

void CloseChoiceWindowStandIn() {
  g_GameRuntime.choiceText.clear();
  LinkChoiceWindowRunner(g_GameRuntime, -1, nullptr);
}
