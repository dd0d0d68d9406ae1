// Game_Runtime's construction, capture graphs, cursor clip and screen transition.
#include "engine/core/game_runtime.h"

#include <algorithm>

#include "engine/core/data_container.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/error_box.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"
#include "library/window/window.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/screen_flip.h"
#include "platform/win32/user32.h"

Game_Runtime g_GameRuntime;

Game_Runtime::Game_Runtime() { ResetGameRuntime(); }

void Game_Runtime::ResetGameRuntime() {
  messageText.clear();
  choiceText.clear();
  messageWindowState = -1;
  messageInts[0] = 99;
  messageInts[1] = 0;
  choiceLayout[0] = choiceLayout[1] = 0;
  choiceIndent = -1;
  choiceInts[0] = 99;
  choiceInts[1] = choiceInts[2] = 0;
  reservedCommonEvent = -1;
  messageRunner = choiceRunner = 0;
  tileDrawCache.fill(-99999);
  const bool oldText = g_GameSettings.values.size() > kValueDataVersion &&
                       g_GameSettings.DataVersion() <= 202;
  textDrawInts[0] = oldText ? 1 : 0;
  textDrawInts[1] = oldText ? -1 : 0;
}

void AssignGameRuntime(Game_Runtime& target, const Game_Runtime& source) { target = source; }

void CreateScreenCaptureGraphs(Game_Runtime& r) {
  if (r.captureGraph1 > 0) ZeRad::ReleaseHandle(r.captureGraph1);
  if (r.captureGraph2 > 0) ZeRad::ReleaseHandle(r.captureGraph2);
  r.captureGraph1 = r.captureGraph2 = 0;
  r.reservedCommonEvent = -1;
  const int scale = std::max(1, WindowScale);
  const int width = ScreenWidth / scale * scale, height = ScreenHeight / scale * scale;
  r.captureGraph1 = ZeRad::CreateBlankGraph(width, height);
  r.captureGraph2 = ZeRad::CreateBlankGraph(width, height);
}

void UpdateCursorClip(Game_Runtime& r, int mode) {
  if (mode != -1) r.cursorLockMode = mode >= 2 ? 1 : mode < 0 ? 0 : mode;
  if (WindowModeFlag != 0 && r.cursorLockMode != 0 && r.cursorClipEnable != 0) {
    POINT origin{0, 0};
    ClientToScreen(ZeRad::GetWindowHandle(), &origin);
    double sx = 1.0, sy = 1.0;
    ZeRad::GetWindowScale(&sx, &sy);
    const RECT rect{origin.x, origin.y, origin.x + static_cast<int>(ScreenWidth * sx),
                    origin.y + static_cast<int>(ScreenHeight * sy)};
    ClipCursor(&rect);
  } else {
    ClipCursor(nullptr);
  }
}

void LinkMessageWindowRunner(Game_Runtime& r, int state, uint64_t runner) {
  r.messageWindowState = state;
  r.messageRunner = runner;
}

void LinkChoiceWindowRunner(Game_Runtime& r, int indent, uint64_t runner) {
  r.choiceIndent = indent;
  r.choiceRunner = runner;
}

constinit WindowWaitHooks g_WindowWaitHooks;

void ReleaseMessageWait(Game_Runtime& r) {
  if (r.messageWindowState != 1) return;
  if (g_WindowWaitHooks.releaseRunner != nullptr) g_WindowWaitHooks.releaseRunner(r.messageRunner);
}

void ReturnChoiceResult(Game_Runtime& r, int value) {
  if (g_WindowWaitHooks.returnChoice == nullptr) return;
  g_WindowWaitHooks.returnChoice(r.choiceRunner, r.choiceIndent, value);
}

namespace {

int LoadRuleGraph(const std::string& path) {
  const std::u16string wide = ConvertUtf8ToWide(path);
  const int graph = ZeRad::LoadBlendImageGraph(wide.c_str());
  // A rule image that is there but gives no graph is named as a damaged image; without a file
  // the transition is a plain fade, and nothing is said.
  const std::string name = path.starts_with(DataFolderPath) ? path.substr(DataFolderPath.size()) : path;
  if (graph == -1 && !name.empty() && name.back() != '/' && DataFileOpens(path)) {
    ReportDamagedImage(name, GetErrorLocationText());
  }
  return graph;
}

// The transition stops; a rule graph loaded for this one transition only is released.
void EndTransition(Game_Runtime& r) {
  r.transitionActive = 0;
  // The transition command's hold goes with its transition (the transfer's is cleared where
  // its fade-out runs out).
  r.transitionHoldFlags[1] = 0;
  r.transitionMode = -1;
  if (r.ruleGraphInUse != r.loadedRuleGraph) {
    if (r.ruleGraphInUse > 0) ZeRad::ReleaseHandle(r.ruleGraphInUse);
    r.ruleGraphInUse = -1;
  }
}

}  // namespace

void LoadTransitionRule(Game_Runtime& r, int rule, int frames, int flag) {
  if (r.loadedRuleGraph != r.ruleGraphInUse && r.loadedRuleGraph >= 1) {
    ZeRad::ReleaseHandle(r.loadedRuleGraph);
  }
  r.loadedRuleGraph = 0;
  if (rule == -2) {
    // A reload (after a save is loaded or the graphs are restored) keeps frames and flag.
    if (!r.transitionRulePath.empty()) r.loadedRuleGraph = LoadRuleGraph(r.transitionRulePath);
    return;
  }
  if (rule >= 0) {
    r.transitionRulePath = DataFolderPath + GetDatabaseString(g_SystemDatabase, 11, rule, 0);
    r.loadedRuleGraph = LoadRuleGraph(r.transitionRulePath);
    r.windowFlags[4] = 0;
  } else {
    r.transitionRulePath.clear();
    r.windowFlags[4] = 1;
  }
  r.transitionFrames = frames;
  r.windowFlags[3] = static_cast<uint8_t>(flag);
}

void StepScreenTransition(Game_Runtime& r) {
  r.transitionTimer = std::max(r.transitionTimer - FrameStep, -10);
  r.transitionCountdown = std::max(r.transitionTimer - FrameStep, -10);
  if (ZeRad::IsWindowActive()) UpdateCursorClip(r, -1);
}

void CancelScreenTransition(Game_Runtime& r) {
  r.captureAtEnd = 0;
  r.transitionHoldFlags[0] = 0;
  EndTransition(r);
}

void DrawScreenTransition(Game_Runtime& r) {
  if (r.transitionActive == 0) return;
  ZeRad::SetDrawBrightness(255, 255, 255);
  if (r.transitionCountdown >= 0 && r.transitionLength > 0) {
    if (r.transitionMode != 0) {
      ZeRad::SetBlendMode(1, r.transitionCountdown * 255 / r.transitionLength);
      ZeRad::DrawGraphAt(0, 0, r.captureGraph1, 0);
    } else {
      ZeRad::SetBlendMode(1, 255);
      ZeRad::DrawGraphWithBlendImage(0, 0, r.captureGraph1, 0, r.ruleGraphInUse,
                                     255 - r.transitionCountdown * 255 / r.transitionLength, 64);
    }
    // Back to plain drawing, so that what the frame draws after the fade is not faded with it.
    ZeRad::SetBlendMode(0, 255);
    return;
  }
  // The transfer's fade-out has run out: the map shows again (from the next frame, or behind the
  // second run that starts from what this frame drew).
  r.transitionHoldFlags[0] = 0;
  if (r.captureAtEnd != 0) {
    r.captureAtEnd = 0;
    ZeRad::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, r.captureGraph1);
    r.windowFlags[2] = 0;
    r.screenCaptureRunner = 0;
    r.transitionActive = 1;
    r.transitionTimer = r.transitionLength;
    r.transitionCountdown = r.transitionLength;
    return;
  }
  EndTransition(r);
}

void DrawHeldScreen(Game_Runtime& r) {
  ZeRad::SetBlendMode(0, 255);
  ZeRad::DrawGraphAt(0, 0, r.captureGraph2, 0);
}
