// Stand-ins for engine subsystems not built yet, see stubs_engine.h.
#include "engine/core/stubs_engine.h"

#include <cstdio>

#include "engine/core/globals.h"
#include "engine/core/player_input.h"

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
// Stand-in until the sound control lands.
void ResetSoundControlStandIn() {}
// Stand-in until the fonts and icons land.
void SelectDefaultFontsStandIn() {}
// Stand-in until the variable store, the player, the map state and the pictures land.
void ResetGameStateObjectsStandIn() {}
// Stand-in until the interpreter lands.
void PrecompileCommonEventsStandIn() {}
// Stand-in until the interpreter lands.
void SetupMainRunnerStandIn() {}
// Stand-in until the save files land.
void FlushDirtySaveFilesStandIn() {}
// Stand-in until the downloads land.
void AbortDownloadStandIn() {}
// Stand-in until the debug window lands.
void CloseDebugWindowStandIn() {}
// Stand-in until the debug window lands.
void OpenDebugWindowStandIn() {}
// Stand-in until the sound control lands.
bool LoadMidiPlayerStandIn() { return false; }

// Stand-in until the text renderer lands.
void DrawErrorTextStandIn(const std::string& text) {
  std::fprintf(stderr, "%s", text.c_str());
}
