// The debug window and log, the window title with its frame-rate forms, the function keys and
// the selected-text copy, checked through the records they change and the text handed to the
// window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/clipboard_text.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/top/program_main.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/text_encoding.h"
#include "engine/core/game_screen_state.h"
#include "engine/top/debug_keys.h"
#include "engine/top/debug_overlays.h"
#include "engine/core/debug_window.h"
#include "engine/core/error_box.h"
#include "engine/core/path_utils.h"
#include "engine/interpreter/graphics_reload.h"
#include "library/core/base_functions.h"
#include "library/font/font.h"
#include "library/graphics/draw_state.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_dialog.h"
#include "platform/win32/user32_inject.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"

namespace {

std::string WindowTitle() {
  const auto& title = ZeRad::GetWindowSettings().title;
  std::u16string wide;
  for (size_t i = 0; i < 256 && title[i] != 0; ++i) wide += static_cast<char16_t>(title[i]);
  return ConvertWideToUtf8(wide);
}

std::vector<std::string> g_opened;

class DebugToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = GameFolder;
    savedSettings_ = g_GameSettings;
    savedIni_ = g_GameIni;
    savedScreenTitle_ = g_ScreenState.windowTitle;
    savedPlaySeconds_ = g_ScreenState.playSeconds;
    savedMeasuredFps_ = g_ScreenState.measuredFps;
    savedTitleBarValue_ = g_ScreenState.titleBarValue32;
    GameFolder = folder_.path() + "/";
    InterfaceLanguage = 0;
    ZeRad::SetStringCharCode(65001);  // as the program's start-up does: titles are UTF-8
    AssignGameRuntime(g_GameRuntime, Game_Runtime());
    g_GameRuntime.sceneNumber = 1;
    g_ScreenState.windowTitle.clear();
    g_ScreenState.frameSkipMode = 0;
    TestPlayFlag = 0;
    g_InputState = InputState();
    CloseDebugWindow();
    g_opened.clear();
    g_OpenDocument = [](const std::string& path) {
      g_opened.push_back(path);
      return true;
    };
  }
  void TearDown() override {
    CloseDebugWindow();
    GameFolder = savedFolder_;
    g_GameSettings = savedSettings_;
    g_GameIni = savedIni_;
    g_ScreenState.windowTitle = savedScreenTitle_;
    SetFrameSkipMode(0);
    g_ScreenState.playSeconds = savedPlaySeconds_;
    g_ScreenState.measuredFps = savedMeasuredFps_;
    g_ScreenState.titleBarValue32 = savedTitleBarValue_;
    TestPlayFlag = 0;
    g_InputState = InputState();
    g_GameRuntime.sceneNumber = 0;
  }
  // One frame in which `key` of the input state was newly pressed.
  void Press(uint8_t InputState::*key) {
    g_InputState = InputState();
    g_InputState.*key = 1;
    HandleDebugKeys();
    g_InputState = InputState();
  }

  TempFolder folder_;
  std::string savedFolder_;
  GameSettings savedSettings_;
  GameIniSettings savedIni_;
  std::string savedScreenTitle_;
  int32_t savedPlaySeconds_ = 0, savedMeasuredFps_ = 0, savedTitleBarValue_ = 0;
};

TEST_F(DebugToolsTest, TheWindowShowsTheLogsTailAndSavesAllOfIt) {
  OpenDebugWindow();
  EXPECT_TRUE(IsDebugWindowOpen());
  EXPECT_TRUE(DebugLogText.empty()) << "opening empties the log";
  std::string log;
  for (int i = 0; i < 500; ++i) log += "line" + std::to_string(1000 + i) + "\r\n";  // 5,000 bytes
  ASSERT_EQ(log.size(), 5000u);
  DebugLogText = log;
  DebugLogChanged = true;
  RefreshDebugWindow();
  EXPECT_FALSE(DebugLogChanged);
  EXPECT_EQ(g_DebugWindow.fieldText, log.substr(3000));
  EXPECT_EQ(g_DebugWindow.title, "デバッグウィンドウ");

  // The save button: the whole log with CR LF line ends, the file opened, the box shown.
  const long boxes = g_ErrorBoxCount;
  EXPECT_EQ(DebugWindowProc(WM_COMMAND, kDebugWindowSaveButton, 0), 0);
  EXPECT_EQ(ReadWholeFile(GameFolder + "DebugLog.txt"), log);
  EXPECT_EQ(g_opened, std::vector<std::string>{GameFolder + "DebugLog.txt"});
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  // The box's own line joined the log.
  EXPECT_GT(DebugLogText.size(), log.size());

  DebugWindowProc(WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsDebugWindowOpen());
  DebugLogChanged = true;
  RefreshDebugWindow();  // a closed window only clears the flag
  EXPECT_FALSE(DebugLogChanged);
}

// Errors that cannot be kept in the error log: the log the window shows begins by saying so,
// though the notice came before the window opened and opening empties the log.
TEST_F(DebugToolsTest, TheWindowSaysThatErrorsCannotBeKept) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder_.path());
  std::filesystem::create_directory("Game_ErrorLog.txt");
  testing::internal::CaptureStderr();
  AppendErrorLog("lost");
  testing::internal::GetCapturedStderr();
  const std::string where = folder_.path() + "/Game_ErrorLog.txt";
  DebugLogText = "before the window";
  OpenDebugWindow();
  RefreshDebugWindow();
  EXPECT_EQ(g_DebugWindow.fieldText.find("before the window"), std::string::npos) << g_DebugWindow.fieldText;
  EXPECT_NE(g_DebugWindow.fieldText.find(where), std::string::npos) << g_DebugWindow.fieldText;
  // Once the log can be written again, a new window's log starts empty.
  std::filesystem::remove("Game_ErrorLog.txt");
  AppendErrorLog("kept");
  CloseDebugWindow();
  OpenDebugWindow();
  EXPECT_TRUE(DebugLogText.empty()) << DebugLogText;
  std::filesystem::current_path(before);
}

// The dialog's client area as a PNG file (for looking at it).
void SaveDialog(HWND dialog, const std::string& path) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  if (!Win32Dialog_GetPixels(dialog, &pixels, &width, &height)) return;
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateARGB8BaseImage(width, height, &image) != 0) return;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < width; ++x) row[x] = 0xFF000000u | pixels[static_cast<size_t>(y * width + x)];
  }
  ZeRad::SaveBaseImageToPng(ConvertUtf8ToWide(path).c_str(), &image, 1);
  ZeRad::FreeBaseImage(&image);
}

// A left click at the middle of a control of the dialog, as the message pump hands it over.
void ClickItem(HWND dialog, int id) {
  RECT r{};
  ASSERT_TRUE(Win32Dialog_GetItemRect(dialog, id, &r));
  const LPARAM at = MAKELONG((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP}) {
    MSG m{dialog, message, 0, at, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(dialog, &m));
  }
}

std::string DialogItemText(HWND dialog, int id) {
  std::u16string text(8192, u'\0');
  text.resize(GetDlgItemTextW(dialog, id, reinterpret_cast<LPWSTR>(text.data()), static_cast<int>(text.size())));
  return ConvertWideToUtf8(text);
}

TEST_F(DebugToolsTest, TheDialogShowsTheLogAndItsButtonSavesIt) {
  InterfaceLanguage = 0;
  OpenDebugWindow();
  const HWND dialog = g_DebugWindow.dialog;
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(DialogItemText(dialog, kDebugWindowHint), " F3:デバッグウィンドウ切換");
  EXPECT_EQ(DialogItemText(dialog, kDebugWindowSaveButton), "ログ保存");
  std::string log;
  for (int i = 0; i < 60; ++i) log += "[" + std::to_string(i) + "] \x83\x65\x83\x58\x83\x67 value=" + std::to_string(i * 7) + "\r\n";
  DebugLogText = log;
  RefreshDebugWindow();
  // The field holds the tail converted from the game's code page, scrolled to its end.
  EXPECT_EQ(DialogItemText(dialog, kDebugWindowLogField), g_DebugWindow.fieldText);
  EXPECT_NE(g_DebugWindow.fieldText.find("テスト value=413"), std::string::npos);
  EXPECT_GT(SendDlgItemMessageW(dialog, kDebugWindowLogField, EM_GETFIRSTVISIBLELINE, 0, 0), 20);
  if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) SaveDialog(dialog, std::string(dir) + "/debug_window.png");

  // The save button clicked in the dialog writes the log and opens it.
  ClickItem(dialog, kDebugWindowSaveButton);
  EXPECT_EQ(ReadWholeFile(GameFolder + "DebugLog.txt").substr(0, log.size()), log);
  EXPECT_EQ(g_opened, std::vector<std::string>{GameFolder + "DebugLog.txt"});
  // A click that ends outside the button does nothing.
  RECT button{};
  ASSERT_TRUE(Win32Dialog_GetItemRect(dialog, kDebugWindowSaveButton, &button));
  MSG down{dialog, WM_LBUTTONDOWN, 0, MAKELONG(button.left + 2, button.top + 2), 0, {}};
  MSG up{dialog, WM_LBUTTONUP, 0, MAKELONG(button.left - 20, button.top + 2), 0, {}};
  IsDialogMessageW(dialog, &down);
  IsDialogMessageW(dialog, &up);
  EXPECT_EQ(g_opened.size(), 1u);

  // The close box closes the window and destroys the dialog.
  MSG close{dialog, WM_CLOSE, 0, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dialog, &close));
  EXPECT_FALSE(IsDebugWindowOpen());
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(DebugToolsTest, TheWindowStaysClearOfTheMonitorsRightEdge) {
  const StartupMonitorRectangle saved = StartupMonitorRect;
  StartupMonitorRect = {0, 0, 100, 100};  // a monitor narrower than the game window's edge
  OpenDebugWindow();
  EXPECT_EQ(g_DebugWindow.x, 100 - 200);
  StartupMonitorRect = saved;
}

TEST_F(DebugToolsTest, F3TogglesTheWindowOnlyInTestPlay) {
  Press(&InputState::f3New);
  EXPECT_FALSE(IsDebugWindowOpen());
  TestPlayFlag = 1;
  Press(&InputState::f3New);
  EXPECT_TRUE(IsDebugWindowOpen());
  Press(&InputState::f3New);
  EXPECT_FALSE(IsDebugWindowOpen());
}

TEST_F(DebugToolsTest, GameTitleFromTheTemplate) {
  g_GameSettings.strings.resize(13);
  g_GameSettings.strings[kStringTitle] = "Quest";
  g_GameSettings.strings[kStringSecondTitle] = " II";
  g_GameSettings.strings[kStringWindowTitle1] = "<TITLE>-<TITLE><TITLE_PLUS><SOFT>";
  EXPECT_EQ(ComposeGameTitle(), "Quest-Quest II");
  g_GameSettings.strings[kStringWindowTitle1] = "";
  EXPECT_EQ(ComposeGameTitle(), "Quest II　 　 F4:画面変更 / F8:情報変更");
  g_ScreenState.windowTitle = "Set by the game";
  EXPECT_EQ(ComposeGameTitle(), "Set by the game");

  // The title is handed to the window on a request, and left alone while nothing changed.
  g_GameRuntime.titleRefresh = -10;
  UpdateTitleBar();
  EXPECT_EQ(WindowTitle(), "Set by the game");
  EXPECT_EQ(g_GameRuntime.titleRefresh, 0);
  ZeRad::SetWindowTitle("changed elsewhere");
  UpdateTitleBar();
  EXPECT_EQ(WindowTitle(), "changed elsewhere");
}

TEST_F(DebugToolsTest, F8ShowsTheFrameRateTitleAndF5ChangesItsSkipMode) {
  g_GameRuntime.titleRefresh = 0;
  Press(&InputState::f8New);
  EXPECT_EQ(g_GameRuntime.titleRefresh, 1);
  UpdateTitleBar();
  const std::string title = WindowTitle();
  EXPECT_NE(title.find("[描画FPS"), std::string::npos) << title;
  EXPECT_NE(title.find("高スペック用/なめらか(F5で変更)]"), std::string::npos) << title;
  Press(&InputState::f5New);
  EXPECT_EQ(g_ScreenState.frameSkipMode, 1);
  UpdateTitleBar();
  EXPECT_NE(WindowTitle().find("中スペック用/ノーマル"), std::string::npos) << WindowTitle();
  Press(&InputState::f8New);
  EXPECT_EQ(g_GameRuntime.titleRefresh, 0);
  g_GameRuntime.titleRefresh = -11;
  TestPlayFlag = 1;
  // The detailed title of test play, set on drawn frames that are a multiple of five.
  for (int i = 0; i < 5; ++i) UpdateTitleBar();
  EXPECT_EQ(g_GameRuntime.titleRefresh, 1);
  EXPECT_NE(WindowTitle().find("FPS[描画"), std::string::npos) << WindowTitle();
  EXPECT_NE(WindowTitle().find("<Skipx2>"), std::string::npos) << WindowTitle();
}

// The detailed title samples the interpreter's command count on the drawn frames it is set on,
// one in five, and shows the largest of its last five samples: the frames between, however
// busy, are not in it.
TEST_F(DebugToolsTest, TheDetailedTitleCountsCommandsOfTheFramesItIsSetOn) {
  TestPlayFlag = 1;
  g_GameRuntime.titleRefresh = 1;
  // One drawn frame with `commands` run; true when the title was set on it.
  auto frame = [](int32_t commands) {
    ZeRad::SetWindowTitle("unset");
    g_GameRuntime.commandCounter = commands;
    UpdateTitleBar();
    return WindowTitle() != "unset";
  };
  // Quiet frames fill every sample with 0.
  int sets = 0;
  for (int i = 0; i < 200 && sets < 6; ++i) sets += frame(0) ? 1 : 0;
  ASSERT_EQ(sets, 6);
  // Four busy frames between two quiet ones the title is set on. A new second of the drawn-frame
  // count may set the title on a busy frame: that round is tried again.
  bool clean = false;
  for (int round = 0; round < 5 && !clean; ++round) {
    while (!frame(0)) {
    }
    bool busySet = false;
    for (int i = 0; i < 4; ++i) busySet = frame(9000) || busySet;
    clean = !busySet && frame(0);
  }
  ASSERT_TRUE(clean);
  EXPECT_NE(WindowTitle().find("[(0.0k)Ev処理]"), std::string::npos) << WindowTitle();
  g_GameRuntime.commandCounter = 0;
}

TEST_F(DebugToolsTest, KeysTheGameForbidsDoNothing) {
  // The game's permission bytes in Game.dat: F4, F5, F8, F11, F12, screenshots.
  g_GameSettings.settingBytes[kSettingAllowF5] = 0;
  g_GameSettings.settingBytes[kSettingAllowF8] = 0;
  g_GameSettings.settingBytes[kSettingAllowF12] = 0;
  g_GameIni.f12Reset = 1;
  Press(&InputState::f5New);
  EXPECT_EQ(g_ScreenState.frameSkipMode, 0);
  g_GameRuntime.titleRefresh = 0;
  Press(&InputState::f8New);
  EXPECT_EQ(g_GameRuntime.titleRefresh, 0);
  Press(&InputState::f12New);
  EXPECT_EQ(g_GameRuntime.sceneNumber, 1) << "no reset to the title";
  // Without the F5 permission the frame-rate title does not offer the key.
  g_GameRuntime.titleRefresh = -11;
  UpdateTitleBar();
  EXPECT_NE(WindowTitle().find("[描画FPS"), std::string::npos) << WindowTitle();
  EXPECT_EQ(WindowTitle().find("(F5で変更)"), std::string::npos) << WindowTitle();
  // A negative byte still lets the key work.
  g_GameSettings.settingBytes[kSettingAllowF8] = -1;
  g_GameRuntime.titleRefresh = 0;
  Press(&InputState::f8New);
  EXPECT_EQ(g_GameRuntime.titleRefresh, 1);
}

TEST_F(DebugToolsTest, F12RecordsTheResetForTheRestartedGame) {
  g_GameSettings.settingBytes[kSettingAllowF12] = 1;
  g_GameIni.f12Reset = 1;
  g_GameRuntime.titleMode = 0;
  Press(&InputState::f12New);
  EXPECT_EQ(g_GameRuntime.sceneNumber, 0) << "back to the title";
  EXPECT_EQ(g_VariableStore.GetSystemValue(120), 1) << "reset history: 1 = F12";
}

// The checks of a test that runs in a process of its own: each failure is printed and counted,
// and the count is the process's exit code.
struct ChildChecks {
  int failures = 0;
  void operator()(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
};

// Runs in a process of its own, with the library started as the program starts it: the user
// maximises and restores the window with its frame, and the maximised flag follows, so system
// value 138, the scale a window gets back and the F4 cycle see the window as it is.
[[noreturn]] void MaximiseAndRestoreWithTheFrame() {
  ChildChecks check;
  WindowModeFlag = 1;
  ZeRad::ChangeWindowMode(1);
  if (ZeRad::InitializeLibrary() != 0) std::_Exit(100);
  InstallWindowMessageHook();
  HWND window = ZeRad::GetWindowHandle();
  if (window == nullptr) std::_Exit(101);
  g_VariableStore.screenState = &g_ScreenState;
  auto maximised = [window] { return (static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)) & WS_MAXIMIZE) != 0; };
  auto frame = [](bool maximise) {
    Win32Inject_Maximize(maximise);
    ZeRad::PumpMessages();
  };
  WindowMaximized = 0;
  ZeRad::SetWindowScale(2.0, -1.0);
  frame(true);
  check(WindowMaximized == 1, "the frame's maximise sets the flag");
  check(g_VariableStore.GetSystemValue(138) == 1, "138 reads 1 in a window maximised with its frame");
  // Back to a window from maximised: scale 1, not the scale before.
  g_VariableStore.SetSystemValue(138, 0);
  check(WindowMaximized == 0 && !maximised(), "138 = 0 restores the window");
  check(ZeRad::GetWindowScale(nullptr, nullptr) < 1.01, "a window back from maximised has scale 1");
  frame(true);
  frame(false);
  check(WindowMaximized == 0, "the frame's restore clears the flag");
  check(g_VariableStore.GetSystemValue(138) == 0, "138 reads 0 after the frame's restore");
  // A title-bar double-click carries the platform's low bits.
  SendMessageW(window, WM_SYSCOMMAND, SC_MAXIMIZE | 2, 0);
  ZeRad::PumpMessages();
  check(WindowMaximized == 1 && maximised(), "a title-bar double-click maximises");
  SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE | 2, 0);
  ZeRad::PumpMessages();
  check(WindowMaximized == 0 && !maximised(), "and a second one restores");
  // F4 in a window maximised with its frame goes back to scale 1, not to the next step.
  ZeRad::SetWindowScale(1.0, -1.0);
  frame(true);
  g_InputState = InputState();
  g_InputState.f4New = 1;
  HandleDebugKeys();
  g_InputState = InputState();
  ZeRad::PumpMessages();
  check(WindowMaximized == 0 && !maximised(), "F4 after the frame's maximise restores");
  check(ZeRad::GetWindowScale(nullptr, nullptr) < 1.01, "F4 after the frame's maximise gives scale 1");
  // The game's own maximise through value 138 reads back.
  g_VariableStore.SetSystemValue(138, 1);
  ZeRad::PumpMessages();
  check(maximised() && g_VariableStore.GetSystemValue(138) == 1, "138 = 1 maximises and reads back 1");
  std::_Exit(check.failures);
}

TEST_F(DebugToolsTest, MaximisingWithTheFrameReachesValue138AndF4) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_GameSettings.settingBytes[kSettingAllowF4] = 1;
  EXPECT_EXIT(MaximiseAndRestoreWithTheFrame(), ::testing::ExitedWithCode(0), "");
}

// Runs in a process of its own: the game starts in full screen and sets its default font up,
// then the player leaves full screen with F11. The screen is rebuilt for the window, and the
// default font comes back with the face, size, type and char set the game gave it (the reload
// of the engine's graphics that follows sets the thickness again and clears the font cache).
[[noreturn]] void LeaveFullScreenWithF11() {
  ChildChecks check;
  WindowModeFlag = 0;
  ZeRad::ChangeWindowMode(0);
  if (ZeRad::InitializeLibrary() != 0) std::_Exit(100);
  if (ZeRad::IsWindowMode() != 0) std::_Exit(101);
  ZeRad::SetDefaultFontSize(30);
  ZeRad::SetDefaultFontType(34);
  struct State {
    char16_t face[256] = {};
    int size = 0, thickness = 0, type = 0, charSet = 0, edge = 0, italic = 0;
  };
  auto state = [] {
    State s;
    ZeRad::GetFontHandleState(s.face, &s.size, &s.thickness, -2, &s.type, &s.charSet, &s.edge, &s.italic);
    return s;
  };
  const State before = state();
  if (before.size != 30 || before.type != 34 || before.face[0] == 0) std::_Exit(102);
  g_GameSettings.settingBytes[kSettingAllowF11] = 1;
  TestPlayFlag = 0;
  g_InputState = InputState();
  g_InputState.f11New = 1;
  HandleDebugKeys();
  g_InputState = InputState();
  check(ZeRad::IsWindowMode() == 1 && WindowModeFlag == 1, "F11 leaves full screen");
  const State after = state();
  check(std::u16string(after.face) == before.face, "the face stays");
  check(after.size == 30, "the size stays 30");
  check(after.type == 34, "the type stays");
  check(after.charSet == before.charSet, "the char set stays");
  std::_Exit(check.failures);
}

TEST_F(DebugToolsTest, LeavingFullScreenWithF11KeepsTheDefaultFont) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LeaveFullScreenWithF11(), ::testing::ExitedWithCode(0), "");
}

// Runs in a process of its own: a screen-mode change leaves the library drawing on its front
// screen, so each of the game's mode changes (value 138 into and out of full screen) and the
// player's F11 sets the back screen again, where the game draws its frames.
[[noreturn]] void ChangeTheScreenModeAndDrawOnTheBackScreen() {
  ChildChecks check;
  WindowModeFlag = 1;
  WindowMaximized = 0;
  ZeRad::ChangeWindowMode(1);
  if (ZeRad::InitializeLibrary() != 0) std::_Exit(100);
  g_VariableStore.screenState = &g_ScreenState;
  ZeRad::SetDrawTarget(-2);  // as the title's start sets it
  g_VariableStore.SetSystemValue(138, 2);
  check(ZeRad::IsWindowMode() == 0, "138 = 2 goes to full screen");
  check(ZeRad::GetDrawTarget() == -2, "the game draws on the back screen in full screen");
  g_GameSettings.settingBytes[kSettingAllowF11] = 1;
  TestPlayFlag = 0;
  g_InputState = InputState();
  g_InputState.f11New = 1;
  HandleDebugKeys();
  g_InputState = InputState();
  check(ZeRad::IsWindowMode() == 1, "F11 leaves full screen");
  check(ZeRad::GetDrawTarget() == -2, "the game draws on the back screen after F11");
  g_VariableStore.SetSystemValue(138, 2);
  g_VariableStore.SetSystemValue(138, 0);
  check(ZeRad::IsWindowMode() == 1, "138 = 0 goes back to a window");
  check(ZeRad::GetDrawTarget() == -2, "the game draws on the back screen in a window again");
  std::_Exit(check.failures);
}

TEST_F(DebugToolsTest, AfterEveryScreenModeChangeTheGameDrawsOnTheBackScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ChangeTheScreenModeAndDrawOnTheBackScreen(), ::testing::ExitedWithCode(0), "");
}

// F4 grows the window only while the next whole scale fits what a maximised window's client
// area may take (the work area below the caption), not the whole screen; every size it sets
// puts the program's icon back.
TEST_F(DebugToolsTest, F4MeasuresTheWorkAreaAndSetsTheIconAgain) {
  const int savedMode = WindowModeFlag, savedMaximized = WindowMaximized;
  const int savedWidth = ScreenWidth, savedHeight = ScreenHeight;
  g_GameSettings.settingBytes[kSettingAllowF4] = 1;
  WindowModeFlag = 1;
  WindowMaximized = 0;
  ZeRad::SetWindowScale(1.0, -1.0);
  const int fullHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_GT(fullHeight, 0);
  ASSERT_LE(GetSystemMetrics(SM_CXFULLSCREEN), GetSystemMetrics(SM_CXSCREEN));
  // A game height whose double fits the screen but not the work area.
  ScreenWidth = 64;
  ScreenHeight = static_cast<int>(fullHeight / 2.01) + 1;
  ASSERT_LE(ScreenHeight * 2.01, screenHeight) << "the display leaves no room for the case";
  Press(&InputState::f4New);
  EXPECT_EQ(WindowMaximized, 1) << "the next step does not fit: maximised";
  // Back from maximised to scale 1, with the icon set again.
  ZeRad::GetWindowSettings().iconId = 7;
  Press(&InputState::f4New);
  EXPECT_EQ(WindowMaximized, 0);
  EXPECT_EQ(ZeRad::GetWindowSettings().iconId, 100);
  // A height whose double fits: one whole step, the icon again.
  ScreenHeight = static_cast<int>(fullHeight / 2.01) - 1;
  ZeRad::GetWindowSettings().iconId = 7;
  Press(&InputState::f4New);
  EXPECT_EQ(WindowMaximized, 0);
  EXPECT_NEAR(ZeRad::GetWindowScale(nullptr, nullptr), 2.0, 0.01);
  EXPECT_EQ(ZeRad::GetWindowSettings().iconId, 100);
  // F11 outside test play: maximised, then back to a window of scale 1 with the icon.
  g_GameSettings.settingBytes[kSettingAllowF11] = 1;
  Press(&InputState::f11New);
  EXPECT_EQ(WindowMaximized, 1);
  ZeRad::GetWindowSettings().iconId = 7;
  Press(&InputState::f11New);
  EXPECT_EQ(WindowMaximized, 0);
  EXPECT_EQ(ZeRad::GetWindowSettings().iconId, 100);
  ZeRad::SetWindowScale(1.0, -1.0);
  WindowModeFlag = savedMode;
  WindowMaximized = savedMaximized;
  ScreenWidth = savedWidth;
  ScreenHeight = savedHeight;
}

TEST(DebugTexts, ScreenshotNamesAndProcessingBars) {
  std::tm at{};
  at.tm_year = 2024 - 1900;
  at.tm_mon = 2;
  at.tm_mday = 5;
  at.tm_hour = 9;
  at.tm_min = 7;
  at.tm_sec = 2;
  EXPECT_EQ(FormatScreenshotFileName(at), "ScreenShot_2024_0305_09_07_02.png");
  InterfaceLanguage = 0;
  const struct {
    int64_t microseconds;
    std::string bar;
  } cases[] = {
      {16600, "16.6ms||||||||||■■"},
      {9900, "9.9ms|||||||||"},
      {400, "0.4ms"},
      {-5, "0.0ms"},
      {40000, "40.0ms||||||||||■■■■■★★"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatProcessingBar(c.microseconds), c.bar) << c.microseconds;
}

TEST(DebugTexts, PictureOverlayPagesAndRemembersWhereItWasLeft) {
  // 14 pictures at 11 a page: pages 0 and 1.
  const struct {
    int page;
    PictureOverlayKeys keys;
    PictureOverlayMove move;
  } cases[] = {
      {0, {true, false, false, false}, {1, true, false, 1}},   // confirm: the next page
      {0, {false, true, false, false}, {1, true, false, 1}},   // down: the same
      {1, {true, false, false, false}, {1, false, true, 0}},   // confirm on the last page: leave, start over
      {1, {false, true, false, false}, {1, false, false, 1}},  // down on the last page: stay
      {1, {false, false, true, false}, {0, true, false, 0}},   // up: back a page
      {0, {false, false, true, false}, {0, true, false, 0}},   // up on the first page: stay
      {1, {false, false, false, true}, {1, false, true, 1}},   // Ctrl: leave, keep the page
      {0, {false, true, false, true}, {1, true, true, 1}},     // down and Ctrl together: keep the new page
  };
  for (const auto& c : cases) {
    const PictureOverlayMove m = StepPictureOverlay(c.page, 14, 11, c.keys);
    EXPECT_EQ(m.page, c.move.page) << c.page;
    EXPECT_EQ(m.redraw, c.move.redraw) << c.page;
    EXPECT_EQ(m.leave, c.move.leave) << c.page;
    if (m.leave) {
      EXPECT_EQ(m.storedPage, c.move.storedPage) << c.page;
    }
  }
  // No pictures: confirm leaves at once.
  EXPECT_TRUE(StepPictureOverlay(0, 0, 11, {true, false, false, false}).leave);
}

TEST_F(DebugToolsTest, F2CopiesTheChoiceUnderTheCursor) {
  g_GameIni.selectedTextToClipboard = 1;
  g_GameIni.clipboardUse = 1;
  g_GameRuntime.choiceTexts[2] = "Third line";
  g_GameRuntime.choiceCursor = 2;
  PutTextOnClipboard("before");
  Press(&InputState::f2New);
  EXPECT_EQ(ConvertWideToUtf8(ReadClipboardText()), "Third line");
  // Not while the clipboard is off.
  g_GameIni.clipboardUse = 0;
  PutTextOnClipboard("before");
  Press(&InputState::f2New);
  EXPECT_EQ(ConvertWideToUtf8(ReadClipboardText()), "before");
  g_GameIni.clipboardUse = 1;
  g_GameIni.selectedTextToClipboard = 0;
}

}  // namespace
