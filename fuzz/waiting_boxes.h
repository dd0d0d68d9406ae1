// Error boxes that wait as for a player, for the engine targets that run event commands, load
// saves or play replays. The library is started headless (its window is a record), boxes wait
// for input, and a scripted player takes the pauses between a box's polls: it presses the
// decision key (Enter) before the third poll, so a box closes within a few polls and no time
// is spent sleeping. A box whose wait re-enters what raised it is reported at once: more than
// kMostBoxesWaiting boxes waiting inside each other abort the run, as does a box that polls
// kMostPolls times without closing (nothing it reads can close it). Included by the target's
// one source file, after fuzz/engine_start.h.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/core/error_box.h"
#include "library/core/log.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/system/library_init.h"
#include "platform/win32/user32_inject.h"

namespace waiting_boxes {

inline constexpr int kDecisionKey = 28;  // Enter, by its DirectInput code
inline constexpr int kPressBeforePoll = 2;
// A box raised from a waiting box's wait (a second cause) is allowed a few levels; the same
// cause raised again from its own wait goes past them at once.
inline constexpr int kMostBoxesWaiting = 4;
// Far more polls than a box waits for the longest replay a target plays.
inline constexpr int kMostPolls = 200000;

inline bool g_decisionDown = false;

inline void ScriptedPlayer(int depth, int pass) {
  if (depth > kMostBoxesWaiting) {
    std::fprintf(stderr, "ERROR: %d error boxes wait inside each other: a box's wait raised the box again\n", depth);
    std::abort();
  }
  if (pass >= kMostPolls) {
    std::fprintf(stderr, "ERROR: an error box polled %d times without closing: nothing it reads closes it\n", pass);
    std::abort();
  }
  if (pass == kPressBeforePoll && !g_decisionDown) {
    Win32Inject_Key(kDecisionKey, true);
    g_decisionDown = true;
  }
}

inline std::string g_fontConfig;

inline void RemoveFontConfig() { std::remove(g_fontConfig.c_str()); }

// Starts the library on a headless window and makes every box wait for the scripted player;
// false when the library did not start.
inline bool StartBoxesThatWait() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Boxes draw with the library's built-in font: a font configuration without fonts. The box's
  // face is not installed, so every font setting of every box would otherwise build a
  // substitute system font anew, which took most of a run.
  g_fontConfig = "/tmp/plavo-fuzz-no-fonts-" + std::to_string(getpid()) + ".conf";
  {
    std::ofstream out(g_fontConfig, std::ios::trunc);
    out << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    if (!out) return false;
  }
  std::atexit(RemoveFontConfig);
  setenv("FONTCONFIG_FILE", g_fontConfig.c_str(), 1);
  // A box's flip does not wait for the display, and the library keeps no log file.
  ZeRad::SetWaitForVSync(0);
  ZeRad::Log_SetOutputEnabled(0);
  if (ZeRad::InitializeLibrary() != 0) return false;
  ZeRad::SetDrawTarget(-2);
  g_ErrorBoxWaitsHeadless = true;
  g_ErrorBoxPollHook = ScriptedPlayer;
  return true;
}

// Lets the decision key go, so that the next input starts with no key held.
inline void ReleaseDecisionKey() {
  if (!g_decisionDown) return;
  Win32Inject_Key(kDecisionKey, false);
  g_decisionDown = false;
}

}  // namespace waiting_boxes
