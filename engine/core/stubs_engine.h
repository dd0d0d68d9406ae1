// Stand-ins for engine subsystems that the program entry, the main loop and the player input
// call but that are not built yet: the screen state (pictures and screen effects), the map
// scene, the interpreter, the text and message windows, pictures, saves, sound control,
// downloads, the error box and the debug window. Each carries only what its callers here
// need; the subsystem that lands replaces its part of this file and of stubs_engine.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/event_command.h"
#include "engine/core/map_data.h"
#include "engine/core/move_route.h"
#include "engine/interpreter/command_runner.h"

// Stand-in until the screen state lands: the start values of the system values the message and
// choice windows and the text renderer read (window positions automatic, text speed, font
// sizes, choice box and margins); all others start at 0.
std::array<int32_t, 144> StartSystemValuesStandIn();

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
  // Stand-in until the system values land: values 0..143 and the system strings, read and
  // written through the variable store's system-value calls.
  std::array<int32_t, 144> systemValuesStandIn = StartSystemValuesStandIn();
  std::array<std::string, 100> systemStringsStandIn{};
  // The shadow settings of the player and the followers that a character property writes.
  int16_t playerShadow = 0;
  std::vector<int32_t> followerShadows = std::vector<int32_t>(5);
  // The font size of the engine's own texts (the error box goes back to it).
  int32_t baseFontSize = 22;
  // The main command runner (set up by the title start) and the string-input state.
  Game_CommandRunner mainRunner;
  int32_t keyInputState = 0;
  // Stand-ins for the movement fields the map reads: events and the player keep their
  // automatic moves while an event runs (commands 230/231), the camera does not follow the
  // player (command 281), the followers walk in the player's trail (command 270).
  uint8_t moveWhileEventRuns = 0;
  int32_t scrollLock = 0;
  uint8_t partyFollows = 1;
  // The sound state a save keeps: the current BGM and BGS indexes (-1 none), the master
  // volumes in percent, and the BGM and BGS as played (file name, volume, tempo, loop value).
  int32_t currentBgm = -1, currentBgs = -1;
  int32_t bgmVolume = 100, bgsVolume = 100, seVolume = 100;
  std::string bgmFileName, bgsFileName;
  int32_t bgmFileVolume = 0, bgmFileTempo = 0, bgmFileLoop = 0;
  int32_t bgsFileVolume = 0, bgsFileTempo = 0, bgsFileLoop = 0;
};
extern Game_ScreenState g_ScreenState;

// Stand-in until the screen state lands: start values of the live screen state.
void InitScreenState();

// Stand-ins for the services the title block, the loop and the exit call; each does nothing
// (or the least that keeps the loop running) until its subsystem lands.
void ClearPictureListStandIn(int withCache);  // pictures
void ResetGameStateObjectsStandIn();         // pictures
void PrecompileCommonEventsStandIn();        // fast opcodes
void AbortDownloadStandIn();                 // downloads
void CloseDebugWindowStandIn();              // debug window
void OpenDebugWindowStandIn();               // debug window

// Stand-in until the text renderer lands: the loading screen's error text (missing images) is
// written to standard error instead of drawn.
void DrawErrorTextStandIn(const std::string& text);

// Stand-in until the map scene lands: 0 while an event command has switched the map drawing off.
extern uint8_t g_MapDrawingOnStandIn;
// Stand-in until the map scene lands: the interpreter's part of one map frame (the command
// counter reset, the page refresh, the main runner and the parallel common events of the map).
void RunInterpreterFrameStandIn();

