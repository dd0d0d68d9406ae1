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
// Stand-in until the downloads land.
void AbortDownloadStandIn() {}
// Stand-in until the graphics reset lands: the software renderer keeps its graphs across a
// change of the window mode, so only the tileset images are asked to load again.
void ReloadAllGraphicsStandIn() { g_GameRuntime.tilesetReload = 1; }
int g_UseImeFlagStandIn = 0;
void SetUseImeFlagStandIn(int flag) { g_UseImeFlagStandIn = flag; }
// Stand-in until the downloads land.
bool StartDownloadStandIn(const std::string&, const std::string&, bool, int32_t, int32_t* wait, bool,
                          const std::string&, bool) {
  if (wait != nullptr) *wait = 0;
  g_GameRuntime.downloadStatus = -1;
  return true;
}
// Stand-in until the debug window lands.
void CloseDebugWindowStandIn() {}
// Stand-in until the debug window lands.
void OpenDebugWindowStandIn() {}

// Stand-in until the text renderer lands.
void DrawErrorTextStandIn(const std::string& text) {
  std::fprintf(stderr, "%s", text.c_str());
}

void PollDownloadStandIn() {}
