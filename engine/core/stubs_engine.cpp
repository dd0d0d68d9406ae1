// Stand-ins for engine subsystems not built yet, see stubs_engine.h.
#include "engine/core/stubs_engine.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/globals.h"
#include "engine/core/map_data.h"
#include "engine/core/player_input.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "library/core/clock.h"

// Stand-in until the message and choice windows land.
// Stand-in until the fonts and icons land.
// Stand-in until the pictures land.
void ResetGameStateObjectsStandIn() {}
int g_UseImeFlagStandIn = 0;
void SetUseImeFlagStandIn(int flag) { g_UseImeFlagStandIn = flag; }

// Stand-in until the text renderer lands.
void DrawErrorTextStandIn(const std::string& text) {
  std::fprintf(stderr, "%s", text.c_str());
}
