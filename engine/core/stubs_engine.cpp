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

// Stand-in until the text renderer's graphics list lands.
// Stand-in until the pictures land.
std::array<int32_t, 144> StartSystemValuesStandIn() {
  std::array<int32_t, 144> v{};
  const int scale = std::max(1, WindowScale);
  const int baseWidth = ScreenWidth / scale;
  for (int i : {1, 2, 3, 4, 17, 18, 19}) v[static_cast<size_t>(i)] = -1;
  v[5] = static_cast<int16_t>(TileSize * 10);
  v[6] = static_cast<int16_t>(TileSize * 4.3);
  v[8] = baseWidth >= 800 ? 28 : baseWidth >= 640 ? 22 : 12;
  v[9] = 120;
  v[10] = 1;
  v[11] = 1000000;
  v[14] = 1;
  v[23] = baseWidth < 640 ? 5 : 10;
  v[125] = 5;
  const int version = g_GameSettings.values.size() > kValueDataVersion ? g_GameSettings.DataVersion() : 0;
  v[26] = v[27] = version >= 230 ? 14 / scale : -999;
  return v;
}

// Stand-in until the message and choice windows land.
// Stand-in until the fonts and icons land.
// Stand-in until the pictures land.
void ResetGameStateObjectsStandIn() {}
// Stand-in until the fast opcodes land.
void PrecompileCommonEventsStandIn() {}
// Stand-in until the downloads land.
void AbortDownloadStandIn() {}
// Stand-in until the debug window lands.
void CloseDebugWindowStandIn() {}
// Stand-in until the debug window lands.
void OpenDebugWindowStandIn() {}

// Stand-in until the text renderer lands.
void DrawErrorTextStandIn(const std::string& text) {
  std::fprintf(stderr, "%s", text.c_str());
}

void PollDownloadStandIn() {}
void ReloadMapScreenshotPicturesStandIn() {}
