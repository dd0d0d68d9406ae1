// The title block brings every global state object back to a new game, reloads the game's
// files, and keeps a replay that is being played.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <filesystem>

#include "engine/core/common_event.h"
#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/top/main_loop.h"
#include "engine/core/player_input.h"
#include "engine/top/program_main.h"
#include "engine/core/random_source.h"
#include "engine/core/temp_folder.h"
#include "engine/core/tileset.h"
#include "engine/interpreter/variable_store.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/top/debug_keys.h"
#include "engine/text/scene_windows.h"
#include "library/system/library_init.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/soft_image_handle.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "engine/core/text_encoding.h"
#include "tests/engine/interpreter/runner_game.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

class TitleBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    TestGame game = MakeSmallTestGame();
    game.commonEvents.resize(3);
    game.commonEvents[0].name = "Twice";
    game.commonEvents[2].name = "Twice";
    std::string error;
    ASSERT_TRUE(WriteTestGame(game, folder_.path(), false, &error)) << error;
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    GameFolder = folder_.path() + "/";
    DataFolderPrefix = "Data/";
    DataFolderPath = GameFolder + DataFolderPrefix;
  }
  void TearDown() override {
    // The title start builds the message and choice windows; a later suite's frames would draw
    // them (with this game's texts) and report what they cannot draw.
    DestroySceneWindows();
    ASSERT_EQ(chdir(previous_), 0);
    ReplayPlaying = 0;
    g_GameRuntime.sceneNumber = 0;
  }
  TempFolder folder_;
  char previous_[4096] = {};
};

TEST_F(TitleBlock, RestartResetsEveryGlobalObject) {
  g_GameRuntime.sceneNumber = 0;
  g_GameRuntime.messageText = "left over";
  g_GameRuntime.reservedCommonEvent = 4;
  g_ScreenState.keyCode[0] = 200;
  g_InputState.enableUp = 0;
  g_InputState.simKeys[3] = 1;
  g_CommonEvents.clear();
  g_Tilesets.clear();
  CommonEventNameIndex["stale"] = 9;
  g_ReplayRecorder.RecordReplayFrame(1, 0, 0, 0, 0, 0, 0, 0);
  g_ReplayRecorder.CloseReplayRun();

  RunTitleBlock(false);

  EXPECT_EQ(g_GameRuntime.sceneNumber, 1);
  EXPECT_EQ(g_GameRuntime.messageText, "");
  EXPECT_EQ(g_GameRuntime.reservedCommonEvent, -1);
  EXPECT_EQ(g_GameRuntime.titleRefresh, -10);
  EXPECT_EQ(g_ScreenState.keyCode[0], 144);
  EXPECT_EQ(g_InputState.enableUp, 1);
  EXPECT_EQ(g_InputState.simKeys[3], 0);
  EXPECT_EQ(g_CommonEvents.size(), 3u);
  EXPECT_EQ(g_Tilesets.size(), 2u);
  EXPECT_EQ(CommonEventNameIndex.count("stale"), 0u);
  EXPECT_EQ(CommonEventNameIndex.at("Twice"), 2);  // the later of two equal names
  EXPECT_EQ(g_ReplayRecorder.codes.size(), 1u);     // a fresh recording
}

// The message and choice windows start where the tile size puts them: system values 1 to 4
// are set to -1, which each value turns into its default.
TEST_F(TitleBlock, WindowPositionsStartFromTheTileSize) {
  struct Case {
    int tile, scale;
    int32_t expected[4];
  };
  const Case cases[] = {{32, 1, {16, 304, 320, 170}}, {16, 2, {8, 152, 160, 85}}, {48, 1, {24, 456, 480, 170}}};
  const int tileBefore = TileSize, scaleBefore = WindowScale;
  for (const Case& c : cases) {
    TileSize = c.tile;
    WindowScale = c.scale;
    RunTitleBlock(false);
    for (int index = 1; index <= 4; ++index) {
      EXPECT_EQ(g_VariableStore.GetSystemValue(index), c.expected[index - 1])
          << "system value " << index << " with tile size " << c.tile;
    }
  }
  TileSize = tileBefore;
  WindowScale = scaleBefore;
}

// The reset history (system value 120: 1 after F12, 2 after the title command) is there for
// the restarted game to read.
TEST_F(TitleBlock, TheResetHistoryOutlivesTheRestart) {
  for (int32_t history : {1, 2}) {
    g_GameRuntime.titleMode = history;
    RunTitleBlock(false);
    EXPECT_EQ(g_VariableStore.GetSystemValue(120), history);
  }
}

TEST_F(TitleBlock, FirstPassStartsFromTheStoredChangeableDatabase) {
  TestPlayFlag = 0;
  LoadDatabases(false);
  ASSERT_GT(GetDatabaseTypeCount(g_ChangeableDatabase), 0);
  const int stored = GetDatabaseInt(g_ChangeableDatabase, 0, 0, 0);
  SetDatabaseInt(g_ChangeableDatabase, 0, 0, 0, stored + 17);
  SetDatabaseEntryCount(g_ChangeableDatabase, 0, 40);
  g_PictureList.lastFoundPosition = 5;

  RunTitleBlock(true);  // the first pass outside test play reloads no other database

  EXPECT_EQ(GetDatabaseInt(g_ChangeableDatabase, 0, 0, 0), stored);
  EXPECT_NE(GetDatabaseEntryCount(g_ChangeableDatabase, 0), 40);
  EXPECT_EQ(g_PictureList.lastFoundPosition, 0);
}

// Types whose entry names come from another database: a user type named by a system type, a
// changeable type by a user type, a system type by the changeable one (whose names are its
// entries' first texts). Common event 0 shows the three names in a message and reads them with
// the database command; common event 1 returns to the title.
TestGame BorrowedNamesGame() {
  using interpreter_test::Cmd;
  using interpreter_test::S;
  TestGame game = interpreter_test::MakeInterpreterGame();
  game.system.types[7] = TestDbType{"Start", "", -2, 0, {{"Map", 1000, 0}, {"X", 1001, 0}, {"Y", 1002, 0}}, {"Start"}, {{0, 2, 2}}, {{}}};
  game.system.types.push_back(TestDbType{"Weapons", "", -2, 0, {{"Power", 1000, 0}}, {"Sword", "Bow"}, {{5}, {3}}, {{}, {}}});
  game.system.types.push_back(TestDbType{"Members", "", -2, 30000, {{"Age", 1000, 0}}, {"", ""}, {{20}, {30}}, {{}, {}}});
  game.user.types.push_back(TestDbType{"Arms", "", -2, 10024, {{"Count", 1000, 0}}, {"", ""}, {{1}, {2}}, {{}, {}}});
  game.changeable.types.push_back(TestDbType{"Bag", "", -2, 20001, {{"Count", 1000, 0}}, {"", ""}, {{1}, {2}}, {{}, {}}});
  constexpr int32_t kRead = 0x1000, kSystem = 0x100, kUser = 0x200;
  game.commonEvents = {
      interpreter_test::Common("show", {Cmd({101}, 0, {"\\udb[3:1]/\\cdb[1:0]/\\sdb[25:1]"}),
                                        Cmd({250, 3, 1, -3, kRead | kUser, S(1)}),
                                        Cmd({250, 1, 0, -3, kRead, S(2)}),
                                        Cmd({250, 25, 1, -3, kRead | kSystem, S(3)})}),
      interpreter_test::Common("title", {Cmd({174})}),
  };
  return game;
}

// What the main loop does when a frame set the scene number to 0.
void RestartFromTheTitle() {
  ASSERT_EQ(g_GameRuntime.sceneNumber, 0);
  g_GameRuntime.stateReplaced = 1;
  RunTitleBlock(false);
}

// Runs common event c on the main runner until it ends; the message it showed, and the three
// names it read.
std::string ShowBorrowedNames(int c) {
  interpreter_test::g_MessageRequests.clear();
  g_DatabaseErrorFlag = 0;  // left by earlier starts' reads of a game without a start position
  g_GameRuntime.reservedCommonEvent = c;
  for (int frame = 0; frame < 5 && g_GameRuntime.sceneNumber == 1; ++frame) {
    RunInterpreterFrame();
    interpreter_test::CloseWindowsAtOnce();
  }
  std::string shown;
  for (const std::string& text : interpreter_test::g_MessageRequests) shown += text;
  for (int i = 1; i <= 3; ++i) shown += " " + g_VariableStore.GetStringByCallId(interpreter_test::S(i));
  return shown;
}

// Outside test play too, every database can reach the others' names: after the start, after
// F12 and after the title command, which each bring fresh databases.
TEST_F(TitleBlock, NamesFromOtherDatabasesShowAfterEveryStart) {
  std::string error;
  ASSERT_TRUE(WriteTestGame(BorrowedNamesGame(), folder_.path(), false, &error)) << error;
  TestPlayFlag = 0;
  const std::string expected = "Bow/Potion/Bob Bow Potion Bob";
  // As the program starts.
  LoadDatabases(false);
  BuildDatabaseNameIndexes();
  RunTitleBlock(true);
  EXPECT_EQ(ShowBorrowedNames(0), expected) << "after the start";

  g_GameSettings.settingBytes[kSettingAllowF12] = 1;
  g_GameIni.f12Reset = 1;
  g_InputState = InputState();
  g_InputState.f12New = 1;
  HandleDebugKeys();
  g_InputState = InputState();
  RestartFromTheTitle();
  EXPECT_EQ(ShowBorrowedNames(0), expected) << "after F12";

  ShowBorrowedNames(1);
  RestartFromTheTitle();
  EXPECT_EQ(ShowBorrowedNames(0), expected) << "after the title command";
}

// The child below ends by exit, which skips the fixture's folder removal: it removes the game
// folder itself.
[[noreturn]] void RemoveGameAndExit(int code) {
  std::error_code ignored;
  std::filesystem::remove_all(GameFolder, ignored);
  std::exit(code);
}

// Runs in a process of its own: the screen it reads must not carry the state of earlier tests.
[[noreturn]] void DrawLoadingScreenWithAMissingImage() {
  if (ZeRad::InitializeLibrary() != 0) RemoveGameAndExit(2);
  g_GameSettings.strings.resize(std::max<size_t>(g_GameSettings.strings.size(), kStringBootImage0 + 1));
  g_GameSettings.strings[kStringBootImage0] = "NoSuchLoadingImage.png";
  ZeRad::SetDrawTarget(-2);
  ZeRad::ClearDrawTarget();
  DrawBootScreen(-1000);
  // The text rows from (10, 120) hold the glyphs; the screen above them keeps its clear colour.
  const int background = ZeRad::ReadDrawTargetPixel(0, 100);
  int lit = 0, above = 0;
  for (int y = 100; y < 140; ++y) {
    for (int x = 0; x < 300; ++x) {
      const int pixel = ZeRad::ReadDrawTargetPixel(x, y);
      if (y < 118 && pixel != background) ++above;
      if (y >= 118 && pixel != background) ++lit;
    }
  }
  if (background == -1) RemoveGameAndExit(3);
  RemoveGameAndExit(lit > 20 && above == 0 ? 0 : 1);
}

TEST_F(TitleBlock, MissingLoadingImagesAreNamedOnTheScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawLoadingScreenWithAMissingImage(), ::testing::ExitedWithCode(0), "");
}

// Runs in a process of its own: the loading screen's gauge of a 320 x 240 game shown at window
// scale 2, an image 100 x 10 at (20, 100) drawn additively over the black screen ("<LIGHT>" in
// its name). Step s shows the left s % of the gauge (integer division), stretched by the
// scale; from 100 on the whole gauge. Exit code 0 when every step drew its width.
[[noreturn]] void DrawLoadingGauge() {
  WindowScale = 2;
  ScreenWidth = 640;
  ScreenHeight = 480;
  if (ZeRad::SetScreenMode(640, 480, 32, 60) != 0 || ZeRad::InitializeLibrary() != 0) RemoveGameAndExit(2);
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateXRGB8BaseImage(100, 10, &image) != 0) RemoveGameAndExit(3);
  for (int y = 0; y < 10; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < 100; ++x) row[x] = 0x00C06030;
  }
  std::filesystem::create_directories(DataFolderPath + "System");
  ZeRad::SaveBaseImageToPng(ConvertUtf8ToWide(DataFolderPath + "System/gauge.png").c_str(), &image, 1);
  ZeRad::FreeBaseImage(&image);
  g_GameSettings.strings[kStringBootImage0] = "";
  g_GameSettings.strings[kStringBootImage1] = "<LIGHT>System/gauge.png";
  g_GameSettings.values[kValueBootImageX] = 20;
  g_GameSettings.values[kValueBootImageY] = 100;
  g_GameSettings.settingBytes[kSettingBootFade] = 0;
  ZeRad::SetDrawTarget(-2);
  // Steps that draw nothing (the load, the release, those outside the drawn range) answer
  // step + 100.
  int failures = DrawBootScreen(-1000) == -900 ? 0 : 1;
  for (const auto& [step, width] : {std::pair{0, 0}, {7, 7}, {33, 33}, {50, 50}, {100, 100}, {150, 100}}) {
    DrawBootScreen(step);
    int lit = 0;
    for (int x = 0; x < 640; ++x) lit += (ZeRad::ReadDrawTargetPixel(x, 2 * 105) & 0xFFFFFF) == 0xC06030 ? 1 : 0;
    const bool outside = (ZeRad::ReadDrawTargetPixel(38, 2 * 105) & 0xFFFFFF) != 0 ||
                         (ZeRad::ReadDrawTargetPixel(100, 2 * 99) & 0xFFFFFF) != 0 ||
                         (ZeRad::ReadDrawTargetPixel(100, 2 * 110) & 0xFFFFFF) != 0;
    if (lit != 2 * width || outside) {
      std::fprintf(stderr, "step %d: %d pixels lit, %d expected%s\n", step, lit, 2 * width, outside ? ", drawn outside" : "");
      ++failures;
    }
  }
  if (DrawBootScreen(250) != 350) ++failures;
  if (DrawBootScreen(-999) != -899) ++failures;
  RemoveGameAndExit(failures == 0 ? 0 : 1);
}

TEST_F(TitleBlock, LoadingGaugeGrowsWithItsStep) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawLoadingGauge(), ::testing::ExitedWithCode(0), "");
}

// Every soft image of the previous game goes, not only the graphs.
[[noreturn]] void RestartWithASoftImage() {
  if (ZeRad::InitializeLibrary() != 0) RemoveGameAndExit(2);
  const int image = ZeRad::CreateSoftImageXRGB8(8, 8);
  if (image == -1 || ZeRad::SoftImage_Get(image) == nullptr) RemoveGameAndExit(3);
  RunTitleBlock(false);
  RemoveGameAndExit(ZeRad::SoftImage_Get(image) == nullptr ? 0 : 1);
}

TEST_F(TitleBlock, RestartDeletesEverySoftImage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RestartWithASoftImage(), ::testing::ExitedWithCode(0), "");
}

TEST_F(TitleBlock, ReplayPlaybackKeepsTheStreamAndItsSeed) {
  g_ReplayRecorder = ReplayRecorder();
  g_ReplayRecorder.values[0] = 4242;
  g_ReplayRecorder.codes.push_back(3);
  g_ReplayRecorder.values.push_back(16);
  ReplayPlaying = 1;
  NextRandom(2, 7);
  RunTitleBlock(false);
  EXPECT_EQ(NextRandom(1, 0), 4242u);
  EXPECT_EQ(g_ReplayRecorder.codes.size(), 2u);
}

TEST(SceneTable, OnlyTheMapSceneIsDispatched) {
  MainScene scene;
  int calls = 0;
  static int* counter = nullptr;
  counter = &calls;
  scene.sceneTable[0] = [](MainScene&) { ++*counter; };
  scene.sceneTable[1] = [](MainScene&) { *counter += 10; };
  for (int number : {-1, 2, 1000, -7}) DispatchScene(scene, number);
  EXPECT_EQ(calls, 0);
  DispatchScene(scene, 1);
  EXPECT_EQ(calls, 10);
}
