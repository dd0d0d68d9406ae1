// The system values and strings through their call IDs: spare and read-only indexes, clamps
// and defaults, the cells kept elsewhere (key repeat, shadows, random state, language), the
// clock, the camera, and the strings with their conversions.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <string>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/core/globals.h"
#include "engine/core/random_source.h"
#include "engine/core/player_input.h"
#include "engine/core/game_screen_state.h"
#include "engine/interpreter/command_runner.h"
#include "engine/services/sound_control.h"
#include "engine/top/save_file.h"
#include "library/core/window_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/window_output.h"
#include "library/window/window.h"
#include "platform/win32/user32.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

constexpr int32_t Sv(int i) { return 9000000 + i; }
constexpr int32_t Ss(int i) { return 9900000 + i; }

class SystemValues : public InterpreterGame {
 protected:
  void SetUp() override {
    Start(MakeInterpreterGame());
    g_ScreenState = Game_ScreenState();
    ResetMainRunner();
    savedTile_ = TileSize;
  }
  void TearDown() override {
    TileSize = savedTile_;
    InterpreterGame::TearDown();
  }
  int32_t Get(int i) { return g_VariableStore.GetIntByCallId(Sv(i)); }
  void Set(int i, int32_t v) { g_VariableStore.SetIntByCallId(Sv(i), v); }
  int savedTile_ = 0;
};

// Value 13 tells whether the main runner runs a list: the live game's, which a save's own
// record does not carry (a save read without loading has no runner that runs).
TEST_F(SystemValues, MainRunnerActivityIsTheLiveGames) {
  EXPECT_EQ(Get(13), 0);
  g_MainRunner.listSource = CommandListSource::Own;
  EXPECT_EQ(Get(13), 1);
  Game_ScreenState saved;
  Game_VariableStore store;
  store.screenState = &saved;
  EXPECT_EQ(store.GetSystemValue(13), 0);
  ResetMainRunner();
  EXPECT_EQ(Get(13), 0);
}

TEST_F(SystemValues, SetThenGetTable) {
  TileSize = 16;
  struct Row {
    int index;
    int32_t set, expected;
  };
  const std::vector<Row> rows = {
      {0, 12345, 12345},         // plain
      {2, -1, 152},              // tile size x 9.5
      {3, -1, 160},              // tile size x 10
      {5, 70000, 4464},          // 16-bit cell
      {14, 200, -56},            // 8-bit cell
      {15, 0, 1},                // key repeat delay at least 1
      {22, 9, 3},                // blend mode 0..3
      {42, -5, 0},               // input box style 0..3
      {113, 7, 0},               // read-only zero
      {115, 1, 317},             // engine data version
      {122, 5, 1},               // flags 0..1
      {125, 20, 10},             // font thickness 1..10
      {129, 20000, 10000},       // move factor
      {131, -200000, -99999},    // camera offset
      {141, 5, 1},               // language 0..1
      {142, 9, -1},              // spare: reads -1, ignores Set
      {87, 3, 3},                // first follower's shadow
      {110, 777, 777},           // random state
      {36, -1, -1},              // player shadow
  };
  for (const Row& row : rows) {
    Set(row.index, row.set);
    EXPECT_EQ(Get(row.index), row.expected) << "index " << row.index;
  }
  EXPECT_EQ(g_ScreenState.extraValues[0], 3);
  EXPECT_EQ(g_ScreenState.keyRepeatDelay, 1);
  EXPECT_EQ(g_VariableStore.GetSystemValue(144), -1);
  EXPECT_EQ(g_VariableStore.GetSystemValue(-1), -1);
  EXPECT_EQ(NextRandom(1, 0), 777u);
}


TEST_F(SystemValues, ClockWithUtcAndOffset) {
  Set(75, 1);
  Set(83, 3600);
  const std::time_t later = std::time(nullptr) + 3600;
  std::tm parts{};
  gmtime_r(&later, &parts);
  EXPECT_EQ(Get(77), parts.tm_year + 1900);
  EXPECT_EQ(Get(78), parts.tm_mon + 1);
  EXPECT_EQ(Get(79), parts.tm_mday);
  EXPECT_EQ(Get(80), parts.tm_hour);
}

TEST_F(SystemValues, CameraIsClampedAndMapsOfSizeZeroReadZero) {
  TileSize = 32;
  g_MapState.map.width = 30;
  g_MapState.map.height = 20;
  g_MapState.loopX = g_MapState.loopY = 0;
  Set(104, INT_MAX);
  EXPECT_EQ(g_MapState.cameraX, 4 * 320);
  EXPECT_EQ(Get(104), 320);
  Set(105, -50);
  EXPECT_EQ(g_MapState.cameraY, 0);
  g_MapState.map.width = 0;
  g_MapState.map.height = 0;
  EXPECT_EQ(Get(104), 0);
  EXPECT_EQ(Get(105), 0);
}

TEST_F(SystemValues, Strings) {
  g_VariableStore.SetStringByCallId(Ss(10), nullptr, "CharaChip//hero\x01\x02\x01" "a.png");
  EXPECT_EQ(g_Player.graphicName, "CharaChip/hero/a.png");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(10)), "CharaChip/hero/a.png");
  g_VariableStore.SetStringByCallId(Ss(66), nullptr, "font");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(66)), "");
  // Font slots: a name no font answers to reads "<<NotFound>>", an unset slot its empty name;
  // the names live in the screen state, so a save carries them.
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(62)), "");
  g_VariableStore.SetStringByCallId(Ss(62), nullptr, "No Such Font Family");
  g_VariableStore.SetStringByCallId(Ss(67), nullptr, "No Such Font Family");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(62)), "<<NotFound>>");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(67)), "<<NotFound>>");
  EXPECT_EQ(g_ScreenState.userFontNames[0], "No Such Font Family");
  EXPECT_EQ(g_ScreenState.userFontNames[4], "No Such Font Family");
  g_VariableStore.SetStringByCallId(Ss(31), nullptr, "Fog/mist.png");
  EXPECT_EQ(g_ScreenState.fogFileName, "Fog/mist.png");
  EXPECT_EQ(g_GameRuntime.fogTextChanged, 1);
  g_VariableStore.SetStringByCallId(Ss(26), nullptr, "<");
  EXPECT_EQ(g_ScreenState.systemString25, "<");
  g_GameIni.clipboardUse = 0;  // the game's own clipboard text, the system's is not touched
  g_VariableStore.SetStringByCallId(Ss(57), nullptr, "copied");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(57)), "copied");
  g_GameIni.clipboardUse = 1;
  g_VariableStore.SetStringByCallId(Ss(51), nullptr, "free");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(51)), "free");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(52)), "Data/");
  g_VariableStore.SetStringByCallId(Ss(25), nullptr, "ignored");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(25)), "");
}

TEST_F(SystemValues, ValuesReachTheirOwners) {
  // Kept by the windows and the engine: a command's Set leaves them alone.
  g_GameRuntime.messageShowing = 1;
  g_GameRuntime.choiceCursor = 2;
  Set(12, 0);
  Set(20, 0);
  EXPECT_EQ(Get(12), 1);
  EXPECT_EQ(Get(20), 2);
  // Screen-state fields: what the save section carries.
  Set(9, 77);
  Set(61, 4);
  Set(134, 5);
  Set(21, 3);
  EXPECT_EQ(g_ScreenState.messageSetting9, 77);
  EXPECT_EQ(g_ScreenState.fogSetting61, 4);
  EXPECT_EQ(g_ScreenState.inputFlag134, 1);
  EXPECT_EQ(g_ScreenState.rendererSetting21, 3);
  g_ScreenState.runnerSetting39 = 1;
  EXPECT_EQ(Get(39), 1);
  // Kept for the run of the title: the clock and the title mode.
  Set(75, 1);
  Set(83, -60);
  Set(120, 9);
  EXPECT_EQ(g_GameRuntime.clockUtc, 1);
  EXPECT_EQ(g_GameRuntime.clockOffset, -60);
  EXPECT_EQ(Get(120), 2);
  // The mouse position is also the reference the next movement is measured from.
  Set(71, 40);
  Set(72, 30);
  EXPECT_EQ(Get(71), 40);
  EXPECT_EQ(g_InputState.mousePrevX, 40);
  EXPECT_EQ(g_InputState.mousePrevY, 30);
  // The window mode: 3 is no mode; a maximised window reads 1.
  const int windowMode = WindowModeFlag, maximized = WindowMaximized;
  WindowModeFlag = 1;
  WindowMaximized = 1;
  Set(138, 3);
  EXPECT_EQ(WindowModeFlag, 1);
  EXPECT_EQ(Get(138), 1);
  WindowModeFlag = windowMode;
  WindowMaximized = maximized;
}

TEST_F(SystemValues, SoundLevelsDriveTheSoundControl) {
  SoundControl& sound = g_SoundControl;
  sound.bgmFadeLeft = -1;
  sound.currentBgmVolume = 50;
  g_ScreenState.bgmVolume = 50;
  Set(95, 80);  // the track's volume, through the master volume, fading from the level heard
  EXPECT_EQ(Get(95), 80);
  EXPECT_EQ(sound.currentBgmVolume, 40);
  EXPECT_EQ(sound.previousBgmVolume, 50);
  EXPECT_EQ(sound.bgmFadeFrom, 50);
  EXPECT_EQ(sound.bgmFadeLeft, 3);
  sound.bgmFadeLeft = -1;
  Set(100, 25);  // the master volume, through the track's volume, at once
  EXPECT_EQ(sound.currentBgmVolume, 20);
  EXPECT_EQ(sound.bgmFadeLeft, 0);
  EXPECT_EQ(Get(100), 25);
  // A save's own store keeps its master volume but leaves what plays alone.
  Game_ScreenState saved;
  Game_VariableStore store;
  store.screenState = &saved;
  store.SetSystemValue(101, -5);
  EXPECT_EQ(saved.bgsVolume, 0);
  EXPECT_EQ(sound.currentBgsVolume, 100);
  Set(98, 150);
  EXPECT_EQ(Get(98), 150);
}

// The values a game sets and reads back through its variable operation commands.
class SystemValuesByCommand : public RunnerGame {
 protected:
  void RunSets(std::vector<TestCommand> commands) {
    TestGame game = MakeInterpreterGame();
    game.commonEvents = {Common("values", std::move(commands))};
    Boot(game);
    RunCommon(0);
  }
};

// String 55 names where the running event stands and where its callers called it, the innermost
// first, one line each; with no runner that has run it is empty, and a game's Set changes nothing.
TEST_F(SystemValuesByCommand, EventPathNamesTheRunningEventAndItsCallers) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("caller", {Add(V(1), 1), Cmd({210, 500001, 0})}),
                       Common("called", {Add(V(1), 1), Cmd({122, S(0), 1, Ss(55)})})};
  Boot(game);
  g_VariableStore.SetStringByCallId(Ss(55), nullptr, "set by the game");
  EXPECT_EQ(g_VariableStore.GetStringByCallId(Ss(55)), "");
  RunCommon(0);
  // The copy's store expands the text as it does every text, which takes the carriage return out.
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(0)), "Common1 line1 <- \nCommon0 line1");
}

// 141 = -1 gives the interface language back to the game's language byte as it is, signed and
// whatever the code page; a value 0 or more is held to 0..1. The game's screen-size switch is
// not read.
TEST_F(SystemValuesByCommand, LanguageMinusOneTakesTheLanguageByte) {
  struct Row {
    int8_t codePage, language, freeScreenSize;
    int32_t set, expected;
  };
  const std::vector<Row> rows = {
      {0, 1, 0, -1, 1},
      {0, 0, 1, -1, 0},   // the screen-size switch says nothing of the language
      {0, 7, 0, -1, 7},   // the byte as it is
      {0, -3, 0, -1, -3}, // signed
      {3, 0, 0, -1, 0},   // a wide code page does not choose English here
      {3, 0, 0, 5, 1},
      {0, 1, 0, -9, 0},
  };
  RunSets({Set(Sv(141), V(9)), Set(V(1), Sv(141))});
  for (const Row& row : rows) {
    g_VariableStore.SetIntByCallId(V(9), row.set);
    g_GameSettings.settingBytes[kSettingCodePage] = row.codePage;
    g_GameSettings.settingBytes[kSettingLanguage] = row.language;
    g_GameSettings.settingBytes[kSettingFreeScreenSize] = row.freeScreenSize;
    InterfaceLanguage = 0;
    RunCommon(0);
    EXPECT_EQ(InterfaceLanguage, row.expected) << "byte " << int{row.language} << ", set " << row.set;
    EXPECT_EQ(Get(V(1)), row.expected) << "byte " << int{row.language} << ", set " << row.set;
  }
  InterfaceLanguage = 0;
}

// 74 keeps the flag in the addressed store, but the cursor follows the live game's flag: a
// value written into a save file leaves the cursor as the game has it. The flag hides the
// cursor only while the mouse is over the active window.
TEST_F(SystemValuesByCommand, TheCursorFollowsTheLiveFlagWhateverStoreIsWritten) {
  ZeRad::WINDOW_STATE& window = ZeRad::GetWindowState();
  const int savedActive = window.active;
  RunSets({Set(Sv(74), V(2)),              // V(2) into the live 74
           Cmd({222, V(1), 3, Sv(74)}),    // then V(1) into the save's 74
           Cmd({221, V(3), 3, Sv(74)})});  // the save's 74 read back
  struct Row {
    int32_t saved, live;
    int active;
    int32_t mouseY;
    int cursor;
  };
  const Row rows[] = {
      {0, 1, 1, 10, 1},   // the save's 0 hides nothing
      {1, 0, 1, 10, 0},   // nor does the save's 1 show the cursor the game hides
      {1, 0, 0, 10, 1},   // an inactive window shows it
      {1, 0, 1, -1, 1},   // as does the mouse outside the window
  };
  for (const Row& row : rows) {
    AssignSaveCache(SaveCache());
    window.active = row.active;
    g_InputState.mousePrevY = row.mouseY;
    g_VariableStore.SetIntByCallId(V(1), row.saved);
    g_VariableStore.SetIntByCallId(V(2), row.live);
    RunCommon(0);
    EXPECT_EQ(Get(V(3)), row.saved);
    EXPECT_EQ(Get(Sv(74)), row.live);
    EXPECT_EQ(ZeRad::GetMouseCursorFlag(), row.cursor)
        << "save " << row.saved << ", live " << row.live << ", active " << row.active << ", mouse Y " << row.mouseY;
  }
  AssignSaveCache(SaveCache());
  window.active = savedActive;
  ZeRad::SetMouseCursorVisible(1);
}

// 138 puts the window into its mode with the cursor as the live game's 74 says, wherever the
// mouse is and whatever the window's activity: the mode change is no mouse-over.
TEST_F(SystemValuesByCommand, AWindowModeChangeTakesTheLiveCursorFlag) {
  ZeRad::WINDOW_STATE& window = ZeRad::GetWindowState();
  const int savedActive = window.active, savedMode = WindowModeFlag, savedMaximized = WindowMaximized;
  window.active = 0;
  g_InputState.mousePrevY = -1;
  WindowModeFlag = 1;
  WindowMaximized = 0;
  RunSets({Set(Sv(74), 0), Cmd({222, V(1), 3, Sv(74)}), Set(Sv(138), V(2))});
  for (const int32_t mode : {0, 1}) {
    AssignSaveCache(SaveCache());
    g_VariableStore.SetIntByCallId(V(1), 1);  // a save's flag that would show the cursor
    g_VariableStore.SetIntByCallId(V(2), mode);
    ZeRad::SetMouseCursorVisible(1);
    RunCommon(0);
    EXPECT_EQ(ZeRad::GetMouseCursorFlag(), 0) << "mode " << mode;
  }
  AssignSaveCache(SaveCache());
  ZeRad::SetWindowScale(1.0, -1.0);
  window.active = savedActive;
  WindowModeFlag = savedMode;
  WindowMaximized = savedMaximized;
  ZeRad::SetMouseCursorVisible(1);
}

// 137 reads the window's size as the window has it now: what the game set through 137 and what
// the player's F4 steps set, not the scale the program started with.
TEST_F(SystemValuesByCommand, WindowSizePercentReadsTheCurrentWindowScale) {
  const int savedScale = WindowScale, savedMode = WindowModeFlag, savedMaximized = WindowMaximized;
  WindowScale = 1;
  WindowModeFlag = 1;
  WindowMaximized = 0;
  RunSets({Set(V(1), Sv(137)), Set(Sv(137), 150), Set(V(2), Sv(137))});
  EXPECT_EQ(Get(V(1)), 100);
  EXPECT_NEAR(ZeRad::GetWindowScale(nullptr, nullptr), 1.5, 0.001);
  EXPECT_EQ(Get(V(2)), 150);
  // As an F4 step sets it.
  ZeRad::SetWindowScale(2.001, -1.0);
  ZeRad::SetWindowScale(2.0, -1.0);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 200);
  ZeRad::SetWindowScale(1.0, -1.0);
  WindowScale = savedScale;
  WindowModeFlag = savedMode;
  WindowMaximized = savedMaximized;
}

// 137 is held to what the desktop's work area below a caption can show of the game's screen.
TEST_F(SystemValuesByCommand, WindowSizePercentFitsTheWorkArea) {
  const int savedScale = WindowScale, savedWidth = ScreenWidth, savedHeight = ScreenHeight;
  const int savedMode = WindowModeFlag, savedMaximized = WindowMaximized;
  WindowScale = 1;
  WindowModeFlag = 1;
  WindowMaximized = 0;
  ScreenWidth = 64;
  ScreenHeight = 100;
  RunSets({Set(Sv(137), 100000), Set(V(1), Sv(137))});
  const int expected = std::min(GetSystemMetrics(SM_CYFULLSCREEN) * 100 / ScreenHeight,
                                GetSystemMetrics(SM_CXFULLSCREEN) * 100 / ScreenWidth);
  ASSERT_LT(GetSystemMetrics(SM_CYFULLSCREEN), GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(Get(V(1)), expected);
  ZeRad::SetWindowScale(1.0, -1.0);
  WindowScale = savedScale;
  ScreenWidth = savedWidth;
  ScreenHeight = savedHeight;
  WindowModeFlag = savedMode;
  WindowMaximized = savedMaximized;
}

// 85 tells whether drawing is done without a hardware renderer, as the library draws now.
// The library is not started here: it answers what was asked of it.
TEST_F(SystemValuesByCommand, SoftwareDrawingIsWhatTheLibraryDraws) {
  const int savedSoft = SoftModeFlag;
  const int savedHardware = ZeRad::IsHardwareRendering();
  RunSets({Set(V(1), Sv(85))});
  SoftModeFlag = 0;  // the player asked for hardware drawing, which the library could not give
  ZeRad::SetUseHardwareRendering(0);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 1);
  SoftModeFlag = 1;
  ZeRad::SetUseHardwareRendering(1);
  RunCommon(0);
  EXPECT_EQ(Get(V(1)), 0);
  ZeRad::SetUseHardwareRendering(savedHardware);
  SoftModeFlag = savedSoft;
}

// 95 and 97 set the music's and the background sound's volume where a save keeps them (the
// live screen state) as well as the runtime's copy the sound levels are computed from.
TEST_F(SystemValuesByCommand, TrackVolumesAreKeptWhereSavesKeepThem) {
  RunSets({Set(Sv(95), 80), Set(Sv(97), 60), Set(V(1), Sv(95)), Set(V(2), Sv(97))});
  EXPECT_EQ(g_ScreenState.bgmFileVolume, 80);
  EXPECT_EQ(g_ScreenState.bgsFileVolume, 60);
  EXPECT_EQ(g_GameRuntime.rawBgmVolume, 80);
  EXPECT_EQ(g_GameRuntime.rawBgsVolume, 60);
  EXPECT_EQ(Get(V(1)), 80);
  EXPECT_EQ(Get(V(2)), 60);
  // The save's own section carries them.
  SaveDataStream save;
  save.BeginCountPass();
  g_ScreenState.WriteScreenStateSection(save);
  save.BeginWritePass();
  g_ScreenState.WriteScreenStateSection(save);
  Game_ScreenState loaded;
  SaveDataStream reader;
  reader.BeginRead(std::vector<uint8_t>(save.buffer.begin(), save.buffer.begin() + save.position));
  reader.formatVersion = 140;
  reader.textsAreUtf8 = 1;
  ASSERT_TRUE(loaded.ReadScreenStateSection(reader, false));
  EXPECT_EQ(loaded.bgmFileVolume, 80);
  EXPECT_EQ(loaded.bgsFileVolume, 60);
}

}  // namespace
