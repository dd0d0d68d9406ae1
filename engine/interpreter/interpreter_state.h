// The interpreter's state outside the runners: where the last command ran, the frame's flags
// that stop every runner, and the debug tools' watch lists that the commands fill.
#pragma once

#include <cstdint>
#include <map>

#include "engine/core/game_settings.h"

// Copies of the running runner's map event, common event and line, made before it executes;
// -1 where they do not apply.
extern int32_t g_RunningEventId;
extern int32_t g_RunningCommonEventId;
extern int32_t g_RunningLine;

// Set when a saved game replaced the state during this frame: every runner stops until the
// next map frame clears it.
extern uint8_t g_StateLoadedFlag;

// The call IDs and picture numbers the debug-text command asked to watch.
extern std::map<int32_t, int> g_VariableWatchList;
extern std::map<int32_t, int> g_PictureWatchList;

// The per-frame command limit shared by all runners.
constexpr int32_t kCommandLimitPerFrame = 5000000;

// The data version word of Game.dat, 0 while no Game.dat is loaded.
inline int CurrentDataVersion() {
  return g_GameSettings.values.size() > kValueDataVersion ? g_GameSettings.DataVersion() : 0;
}
