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
  std::array<int32_t, 144> systemValuesStandIn{};
  std::array<std::string, 100> systemStringsStandIn{};
  // The shadow settings of the player and the followers that a character property writes.
  int16_t playerShadow = 0;
  std::vector<int32_t> followerShadows = std::vector<int32_t>(5);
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
void ResetGameStateObjectsStandIn();         // player, map state, pictures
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

// Stand-in until the map lands: one character on the map (a map event, the player or a
// follower) with the fields the call IDs and the event commands reach.
struct MapCharacterStandIn {
  int32_t id = 0;  // a map event's id; -2 the player, -3..-7 the followers
  int32_t cellX = 0, cellY = 0, height = 0;
  int16_t direction = 2;
  int32_t pixelX = 0, pixelY = 0;
  std::vector<uint8_t> shadow;
  std::string graphic;
  uint8_t eightDirections = 0;
  uint8_t forcedRoute = 0;
  int32_t refreshCount = 0;
  // Map events: the start flag, the erase fade (-1 none), the active page's trigger and list.
  uint8_t started = 0;
  int32_t eraseFade = -1;
  int32_t pageTrigger = 0;
  std::vector<EventCommand> commands = std::vector<EventCommand>(1);
  int32_t routeStarts = 0;
};

// Stand-in until the map lands: the loaded map, its events (same index as the map data's
// events), the player and the followers.
struct MapStateStandIn {
  int32_t mapNumber = 0;
  MapData data;
  std::vector<MapCharacterStandIn> events;
  MapCharacterStandIn player;
  std::vector<MapCharacterStandIn> followers;
  uint8_t pageRefreshRequest = 0;
  uint8_t scrolling = 0;
};
extern MapStateStandIn g_MapStateStandIn;

// Stand-ins until the map lands: the map event of an id on the loaded map, the player (k 0) or
// follower k (1..5); null when not there.
MapCharacterStandIn* FindMapEventStandIn(int32_t eventId);
MapCharacterStandIn* FindPartyMemberStandIn(int k);
// A map event's page refresh and the player's turn towards it; the pixel move and the graphic
// change of a character.
void RefreshCharacterStandIn(MapCharacterStandIn& character);
void MoveCharacterByPixelsStandIn(MapCharacterStandIn& character, int dx, int dy);
void SetCharacterGraphicStandIn(MapCharacterStandIn& character, const std::string& file);
