// The commands that reach the map, the pictures, the screen, the saves and the files, run on
// generated games: tiles with their autotile borders, transfers with fades, the party,
// shakes, scrolls, effects, pictures and tone, saves by slot and by name, the file and
// extended commands and the restart.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/core/database_access.h"
#include "engine/core/game_ini.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/tileset.h"
#include "engine/interpreter/scene_commands.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/debug_window.h"
#include "engine/interpreter/download_job.h"
#include "engine/core/error_box.h"
#include "engine/top/save_file.h"
#include "../picture/picture_test_support.h"
#include "library/graphics/draw_shape.h"
#include "http_test_server.h"
#include "engine/core/zip_test_archive.h"
#include "runner_game.h"
#include "platform/win32/user32_inject.h"

using namespace interpreter_test;

namespace {

constexpr int kPlainChip = 3;

int32_t StringVar(int i) { return 3000000 + i; }

class SceneCommands : public RunnerGame {
 protected:
  void SetUp() override { g_ErrorBoxWaitsHeadless = false; }
  void TearDown() override {
    g_PictureList.ClearPictureList(true);
    AssignSaveCache(SaveCache());
    RunnerGame::TearDown();
  }

  // Writes and starts a game (again: the folder of the first start is left first).
  void Reboot(const TestGame& game) {
    if (previous_[0] != 0) {
      ASSERT_EQ(chdir(previous_), 0);
    }
    Boot(game);
    // With the game's tilesets, map 0 set up again.
    ASSERT_TRUE(LoadTilesetFile(g_Tilesets));
    g_MapState = Game_MapState();
    ASSERT_TRUE(g_MapState.SetupMapEvents(0));
    g_MapState.RefreshAllEventPages();
  }
  // A game whose common event 0 runs `commands`.
  void BootWith(std::vector<TestCommand> commands, TestGame game = MakeInterpreterGame()) {
    game.commonEvents = {Common("under test", std::move(commands))};
    Reboot(game);
    for (auto& layer : g_MapState.map.layers) std::fill(layer.begin(), layer.end(), kPlainChip);
  }
  int32_t Tile(int x, int y, int layer = 0) { return g_MapState.map.Tile(layer, x, y); }
  long Boxes() const { return g_ErrorBoxCount; }
};

// ---- tiles ----

TEST_F(SceneCommands, TileRectangleFillsAutotilesAndShapesTheirBorder) {
  BootWith({Cmd({242, 1, 2, 2, 3, 3, 5}),
            Cmd({242, 1, 8, 6, 5, 5, 5}),     // runs over the right and bottom edges of 10 x 8
            Cmd({242, 2, 0, 0, 2, 1, 9}),     // tileset chip 9 (index 33) on layer 2
            Cmd({242, 4, 0, 0, 1, 1, 5})});   // no layer 4: nothing
  RunCommon(0);
  EXPECT_EQ(Tile(3, 3), 604444) << "the centre is fully surrounded";
  EXPECT_EQ(Tile(2, 2), 600214) << "top-left corner: right, down and down-right are the same autotile";
  EXPECT_EQ(Tile(3, 2), 602244) << "top edge";
  EXPECT_EQ(Tile(4, 4), 604120) << "bottom-right corner";
  EXPECT_EQ(Tile(1, 1), kPlainChip);
  EXPECT_EQ(Tile(5, 3), kPlainChip);
  // At the map's edge, cells outside count as the same autotile.
  EXPECT_EQ(Tile(9, 7), 604444);
  EXPECT_EQ(Tile(8, 6), 600214);
  EXPECT_EQ(Tile(7, 6), kPlainChip);
  EXPECT_EQ(Tile(0, 0, 1), 1);
  EXPECT_EQ(Tile(1, 0, 1), 1);
  EXPECT_EQ(Tile(2, 0, 1), kPlainChip);
}

TEST_F(SceneCommands, TileFlagsChangeAndComeBackFromTheTileset) {
  BootWith({Cmd({240, 2, 0x77}), Cmd({240, 8, 0x55})});
  const std::vector<int32_t> loaded = g_MapState.tileFlags;
  RunCommon(0);
  EXPECT_EQ(g_MapState.tileFlags[2], 0x77);
  EXPECT_EQ(g_MapState.tileFlags[32], 0x55) << "chip 8 is index 32";
  EXPECT_EQ(g_GameRuntime.tilesetReload, 1);
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("restore", {Cmd({240, -1000000})}), Common("tileset", {Cmd({241, 1})}),
                       Common("bad tileset", {Cmd({241, 7})})};
  Reboot(game);
  g_MapState.tileFlags[4] = 99;
  RunCommon(0);
  EXPECT_EQ(g_MapState.tileFlags, loaded);
  g_GameRuntime.graphicChanged = 0;
  RunCommon(2);
  EXPECT_EQ(g_GameRuntime.graphicChanged, 0);
  RunCommon(1);
  EXPECT_EQ(g_MapState.tileset.name, "Town");
  EXPECT_EQ(g_GameRuntime.graphicChanged, 1);
}

// ---- transfers ----

TestGame WithRegisteredPosition() {
  TestGame game = MakeInterpreterGame();
  game.system.types[7] = TestDbType{"Places", "", -2, 0, {{"Map", 1000, 0}, {"X", 1001, 0}, {"Y", 1002, 0}},
                                    {"", ""}, {{0, 0, 0}, {1, 3, V(4)}}, {{}, {}}};
  return game;
}

TEST_F(SceneCommands, PlayerTransfersWaitForAPendingOneAndTakeTheirTarget) {
  BootWith({Cmd({130, -1, 4, 5, 1, 0x11}),   // half-tile units, transition
            Set(V(1), 99)},
           WithRegisteredPosition());
  g_GameRuntime.mapTransferPending = 1;
  RunCommon(0, 3);
  EXPECT_EQ(Get(V(1)), 0) << "the transfer is retried while one is pending";
  EXPECT_EQ(Main().line, 0);
  g_GameRuntime.mapTransferPending = 0;
  RunFrames(1);
  EXPECT_EQ(g_GameRuntime.mapTransferPending, 1);
  EXPECT_EQ(g_GameRuntime.transferMap, 1);
  EXPECT_EQ(g_GameRuntime.transferX, 4);
  EXPECT_EQ(g_GameRuntime.transferY, 5);
  EXPECT_EQ(g_GameRuntime.transitionActive, 1);
  EXPECT_EQ(g_GameRuntime.transitionCountdown, g_GameRuntime.transitionFrames);
  RunFrames(2);
  EXPECT_EQ(Get(V(1)), 0) << "the runner waits while the transfer to another map is pending";
  EXPECT_EQ(g_GameRuntime.transitionHoldFlags[0], 1) << "a transfer's transition holds the runners";
  g_GameRuntime.mapTransferPending = 0;  // the map frame moved the player
  RunFrames(1);
  EXPECT_EQ(Get(V(1)), 0) << "the runner waits for the fade-out";
  g_GameRuntime.transitionCountdown = -1;  // the drawn frame that sees the fade run out
  DrawScreenTransition(g_GameRuntime);
  EXPECT_EQ(g_GameRuntime.transitionHoldFlags[0], 0);
  RunFrames(2);  // the transfer's one frame of waiting comes after the hold
  EXPECT_EQ(Get(V(1)), 99);
}

TEST_F(SceneCommands, TransfersByVariableRegisteredPlaceAndOfEvents) {
  TestGame game = WithRegisteredPosition();
  game.commonEvents = {
      Common("variable", {Cmd({130, V(2), 3, 4, 1})}),                   // V(2) = -2: the player
      Common("registered", {Cmd({130, -10001, 1, 0, 0})}),
      Common("event", {Cmd({130, 5, 2, 3, -1, 0x20})}),                   // event 5, capture at end
      Common("no one", {Cmd({130, V(3), 2, 3, -1})}),                     // V(3) = -1000
  };
  Reboot(game);
  g_VariableStore.SetIntByCallId(V(2), -2);
  g_VariableStore.SetIntByCallId(V(3), -1000);
  g_VariableStore.SetIntByCallId(V(4), 6);
  RunCommon(0);
  EXPECT_EQ(g_GameRuntime.transferMap, 0) << "a player named through a variable stays on the map";
  EXPECT_EQ(g_GameRuntime.transferX, 6);
  EXPECT_EQ(g_GameRuntime.transferY, 8);
  g_GameRuntime.mapTransferPending = 0;
  RunCommon(1, 2);
  EXPECT_EQ(g_GameRuntime.transferMap, 1);
  EXPECT_EQ(g_GameRuntime.transferX, 6);
  EXPECT_EQ(g_GameRuntime.transferY, 12) << "database cells may hold call IDs";
  g_GameRuntime.mapTransferPending = 0;
  RunCommon(2, 2);
  const Game_Event* sign = g_MapState.FindEvent(5);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->cellX, 4);
  EXPECT_EQ(sign->cellY, 6);
  EXPECT_EQ(g_GameRuntime.captureAtEnd, 1);
  EXPECT_EQ(g_GameRuntime.mapTransferPending, 0);
  RunCommon(3, 2);
  EXPECT_EQ(g_GameRuntime.mapTransferPending, 0);
}

TEST_F(SceneCommands, TransitionRunsRightAfterItsPreparationWithoutASecondCapture) {
  BootWith({Cmd({160, -1, 0x10000 | 12}), Cmd({161}), Cmd({162})});
  RunCommon(0);
  EXPECT_EQ(g_ScreenState.transitionFrames, 12);
  EXPECT_EQ(g_ScreenState.transitionFlag, 1);
  EXPECT_EQ(g_GameRuntime.transitionActive, 1);
  EXPECT_EQ(g_GameRuntime.transitionLength, 12);
  EXPECT_EQ(g_GameRuntime.windowFlags[2], 0);
  EXPECT_NE(g_GameRuntime.transitionMode, 0) << "no rule image: a plain fade";
}

// The transition command holds the runners while its transition runs, as a transfer's does;
// the map stays drawn under it (a transfer's own flag draws the fade-out alone), and the hold
// ends with the transition.
TEST_F(SceneCommands, ATransitionHoldsTheRunnersUntilItEnds) {
  BootWith({Cmd({160, -1, 0x10000 | 12}), Cmd({162}), Set(V(1), 99)});
  RunCommon(0);
  ASSERT_EQ(g_GameRuntime.transitionActive, 1);
  EXPECT_EQ(Get(V(1)), 0) << "the runner went on while the transition runs";
  EXPECT_EQ(g_GameRuntime.transitionHoldFlags[0], 0) << "the transfer's flag: the map would not be drawn";
  RunFrames(3);
  EXPECT_EQ(Get(V(1)), 0);
  g_GameRuntime.transitionCountdown = -1;  // the drawn frame that sees it run out
  DrawScreenTransition(g_GameRuntime);
  ASSERT_EQ(g_GameRuntime.transitionActive, 0);
  EXPECT_EQ(g_GameRuntime.transitionHoldFlags[1], 0) << "a hold left over holds the next transition";
  RunFrames(1);
  EXPECT_EQ(Get(V(1)), 99);
}

// ---- party ----

std::vector<std::string> Party() {
  std::vector<std::string> names{g_Player.graphicName};
  for (const Game_Character& f : g_Player.followers) names.push_back(f.graphicName);
  return names;
}

TEST_F(SceneCommands, PartyOperations) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {
      Common("close gaps", {Cmd({270, 0x04})}),
      Common("insert at 1", {Cmd({270, 1, 1}, 0, {"C"})}),
      Common("insert at 6", {Cmd({270, 1, 6}, 0, {"D"})}),
      Common("remove name", {Cmd({270, 0x103, 0, StringVar(1)})}),
      Common("bad member", {Cmd({270, 2, 7}, 0, {"E"}), Cmd({270, 0, 0})}),
      Common("remember, clear, restore", {Cmd({270, 0x74}), Cmd({270, 0x14}), Cmd({270, 0x84})}),
  };
  Reboot(game);
  g_Player.SetCharacterGraphic("A");
  g_Player.followers[1].SetCharacterGraphic("B");
  RunCommon(0);
  EXPECT_EQ(Party(), (std::vector<std::string>{"A", "B", "", "", "", ""}));
  RunCommon(1);
  EXPECT_EQ(Party(), (std::vector<std::string>{"C", "A", "B", "", "", ""}));
  RunCommon(2);
  EXPECT_EQ(Party(), (std::vector<std::string>{"C", "A", "B", "", "", "D"}));
  g_VariableStore.SetStringByCallId(StringVar(1), nullptr, "C");
  RunCommon(3);
  EXPECT_EQ(Party(), (std::vector<std::string>{"", "A", "B", "", "", "D"})) << "the player's own graphic too";
  const long boxes = Boxes();
  RunCommon(4);
  EXPECT_EQ(Boxes() - boxes, 2);
  EXPECT_EQ(Party(), (std::vector<std::string>{"", "A", "B", "", "", "D"}));
  RunCommon(5);
  EXPECT_EQ(Party(), (std::vector<std::string>{"", "A", "B", "", "", "D"}));
  EXPECT_EQ(g_ScreenState.eventStrings.size(), 6u);
}

// ---- shake, scroll, effects ----

TEST_F(SceneCommands, ShakeAndScroll) {
  BootWith({Cmd({280, 0x135, 20}),            // power 5, speed 3, x axis, 20 frames
            Cmd({281, 0x200 | 0x40, 8, -2}),  // 8 and -2 pixels at speed 4
            Set(V(1), 1),
            Cmd({281, 0x40, 8, 0}),           // 8 tiles
            Cmd({281, 2}),
            Cmd({280, 0x200})});
  RunCommon(0);
  const Game_MapState& m = g_MapState;
  EXPECT_EQ(m.shake[kShakePowerX], 25);
  EXPECT_EQ(m.shake[kShakeFramesX], 0) << "stopped by mode 2";
  EXPECT_EQ(m.scrollDistanceX, 32 * TileSize);
  EXPECT_EQ(g_ScreenState.pixelMoveFlag, 1);
  EXPECT_EQ(Get(V(1)), 1);
  BootWith({Cmd({281, 0x200 | 0x40, 8, -2})});
  RunCommon(0);
  EXPECT_EQ(g_MapState.scrollDistanceX, 32);
  EXPECT_EQ(g_MapState.scrollDistanceY, 8);
  EXPECT_EQ(g_MapState.scrollDirectionY, 8);
}

TEST_F(SceneCommands, CharacterAndMaskEffects) {
  BootWith({Cmd({290, 0x01, 10, 5, 0, 150, -150, 0}),   // colour fade of event 5
            Cmd({290, 0x81, 0, -2, 0, 7}),            // always animate, clamped to 1
            Cmd({290, 0x73, 0, -2, 5}),               // mask switch for -2..5
            Cmd({290, 0x93}),                         // tiles through the mask
            Cmd({290, 0x01, 10, 77, 1, 1, 1})});      // no event 77: nothing
  RunCommon(0);
  const Game_Event* sign = g_MapState.FindEvent(5);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->fadeColour, 200 * 65536 + 0 * 256 + 100);
  EXPECT_EQ(sign->fadeFramesLeft, 10);
  EXPECT_EQ(g_Player.alwaysAnimate, 1);
  EXPECT_EQ(g_Player.screenMaskFlag, 1);
  EXPECT_EQ(g_MapState.FindEvent(2)->screenMaskFlag, 1);
  EXPECT_EQ(sign->screenMaskFlag, 1);
  EXPECT_EQ(g_MapState.FindEvent(9)->screenMaskFlag, 0);
  for (const Game_Character& f : g_Player.followers) EXPECT_EQ(f.screenMaskFlag, 0);
  EXPECT_EQ(g_ScreenState.tileMaskUse, 1);
}

// ---- pictures and tone ----

TEST_F(SceneCommands, PictureRangesColoursAndTone) {
  std::vector<int32_t> show(20, 0);
  show[0] = 150;
  show[1] = (1 << 24) | (3 << 4);  // range, shape source
  show[2] = 5;
  show[4] = show[5] = 8;           // shape size
  show[6] = 1;
  show[7] = 255;
  show[10] = 100;
  show[13] = 0x2000000;
  show[16] = V(1);
  show[17] = V(2);
  show[18] = V(3);
  show[15] = 3;
  BootWith({Cmd(show, 0, {"<SQUARE>"}),
            Cmd({151, 0x00646464, 0}),
            Cmd({151, (1 << 24) | 0x00C80000, 4}),
            Cmd({150, 2, 4, 0})});   // erase picture 4 at once
  g_VariableStore.SetIntByCallId(V(1), 250);
  g_VariableStore.SetIntByCallId(V(2), -5);
  g_VariableStore.SetIntByCallId(V(3), 100);
  g_ScreenState.toneTarget = {9, 9, 9};
  RunCommon(0);
  g_PictureList.UpdatePictureList();
  std::vector<int32_t> numbers;
  for (const Game_PictureObject& p : g_PictureList.pictures) numbers.push_back(p.number);
  EXPECT_EQ(numbers, (std::vector<int32_t>{3, 5}));
  ASSERT_FALSE(g_PictureList.pictures.empty());
  EXPECT_EQ(g_PictureList.pictures[0].color, (std::array<int32_t, 3>{254, -254, 0})) << "200%, 0%, 100%";
  EXPECT_EQ(g_ScreenState.toneTarget, (std::array<int16_t, 3>{0, 0, 0}));
  EXPECT_EQ(g_ScreenState.flashColor[2], 255 + 255) << "blue 200% is +255, stored plus 255";
}

// A gradient's parameter is the six characters around its dash read as one integer: it ends
// at the first character that is not a digit, as any number read from a text does.
TEST_F(SceneCommands, GradientParametersAreSixCharactersReadAsOneNumber) {
  const struct {
    const char* name;
    int32_t kind, param;
  } cases[] = {{"<GRADX-999-000>", 4, 999000}, {"<GRADY-911-119>", 5, 911119}, {"<GRADX-9x9-000>", 4, 9},
               {"<GRADY--12-345>", 5, -12345}, {"<GRADX-999-+12>", 4, 999}};
  std::vector<TestCommand> shows;
  int32_t number = 0;
  for (const auto& k : cases) {
    std::vector<int32_t> show(13, 0);
    show[0] = 150;
    show[1] = 3 << 4;  // a sized shape
    show[2] = ++number;
    show[4] = show[5] = 8;
    show[6] = 1;
    show[7] = 255;
    show[10] = 100;
    shows.push_back(Cmd(show, 0, {k.name}));
  }
  BootWith(shows);
  RunCommon(0);
  number = 0;
  for (const auto& k : cases) {
    const Game_PictureObject* p = g_PictureList.FindPicture(++number);
    ASSERT_NE(p, nullptr) << k.name;
    EXPECT_EQ(p->shapeKind, k.kind) << k.name;
    EXPECT_EQ(p->shapeParam, k.param) << k.name;
  }
}

// A flash or tone whose length comes from a variable may be negative. A flash of -1 frames or
// less has no time to show and draws nothing; a tone change of -2 frames or less never starts
// its timeline, so the tone stays; -1 frames counts as 0 and reaches the target at once.
TEST_F(SceneCommands, NegativeFlashAndToneLengths) {
  const struct { int flashFrames, toneFrames; std::array<int16_t, 3> tone; } cases[] = {
      {-1, -1, {-255, -255, -255}},
      {-5, -5, {0, 0, 0}},
      {-40000, -40000, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    BootWith({Cmd({151, (1 << 24) | 0x00C8C8C8, V(4)}),  // flash in white
              Cmd({151, 0, V(5)})});                      // tone to black
    g_VariableStore.SetIntByCallId(V(4), c.flashFrames);
    g_VariableStore.SetIntByCallId(V(5), c.toneFrames);
    g_ScreenState.tone = {0, 0, 0};
    RunCommon(0);
    EXPECT_LE(g_ScreenState.flashFramesLeft, 0) << c.flashFrames << ": no flash is drawn";
    for (int i = 0; i < 3; ++i) g_ScreenState.UpdateScreenStateTimers();
    EXPECT_EQ(g_ScreenState.tone, c.tone) << c.toneFrames;
  }
}

// With music and sounds switched off in the player's options, a play only records the numbers:
// by the command's bits, by a variable, and a release of number -1 from a variable stops there.
TEST_F(SceneCommands, SoundNumbersFromBitsAndVariables) {
  BootWith({Cmd({140, 0x0300, 0}),                // play BGM 3
            Cmd({140, (1 << 24) | 0x10, 0, V(1)}),  // play BGS number V(1)
            Cmd({140, (1 << 24) | 0x02, 0, V(2)}),  // release number V(2) = -1: nothing
            Set(V(3), 1)});
  const int previous = SEandBGM;
  SEandBGM = 0;
  g_VariableStore.SetIntByCallId(V(1), 2);
  g_VariableStore.SetIntByCallId(V(2), -1);
  RunCommon(0);
  SEandBGM = previous;
  EXPECT_EQ(g_ScreenState.currentBgm, 3);
  EXPECT_EQ(g_ScreenState.currentBgs, 2);
  EXPECT_EQ(Get(V(3)), 1);
}

// A sound given by file name takes its value codes from the variables, 0 for volume and tempo
// means 100 %, and the file goes into the kind's next spare System database slot, which the
// play then takes as its number. Speech is gone: it reports and the list goes on.
TEST_F(SceneCommands, SoundByFileNameAndSpeech) {
  BootWith({Cmd({140, 2 << 24, 0, 0, 0, 0, V(2), 3}, 0, {"tune\\v[1].ogg"}),  // BGM by name
            Cmd({141, 0}),
            Set(V(3), 1)});
  const int previous = SEandBGM;
  SEandBGM = 0;
  g_VariableStore.SetIntByCallId(V(1), 7);
  g_VariableStore.SetIntByCallId(V(2), 50);
  const long boxes = Boxes();
  RunCommon(0);
  SEandBGM = previous;
  const int slot = g_GameRuntime.spareSoundCounts[0];
  EXPECT_EQ(g_ScreenState.currentBgm, slot) << "the play takes the slot the name went into";
  EXPECT_EQ(GetDatabaseString(g_SystemDatabase, 1, slot, 0), "tune7.ogg");
  EXPECT_EQ(GetDatabaseInt(g_SystemDatabase, 1, slot, 1), 100) << "volume 0 is 100 %";
  EXPECT_GE(Boxes() - boxes, 1) << "speech reports";
  EXPECT_EQ(Get(V(3)), 1);
}

// With the debug window open, every watched picture number of a range gets a log line.
TEST_F(SceneCommands, PictureWatchLogsTheWatchedNumbersOfARange) {
  std::vector<int32_t> move(16, 0);
  move[0] = 150;
  move[1] = (1 << 24) | 1;  // move over a range
  move[2] = 3;
  move[14] = V(1);          // delay from V(1)
  move[15] = 9;
  BootWith({Cmd(move)});
  g_VariableStore.SetIntByCallId(V(1), 2);
  g_PictureWatchList = {{4, 1}, {12, 1}};
  g_DebugWindow.open = true;
  DebugLogText.clear();
  RunCommon(0);
  g_DebugWindow.open = false;
  g_PictureWatchList.clear();
  const std::string head = "# PictureWatch=> 4 <Move(D2)>\r\n     -->[";
  EXPECT_EQ(DebugLogText.compare(0, head.size(), head), 0) << DebugLogText;
  EXPECT_EQ(DebugLogText.find("PictureWatch", head.size()), std::string::npos) << "12 is outside 3..9";
}

// ---- saves ----

TEST_F(SceneCommands, SaveByNumberAndByNameAndReadAndWriteValues) {
  BootWith({Set(V(1), 41),
            Cmd({220, 0, 3}),                                     // slot 3
            Cmd({220, 0, StringVar(1)}),                          // the name in a string variable
            Cmd({220, 0, StringVar(2)}),                          // refused: outside the folder
            Set(V(5), 2000001),
            Cmd({221, V(2), 3, V(5), 1}),                         // source from V(5)
            Cmd({222, V(3), 3, 2000001}),                         // V(3) into the save
            Cmd({221, V(4), StringVar(1), 2000001})});
  g_VariableStore.SetStringByCallId(StringVar(1), nullptr, "Save/named.sav");
  g_VariableStore.SetStringByCallId(StringVar(2), nullptr, "../outside.sav");
  g_VariableStore.SetIntByCallId(V(3), 77);
  const long boxes = Boxes();
  RunCommon(0);
  EXPECT_TRUE(std::filesystem::exists(GameFolder + "Save/SaveData03.sav"));
  EXPECT_TRUE(std::filesystem::exists(GameFolder + "Save/named.sav"));
  EXPECT_FALSE(std::filesystem::exists(GameFolder + "../outside.sav"));
  EXPECT_EQ(Boxes() - boxes, 1);
  EXPECT_EQ(Get(V(2)), 41);
  EXPECT_EQ(Get(V(4)), 41);
  EXPECT_EQ(ReadSlotInt(3, 2000001, "Save/SaveData"), 77) << "written into the cached save";
  EXPECT_EQ(g_ScreenState.lastSaveSlot, 0);
}

// A save named with "\\" and in another letter case is the file in the folder that is there,
// and reads back under any spelling once the cached copy is gone.
TEST_F(SceneCommands, SaveNamesWithBackslashesAndAnotherCase) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("save", {Set(V(1), 41), Cmd({220, 0, 3}), Cmd({220, 0, StringVar(1)}),
                                       Cmd({222, V(1), StringVar(1), 2000002})}),
                       Common("read", {Cmd({221, V(2), StringVar(2), 2000001}),
                                       Cmd({221, V(3), StringVar(2), 2000002})})};
  Reboot(game);
  g_VariableStore.SetStringByCallId(StringVar(1), nullptr, "save\\Named.sav");
  g_VariableStore.SetStringByCallId(StringVar(2), nullptr, "SAVE/named.SAV");
  RunCommon(0);
  FlushDirtySaveFiles();
  AssignSaveCache(SaveCache());
  RunCommon(1);
  EXPECT_TRUE(std::filesystem::is_regular_file(GameFolder + "Save/Named.sav"));
  EXPECT_EQ(Get(V(2)), 41);
  EXPECT_EQ(Get(V(3)), 41);
  for (const auto& entry : std::filesystem::directory_iterator(GameFolder)) {
    EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();
    EXPECT_NE(entry.path().filename().string(), "save");
  }
}

TEST_F(SceneCommands, LoadReplacesTheGameAndStopsTheRunners) {
  TestGame game = MakeInterpreterGame();
  game.commonEvents = {Common("save", {Set(V(1), 5), Cmd({220, 0, 2})}),
                       Common("load", {Set(V(1), 6), Cmd({220, 1, 2}), Set(V(2), 1)})};
  Reboot(game);
  RunCommon(0);
  RunCommon(1);
  EXPECT_EQ(g_GameRuntime.stateReplaced, 1) << "the next map frame must reset the scene for the loaded game";
  g_StateLoadedFlag = 0;
  g_GameRuntime.stateReplaced = 0;
  EXPECT_EQ(Get(V(1)), 5);
  EXPECT_EQ(Get(V(2)), 0) << "the runner stopped with the load";
  EXPECT_EQ(g_ScreenState.lastSaveSlot, 2);
  EXPECT_FALSE(Main().IsCommandRunnerActive());
  EXPECT_EQ(g_GameRuntime.transitionActive, 1);
}

// ---- files ----

void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST_F(SceneCommands, FileOperationsStayInsideTheGameFolder) {
  BootWith({Cmd({1000, 2}, 0, {"a.txt", "b.txt"}),
            Cmd({1000, 2}, 0, {"missing.txt", "c.txt"}),        // fails: c.txt stays as it was
            Cmd({1000, 1}, 0, {"Made"}),
            Cmd({1000, 3}, 0, {"data/BasicData/Game.dat"}),     // refused: the data folder
            Cmd({1000, 3}, 0, {"..\\c.txt"}),                   // refused: outside
            Cmd({1000, 5, 200}),
            Cmd({1000, 5, -1000}),
            Cmd({10001, 18}, 0, {"a.txt"}),                     // no ">>"
            Cmd({10001, 18}, 0, {"a.txt>>d.txt"}),
            Cmd({10001, 18}, 0, {"a.txt>>../e.txt"})});
  WriteFile(GameFolder + "a.txt", "alpha");
  WriteFile(GameFolder + "b.txt", "old");
  WriteFile(GameFolder + "c.txt", "delete me");
  const long boxes = Boxes();
  RunCommon(0);
  EXPECT_EQ(ReadWholeFile(GameFolder + "b.txt"), "alpha");
  EXPECT_EQ(ReadWholeFile(GameFolder + "c.txt"), "delete me");
  EXPECT_EQ(ReadWholeFile(GameFolder + "d.txt"), "alpha");
  EXPECT_FALSE(std::filesystem::exists(GameFolder + "../e.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(GameFolder + "Made"));
  EXPECT_TRUE(std::filesystem::exists(GameFolder + "Data/BasicData/Game.dat"));
  EXPECT_EQ(g_GameRuntime.extraWait, 0);
  EXPECT_EQ(Boxes() - boxes, 5);
  for (const auto& entry : std::filesystem::directory_iterator(GameFolder)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  BootWith({Cmd({1000, 3}, 0, {"c.txt"}), Cmd({1000, 5, 200}), Cmd({1000, 5, 30})});
  RunCommon(0);
  EXPECT_FALSE(std::filesystem::exists(GameFolder + "c.txt"));
  EXPECT_EQ(g_GameRuntime.extraWait, 230);
}

// SIGINT or SIGTERM during a copy stops it between two blocks, for the program's end does not
// wait for a large file: the destination stays as it was, no temporary file is left, and no box
// says the copy failed. The source is a pipe, so the signal comes between its two blocks.
TEST_F(SceneCommands, ACopyStopsAtTheEndSignalAndLeavesTheDestinationAsItWas) {
  BootWith({Cmd({1000, 2}, 0, {"source.bin", "b.txt"}), Add(V(1), 1)});
  WriteFile(GameFolder + "b.txt", "old");
  const std::string source = GameFolder + "source.bin";
  ASSERT_EQ(mkfifo(source.c_str(), 0600), 0);
  // The copy may close the pipe before its second block, which is then refused, not signalled.
  const auto pipeAction = signal(SIGPIPE, SIG_IGN);
  std::thread writer([&source] {
    const int fd = open(source.c_str(), O_WRONLY);  // once the copy opened it
    if (fd < 0) return;
    const std::string block(65536, 'x');
    EXPECT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    g_Win32PlatformEndSignal.store(1);
    // Before the end of the file: the copy sees the signal either before it or after it.
    EXPECT_NE(write(fd, block.data(), block.size()), 0);
    close(fd);
  });
  const long boxes = Boxes();
  RunCommon(0);
  writer.join();
  signal(SIGPIPE, pipeAction);
  Win32Platform_ForgetTerminationForTesting();
  const std::string destination = ReadWholeFile(GameFolder + "b.txt");
  EXPECT_TRUE(destination == "old") << "the destination holds " << destination.size() << " bytes";
  for (const auto& entry : std::filesystem::directory_iterator(GameFolder)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  }
  EXPECT_EQ(Boxes(), boxes);
  EXPECT_EQ(Get(V(1)), 0) << "a command ran after the signal";
}

// The file commands take game paths as the editor writes them, "\\" and any letter case, and
// reach the files and folders that are there; a link spelt in another case is still seen
// for where it leads.
TEST_F(SceneCommands, FileOperationsWithBackslashesAndAnotherCase) {
  TempFolder outside;
  BootWith({Cmd({1000, 2}, 0, {"docs\\A.TXT", "DOCS\\b.txt"}),
            Cmd({1000, 1}, 0, {"Docs\\made"}),
            Cmd({1000, 3}, 0, {"dOCS\\C.txt"}),
            Cmd({10001, 16}, 0, {"DOCS\\Made2"}),
            Cmd({10001, 18}, 0, {"docs\\a.txt>>Docs\\D.TXT"}),
            Cmd({1000, 2}, 0, {"docs\\a.txt", "OUT\\e.txt"}),       // refused: the link leads out
            Cmd({10001, 18}, 0, {"docs\\a.txt>>Out\\f.txt"})});   // refused too
  std::filesystem::create_directory(GameFolder + "Docs");
  WriteFile(GameFolder + "Docs/a.txt", "alpha");
  WriteFile(GameFolder + "Docs/B.TXT", "old");
  WriteFile(GameFolder + "Docs/c.TXT", "delete me");
  WriteFile(GameFolder + "Docs/d.txt", "old");
  std::filesystem::create_directory_symlink(outside.path(), GameFolder + "out");
  const long boxes = Boxes();
  RunCommon(0);
  EXPECT_EQ(ReadWholeFile(GameFolder + "Docs/B.TXT"), "alpha");
  EXPECT_EQ(ReadWholeFile(GameFolder + "Docs/d.txt"), "alpha");
  EXPECT_FALSE(std::filesystem::exists(GameFolder + "Docs/c.TXT"));
  EXPECT_TRUE(std::filesystem::is_directory(GameFolder + "Docs/made"));
  EXPECT_TRUE(std::filesystem::is_directory(GameFolder + "Docs/Made2"));
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  EXPECT_EQ(Boxes() - boxes, 2);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(GameFolder)) names.push_back(entry.path().filename().string());
  for (const auto& entry : std::filesystem::directory_iterator(GameFolder + "Docs")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
  const auto docs = [](std::string n) {
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return n == "docs";
  };
  EXPECT_EQ(std::count_if(names.begin(), names.end(), docs), 1) << "one folder, the one that was there";
}

// A screenshot written over a picture's file shows in that picture at once: the file command
// writes the screen and reloads the pictures that show the file, under the name a picture in
// the data folder gives it ("../" before a path outside the data folder).
TEST_F(SceneCommands, ScreenshotsAreWrittenAndReloadedIntoThePicturesThatShowThem) {
  BootWith({Cmd({1000, 4}, 0, {"Save/shot.png"}),
            Cmd({1000, 0}, 0, {"Save\\shot.jpg"}),
            Cmd({1000, 0}, 0, {"..\\shot.jpg"})});  // refused: outside the game folder
  ZeRad::RegisterGraphicsAreaHooks();
  ZeRad::SetUseHardwareRendering(0);
  ASSERT_EQ(ZeRad::SetScreenMode(picture_test::kScreenW, picture_test::kScreenH, 32, 60), 0);
  ASSERT_EQ(ZeRad::Graphics_Start(), 0);
  ZeRad::SoftImage_InitializeManage();
  ZeRad::SetDrawTarget(-2);
  const int savedW = ScreenWidth, savedH = ScreenHeight;
  ScreenWidth = picture_test::kScreenW;
  ScreenHeight = picture_test::kScreenH;
  std::filesystem::create_directories(GameFolder + "Save");
  picture_test::WriteImage(GameFolder + "Save/shot.png", "solid", 16, 16, 0xFFFF0000);
  g_PictureList.ShowPicturesInRange(1, 1, "../Save/shot.png", 1, 1, 100, 100, 1, 255, 0, 0, 100, 100, 0, 0,
                                    kNeutralPackedColour, 0, false, false);
  auto drawPictures = [] {
    g_PictureList.UpdatePictureList();
    ZeRad::SetDrawTarget(-2);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::ClearDrawTarget();
    for (int layer : {-2, -1, 0, 1}) g_PictureList.DrawPictureLayer(layer);
  };
  drawPictures();
  EXPECT_EQ(picture_test::Pixel(104, 104), 0xFF0000u);
  ZeRad::DrawRectangle(0, 0, picture_test::kScreenW, picture_test::kScreenH, 0x00FF00, 1);
  const long boxes = Boxes();
  RunCommon(0);
  EXPECT_EQ(Boxes() - boxes, 1);
  EXPECT_TRUE(std::filesystem::exists(GameFolder + "Save/shot.jpg"));
  EXPECT_FALSE(std::filesystem::exists(GameFolder + "../shot.jpg"));
  drawPictures();
  EXPECT_EQ(picture_test::Pixel(104, 104), 0x00FF00u) << "the picture shows the screenshot";
  g_PictureList.ClearPictureList(true);
  ZeRad::Graphics_End();
  ScreenWidth = savedW;
  ScreenHeight = savedH;
}

// A picture named with "<" that is neither capture marker is refused as a missing file: it
// names no graph, even where a file of that name lies in the data folder, and the show leaves
// no graph behind.
TEST_F(SceneCommands, APictureNamedLikeAMarkerLoadsNoGraph) {
  std::vector<int32_t> show(16, 0);
  show[0] = 150;
  show[2] = 1;       // picture 1, from a file
  show[4] = show[5] = 1;
  show[6] = 1;
  show[7] = 255;
  show[10] = 100;
  show[13] = kNeutralPackedColour;
  BootWith({Cmd(show, 0, {"<odd>.png"}), Cmd(show, 0, {"<<ERROR>>"})});
  ZeRad::RegisterGraphicsAreaHooks();
  ZeRad::SetUseHardwareRendering(0);
  ASSERT_EQ(ZeRad::SetScreenMode(picture_test::kScreenW, picture_test::kScreenH, 32, 60), 0);
  ASSERT_EQ(ZeRad::Graphics_Start(), 0);
  picture_test::WriteImage(DataFolderPath + "<odd>.png", "solid", 16, 16, 0xFFFF0000);
  picture_test::WriteImage(DataFolderPath + "<<ERROR>>", "solid", 16, 16, 0xFFFF0000);
  const int handles = ZeRad::GetGraphHandleCount();
  const long boxes = Boxes();
  RunCommon(0);
  g_PictureList.UpdatePictureList();
  EXPECT_EQ(Boxes() - boxes, 1) << "the missing-file box for the first name, none for <<ERROR>>";
  EXPECT_EQ(g_PictureList.FindPicture(1), nullptr) << "the failed show erased it";
  EXPECT_TRUE(g_PictureGraphicCache.entries.empty());
  EXPECT_EQ(ZeRad::GetGraphHandleCount(), handles);
  g_PictureList.ClearPictureList(true);
  ZeRad::Graphics_End();
}

TEST_F(SceneCommands, PictureTileSettings) {
  BootWith({Cmd({10001, 20}, 0, {"Tile/water.png=>5,0,-8/4,10"}),
            Cmd({10001, 20}, 0, {"Tile/a.png=>0,1,1/1,1"}),
            Cmd({10001, 20}, 0, {"Tile/b.png=>7,2,3"}),
            Cmd({10001, 20}, 0, {"Tile/c.png=>2000000000,1,1"}),
            Cmd({10001, 20}, 0, {"reset"})});
  const long boxes = Boxes();
  RunCommon(0);
  const Game_ScreenState& s = g_ScreenState;
  ASSERT_EQ(s.pictureTileNames.size(), 9u);
  EXPECT_EQ(s.pictureTileNames[6], "Tile/water.png");
  EXPECT_EQ(s.pictureTileOffsetsX[6], 0);
  EXPECT_EQ(s.pictureTileOffsetsY[6], -8);
  EXPECT_EQ(s.pictureTileFrameCounts[6], 4);
  EXPECT_EQ(s.pictureTileFrameSpeeds[6], 10);
  EXPECT_TRUE(s.pictureTileNames[1].empty());
  EXPECT_EQ(s.pictureTileNames[8], "Tile/b.png");
  EXPECT_EQ(s.pictureTileOffsetsX[8], 2);
  EXPECT_EQ(s.pictureTileOffsetsY[8], 3);
  EXPECT_EQ(s.pictureTileFrameCounts[8], 1);
  EXPECT_EQ(s.pictureTileFrameSpeeds[8], 1);
  EXPECT_EQ(g_GameRuntime.tilesetReload, 1) << "the next map frame loads the pictures";
  EXPECT_EQ(Boxes() - boxes, 1) << "lower-case reset looks for \"=>\"";
  BootWith({Cmd({10001, 20}, 0, {"Tile/water.png=>5,0,-8/4,10"}), Cmd({10001, 20}, 0, {"RESET"})});
  RunCommon(0);
  EXPECT_TRUE(g_ScreenState.pictureTileNames.empty());
}

TEST_F(SceneCommands, StopRequestOnlyWhileTheMainRunnerRuns) {
  BootWith({Set(V(1), 1), Cmd({1002}), Set(V(1), 2)});
  Game_CommandRunner other;
  other.RunStopRequestCommand();
  EXPECT_EQ(Main().stopRequest, 0) << "nothing while the main runner is idle";
  RunCommon(0, 3);
  EXPECT_EQ(Get(V(1)), 1) << "the request ended the running main event";
  EXPECT_FALSE(Main().IsCommandRunnerActive());
  EXPECT_EQ(Main().stopRequest, 0);
}

TEST_F(SceneCommands, DownloadOpensOnlyWebAddressesInTheBrowser) {
  static std::vector<std::string> opened;
  opened.clear();
  g_OpenUrlInBrowser = [](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  BootWith({Cmd({260, 0, -4}, 0, {"https://example.org/a b"}),
            Cmd({260, 0, -1}, 0, {"file:///etc/passwd"}),
            Cmd({260, 2, 0}, 0, {"http://example.org/", "../out.txt"}),
            // Nothing listens on the discard port: the request fails at once, on this machine.
            Cmd({260, 2, 0}, 0, {"http://127.0.0.1:9/", "Downloads/x.txt"}),
            Set(V(1), 1)});
  const long boxes = Boxes();
  RunCommon(0, 2);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a b"}));
  EXPECT_EQ(Boxes() - boxes, 2);
  EXPECT_EQ(Get(V(1)), 0) << "the command waits for the download";
  for (int frame = 0; frame < 6000 && Get(V(1)) == 0; ++frame) {
    PollDownload();
    RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Get(V(1)), 1) << "the failed download releases its wait";
  EXPECT_EQ(g_GameRuntime.downloadValues[5], -1);
  EXPECT_FALSE(std::filesystem::exists(GameFolder + "Downloads/x.txt"));
}

// A download's target folder and file are the ones that are there, whatever the game's letter
// case and slashes.
TEST_F(SceneCommands, DownloadTargetsWithBackslashesAndAnotherCase) {
  download_test::HttpTestServer server;
  server.Serve("/page.txt", "fresh");
  BootWith({Cmd({260, 2, 0}, 0, {server.Url("/page.txt"), "downloads\\"}),
            Cmd({260, 2, 0}, 0, {server.Url("/page.txt"), "DOWNLOADS\\Kept.dat"}),
            Set(V(1), 1)});
  std::filesystem::create_directory(GameFolder + "Downloads");
  WriteFile(GameFolder + "Downloads/Page.TXT", "old");
  WriteFile(GameFolder + "Downloads/kept.DAT", "old");
  RunCommon(0, 2);
  for (int frame = 0; frame < 6000 && Get(V(1)) == 0; ++frame) {
    PollDownload();
    RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Get(V(1)), 1);
  EXPECT_EQ(ReadWholeFile(GameFolder + "Downloads/Page.TXT"), "fresh");
  EXPECT_EQ(ReadWholeFile(GameFolder + "Downloads/kept.DAT"), "fresh");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(GameFolder)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(std::count(names.begin(), names.end(), "downloads") + std::count(names.begin(), names.end(), "DOWNLOADS"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "page.txt") + std::count(names.begin(), names.end(), "Kept.dat"), 0);
}

// The entries of a downloaded archive go into the folders that are there, whatever their letter
// case; a link spelt in another case is still never written through.
TEST_F(SceneCommands, DownloadedArchivesUnpackIntoTheFoldersThatAreThere) {
  TempFolder outside;
  TempFolder work;
  const std::string zip = work.path() + "/pack.zip";
  ASSERT_TRUE(download_test::WriteZip(zip, {{"DATA/picture/New.txt", "new"},
                                            {"data\\PICTURE\\old.TXT", "fresh"},
                                            {"OUT/x.txt", "no"}}));
  download_test::HttpTestServer server;
  server.Serve("/pack.zip", ReadWholeFile(zip));
  BootWith({Cmd({260, 2, -5}, 0, {server.Url("/pack.zip"), "downloads"}), Set(V(1), 1)});
  std::filesystem::create_directories(GameFolder + "Downloads/Data/Picture");
  WriteFile(GameFolder + "Downloads/Data/Picture/Old.txt", "old");
  std::filesystem::create_directory_symlink(outside.path(), GameFolder + "Downloads/out");
  RunCommon(0, 2);
  for (int frame = 0; frame < 6000 && Get(V(1)) == 0; ++frame) {
    PollDownload();
    RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Get(V(1)), 1);
  EXPECT_EQ(ReadWholeFile(GameFolder + "Downloads/Data/Picture/New.txt"), "new");
  EXPECT_EQ(ReadWholeFile(GameFolder + "Downloads/Data/Picture/Old.txt"), "fresh");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(GameFolder + "Downloads")) {
    names.push_back(entry.path().lexically_relative(GameFolder).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Downloads/Data", "Downloads/Data/Picture", "Downloads/Data/Picture/New.txt",
                                             "Downloads/Data/Picture/Old.txt", "Downloads/out"}));
}

// A map event's list runs on after its transfer to another map: the download's value codes
// still read the self variables of the map the event belongs to.
TEST_F(SceneCommands, DownloadReadsTheSelfVariablesOfTheRunnersMap) {
  static std::vector<std::string> opened;
  opened.clear();
  g_OpenUrlInBrowser = [](const std::string& url) {
    opened.push_back(url);
    return true;
  };
  BootWith({});
  g_VariableStore.SetIntByCallId(1000050, 42);  // event 5's self variable 0 on map 0
  Game_CommandRunner& main = Main();
  main.ownList.clear();
  for (const TestCommand& c : {Cmd({130, -1, 2, 3, 1}), Cmd({260, 0, -4}, 0, {"https://example.org/\\self[0]"}),
                               End()}) {
    EventCommand command;
    command.arguments = c.arguments;
    command.strings = c.strings;
    main.ownList.push_back(command);
  }
  main.StartCommandRunner(CommandListSource::Own, 5, -1);
  RunFrames(1);
  ASSERT_EQ(g_GameRuntime.mapTransferPending, 1);
  g_MapState.mapId = 1;  // what the map frame's map change leaves
  g_GameRuntime.mapTransferPending = 0;
  RunFrames(3);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/42"}));
}

// A common event's own string slot as the answer's target is that common event's slot.
TEST_F(SceneCommands, DownloadAnswerGoesToTheCommonEventsOwnSlot) {
  download_test::HttpTestServer server;
  server.Serve("/answer", "hello");
  TestGame game = MakeInterpreterGame();
  for (int i = 0; i < 12; ++i) game.commonEvents.push_back(Common("idle", {}));
  game.commonEvents.push_back(Common("ask", {Cmd({260, 0x3, 1600005}, 0, {server.Url("/answer"), ""})}));
  Reboot(game);
  RunCommon(12, 2);
  for (int frame = 0; frame < 6000 && Main().IsCommandRunnerActive(); ++frame) {
    PollDownload();
    RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(g_VariableStore.GetStringByCallId(15001205), "hello");
}

// The restart flushes dirty saves, writes Game.ini and starts the program again; here in a
// child whose relaunch only leaves a mark.
TEST_F(SceneCommands, RestartFlushesAndStartsAgain) {
  BootWith({Cmd({1001})});
  WriteSlotInt(7, V(1), 3, "Save/SaveData");
  const std::string mark = GameFolder + "relaunched";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_RelaunchProgram = [] {
      std::ofstream(GameFolder + "relaunched") << "yes";
      _exit(0);
    };
    RunCommon(0);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(std::filesystem::exists(mark));
  AssignSaveCache(SaveCache());
  EXPECT_EQ(ReadSlotInt(7, V(1), "Save/SaveData"), 3) << "the dirty save was written before the restart";
}

}  // namespace
