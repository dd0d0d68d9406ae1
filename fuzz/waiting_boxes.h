// Error boxes that wait as for a player, for the engine targets that run event commands, load
// saves, play replays or expand and draw text. The library is started headless (its window is a record), boxes wait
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
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/debug_window.h"
#include "engine/core/error_box.h"
#include "engine/core/path_utils.h"
#include "library/core/log.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/system/library_init.h"
#include "platform/win32/user32_inject.h"
#include "tests/fixtures/temp_pattern.h"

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

// Which fonts the run sees: none (boxes draw with the library's built-in font), or the
// system's, for a target whose subject is text drawn with the game's fonts.
enum class Fonts { None, System };

// Starts the library on a headless window and makes every box wait for the scripted player;
// false when the library did not start.
inline bool StartBoxesThatWait(Fonts fonts = Fonts::None) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Without fonts, boxes draw with the library's built-in font: a font configuration without
  // fonts. The box's face is not installed, so every font setting of every box would otherwise
  // build a substitute system font anew, which took most of a run. With no font a font handle
  // cannot be made, so the text renderer would box every glyph in place of drawing it.
  if (fonts == Fonts::None) {
    g_fontConfig = plavo_test::TempPath("plavo-fuzz-no-fonts-" + std::to_string(getpid()) + ".conf");
    {
      std::ofstream out(g_fontConfig, std::ios::trunc);
      out << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
      if (!out) return false;
    }
    std::atexit(RemoveFontConfig);
    setenv("FONTCONFIG_FILE", g_fontConfig.c_str(), 1);
  }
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

// The end of an input: the decision key is let go, so that the next input starts with no key
// held, and the error log and the debug log, which every box adds to and which would otherwise
// grow for the whole run, are emptied.
inline void EndInput() {
  ReleaseDecisionKey();
  DebugLogText.clear();
  ClearErrorLog();
}

// A folder of the run's own, "plavo-<name>-XXXXXX" in the temporary folder, made at the first call and removed
// with everything in it when the process ends.
inline const std::string& RunFolder(const std::string& name) {
  static std::string folder;
  if (folder.empty()) {
    std::string pattern = plavo_test::TempPath("plavo-" + name + "-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) return folder;
    folder = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
  }
  return folder;
}

// One input of a target without a game folder of its own, in a scratch folder: a box appends
// its lines to the error log in the working folder, which must not be the one the fuzzer was
// started in. The folder is made at the first input and removed at exit; the working folder
// is given back after each input, so the fuzzer's relative paths hold. At the end of the
// input the decision key is let go and the error log and the debug log are emptied, which
// would otherwise grow for the whole run.
class InputInScratchFolder {
 public:
  InputInScratchFolder() {
    const std::string& folder = RunFolder("fuzz-boxes");
    if (folder.empty() || getcwd(back_, sizeof back_) == nullptr || chdir(folder.c_str()) != 0) std::abort();
  }
  ~InputInScratchFolder() {
    EndInput();
    if (chdir(back_) != 0) std::abort();
  }
  InputInScratchFolder(const InputInScratchFolder&) = delete;
  InputInScratchFolder& operator=(const InputInScratchFolder&) = delete;

 private:
  char back_[4096];
};

}  // namespace waiting_boxes
