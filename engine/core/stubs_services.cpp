// Stand-ins for services of other subsystems, see stubs_services.h.
#include "engine/core/stubs_services.h"

#include <cstdio>

#include "engine/core/game_ini.h"
#include "engine/core/globals.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/path_utils.h"
#include "engine/core/player_input.h"
#include "engine/picture/game_screen_state.h"
#include "library/core/clock.h"
#include "library/core/window.h"

void TerminateLibraryStandIn() {}

std::string DebugLogTextStandIn;
bool DebugLogChangedStandIn = false;
bool DebugWindowOpenStandIn = false;
bool IsDebugWindowOpenStandIn() { return DebugWindowOpenStandIn; }
void RefreshDebugWindowStandIn() {}
void HandleDebugKeysStandIn() {}


void HandleFunctionKeysStandIn() {
  if (g_InputState.f12New != 0 && g_GameIni.f12Reset == 1) g_GameRuntime.sceneNumber = 0;
}

void CountFrameRateStandIn(int frames) {
  static uint32_t secondStart = 0;
  static int counted = 0;
  static bool started = false;
  const uint32_t now = static_cast<uint32_t>(ZeRad::GetTimeMilliseconds());
  if (!started) {
    started = true;
    secondStart = now;
  }
  counted += frames;
  // Unsigned difference: the clock's wrap does not stop the count.
  if (((now - secondStart) & 0x7FFFFFFFu) >= 1000u) {
    g_ScreenState.measuredFps = counted;
    counted = 0;
    secondStart = now;
  }
}

void DrawDebugOverlayAndTitleStandIn() {
  if (g_GameRuntime.titleRefresh != -10) return;
  const auto& strings = g_GameSettings.strings;
  std::string title;
  for (size_t i : {static_cast<size_t>(kStringTitle), static_cast<size_t>(kStringSecondTitle)}) {
    if (i < strings.size()) title += strings[i];
  }
  ZeRad::SetWindowTitle(title.c_str());
  g_GameRuntime.titleRefresh = 0;
}
