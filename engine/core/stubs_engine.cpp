// Stand-ins for engine subsystems not built yet, see stubs_engine.h.
#include "engine/core/stubs_engine.h"

#include <cstdio>

#include "engine/core/globals.h"
#include "engine/core/map_data.h"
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
// Stand-in until the player, the map state and the pictures land.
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

MapStateStandIn g_MapStateStandIn;

MapCharacterStandIn* FindMapEventStandIn(int32_t eventId) {
  const int index = FindMapEventIndex(g_MapStateStandIn.data, eventId);
  if (index < 0 || static_cast<size_t>(index) >= g_MapStateStandIn.events.size()) return nullptr;
  return &g_MapStateStandIn.events[static_cast<size_t>(index)];
}

MapCharacterStandIn* FindPartyMemberStandIn(int k) {
  if (k == 0) return &g_MapStateStandIn.player;
  if (k < 1 || static_cast<size_t>(k) > g_MapStateStandIn.followers.size()) return nullptr;
  return &g_MapStateStandIn.followers[static_cast<size_t>(k - 1)];
}

void RefreshCharacterStandIn(MapCharacterStandIn& character) { ++character.refreshCount; }

void MoveCharacterByPixelsStandIn(MapCharacterStandIn& character, int dx, int dy) {
  character.pixelX += dx;
  character.pixelY += dy;
}

void SetCharacterGraphicStandIn(MapCharacterStandIn& character, const std::string& file) {
  character.graphic = file;
}
