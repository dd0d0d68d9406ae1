// HandleDebugKeys, UpdateFrameCounters and UpdateTitleBar.
#include "engine/top/debug_keys.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "engine/core/clipboard_text.h"
#include "engine/core/game_ini.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/error_box.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/localized_text.h"
#include "engine/core/player_input.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/top/debug_overlays.h"
#include "engine/core/debug_window.h"
#include "engine/interpreter/download_job.h"
#include "engine/interpreter/graphics_reload.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "library/core/clock.h"
#include "library/core/input.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "library/font/font.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/screen_flip.h"
#include "library/image/color_pack.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"

int32_t g_DrawnFrameRate = 0;
bool g_ScreenshotWaitsHeadless = false;

namespace {

// The program's icon resource, set again after a style change.
constexpr int kWindowIcon = 100;
// The reset-history system value: 1 after a reset by F12.
constexpr int kResetHistoryValue = 120;
constexpr size_t kTitleLimit = 255;  // the title is formatted into 256 bytes
// Keyboard codes of the screenshot keys: PrintScreen, Scroll Lock and Pause.
constexpr std::array<int, 3> kScreenshotKeys = {0xB7, 0x46, 0xC5};

FrameCounters g_counters;
TitleMemory g_title;

bool reactivationMark = false;

// The game's permission byte of a debug key (Game.dat); a key works only when it is not 0.
int PermissionByte(GameSettingByte permission) {
  const auto index = static_cast<size_t>(permission);
  return index < g_GameSettings.settingBytes.size() ? g_GameSettings.settingBytes[index] : 0;
}
bool KeyPermitted(GameSettingByte permission) { return PermissionByte(permission) != 0; }

// Cuts a title to the bound on a whole UTF-8 character.
std::string Bounded(std::string text) {
  if (text.size() <= kTitleLimit) return text;
  size_t cut = kTitleLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

// Looks a format up and turns its 64-bit conversions into the C library's.
std::string LocalizedFormat(const char* key) { return ReplaceAllText(LocalizeUtf8(key), "%I64d", "%lld"); }

void SetTitle(const std::string& text) { ZeRad::SetWindowTitle(Bounded(text).c_str()); }

int DebugScale() { return std::max(1, WindowScale); }

// Milliseconds from `start` to `now` on the wrapping 31-bit clock.
int32_t Elapsed(int32_t now, int32_t start) {
  return static_cast<int32_t>((static_cast<uint32_t>(now) - static_cast<uint32_t>(start)) & 0x7FFFFFFFu);
}

void FillScreen(uint32_t colour) {
  const int s = DebugScale();
  ZeRad::DrawRectangle(0, 0, (ScreenWidth / s) * s, (ScreenHeight / s) * s, colour, 1);
}

void CompactTitle() {
  UpdateFrameCounters(false);
  const int32_t m = g_ScreenState.measuredFps;
  const int32_t mode = g_GameRuntime.titleRefresh;
  const int32_t skipMode = g_ScreenState.frameSkipMode;
  if (mode == g_title.compactMode && g_DrawnFrameRate == g_title.compactDrawn && m == g_title.compactMeasured &&
      skipMode == g_title.compactSkip) {
    return;
  }
  const std::string f5 = PermissionByte(kSettingAllowF5) >= 1 ? LocalizeUtf8("(F5で変更)") : std::string();
  const std::string skip = LocalizeUtf8(skipMode == 0   ? "高スペック用/なめらか"
                                        : skipMode == 1 ? "中スペック用/ノーマル"
                                                        : "低スペック用/ガクガク");
  char text[1024];
  if (g_GameRuntime.cursorClipEnable == 1) {
    std::snprintf(text, sizeof text, LocalizedFormat("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]").c_str(),
                  g_DrawnFrameRate, m, skip.c_str(), f5.c_str(), g_GameRuntime.cursorLockMode == 1 ? "ON" : "OFF");
  } else {
    std::snprintf(text, sizeof text, LocalizedFormat("[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更").c_str(), g_DrawnFrameRate, m,
                  skip.c_str(), f5.c_str());
  }
  SetTitle(text);
  g_title.compactMode = mode;
  g_title.compactDrawn = g_DrawnFrameRate;
  g_title.compactMeasured = m;
  g_title.compactSkip = skipMode;
}

void DetailedTitle() {
  g_GameRuntime.titleRefresh = 1;
  if (g_title.drawnCount % 5 != 0) return;
  // Sampled on the frames the title is set on: the largest of the last five samples is shown.
  g_title.commandRing[static_cast<size_t>(g_title.ringIndex)] = g_GameRuntime.commandCounter;
  g_title.ringIndex = (g_title.ringIndex + 1) % 5;
  // The map frame keeps the last five frames' processing times, the newest first.
  const auto& durations = g_GameRuntime.updateDurations;
  int64_t longest = std::max<int64_t>(durations[0], 0);
  for (int64_t t : durations) longest = std::max(longest, t);
  const int64_t draw = g_GameRuntime.drawDuration;
  int32_t commands = std::max(g_title.commandRing[0], 0);
  for (int32_t c : g_title.commandRing) commands = std::max(commands, c);
  UpdateFrameCounters(false);
  int mouseX = 0, mouseY = 0;
  ZeRad::GetMousePosition(&mouseX, &mouseY);
  const int32_t skipMode = g_ScreenState.frameSkipMode;
  char text[1024];
  std::snprintf(text, sizeof text,
                LocalizedFormat("FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s").c_str(),
                g_DrawnFrameRate, static_cast<long long>(draw / 1000),
                static_cast<long long>((draw % 1000) / 100),
                skipMode == 0 ? "NoSkip" : skipMode == 1 ? "Skipx2" : "Skipx3", g_ScreenState.measuredFps,
                mouseX / DebugScale(), mouseY / DebugScale(), ZeRad::GetGraphHandleCount(), commands / 1000,
                (commands % 1000) / 100, FormatProcessingBar(longest).c_str());
  SetTitle(text);
}

// A window whose title bar went above the screen comes down to its top edge.
void KeepTitleBarOnScreen() {
  int x = 0, y = 0;
  ZeRad::GetWindowTopLeft(&x, &y);
  if (y < 0) ZeRad::MoveWindowTo(x, 0);
}

// F4: one whole scale step while the next fits the screen, then maximised, then back to 1.
void WindowSizeStep() {
  if (WindowModeFlag != 1) {
    ZeRad::SetWindowScale(1.0, -1.0);
    KeepTitleBarOnScreen();
    return;
  }
  // What a maximised window's client area may take: the work area, below the caption.
  const int sw = GetSystemMetrics(SM_CXFULLSCREEN);
  const int sh = GetSystemMetrics(SM_CYFULLSCREEN);
  const int n = static_cast<int>(ZeRad::GetWindowScale(nullptr, nullptr) + 0.01);
  HWND window = ZeRad::GetWindowHandle();
  auto scaleTo = [&](double scale) {
    if (window != nullptr) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    WindowMaximized = 0;
    ZeRad::SetWindowStyleIndex(7);
    ZeRad::SetWindowScale(scale + 0.001, -1.0);
    ZeRad::SetWindowStyleIndex(7);
    ZeRad::SetWindowScale(scale, -1.0);
    ZeRad::SetWindowIconResourceId(kWindowIcon);
    KeepTitleBarOnScreen();
  };
  if (WindowMaximized != 0) {
    scaleTo(1.0);
  } else if (sw >= ScreenWidth * (n + 1.01) && sh >= ScreenHeight * (n + 1.01)) {
    scaleTo(n + 1.0);
  } else {
    ZeRad::SetWindowStyleIndex(2);
    if (window != nullptr) SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    WindowMaximized = 1;
  }
  ZeRad::SetMouseCursorVisible(g_ScreenState.mouseCursorVisible);
}

// F11 (with Shift in test play): full screen to window, window to maximised and back.
void FullScreenSwitch() {
  HWND window = ZeRad::GetWindowHandle();
  if (WindowModeFlag <= 0) {
    ZeRad::ChangeWindowMode(1);
    ZeRad::SetDrawTarget(-2);
    ReloadAllGraphics();
    ZeRad::SetMouseCursorVisible(g_ScreenState.mouseCursorVisible);
    ZeRad::SetWindowStyleIndex(7);
  } else if (WindowMaximized != 0) {
    if (window != nullptr) SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    WindowMaximized = 0;
    ZeRad::SetWindowStyleIndex(7);
  } else {
    ZeRad::SetWindowStyleIndex(2);
    if (window != nullptr) SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    WindowMaximized = 1;
    WindowModeFlag = 1;
    return;
  }
  ZeRad::SetWindowScale(1.001, -1.0);
  ZeRad::SetWindowStyleIndex(7);
  ZeRad::SetWindowScale(1.0, -1.0);
  WindowModeFlag = 1;
  ZeRad::SetWindowIconResourceId(kWindowIcon);
}

// F11 alone in test play: says what is reloaded, then reloads the edited data.
void ReloadScreen() {
  ZeRad::SetBlendMode(1, 180);
  ZeRad::SetDefaultFontSize(10);
  FillScreen(ZeRad::PackScreenColor(0, 0, 0));
  ZeRad::SetBlendMode(1, 255);
  static constexpr std::array<std::pair<int, const char*>, 7> kLines = {{
      {150, "【注意】テストプレイ時はShiftを押しながらF11で全画面化になります（【非テストプレイ時】ならF11だけで全画面化です！）"},
      {168, "・マップファイル"},
      {186, "・タイルセット設定"},
      {204, "・ユーザデータベース・システムデータベース"},
      {222, "・コモンイベント"},
      {249, "以上のファイルを最新版に更新しています。"},
      {294, "※可変データベースは更新されませんのでご注意下さい。"},
  }};
  for (const auto& [y, key] : kLines) {
    ZeRad::DrawStringDefaultFont(50, y, LocalizeUtf8(key).c_str(), ZeRad::PackScreenColor(200, 200, 255), 0);
  }
  ZeRad::FlipScreen();
  g_MapState.ReloadCommonEvents();
  g_MainRunner.stopRequest = 1;
  g_GameRuntime.stateReplaced = 1;
  g_GameRuntime.clearScreenOnReset = 1;
  ZeRad::SetDefaultFontSize(g_ScreenState.baseFontSize);
}

// F12: back to the title.
void ResetToTitle() {
  g_VariableStore.SetSystemValue(kResetHistoryValue, 1);
  FillScreen(ZeRad::PackScreenColor(0, 0, 0));
  ZeRad::FlipScreen();
  AbortDownload();
  ReleaseAllGraphics();
  g_FontTable.ClearFontCache();
  g_PictureList.ClearPictureList(true);
  g_FontTable.LoadIconImages();
  g_GameRuntime.sceneNumber = 0;
  g_MainRunner.stopRequest = 1;
}

// The time of the replay being played back, at 60 frames a second.
void DrawReplayClock() {
  const int32_t f = g_ReplayRecorder.playedFrames;
  ZeRad::DrawFormattedText(530, 460, ZeRad::PackScreenColor(235, 235, 255), "%.2i:%.2i:%.2i", f / 216000,
                           (f % 216000) / 3600, (f % 3600) / 60);
}

bool ScreenshotKeyHeld(const InputState& in) {
  return std::any_of(kScreenshotKeys.begin(), kScreenshotKeys.end(),
                     [&in](int key) { return in.keys[static_cast<size_t>(key)] != 0; });
}

DebugKeyPresses PressesOf(const InputState& in) {
  DebugKeyPresses k;
  k.f2 = in.f2New != 0;
  k.f3 = in.f3New != 0;
  k.f4 = in.f4New != 0;
  k.f5 = in.f5New != 0;
  k.f7 = in.f7New != 0;
  k.f8 = in.f8New != 0;
  k.f9 = in.f9New != 0;
  k.f11 = in.f11New != 0;
  k.f12 = in.f12New != 0;
  k.shiftWithF11 = k.f11 && in.shiftHeld != 0;
  k.windowsKey = in.windowsKeyNew != 0;
  k.screenshot = ScreenshotKeyHeld(in);
  return k;
}

DebugKeyPresses Merged(const DebugKeyPresses& a, const DebugKeyPresses& b) {
  DebugKeyPresses k;
  k.f2 = a.f2 || b.f2;
  k.f3 = a.f3 || b.f3;
  k.f4 = a.f4 || b.f4;
  k.f5 = a.f5 || b.f5;
  k.f7 = a.f7 || b.f7;
  k.f8 = a.f8 || b.f8;
  k.f9 = a.f9 || b.f9;
  k.f11 = a.f11 || b.f11;
  k.f12 = a.f12 || b.f12;
  k.shiftWithF11 = a.shiftWithF11 || b.shiftWithF11;
  k.windowsKey = a.windowsKey || b.windowsKey;
  k.screenshot = a.screenshot || b.screenshot;
  return k;
}

// What the error boxes since the last pass saw. A box can be raised in the middle of a walk
// over the picture list, the runners or the map's events, which a reset or a data reload would
// pull from under it: the keys wait for the frame's pass, which the box's input poll would
// otherwise have been the last to see. Merged with the frame's own keys, a key both saw acts
// once.
DebugKeyPresses g_keptKeys;

}  // namespace

std::string FormatScreenshotFileName(const std::tm& local) {
  char name[96];
  std::snprintf(name, sizeof name, "ScreenShot_%d_%02d%02d_%02d_%02d_%02d.png", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return name;
}

std::string FormatProcessingBar(int64_t microseconds) {
  const int64_t t = std::max<int64_t>(microseconds, 0);
  char head[64];
  std::snprintf(head, sizeof head, "%lld.%lldms", static_cast<long long>(t / 1000),
                static_cast<long long>((t % 1000) / 100));
  std::string bar = head;
  int marks = 0;
  for (int64_t u = 0; u < t / 1000 && marks <= 21; ++u) {
    if (u <= 9) {
      bar += "|";
      ++marks;
    } else if (u <= 25) {
      if (u % 3 == 0) {
        bar += LocalizeUtf8("■");
        ++marks;
      }
    } else if (u % 5 == 0) {
      bar += LocalizeUtf8("★");
      ++marks;
    }
  }
  return bar;
}

std::string ComposeGameTitle() {
  if (!g_ScreenState.windowTitle.empty()) return g_ScreenState.windowTitle;
  std::string t = SettingText(kStringWindowTitle1);
  if (t.empty()) t = LocalizeUtf8("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
  t = ReplaceAllText(t, "<TITLE>", SettingText(kStringTitle));
  t = ReplaceAllText(t, "<TITLE_PLUS>", SettingText(kStringSecondTitle));
  return ReplaceAllText(t, "<SOFT>", SoftModeFlag >= 1 ? LocalizeUtf8("【ソフトウェアモード】") : std::string());
}

void UpdateFrameCounters(bool countFrame) {
  const int32_t now = ZeRad::GetTimeMilliseconds();
  FrameCounters& c = g_counters;
  PlayTimeClock& play = g_PlayTimeClock;
  if (!c.started) {
    c.started = true;
    c.halfStart = now;
  }
  if (!play.started) {
    play.started = true;
    play.secondStart = now;
  }
  if (countFrame) {
    ++c.count;
    if (Elapsed(now, c.halfStart) >= 500) {
      c.slots[static_cast<size_t>(c.slot)] = c.count;
      c.slot ^= 1;
      c.count = 0;
      c.halfStart = now;
    }
  }
  if (Elapsed(now, play.secondStart) >= 1000) {
    const int32_t n = Elapsed(now, play.secondStart) / 1000;
    g_ScreenState.playSeconds += n;
    play.secondStart = static_cast<int32_t>(static_cast<uint32_t>(play.secondStart) + static_cast<uint32_t>(n) * 1000u);
  }
  g_ScreenState.measuredFps = c.slots[0] + c.slots[1];
}

void UpdateTitleBar() {
  const int32_t now = ZeRad::GetTimeMilliseconds();
  if (!g_title.started) {
    g_title.started = true;
    g_title.secondStart = now;
  }
  ++g_title.drawnCount;
  if (Elapsed(now, g_title.secondStart) > 999) {
    g_DrawnFrameRate = g_title.drawnCount;
    g_title.drawnCount = 0;
    g_title.secondStart = now;
  }
  if (ReplayPlaying != 0) DrawReplayClock();
  const int32_t mode = g_GameRuntime.titleRefresh;
  if ((mode == 0 && g_title.previousMode != 0) || mode == -10) {
    SetTitle(ComposeGameTitle());
    g_GameRuntime.titleRefresh = 0;
  } else if (mode == 1 || mode == -11) {
    if (TestPlayFlag == 1) {
      DetailedTitle();
    } else {
      CompactTitle();
    }
  }
  if (TestPlayFlag == 1 && g_InputState.f8 != 0) DrawDebugDataOverlay();
  g_ScreenState.titleBarValue32 = g_DrawnFrameRate;
  g_title.previousMode = g_GameRuntime.titleRefresh;
}

std::string TakeScreenshot() {
  SetTitle(LocalizeUtf8("スクリーンショット撮影中です、しばらくお待ち下さい"));
  const std::time_t clock = std::time(nullptr);
  std::tm local{};
  localtime_r(&clock, &local);
  const std::string name = FormatScreenshotFileName(local);
  const std::string path = GameFolder + name;
  const int graph = ZeRad::CreateDrawableGraph(ScreenWidth, ScreenHeight, 0);
  ZeRad::CopyDrawTargetToGraph(0, 0, ScreenWidth, ScreenHeight, graph);
  const int saved = ZeRad::SaveGraphAsPng(graph, 0, 0, ScreenWidth, ScreenHeight, path.c_str(), 6);
  ZeRad::ReleaseHandle(graph);
  // A failed save shows no success message: the player is told that no file was written, and
  // the title asked for below comes back after the box as after the message.
  if (saved != 0) {
    ErrorBox(false, LocalizeUtf8("スクリーンショットの保存に失敗しました."), name, std::string());
    g_GameRuntime.titleRefresh = TestPlayFlag == 1 ? -11 : -10;
    return std::string();
  }
  const int s = DebugScale();
  const int w = ScreenWidth / s, h = ScreenHeight / s;
  ZeRad::SetBlendMode(1, 180);
  ZeRad::DrawRectangle(0, static_cast<int>(h * 0.4 * s), w * s, static_cast<int>(h * 0.6 * s),
                       ZeRad::PackScreenColor(0, 90, 0), 1);
  ZeRad::SetBlendMode(0, 255);
  const std::string message = LocalizeUtf8("スクリーンショットを撮影しました");
  const int shift = TileSize == 16 && (s == 1 || s == 2) ? -10 * s : 0;
  const unsigned white = ZeRad::PackScreenColor(255, 255, 255);
  // A font of its own: the default font is as the game's texts left it.
  const int font = ZeRad::CreateFontToHandle(nullptr, 12, -1, 0, -1, -1, 0, -1);
  const int widthMessage = ZeRad::GetStringWidthWithFont(message.c_str(), static_cast<int>(message.size()), font, 0);
  const int widthName = ZeRad::GetStringWidthWithFont(name.c_str(), static_cast<int>(name.size()), font, 0);
  ZeRad::DrawStringWithFont((w / 2) * s - widthMessage / 2, shift + static_cast<int>(h / 2.1) * s, message.c_str(),
                            white, font, 0, 0);
  ZeRad::DrawStringWithFont((w / 2) * s - widthName / 2, shift + static_cast<int>(h / 1.9) * s, name.c_str(), white,
                            font, 0, 0);
  ZeRad::ReleaseHandle(font);
  ZeRad::FlipScreen();
  if (Win32Platform_IsHeadless() && !g_ScreenshotWaitsHeadless) {
    g_GameRuntime.titleRefresh = TestPlayFlag == 1 ? -11 : -10;
    return name;
  }
  // The message waits outside the game's frame: it reads the player's own keys.
  const BoxInputScope wait(WaitOpener::kPlayer);
  for (;;) {
    if (ZeRad::PumpMessages() != 0) {
      g_GameRuntime.commandCounter = 5000000;
      g_GameRuntime.sceneNumber = -1;
      return name;
    }
    UpdateInputState(g_InputState);
    if (g_InputState.f12 != 0 || g_InputState.f11 != 0) {
      HandleDebugKeys();
      return name;
    }
    if (g_InputState.liveNew[0] != 0 || g_InputState.escapeNew != 0 || g_InputState.mouseLeftNew != 0 ||
        g_InputState.mouseRightNew != 0) {
      g_GameRuntime.titleRefresh = TestPlayFlag == 1 ? -11 : -10;
      return name;
    }
    ZeRad::WaitMilliseconds(16);
  }
}

void KeepDebugKeys() { g_keptKeys = Merged(g_keptKeys, PressesOf(g_InputState)); }

namespace {

void RunDebugKeys(const DebugKeyPresses& keys) {
  const bool testPlay = TestPlayFlag == 1;
  if (keys.f2 && g_GameIni.selectedTextToClipboard == 1) CopySelectedTextToClipboard();
  if (keys.f3 && testPlay) {
    if (IsDebugWindowOpen()) {
      CloseDebugWindow();
    } else {
      OpenDebugWindow();
    }
  }
  if (keys.f4 && KeyPermitted(kSettingAllowF4)) {
    WindowSizeStep();
    UpdateCursorClip(g_GameRuntime, -1);
  }
  if (keys.f5 && KeyPermitted(kSettingAllowF5)) SetFrameSkipMode((g_ScreenState.frameSkipMode + 1) % 3);
  if (keys.f8 && KeyPermitted(kSettingAllowF8)) g_GameRuntime.titleRefresh = (g_GameRuntime.titleRefresh + 1) % 2;
  if (keys.f7 && testPlay) ShowPictureInfoOverlay();
  if (keys.f9 && g_GameRuntime.cursorClipEnable != 0) {
    UpdateCursorClip(g_GameRuntime, 1 - g_GameRuntime.cursorLockMode);
    g_GameRuntime.titleRefresh = -10;
  }
  if (keys.f9 && testPlay) ShowVariableOverlay(true);
  if (keys.f11) {
    if (testPlay ? keys.shiftWithF11 : KeyPermitted(kSettingAllowF11)) {
      FullScreenSwitch();
    } else if (testPlay) {
      ReloadScreen();
    }
  }
  // A wait above (an overlay, a box of the reload) that saw the window close has set the
  // program to end: a reset must not take it back to the title.
  if (g_GameRuntime.sceneNumber == -1) return;
  if (keys.f12 && g_GameIni.f12Reset != 0 && KeyPermitted(kSettingAllowF12)) ResetToTitle();
  if (reactivationMark && ZeRad::IsWindowActive() == 1 && WindowModeFlag == 0) {
    ZeRad::SetWindowScale(1.0, -1.0);
    ReloadAllGraphics();
    ZeRad::SetMouseCursorVisible(g_ScreenState.mouseCursorVisible);
    reactivationMark = false;
  }
  if (keys.windowsKey) reactivationMark = true;
  if (ZeRad::IsWindowActive() == 1 && g_GameIni.screenShotFlag != 0 && KeyPermitted(kSettingAllowScreenshot) &&
      keys.screenshot) {
    TakeScreenshot();
  }
}

}  // namespace

void HandleDebugKeys() {
  RunDebugKeys(Merged(std::exchange(g_keptKeys, DebugKeyPresses()), PressesOf(g_InputState)));
}

void HandleKeptDebugKeys() { RunDebugKeys(std::exchange(g_keptKeys, DebugKeyPresses())); }

const FrameCounters& CurrentFrameCounters() { return g_counters; }
const TitleMemory& CurrentTitleMemory() { return g_title; }
const DebugKeyPresses& KeptDebugKeyPresses() { return g_keptKeys; }
bool WindowReactivationMarked() { return reactivationMark; }
