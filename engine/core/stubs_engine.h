// Stand-ins for engine subsystems that the program entry, the main loop and the player input
// call but that are not built yet: the screen state (pictures and screen effects), the map
// scene, the interpreter, the text and message windows, pictures, saves, sound control,
// downloads, the error box and the debug window. Each carries only what its callers here
// need; the subsystem that lands replaces its part of this file and of stubs_engine.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Stand-in until the screen state lands: the fields the player input, the title block and the
// exit read of the live screen state.
struct Game_ScreenState {
  float drawFrameRatio = 1.0f;
  int32_t frameSkipMode = 0;
  int32_t keyRepeatDelay = 16;
  int32_t keyRepeatInterval = 5;
  std::array<int32_t, 3> keyCode{144, 145, 146};
  std::array<int32_t, 3> padButtonMask{16, 32, 64};
  uint8_t mouseCursorVisible = 1;
  // The pad's analog stick and hat move the player (on unless a game turns them off).
  uint8_t analogDirections = 1;
  uint8_t hatDirections = 1;
};
extern Game_ScreenState g_ScreenState;

// Stand-in until the screen state lands: start values of the live screen state.
void InitScreenState();

// Stand-ins for the services the title block, the loop and the exit call; each does nothing
// (or the least that keeps the loop running) until its subsystem lands.
void ReleaseAllGraphicsStandIn();            // graphics list of the text renderer
void ClearPictureListStandIn(int withCache);  // pictures
void ResetSceneWindowImagesStandIn();        // message and choice windows
void ResetSoundControlStandIn();             // sound control
void SelectDefaultFontsStandIn();            // fonts and icons
void ResetGameStateObjectsStandIn();         // variable store, player, map state, pictures
void PrecompileCommonEventsStandIn();        // interpreter
void SetupMainRunnerStandIn();               // interpreter
void FlushDirtySaveFilesStandIn();           // save files
void AbortDownloadStandIn();                 // downloads
void CloseDebugWindowStandIn();              // debug window
void OpenDebugWindowStandIn();               // debug window
// Stand-in until the sound control lands: the built-in MIDI player is not there yet, so its
// load reports "missing".
bool LoadMidiPlayerStandIn();

// Stand-in until the text renderer lands: the loading screen's error text (missing images) is
// written to standard error instead of drawn.
void DrawErrorTextStandIn(const std::string& text);
