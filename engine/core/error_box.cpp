// The error box: logs, draws and waits. While it waits nothing of the game advances; only the
// window's messages are pumped, so closing the window ends the game in order.
#include "engine/core/error_box.h"

#include <cstdio>

#include "engine/core/game_runtime.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_box.h"
#include "engine/core/path_utils.h"
#include "engine/core/player_input.h"
#include "engine/core/text_codes.h"
#include "engine/core/text_encoding.h"
#include "engine/core/message_format.h"
#include "library/core/clock.h"
#include "library/system/library_init.h"
#include "library/font/font.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "library/image/color_pack.h"
#include "platform/win32/user32_inject.h"
#include "engine/core/debug_window.h"

bool g_ErrorBoxWaitsHeadless = false;
void (*g_ErrorBoxPollHook)(int depth, int pass) = nullptr;
long g_ErrorBoxCount = 0;
int32_t g_RunningEventId = -1;
int32_t g_RunningCommonEventId = -1;
int32_t g_RunningLine = -1;
ErrorBoxHooks g_ErrorBoxHooks;

namespace {

constexpr int kBandTop = 192, kBandBottom = 288;
constexpr int kHoldPassesToClose = 10;
constexpr int kPauseBetweenPolls = 16;
// Boxes waiting right now, counting those a box's wait raised inside it.
int g_boxesWaiting = 0;
// The library's anti-aliased font type.
constexpr int kAntialiasedFont = 2;

// Line 1 loses everything up to and including the game folder's first occurrence; lines 2 and
// 3 only a leading game folder.
void StripGameFolder(std::string& line1, std::string& line2, std::string& line3) {
  if (GameFolder.empty()) return;
  const size_t at = line1.find(GameFolder);
  if (at != std::string::npos) line1.erase(0, at + GameFolder.size());
  for (std::string* line : {&line2, &line3}) {
    if (line->compare(0, GameFolder.size(), GameFolder) == 0) line->erase(0, GameFolder.size());
  }
}

// A line wider than the screen is cut after half its bytes onto a second row.
void DrawSplitLine(const std::string& line, int y) {
  const uint32_t white = ZeRad::PackScreenColor(255, 255, 255);
  if (ZeRad::GetStringWidthDefaultFont(line.c_str(), static_cast<int>(line.size()), 0) < ScreenWidth) {
    ZeRad::DrawStringDefaultFont(10, y, line.c_str(), white, 0);
    return;
  }
  const size_t half = line.size() / 2;
  ZeRad::DrawStringDefaultFont(10, y, line.substr(0, half).c_str(), white, 0);
  ZeRad::DrawStringDefaultFont(10, y + 10, line.substr(half).c_str(), white, 0);
}

// The box goes on the back screen, whole, wherever the interrupted frame was drawing (the screen
// effects draw a frame into an image of their own and the frame may have narrowed the area);
// the frame's target and area are given back for the rest of its drawing.
constexpr int kBoxBackScreen = -2;

// The frame's draw target and area, given back when the box has drawn.
class BackScreenDrawing {
 public:
  BackScreenDrawing() : frameTarget_(ZeRad::GetDrawTarget()) {
    ZeRad::GetDrawClipArea(&frameArea_);
    ZeRad::SetDrawTarget(kBoxBackScreen);
    ZeRad::SetDrawClipArea(0, 0, ScreenWidth, ScreenHeight);
  }
  ~BackScreenDrawing() {
    ZeRad::SetDrawTarget(frameTarget_);
    ZeRad::SetDrawClipArea(frameArea_.left, frameArea_.top, frameArea_.right, frameArea_.bottom);
  }
  BackScreenDrawing(const BackScreenDrawing&) = delete;
  BackScreenDrawing& operator=(const BackScreenDrawing&) = delete;

 private:
  int frameTarget_;
  RECT frameArea_{};
};

void DrawBox(const std::string& line1, const std::string& line2, const std::string& line3) {
  const BackScreenDrawing back;
  SetDebugTextFont();
  ZeRad::SetBlendMode(1, 240);
  ZeRad::DrawRectangle(0, kBandTop, ScreenWidth, kBandBottom, ZeRad::PackScreenColor(0, 50, 0), 1);
  ZeRad::SetBlendMode(0, 255);
  ZeRad::SetDrawBrightness(255, 255, 255);
  DrawSplitLine(line1, 200);
  DrawSplitLine(line2, 234);
  ZeRad::DrawStringDefaultFont(10, 260, line3.c_str(), ZeRad::PackScreenColor(255, 255, 255), 0);
  ZeRad::FlipScreen();
}

void AppendToDebugLog(const std::string& line1, const std::string& line2, const std::string& line3) {
  const char* locale = CurrentDataLocaleName();
  std::string suffix = " -->[";
  if (g_RunningEventId != -1) suffix += FormatMessageText("MapEv%d/", g_RunningEventId);
  if (g_RunningCommonEventId != -1) suffix += LocalizeFormat("ｺﾓﾝ%d/", g_RunningCommonEventId);
  suffix += LocalizeFormat("%d行]", g_RunningLine);
  for (const std::string& part : {line1, std::string("\r\n"), line2, std::string("\r\n"), line3,
                                  suffix, std::string("\r\n")}) {
    DebugLogText += ConvertUtf8ToCodePage(locale, part);
  }
  DebugLogChanged = true;
}

// The box's own steps: hiding the mask, writing the saves back, refreshing the debug window,
// polling the input, keeping the function keys and giving the font size back. A box they raise
// (a save that cannot be written, a hook that reports) is logged, but neither drawn over the
// box that raised it nor waited for, and it does not run those steps again, which would raise
// it again without end. A box raised by the window's messages while a box waits (the debug
// window's save button) is a box of its own and waits.
int g_boxOwnSteps = 0;

class OwnStep {
 public:
  OwnStep() { ++g_boxOwnSteps; }
  ~OwnStep() { --g_boxOwnSteps; }
  OwnStep(const OwnStep&) = delete;
  OwnStep& operator=(const OwnStep&) = delete;
};

void StopTheGame() {
  g_GameRuntime.commandCounter = kCommandLimitPerFrame;
  g_GameRuntime.sceneNumber = -1;
}

// Polls until the player confirms or clicks; false when the program is to end.
// The box reads the player's own buttons: the game's are not moved while it waits, and while a
// replay plays they come from the stream.
bool WaitForDismissal() {
  const BoxInputScope boxInput;
  int held = 0;
  for (int pass = 0;; ++pass) {
    if (g_ErrorBoxPollHook != nullptr) {
      g_ErrorBoxPollHook(g_boxesWaiting, pass);
    } else if (pass > 0) {
      ZeRad::WaitMilliseconds(kPauseBetweenPolls);
    }
    ZeRad::PumpMessages();
    if (ZeRad::PumpMessages() != 0) return false;
    {
      const OwnStep step;
      UpdateInputState(g_InputState);
    }
    if (g_InputState.f12 != 0 || g_InputState.f11 != 0) {
      const OwnStep step;
      if (g_ErrorBoxHooks.keepDebugKeys != nullptr) g_ErrorBoxHooks.keepDebugKeys();
      return true;
    }
    const bool confirmHeld = g_InputState.liveHeld[0] != 0 || g_InputState.mouseLeft != 0;
    const bool confirmNew = g_InputState.liveNew[0] != 0 || g_InputState.mouseLeftNew != 0;
    if (confirmNew) return true;
    if (confirmHeld) {
      if (++held > kHoldPassesToClose) return true;
    } else {
      held = 0;
    }
  }
}

void RestoreBaseFontSize() {
  const OwnStep step;
  if (g_ErrorBoxHooks.baseFontSize != nullptr) ZeRad::SetDefaultFontSize(g_ErrorBoxHooks.baseFontSize());
}

}  // namespace

std::string GetErrorLocationText() {
  return g_ErrorBoxHooks.locationText != nullptr ? g_ErrorBoxHooks.locationText() : std::string();
}

void SetDebugTextFont() {
  ZeRad::SetDefaultFontName(LocalizeUtf8("Meiryo").c_str(), -1);
  ZeRad::SetDefaultFontSize(11);
  ZeRad::SetDefaultFontType(kAntialiasedFont);
  ZeRad::SetDefaultFontThickness(5);
}

bool ErrorBoxesSuppressed() { return g_GameRuntime.stateReplaced != 0 || g_GameRuntime.sceneNumber <= 0; }

void ErrorBox(bool flush, std::string line1, std::string line2, std::string line3) {
  if (ErrorBoxesSuppressed()) return;
  ++g_ErrorBoxCount;
  const bool raisedByABox = g_boxOwnSteps > 0;
  if (!raisedByABox) {
    const OwnStep step;
    if (g_ErrorBoxHooks.hideScreenMask != nullptr) g_ErrorBoxHooks.hideScreenMask();
    if (flush && g_ErrorBoxHooks.flushSaveFiles != nullptr) g_ErrorBoxHooks.flushSaveFiles();
  }
  StripGameFolder(line1, line2, line3);
  // A line made from a command's expanded text carries that text's codes as internal blocks,
  // the editor's "\" of a path among them. The log is read as text and the band draws plainly,
  // so both show the lines as the game wrote them; the last error text and the debug log keep
  // the engine's own form, which the game's strings and the debug window read.
  const std::string written1 = ConvertCodesToEscapes(line1);
  const std::string written2 = ConvertCodesToEscapes(line2);
  const std::string written3 = ConvertCodesToEscapes(line3);
  for (const std::string* line : {&written1, &written2, &written3}) AppendErrorLog(*line);
  AppendErrorLog("--------------------");
  if (raisedByABox) {
    AppendToDebugLog(line1, line2, line3);
    g_GameRuntime.lastErrorText = line1 + "\n" + line2 + "\n" + line3;
    return;
  }
  if (ZeRad::GetWindowCloseRequest(0) != 0) {
    StopTheGame();
    return;
  }
  // Headless there is nobody to press a key: the lines go to standard error and play goes on.
  const bool waits = !Win32Platform_IsHeadless() || g_ErrorBoxWaitsHeadless;
  {
    const OwnStep step;
    if (g_ErrorBoxHooks.drawSkippedFrame != nullptr) g_ErrorBoxHooks.drawSkippedFrame();
  }
  DrawBox(written1, written2, written3);
  AppendToDebugLog(line1, line2, line3);
  g_GameRuntime.lastErrorText = line1 + "\n" + line2 + "\n" + line3;
  {
    const OwnStep step;
    RefreshDebugWindow();
  }

  if (!waits) {
    std::fprintf(stderr, "%s\n%s\n%s\n", written1.c_str(), written2.c_str(), written3.c_str());
    RestoreBaseFontSize();
    return;
  }
  ++g_boxesWaiting;
  const bool dismissed = WaitForDismissal();
  --g_boxesWaiting;
  if (!dismissed) {
    StopTheGame();
    return;
  }
  RestoreBaseFontSize();
}

void ErrorBoxBeforeTheEnd(bool flush, const std::string& line1, const std::string& line2, const std::string& line3) {
  if (!ErrorBoxesSuppressed()) {
    ErrorBox(flush, line1, line2, line3);
    return;
  }
  // The start-up and the title start read the game's data files while a box does nothing, and
  // so does a load that replaces the game's state: said nowhere, the end would look like a crash.
  if (flush && g_ErrorBoxHooks.flushSaveFiles != nullptr) g_ErrorBoxHooks.flushSaveFiles();
  std::string text = line1;
  for (const std::string* line : {&line2, &line3}) {
    if (!line->empty()) text += (text.empty() ? "" : "\n") + *line;
  }
  ShowMessageBox(text, LocalizeUtf8("エラー"), kMessageBoxOk);
}
