// The interpreter's state outside the runners: where the last command ran, the frame's flags
// that stop every runner, and the debug tools' watch lists that the commands fill.
#pragma once

#include <cstdint>
#include <map>

// The copies of where the last command ran (g_RunningEventId, g_RunningCommonEventId,
// g_RunningLine) live with the error box, which names them in every report.
#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"

// Set when a saved game replaced the state during this frame: every runner stops until the
// next map frame clears it.
extern uint8_t g_StateLoadedFlag;

// The call IDs and picture numbers the debug-text command asked to watch.
extern std::map<int32_t, int> g_VariableWatchList;
extern std::map<int32_t, int> g_PictureWatchList;

// The data version word of Game.dat, 0 while no Game.dat is loaded.
inline int CurrentDataVersion() {
  return g_GameSettings.values.size() > kValueDataVersion ? g_GameSettings.DataVersion() : 0;
}
