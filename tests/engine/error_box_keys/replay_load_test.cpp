// A replay loaded the way a game loads one: the save/load command in its replay mode from a
// running game, then the main loop's title start and the map scene's frames. The recorded input
// walks the player, the box that tells the stream has ended shows once and closes on the
// player's key, and the game comes back to its start and is drawn again. A program of its own:
// the box waits for injected input, so the whole library is started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_container.h"
#include "engine/core/error_box.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/core/software_screen.h"
#include "engine/core/temp_folder.h"
#include "engine/core/tileset.h"
#include "engine/core/whole_file.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/runner_game.h"
#include "engine/map/game_player.h"
#include "engine/text/graph_list.h"
#include "engine/text/scene_windows.h"
#include "engine/top/main_loop.h"
#include "engine/top/save_file.h"
#include "library/core/clock.h"
#include "library/system/library_init.h"
#include "platform/win32/user32_inject.h"
#include "tests/engine/map/map_game.h"

namespace {

constexpr int kLoadSpace = 57;
constexpr uint32_t kLoadFloorColour = 0x40A040;
// The reset history (system value 120): the game loads the replay while it is still 0.
constexpr int32_t kLoadResetHistory = 9000120;
constexpr int32_t kLoadStartX = 3, kLoadStartY = 3;

// What the waits of the boxes saw: how many boxes, and where the player stood at the first.
int g_loadBoxes = 0;
int32_t g_loadPlayerCellXAtBox = -1;

// Answers every box with a new press of the player's decision key; counts them.
void AnswerWithTheDecisionKey(int, int pass) {
  if (pass == 0) {
    if (++g_loadBoxes == 1) g_loadPlayerCellXAtBox = g_Player.cellX;
    Win32Inject_Key(kLoadSpace, true);
  }
  ZeRad::WaitMilliseconds(2);
}

// A 20 x 15 floor map drawn in one colour, the start on it, no character sheet, and a parallel
// common event that loads slot 1 in replay mode while the reset history is 0 (it sets it first,
// so the games the replay restarts do not load again).
plavo::tools::TestGame ReplayLoadGame() {
  using interpreter_test::BranchEnd;
  using interpreter_test::Case;
  using interpreter_test::If;
  using interpreter_test::Set;
  plavo::tools::TestGame game = interpreter_test::MakeInterpreterGame();
  const plavo::tools::TestGame map = map_test::MakeMapGame();
  game.maps = map.maps;
  game.tilesets = map.tilesets;
  game.tilesets[0].imageFiles[0] = "Tiles/base.png";
  game.settings.strings[7].clear();
  game.system.types[7] = plavo::tools::TestDbType{
      "Start", "", -2, 0, {{"Map", 1000, 0}, {"X", 1001, 0}, {"Y", 1002, 0}}, {"Start"}, {{0, kLoadStartX, kLoadStartY}}, {{}}};
  game.commonEvents = {interpreter_test::Common(
      "replay", {If(kLoadResetHistory, 2, 0), Case(1), Set(kLoadResetHistory, 2, 1),
                 interpreter_test::Cmd({220, 2, 1}, 1), BranchEnd()})};
  game.commonEvents[0].condition = 0x23;  // parallel, always
  return game;
}

class ReplayLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(ReplayLoadGame(), folder_.path(), false, &error)) << error;
    ASSERT_EQ(chdir(folder_.path().c_str()), 0);
    GameFolder = folder_.path() + "/";
    DataFolderPrefix = "Data/";
    DataFolderPath = GameFolder + DataFolderPrefix;
    ASSERT_NO_FATAL_FAILURE(WriteImage(DataFolderPath + "Tiles/base.png", 256, 64,
                                       [](int, int) { return 0xFF000000u | kLoadFloorColour; }));
    saved_ = {TileSize, ScreenWidth, ScreenHeight, WindowScale, FrameStep, InterfaceLanguage};
    TileSize = 32;
    ScreenWidth = 640;
    ScreenHeight = 480;
    WindowScale = 1;
    FrameStep = 1;
    InterfaceLanguage = 0;
    TestPlayFlag = 0;
    ASSERT_TRUE(LoadGameSettings(g_GameSettings, DataFolderPath + "BasicData/Game.dat", false));
    LoadDatabases(false);
    ASSERT_EQ(ZeRad::InitializeLibrary(), 0);
    ZeRad::SetDrawTarget(-2);
    // A box that never sees the player ends the program instead of hanging the suite.
    alarm(60);
    g_ErrorBoxWaitsHeadless = true;
    g_ErrorBoxPollHook = AnswerWithTheDecisionKey;
    g_loadBoxes = 0;
    g_loadPlayerCellXAtBox = -1;
  }
  void TearDown() override {
    Win32Inject_ReleaseAll();
    unsetenv("PLAVO_EXIT_AFTER_FRAMES");
    g_ErrorBoxPollHook = nullptr;
    g_ErrorBoxWaitsHeadless = false;
    ReplayPlaying = 0;
    ReplayEnded = 0;
    g_StateLoadedFlag = 0;
    g_ReplayRecorder = ReplayRecorder();
    g_InputState = InputState();
    g_GameRuntime.sceneNumber = 0;
    // The title start builds the message and choice windows, loads the tilesets and the map's
    // images: a later test's frames would draw those windows with this game's texts, set maps up
    // on this game's tilesets and find the images' names listed with graphs the library's end
    // deleted.
    DestroySceneWindows();
    ReleaseAllGraphics();
    g_Tilesets.clear();
    alarm(0);
    ZeRad::TerminateLibrary();
    TileSize = saved_.tileSize;
    ScreenWidth = saved_.width;
    ScreenHeight = saved_.height;
    WindowScale = saved_.scale;
    FrameStep = saved_.step;
    InterfaceLanguage = saved_.language;
    ASSERT_EQ(chdir(previous_), 0);
  }

  // Slot 1 of this game with the stream in its replay block (the engine writes none): a save
  // made by the game, unscrambled (keys 0 leave it plain), the replay byte replaced.
  void WriteReplaySave(const std::vector<uint8_t>& codes, const std::vector<int32_t>& values) {
    RunTitleBlock(true);
    ASSERT_TRUE(SaveGame(1, "Save/SaveData"));
    ASSERT_TRUE(FlushDirtySaveFiles());
    const std::string path = GameFolder + "Save/SaveData01.sav";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadDataFileBytes(path, bytes));
    ASSERT_GT(bytes.size(), 22u);
    uint8_t unused = 0;
    UnscrambleDataFile(std::span<uint8_t>(bytes), 20, bytes.size(), 3, {bytes[0], bytes[3], bytes[9]}, 0, unused);
    bytes[0] = bytes[3] = bytes[9] = 0;
    ASSERT_EQ(bytes[bytes.size() - 2], 0) << "the engine's replay block: no stream";
    const uint8_t endMark = bytes.back();
    bytes.resize(bytes.size() - 2);
    auto putInt = [&bytes](int32_t v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    };
    bytes.push_back(1);
    putInt(static_cast<int32_t>(codes.size()));
    for (size_t i = 0; i < codes.size(); ++i) {
      bytes.push_back(codes[i]);
      if (codes[i] < kReplaySeedRecord) {
        bytes.push_back(static_cast<uint8_t>(values[i]));
      } else {
        putInt(values[i]);
      }
    }
    bytes.push_back(endMark);
    WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
  }

  std::string Log() const { return ReadWholeFile(folder_.path() + "/Game_ErrorLog.txt"); }

  struct Saved {
    int tileSize, width, height, scale, step, language;
  } saved_{};
  TempFolder folder_;
  char previous_[4096] = {};
};

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The game loads the replay in its first frame; the stream walks the player right for 24 frames
// and stands for 8; its end's box is answered; the game starts again without the stream and its
// map is drawn in the frames that follow, up to the run's frame limit.
TEST_F(ReplayLoad, AReplayLoadedByTheCommandPlaysAndReturnsToTheTitle) {
  ASSERT_NO_FATAL_FAILURE(WriteReplaySave({kReplaySeedRecord, 24, 8}, {1234, kReplayRight, 0}));
  std::remove("Game_ErrorLog.txt");
  setenv("PLAVO_EXIT_AFTER_FRAMES", "60", 1);
  ZeRad::ClearDrawTarget();
  RunMainLoop();

  EXPECT_EQ(g_loadBoxes, 1) << Log();
  EXPECT_EQ(CountOf(Log(), "リプレイデータが終了しました"), 1u);
  EXPECT_GT(g_loadPlayerCellXAtBox, 2 * kLoadStartX) << "the recorded input walked the player";
  EXPECT_EQ(ReplayPlaying, 0);
  EXPECT_EQ(g_VariableStore.GetSystemValue(120), 2) << "back at the start of the game";
  EXPECT_EQ(g_Player.cellX, 2 * kLoadStartX) << "back at the start of the game";
  EXPECT_EQ(ScreenPixel(100, 100), kLoadFloorColour) << "the map is drawn again";
  EXPECT_EQ(ScreenPixel(500, 400), kLoadFloorColour);
}

}  // namespace
