// RunGameMain, its start-up sequence, the loading screen, the start-up title and the exit.
#include "engine/top/program_main.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/data_container.h"
#include "engine/core/data_source.h"
#include "engine/core/database_access.h"
#include "engine/core/game_ini.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/message_format.h"
#include "engine/top/main_loop.h"
#include "engine/top/save_file.h"
#include "engine/core/message_box.h"
#include "engine/core/path_utils.h"
#include "engine/core/private_fonts.h"
#include "engine/core/text_encoding.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/debug_window.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/download_job.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/services/midi_player.h"
#include "engine/services/sound_control.h"
#include "library/core/base_functions.h"
#include "library/core/clock.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/pad.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "library/files/archive_filesystem.h"
#include "library/files/file_handle.h"
#include "library/font/font.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/mask.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/soft_image_handle.h"
#include "library/sound/sound.h"
#include "library/image/color_pack.h"
#include "platform/win32/file_api.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"

namespace {

// Loading-screen state.
int g_bootBackground = -1, g_bootBackgroundWidth = 0, g_bootBackgroundHeight = 0;
int g_bootGauge = -1, g_bootGaugeWidth = 0, g_bootGaugeHeight = 0;
int g_bootGaugeAdditive = 0;
int g_titleGaugeFlag = 0;
// Set once "Game.ini" was read, cleared when the start is refused as a second one: an exit
// before the read must not replace the player's settings with the defaults, and a refused start
// must not write into the file of the game that runs.
bool g_gameIniOurs = false;

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

int SettingValue(int index) {
  const auto& values = g_GameSettings.values;
  return index >= 0 && static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)] : 0;
}

void LogInTestPlay(const char* japanese) {
  if (TestPlayFlag == 1) ZeRad::Log_AppendNarrow(LocalizeUtf8(japanese).c_str());
}

int LoadBootImage(const std::string& name, std::string& errors, int& width, int& height) {
  const std::string path = DataFolderPrefix + name;
  const int graph = ZeRad::LoadGraphFile(ConvertUtf8ToWide(path).c_str());
  if (graph <= 0) {
    if (DataFileOpens(path)) {
      // There, but no image: the screen says so as every image load does, and so does the box
      // that waits for play (the start and the title show none).
      errors += DamagedImageText() + "\r\n" + name;
      ReportDamagedImage(name, "");
    } else {
      LogDamagedArchiveEntry(path);
      char line[1024];
      std::snprintf(line, sizeof line, LocalizeUtf8("%s が見つかりません").c_str(), name.c_str());
      errors += line;
    }
    errors += "\r\n\r\n";
    return -1;
  }
  ZeRad::GetGraphDimensions(graph, &width, &height);
  return graph;
}

// The loading screen's error text (missing images): white, default font at size 14, one row per
// line, from (10, 120). Drawn to the back screen, it is shown at once, so that the user reads it
// during the wait that follows.
void DrawBootErrorText(const std::string& text) {
  ZeRad::SetDefaultFontSize(14);
  const unsigned white = ZeRad::PackScreenColor(255, 255, 255);
  int y = 120;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      ZeRad::DrawStringDefaultFont(10, y, text.substr(start, end - start).c_str(), white, 0);
      y += 16;
    }
    start = end + 1;
  }
  if (ZeRad::GetDrawTarget() != ZeRad::kDrawTargetFrontScreen) ZeRad::FlipScreen();
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  size_t at = 0;
  while (words.size() < 50) {
    while (at < commandLine.size() && std::isspace(static_cast<unsigned char>(commandLine[at]))) ++at;
    if (at >= commandLine.size()) break;
    const size_t start = at;
    while (at < commandLine.size() && !std::isspace(static_cast<unsigned char>(commandLine[at]))) ++at;
    words.push_back(commandLine.substr(start, at - start));
  }
  return words;
}

void ApplyCommandLine(const std::vector<std::string>& words) {
  for (size_t i = 0; i < words.size() && i < 40 && !words[i].empty(); ++i) {
    if (words[i] == "Test_Of_Main") {
      TestPlayFlag = 1;
    } else if (words[i] == "-f") {
      ++i;
      DataFolderPrefix = (i < words.size() ? words[i] : std::string()) + "/";
    }
  }
}

std::string ComposeWindowTitle(int step) {
  const std::string& title = SettingText(kStringTitle);
  const std::string& plus = SettingText(kStringSecondTitle);
  if (step == -1) {
    std::string text = SettingText(kStringWindowTitle0);
    if (text.empty()) text = LocalizeUtf8("<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
    text = ReplaceAll(text, "<TITLE>", title);
    text = ReplaceAll(text, "<TITLE_PLUS>", plus);
    return ReplaceAll(text, "<SOFT>", "");
  }
  const std::string softMark = SoftModeFlag == 1 ? LocalizeUtf8("【ソフトウェアモード】") : std::string();
  std::string text = SettingText(kStringWindowTitle1);
  text = ReplaceAll(text, "<TITLE>", title);
  text = ReplaceAll(text, "<TITLE_PLUS>", plus);
  text = ReplaceAll(text, "<SOFT>", softMark);
  if (text.find("<GUAGE>") != std::string::npos) g_titleGaugeFlag = 1;
  if (text.empty()) {
    text = LocalizeUtf8("起動中です、初期化処理を行っています") + " <GUAGE>" + "  <SOFT>";
    g_titleGaugeFlag = 1;
  }
  if (g_titleGaugeFlag != 1) return text;
  const int filled = std::clamp(step, 0, 4);
  std::string gauge;
  for (int i = 0; i < filled; ++i) gauge += LocalizeUtf8("■ ");
  for (int i = filled; i < 4; ++i) gauge += LocalizeUtf8("□ ");
  text = ReplaceAll(text, "<GUAGE>", gauge);
  return ReplaceAll(text, "<SOFT>", softMark);
}

void UpdateWindowTitle(int step) {
  ZeRad::SetWindowTitle(ComposeWindowTitle(step).c_str());
  if (step != -1) ZeRad::PumpMessages();
}

int DrawBootScreen(int step) {
  if (step == -999) {
    if (g_bootBackground > 0) ZeRad::ReleaseHandle(g_bootBackground);
    if (g_bootGauge > 0) ZeRad::ReleaseHandle(g_bootGauge);
    g_bootBackground = g_bootGauge = -1;
    g_bootGaugeWidth = g_bootGaugeHeight = 0;
    return step + 100;
  }
  if (step == -1000) {
    std::string errors;
    const std::string& background = SettingText(kStringBootImage0);
    if (!background.empty()) {
      g_bootBackground = LoadBootImage(background, errors, g_bootBackgroundWidth, g_bootBackgroundHeight);
    }
    std::string gauge = SettingText(kStringBootImage1);
    if (!gauge.empty()) {
      if (gauge.find("<LIGHT>") != std::string::npos) {
        g_bootGaugeAdditive = 1;
        gauge = ReplaceAll(gauge, "<LIGHT>", "");
      }
      g_bootGauge = LoadBootImage(gauge, errors, g_bootGaugeWidth, g_bootGaugeHeight);
    }
    if (!errors.empty()) {
      DrawBootErrorText(errors);
      // The user reads the text meanwhile; a signal ends the wait (and the start after it).
      for (int waited = 0; waited < 1500 && !Win32Platform_TerminationRequested(); waited += 10) {
        ZeRad::WaitMilliseconds(10);
      }
    }
    return step + 100;
  }
  if (step < -100 || step > 199) return step + 100;
  ZeRad::ClearDrawTarget();
  ZeRad::SetBlendMode(1, 255);
  if (g_bootBackground > 0) {
    ZeRad::DrawGraphStretched(0, 0, g_bootBackgroundWidth * WindowScale,
                              g_bootBackgroundHeight * WindowScale, g_bootBackground, 1);
  }
  const int flags = SettingByte(kSettingBootFade);
  if (step >= 0 && g_bootGauge > 0) {
    ZeRad::SetBlendMode(g_bootGaugeAdditive == 1 ? 2 : 1, 255);
    const int shown = std::min(step, 100) * g_bootGaugeWidth / 100;
    const int x = SettingValue(kValueBootImageX), y = SettingValue(kValueBootImageY);
    if (shown > 0) {
      ZeRad::DrawGraphPartStretched(x * WindowScale, y * WindowScale, (x + shown) * WindowScale,
                                    (y + g_bootGaugeHeight) * WindowScale, 0, 0, shown,
                                    g_bootGaugeHeight, g_bootGauge, 1);
    }
  }
  if (step < 0 && (flags & 1) != 0) {
    ZeRad::SetBlendMode(1, -step * 255 / 100);
    ZeRad::FillRectangle(0, 0, ScreenWidth, ScreenHeight, 0);
  } else if (step > 100 && (flags & 2) != 0) {
    ZeRad::SetBlendMode(1, (step - 100) * 255 / 100);
    ZeRad::FillRectangle(0, 0, ScreenWidth, ScreenHeight, 0);
  }
  ZeRad::SetBlendMode(0, 255);
  return ZeRad::FlipScreen();
}

namespace {

// The monitor list gathered while choosing the start-up monitor.
struct MonitorList {
  static constexpr int kCapacity = 32;
  RECT rects[kCapacity];
  int count = 0;
};

BOOL CALLBACK CollectMonitorRect(HMONITOR, HDC, LPRECT rect, LPARAM data) {
  auto* list = reinterpret_cast<MonitorList*>(data);
  if (rect != nullptr && list->count < MonitorList::kCapacity) list->rects[list->count++] = *rect;
  return TRUE;
}

// Squared distance from a point to a rectangle (0 inside it).
int64_t DistanceToRect(const RECT& r, POINT p) {
  const int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - (r.right - 1) : 0;
  const int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - (r.bottom - 1) : 0;
  return dx * dx + dy * dy;
}

}  // namespace

int ReadDesktopColourDepth() {
  HDC dc = GetDC(nullptr);
  const int depth = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(nullptr, dc);
  return depth;
}

int FitWindowModeToColourDepth(int colourDepth) {
  if (colourDepth != 24 || WindowModeFlag != 1) return 0;
  WindowModeFlag = 0;
  ShowMessageBox(LocalizeUtf8("24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。"
                              "\r\n強制的に全画面で起動します。"),
                 LocalizeUtf8("画面モード調整"), kMessageBoxOk);
  return 1;
}

void ChooseStartupMonitor() {
  ZeRad::GetDisplayCount();
  if (Display_Number >= 1) {
    ZeRad::SetTargetDisplay(Display_Number - 1);
    return;
  }
  ZeRad::SetTargetDisplay(-1);
  MonitorList list;
  EnumDisplayMonitors(nullptr, nullptr, CollectMonitorRect, reinterpret_cast<LPARAM>(&list));
  if (list.count == 0) return;
  POINT cursor{0, 0};
  GetCursorPos(&cursor);
  // The monitor nearest to the cursor; its rectangle is kept only when the list holds it.
  int nearest = 0;
  for (int i = 1; i < list.count; ++i) {
    if (DistanceToRect(list.rects[i], cursor) < DistanceToRect(list.rects[nearest], cursor)) nearest = i;
  }
  HMONITOR monitor = reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(nearest + 1));
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return;
  for (int i = 0; i < list.count; ++i) {
    const RECT& r = list.rects[i];
    if (r.left == info.rcMonitor.left && r.top == info.rcMonitor.top &&
        r.right == info.rcMonitor.right && r.bottom == info.rcMonitor.bottom) {
      StartupMonitorRect = {r.left, r.top, r.right, r.bottom};
      return;
    }
  }
}

void ApplyGameDataLibrarySettings() {
  // A picture file takes its alpha from itself alone, never from an "_a" file beside it.
  ZeRad::SetUseAlphaFile(0);
  // Games of data version 210 or older were balanced for the library's old volume curve.
  ZeRad::SetSoundOldVolumeCurve(g_GameSettings.DataVersion() <= 210 ? 1 : 0);
  ZeRad::SetRunWhileInactive(1);
  MidiAvailable = 1;
  for (int index : {15, 16}) {
    if (static_cast<size_t>(index) < g_GameSettings.settingBytes.size() &&
        g_GameSettings.settingBytes[static_cast<size_t>(index)] < 4) {
      g_GameSettings.settingBytes[static_cast<size_t>(index)] = 4;
    }
  }
}

void ApplyGameScreenMode(int colourDepth) {
  const int colourBits = colourDepth == 16 ? 16 : 32;
  WindowScale = 1;
  const int tile = SettingByte(kSettingTileSize);
  if (tile == 48 || tile == 40 || tile == 32 || tile == 16) TileSize = tile;
  const int width = SettingValue(kValueScreenWidth), height = SettingValue(kValueScreenHeight);
  WindowScale = SettingByte(kSettingWindowScale);
  if (SettingByte(kSettingFreeScreenSize) == 1 && width == 320 && height == 240) WindowScale = 2;
  // A scale below 1 would give an empty screen; such games run unscaled.
  if (WindowScale < 1) WindowScale = 1;
  ScreenWidth = std::max(1, width) * WindowScale;
  ScreenHeight = std::max(1, height) * WindowScale;
  ZeRad::SetScreenMode(ScreenWidth, ScreenHeight, colourBits, 60);
  ZeRad::SetWindowResizeMode(1, 1);
  // The screen reaches a larger window or display smoothed when the game draws with a filter,
  // else with sharp pixels.
  ZeRad::SetFullScreenScalingFilter(SettingByte(kSettingPictureFilter) == 1 ? 0 : 1, 0);
  FrameStep = 60 / std::max(1, SettingByte(kSettingFrameRate));
  g_ScreenState.InitScreenState();
}

LRESULT HandleWindowSystemCommand(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message != WM_SYSCOMMAND) return 0;
  // The low four bits are the platform's own (a title-bar double-click sets them).
  const WPARAM command = wParam & 0xFFF0;
  if (command == SC_RESTORE) WindowMaximized = 0;
  if (command == SC_MAXIMIZE) WindowMaximized = 1;
  return 0;
}

void InstallWindowMessageHook() { ZeRad::SetWindowMessageHook(HandleWindowSystemCommand); }

void ApplyRendererChoice() {
  if (SoftModeFlag != 1) return;
  ZeRad::SetUseHardwareRendering(0);
  ZeRad::SetUseDirect3D11(0);
  ZeRad::SetUsePaletteGraph(0);
}

namespace {

// SIGINT or SIGTERM came before the library's start (while a box of the start-up waited, say):
// the start ends there as a close of the game would, and the exit writes Game.ini; not that of a
// game that runs, which a second start must leave alone.
bool StartEndedBySignal() {
  if (!Win32Platform_TerminationRequested()) return false;
  if (ZeRad::IsDoubleStart() != 0) g_gameIniOurs = false;
  return true;
}

}  // namespace

void EndStartOnSignal() {
  if (!Win32Platform_TerminationRequested()) return;
  // A title start during play may follow saves not yet written.
  FlushDirtySaveFiles();
  ShutdownAndExit();
}

void FinishStartupWindow() {
  InstallWindowMessageHook();
  // From here on graphs get no colour key: black pixels of the game's images stay black. The
  // loading screen's images, loaded before, keep it.
  ZeRad::SetUseTransColor(0);
  UpdateWindowTitle(1);
}

int RunGameMain(const std::string& commandLine) {
  // 1. Command line.
  CommandLineText = commandLine;
  const std::vector<std::string> words = SplitCommandLine(commandLine);
  ApplyCommandLine(words);
  // 2-3. Log only in test play; UTF-8 as the library's narrow code. The interface language
  // comes from the locale the program runs under.
  ZeRad::Log_SetOutputEnabled(TestPlayFlag);
  ZeRad::SetStringCharCode(ZeRad::CHARCODE_UTF8);
  InterfaceLanguage = 1;
  for (const char* name : {"LC_ALL", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      if (std::string(value).rfind("ja", 0) == 0) InterfaceLanguage = 0;
      break;
    }
  }
  const int colourDepth = ReadDesktopColourDepth();
  LogInTestPlay("Main 初期化開始\n");
  ZeRad::SetUseDirectInput(1);
  ZeRad::SetWindowIconResourceId(100);
  ZeRad::SetUseHardwareRendering(1);
  // 7. The game folder is the executable's; data paths are relative to it.
  GameFolder = GetExeFolderUtf8();
  DataFolderPath = GameFolder + DataFolderPrefix;
  if (chdir(GameFolder.c_str()) != 0) return -1;
  // Two starts of one game write the same Game.ini, saves and error log, whatever display each
  // has, or none: the library's double-start check claims the folder beside the window's class.
  ZeRad::SetDoubleStartFolder(GameFolder.c_str());
  // The error log found here may be a game's that still runs in this folder: it goes only once
  // the library has started, which no second game does. This start's lines are appended to it
  // till then, so errors of the start-up that did not stop it (a Game.dat that cannot be read, a
  // Game.ini that cannot be written) stay.
  NoteEarlierErrorLog();
  if (TestPlayFlag == 1 && std::filesystem::exists(GameFolder + "Game_PosErrorStop.txt")) {
    PosErrorStopFlag |= 1;
  }
  // 9. Data source.
  if (SelectDataSource() != 0) return -1;
  // 10. Game.dat. One that cannot be read has said so in its box; the start goes on with the
  // settings as they were.
  LoadGameSettings(g_GameSettings, GameFolder + DataFolderPrefix + "BasicData/Game.dat", true);
  // 11-12. Library settings and the screen mode from the data.
  ApplyGameDataLibrarySettings();
  LogInTestPlay("ゲーム基本情報ファイル読み込み完了\n");
  ApplyGameScreenMode(colourDepth);
  // 13. Game.ini.
  int startFlag = 0;
  ReadGameIni(&startFlag, &SoftModeFlag, &WindowModeFlag, &SEandBGM, &FrameSkip);
  g_gameIniOurs = true;
  FitWindowModeToColourDepth(colourDepth);
  // 15-16. Display and window mode.
  ChooseStartupMonitor();
  ZeRad::ChangeWindowMode(WindowModeFlag == 1);
  if (Old_DirectX_Use == 1) ZeRad::SelectGraphicsBackend(1);
  // 17. Crash guard: the previous start never finished. It comes before the library's start,
  // where a second start of a game that runs is refused: such a start that read the running
  // game's guard (between its two writes) shows this box before its refusal.
  if (startFlag == 1) {
    WindowModeFlag = 1;
    ZeRad::ChangeWindowMode(1);
    ShowMessageBox(
        LocalizeUtf8("前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】"
                     "、以下のどちらかをお試しください。\r\n\r\n-「Config」を起動し「グラフィック表示モード」"
                     "を「ソフトウェアモード」にする。\r\n\r\n- または「Game.ini」を開き「SoftModeFlag」の行を"
                     "「SoftModeFlag=1」に書き替える。"),
        LocalizeUtf8("起動中です、初期化処理を行っています"), kMessageBoxOk);
  }
  // 18. Renderer.
  ApplyRendererChoice();
  // 19. Start the library, the crash guard armed just before (not in software mode). A second
  // start of a game that runs (the window's title names the game, so it is set first) is
  // refused by the library's start: Game.ini is the running game's then, and this start writes
  // nothing into it, neither the guard nor its disarming after the refusal or at the exit.
  ZeRad::SetWindowStyleIndex(7);
  UpdateWindowTitle(-1);
  ZeRad::SetWindowScale(1.0, -1.0);
  // A display named and not opened is known by now: nothing of this start can fail on the way
  // to a window that never comes, so the game's Game.ini stays as it is.
  if (StartEndedBySignal()) return 0;
  const auto unopened = Win32Platform_UnopenedDisplays();
  if (SoftModeFlag != 1 && ZeRad::IsDoubleStart() == 0 && unopened.empty()) WriteGameIni(1, 0);
  if (StartEndedBySignal()) return 0;
  if (ZeRad::InitializeLibrary() == -1) {
    // The signal cut the library's start short: the start ends as a close of the game would, and
    // the exit writes Game.ini (Start=0), with no box.
    if (ZeRad::GetLastErrorCode() == ZeRad::kErrorStartEndedBySignal) return 0;
    // A display named and not opened is not a game that may already run: the box says which
    // display, and how to play without one (every variable that asks for a window, unset).
    if (ZeRad::GetLastErrorCode() == ZeRad::kErrorDisplayUnavailable && !unopened.empty()) {
      const std::string displays = Win32Platform_DescribeDisplays(unopened);
      std::string names;
      for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != 0) names += (names.empty() ? "" : " ") + std::string(name);
      }
      // A display that gave no answer says what became of the connection: made and left
      // unanswered (a frozen server, another program on its port), or never made (a server
      // that takes no more connections, a host the packets do not reach).
      std::string text;
      switch (Win32Platform_UnansweredDisplay()) {
        case UnansweredDisplay::kSilent:
          text = LocalizeFormat("ディスプレイが応答しません（%s）。接続は受け付けられましたが、何も返ってきませんでした。\r\n"
                                "ウィンドウなしで遊ぶには、次のあとで起動し直してください: unset %s",
                                displays.c_str(), names.c_str());
          break;
        case UnansweredDisplay::kNotConnected:
          text = LocalizeFormat("ディスプレイが応答しません（%s）。待つ間に接続ができませんでした（これ以上の接続を受け付けないか、"
                                "相手まで何も届いていません）。\r\n"
                                "ウィンドウなしで遊ぶには、次のあとで起動し直してください: unset %s",
                                displays.c_str(), names.c_str());
          break;
        case UnansweredDisplay::kNone:
          text = LocalizeFormat("ディスプレイを開けませんでした（%s）。\r\n"
                                "ウィンドウなしで遊ぶには、次のあとで起動し直してください: unset %s",
                                displays.c_str(), names.c_str());
          break;
      }
      ShowMessageBox(text, LocalizeUtf8("エラー"), kMessageBoxOk);
      g_gameIniOurs = false;
      return -1;
    }
    ShowMessageBox(
        LocalizeUtf8("起動に失敗しました。\r\nすでにPlavo.exeが実行されている可能性があります。\r\n\r\n"
                     "※タスクバー上にもPlavoを確認できない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」"
                     "からPlavoプロセスを切ってください。"),
        LocalizeUtf8("エラー"), kMessageBoxOk);
    if (ZeRad::GetLastErrorCode() == ZeRad::kErrorDoubleStart) {
      g_gameIniOurs = false;
    } else {
      WriteGameIni(0, 0);
    }
    return -1;
  }
  DropEarlierErrorLog();
  // From here on each step of the start (and of the title block after it) looks at the signal
  // before the next: a start takes seconds, tens of them on a loaded machine, and the signal
  // must not wait for the first frame of play.
  EndStartOnSignal();
  // 20. Loading screen.
  UpdateWindowTitle(0);
  DrawBootScreen(-1000);
  EndStartOnSignal();
  for (int s = -100; s <= 0; s += 10) {
    DrawBootScreen(s);
    ZeRad::WaitMilliseconds(16);
    EndStartOnSignal();
  }
  // 21. The game's own fonts, then the archives preloaded within the memory budget.
  RegisterPrivateFonts();
  EndStartOnSignal();
  PreloadArchives(ArchivePreloadBudget());
  EndStartOnSignal();
  // 22.
  DrawBootScreen(7);
  FinishStartupWindow();
  EndStartOnSignal();
  // 23. Debug window.
  for (size_t i = 0; i < words.size() && i < 40 && !words[i].empty(); ++i) {
    if (words[i] == "Use_Debug_Window" && WindowModeFlag != 0) OpenDebugWindow();
  }
  // 24.
  StartMidiPlayer();
  EndStartOnSignal();
  // 25. Disarm the crash guard.
  WriteGameIni(0, 0);
  DrawBootScreen(12);
  // 26. Databases.
  LoadDatabases(false);
  BuildDatabaseNameIndexes();
  EndStartOnSignal();
  // 27-28. The main scene, the title block and the loop.
  DrawBootScreen(17);
  LogInTestPlay("タイトル処理開始\n");
  return RunMainLoop();
}

int64_t ArchivePreloadBudget() {
  const int64_t available = static_cast<int64_t>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
  return std::min<int64_t>(available / 10 * 6, kPreloadBudgetCap);
}

void PreloadArchives(int64_t budget) {
  PreloadedArchiveList.clear();
  // An archive is preloaded when it is not empty, below 128 MiB and smaller than the budget.
  // Sizes and names as the platform's files give them, which find a name whatever its letter
  // case, as the probe of the data source does.
  const auto qualifies = [&budget](const std::string& path, int64_t& size) {
    size = ZeRad::GetFileSizeByPath(path.c_str());
    return size > 0 && size < kPreloadSizeLimit && budget > size;
  };
  const std::string single = GameFolder + ReplaceAll(DataFolderPrefix, "/", ArchiveExtension);
  const DWORD attributes = GetFileAttributesW(ConvertUtf8ToWide(single).c_str());
  int64_t size = 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (qualifies(single, size) && ZeRad::PreloadArchiveFile(single.c_str(), 0) != -1) {
      PreloadedArchiveList.push_back(single);
    }
    return;
  }
  // One archive per folder inside the data folder, in the order the folder listing gives; the
  // budget shrinks by each one taken.
  for (const std::string& name : ListFolderFiles(DataFolderPath, "*" + ArchiveExtension)) {
    const std::string path = DataFolderPath + name;
    if (!qualifies(path, size)) continue;
    budget -= size;
    if (ZeRad::PreloadArchiveFile(path.c_str(), 0) != -1) PreloadedArchiveList.push_back(path);
    ZeRad::PumpMessages();
    EndStartOnSignal();
  }
}

void StartMidiPlayer() {
  if (SettingByte(kSettingUseMidi) != 1) return;
  if (LoadMidiPlayerDll() != 0) {
    ShowMessageBox(MidiPlayerMissingText(), LocalizeUtf8("初期化失敗"), kMessageBoxOkCancel);
    MidiAvailable = 0;
  } else {
    GetMidiPlayer().MidiOpenDevice(SettingByte(kSettingMidiDevice) != 0 ? -1100 : -1);
  }
}

void ShutdownAndExit() {
  // An event waiting in a string input box gives the box's target its text from before and lets
  // the library's input go: here, while both are still there. Left to the runners' destructors
  // it ran after the library's end, during the exit, with the game's values freed before the
  // main runner.
  CloseEveryTextInput();
  CloseDebugWindow();
  AbortDownload();
  for (const std::string& path : PreloadedArchiveList) ZeRad::ReleasePreloadedArchive(path.c_str());
  GetMidiPlayer().MidiClearList();
  // The MIDI player's thread ends before the game library, and then every sound is released.
  CloseMidiPlayerDll();
  if (ZeRad::IsLibraryInitialized()) {
    ZeRad::DeleteMaskLayer();
    ZeRad::DeleteAllGraphs();
    ZeRad::DeleteAllSoftImages();
    ZeRad::ResetFontHandles();
    g_SoundControl.DestroySoundControl();
  }
  if (g_gameIniOurs) {
    WriteGameIni(0, g_ScreenState.frameSkipMode);
    ZeRad::WaitMilliseconds(100);
  }
  if (!GameFolder.empty() && chdir(GameFolder.c_str()) != 0) {
    // Nothing more to do from here; the exit goes on.
  }
  RemovePrivateFonts();
  ZeRad::TerminateLibrary();
  if (Win32Platform_TerminationRequested()) {
    // Game.ini, the saves and the logs are written and closed: nothing of the game is left to
    // write. An exit would still run the handlers of every library the process loaded, and some
    // wait for threads of theirs to finish the job they run (the graphics driver's shader and
    // cache queues, the loading threads of a start cut short): seconds on a loaded machine,
    // during which the process is still there after the signal, still holding its game folder.
    std::fflush(nullptr);
    _exit(ProgramExitCode);
  }
  std::exit(ProgramExitCode);
}
