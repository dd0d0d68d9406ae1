// The interpreter's state outside the runners: where the last command ran and the frame's flag
// that stops every runner.
#pragma once

#include <cstdint>

// The copies of where the last command ran (g_RunningEventId, g_RunningCommonEventId,
// g_RunningLine) live with the error box, which names them in every report; the data version
// (CurrentDataVersion) with the game's settings. The watch lists of the debug-text command live
// with the debug window, whose log shows what they watch.
#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"

// Set when a saved game replaced the state during this frame: every runner stops until the
// next map frame clears it.
extern uint8_t g_StateLoadedFlag;
