// The values a game sets that another part of the engine acts on, one row a value: each is set
// the way a game sets it (an event command or a system value, run by the interpreter in the map
// scene's own frame on a generated game) and seen in what its reader does (a value a command
// reads back, a drawn pixel, what the graphic cache keeps, what a save and a load keep). The
// rows follow docs/GAME-VALUES.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/player_input.h"
#include "library/font/key_input.h"
#include "library/window/window.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/common_event_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/variable_store.h"
#include "engine/picture/picture_cache.h"
#include "engine/picture/screen_mask.h"
#include "engine/services/sound_control.h"
#include "engine/text/font_table.h"
#include "engine/text/scene_windows.h"
#include "engine/top/debug_keys.h"
#include "engine/top/engine_state_dump.h"
#include "engine/top/main_loop.h"
#include "engine/top/map_scene.h"
#include "tests/engine/map/map_draw_game.h"

namespace game_values_test {

using map_test::Cmd;
using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;
using plavo::tools::TestDbType;
using plavo::tools::TestGame;

constexpr int32_t V(int i) { return 2000000 + i; }
constexpr int32_t Sv(int i) { return 9000000 + i; }

TestCommand WithText(std::vector<int32_t> arguments, std::string text) {
  TestCommand c = Cmd(std::move(arguments));
  c.strings = {std::move(text)};
  return c;
}
// The player's start, in cells.
constexpr int32_t kStartX = 10, kStartY = 8;
// DirectInput key numbers of the keys held in the rows.
constexpr int kDownKey = 208, kRightKey = 205;
TestCommand Indented(TestCommand c, int indent) {
  c.indent = static_cast<uint8_t>(indent);
  return c;
}
TestCommand SetTo(int32_t target, int32_t value) { return Cmd({121, target, value, 0, 0x4}); }
TestCommand SaveTo(int32_t slot) { return Cmd({220, 0, slot}); }
TestCommand LoadFrom(int32_t slot) { return Cmd({220, 1, slot}); }
// Set variable+ of a picture's information item into a variable.
TestCommand PictureItem(int32_t target, int32_t picture, int32_t item) { return Cmd({124, target, 0x4000, picture, item}); }

// Show picture: a file (source 0) or a text (source 2) at (x, y), with the command's zoom.
TestCommand ShowPicture(int32_t number, const std::string& nameOrText, bool text, int32_t x, int32_t y,
                        int32_t zoom = 100) {
  std::vector<int32_t> a(14, 0);
  a[0] = 150;
  a[1] = (text ? 2 : 0) << 4;
  a[2] = number;
  a[4] = a[5] = 1;  // one cell
  a[6] = 1;         // pattern
  a[7] = 255;       // opacity
  a[8] = x;
  a[9] = y;
  a[10] = zoom;
  a[13] = 0x00646464;
  TestCommand c = Cmd(a);
  c.strings = {nameOrText};
  return c;
}

// "Pictures/columns.png" shows its column x as red x mod 256, green x / 256, blue 0x80.
uint32_t ColumnColour(int64_t x) { return static_cast<uint32_t>((x & 0xFF) << 16 | (x >> 8) << 8 | 0x80); }
// The column that panorama shows at the screen's left edge, still, with the parallax divisor d
// at the camera's place: the image is offset by -2 x camera / d eighths of a pixel.
uint32_t ColumnAtLeftEdge(int32_t d) {
  const int64_t eighths = d == 0 ? 0 : -2 * static_cast<int64_t>(g_MapState.cameraX) / d;
  const int64_t offset = ((eighths % (8 * 640)) + 8 * 640) % (8 * 640) / 8;
  return ColumnColour((640 - offset) % 640);
}

class GameValues;

// One value: the common events that set it (0, 1, ...; those numbered in `parallel` run every
// frame, the others when called), the check that sees its reader act, and the game around them.
struct ValueRow {
  const char* value;
  std::vector<std::vector<TestCommand>> events;
  std::function<void(GameValues&)> check;
  std::vector<size_t> parallel = {};
  int width = 20, height = 15;  // the map's, in tiles
  int loop = 0;                 // the map's loop: 1 across, 2 down, 3 both
  std::vector<map_test::TestMapEvent> mapEvents = {};
  // Changes the game before it is written (more maps, map settings, database types).
  std::function<void(TestGame&)> shape = nullptr;
  // Writes files the game reads from its first frame on.
  std::function<void()> files = nullptr;
  int32_t startX = kStartX, startY = kStartY;  // the player's start, in cells
};

class GameValues : public map_test::MapDrawGame {
 public:
  // The row's game, its map scene begun on map 0.
  void Begin(const ValueRow& row) {
    auto game = MakeDrawGame(row.width, row.height);
    game.system.types[0].ints[0][2] = row.loop;
    game.maps[0].events = row.mapEvents;
    if (row.shape) row.shape(game);
    for (size_t i = 0; i < row.events.size(); ++i) {
      TestCommonEvent e;
      e.name = "e" + std::to_string(i);
      const bool always = std::find(row.parallel.begin(), row.parallel.end(), i) != row.parallel.end();
      e.condition = always ? 0x03 : 0x00;
      e.commands = row.events[i];
      e.commands.push_back(Cmd({0}));
      game.commonEvents.push_back(e);
    }
    // The system database's type 14 sizes the normal variables.
    const std::vector<plavo::tools::TestDbItem> one = {{"v", 1000, 0}};
    while (game.system.types.size() < 24) game.system.types.push_back(plavo::tools::TestDbType{"t", "", -2, 0, one, {}, {}, {}});
    game.system.types[14].entryNames.assign(100, "");
    game.system.types[14].ints.assign(100, {0});
    game.system.types[14].strings.assign(100, {});
    // A changeable database, without which a save holds nothing a load would take.
    game.changeable.types.push_back(plavo::tools::TestDbType{"c", "", -2, 0, one, {"e"}, {{0}}, {}});
    StartDrawn(game);
    if (row.files) row.files();
    // The font table's fonts ended with the graphics of the row before.
    g_FontTable.ClearFontCache();
    g_CommonEvents.clear();
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    // A store with a row of self variables for each of the game's common events (the one the
    // start made was sized by the game before), the sound as a title start leaves it and no
    // screen mask, as at the program's start.
    g_VariableStore = Game_VariableStore();
    ResetSoundForTitle();
    g_ScreenMask = ScreenMask();
    g_ScreenState = Game_ScreenState();
    g_ScreenState.zoomSetting129 = g_ScreenState.zoomSetting130 = 100;
    ResetMainRunner();
    CreateScreenCaptureGraphs(g_GameRuntime);
    ResetSceneWindows();
    // As the title start leaves it: no map yet, the start position pending.
    g_MapState = Game_MapState();
    g_GameRuntime.transferMap = 0;
    g_GameRuntime.transferX = row.startX;
    g_GameRuntime.transferY = row.startY;
    live = LiveInput();
    live.active = true;
    history_ = InputHistory();
    scene_ = std::make_unique<MapScene>();
    scene_->InitMapScene();
    scene_->pacer.drawFlag = true;
    Frames(1);
  }
  // Turns of the map scene's loop: the input the library reports (`live`), the frame, the frame
  // counters.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      UpdateInputStateFrom(g_InputState, history_, live, g_ScreenState);
      scene_->UpdateMapFrame();
      UpdateFrameCounters(true);
    }
  }
  // Runs common event `c` in the next frame.
  void Run(int c) {
    g_GameRuntime.reservedCommonEvent = c;
    Frames(1);
  }
  int32_t Get(int32_t id) { return g_VariableStore.GetIntByCallId(id); }
  // What the main loop does when a frame left the scene number at 0: the title start, then
  // the map scene's frames again.
  void TitleStart() {
    ASSERT_EQ(g_GameRuntime.sceneNumber, 0);
    g_GameRuntime.stateReplaced = 1;
    RunTitleBlock(false);
    Frames(2);
  }
  bool Cached(const std::string& name) const {
    for (const auto& e : g_PictureGraphicCache.entries) {
      if (e.name == name) return true;
    }
    return false;
  }
  void TearDown() override {
    // A string input box a test left open closes while the library still runs (the runner's own
    // end at the program's exit would find the library's memory gone).
    ResetMainRunner();
    scene_.reset();
    DestroySceneWindows();
    g_PictureList.ClearPictureList(true);
    g_StateLoadedFlag = 0;
    MapDrawGame::TearDown();
  }

  // The engine's whole state with the map scene's own.
  std::vector<std::string> Dump() const { return DumpEngineState(scene_.get()); }
  // Whether the last frame drew the screen.
  bool Drew() const { return scene_->pacer.drewLastFrame; }

  LiveInput live;

 private:
  std::unique_ptr<MapScene> scene_;
  InputHistory history_;
};

const std::vector<ValueRow>& Rows() {
  static const std::vector<ValueRow> rows = {
      // A string picture's text at two characters a frame (measured at the show, then two more
      // each update): "text shown completely" reads 1 once the update before the last had reached
      // the end too, one update after the one that showed the last character.
      {"picture item 10, text shown completely",
       {{SetTo(Sv(11), 60), ShowPicture(1, "abcd", true, 10, 10)}, {PictureItem(V(1), 1, 10)}},
       [](GameValues& g) {
         g.Run(0);
         std::vector<int32_t> seen;
         for (int i = 0; i < 4; ++i) {
           g.Run(1);
           seen.push_back(g.Get(V(1)));
         }
         EXPECT_EQ(seen, (std::vector<int32_t>{0, 0, 1, 1}));
       }},
      // A picture read from a save lets its file go when it is shown with another one.
      {"picture's file in the graphic cache, after a load",
       {{ShowPicture(1, "Pictures/a.png", false, 0, 0)}, {SaveTo(1)}, {LoadFrom(1)},
        {ShowPicture(1, "Pictures/b.png", false, 0, 0)}},
       [](GameValues& g) {
         WriteImage(DataFolderPath + "Pictures/a.png", 8, 8, [](int, int) { return 0xFF00FF00u; });
         WriteImage(DataFolderPath + "Pictures/b.png", 8, 8, [](int, int) { return 0xFF0000FFu; });
         g.Run(0);
         g.Run(1);
         g.Run(2);
         g.Frames(30);  // the load's transition
         ASSERT_TRUE(g.Cached("Pictures/a.png"));
         g.Run(3);
         g.Frames(1);
         EXPECT_FALSE(g.Cached("Pictures/a.png"));
         EXPECT_EQ(map_test::Pixel(4, 4), 0x0000FFu);
       }},
      // The text before and after every message (system strings 26 and 27) frames the text the
      // message command shows, which system string 25 reads back.
      {"message prefix and suffix",
       {{WithText({122, 9900026, 0, 0}, "<"), WithText({122, 9900027, 0, 0}, ">"), WithText({101}, "hi")}},
       [](GameValues& g) {
         g.Run(0);
         EXPECT_EQ(g_VariableStore.GetSystemString(25), "<hi>");
       }},
      // A tone of 0% in every channel, at once, turns the drawn map black.
      {"screen tone",
       {{Cmd({151, 0, 0})}},
       [](GameValues& g) {
         ASSERT_NE(map_test::Pixel(6 * 32 + 8, 4 * 32 + 8), 0u);
         g.Run(0);
         g.Frames(1);
         EXPECT_EQ(map_test::Pixel(6 * 32 + 8, 4 * 32 + 8), 0u);
       }},
      // A save names its slot in system value 25.
      {"last save slot",
       {{SaveTo(3)}},
       [](GameValues& g) {
         g.Run(0);
         EXPECT_EQ(g.Get(Sv(25)), 3);
       }},
      // The key enable command's bit 8 keeps the down key for the game's key input and takes it
      // from the player's steps: held for 12 frames, it walks the player before and not after.
      {"key kept for the game, taken from the player",
       {{Cmd({126, 0x110})}, {Cmd({123, V(1), 4})}},
       [](GameValues& g) {
         g.live.keys[kDownKey] = 1;
         g.Frames(12);
         EXPECT_GT(g_Player.cellY, kStartY);
         g.live.keys[kDownKey] = 0;
         g.Frames(12);
         const int32_t y = g_Player.cellY;
         g.Run(0);
         g.live.keys[kDownKey] = 1;
         g.Frames(12);
         g.Run(1);
         EXPECT_EQ(g.Get(V(1)), 2) << "the game reads the down key";
         EXPECT_EQ(g_Player.cellY, y) << "the player stepped";
       }},
      // System values 134 and 135 at 0 take the pad's stick and hat from the directions: held
      // down for 12 frames, each walks the player before and not after.
      {"pad stick and hat switches",
       {{SetTo(Sv(134), 0)}, {SetTo(Sv(135), 0)}},
       [](GameValues& g) {
         for (const bool stick : {true, false}) {
           SCOPED_TRACE(stick ? "stick" : "hat");
           auto hold = [&](bool down) {
             g.live.pad.Y = down && stick ? 1000 : 0;
             g.live.pad.pov[0] = down && !stick ? 18000 : -1;
           };
           int32_t y = g_Player.cellY;
           hold(true);
           g.Frames(12);
           EXPECT_GT(g_Player.cellY, y);
           hold(false);
           g.Frames(12);
           y = g_Player.cellY;
           g.Run(stick ? 0 : 1);
           hold(true);
           g.Frames(12);
           EXPECT_EQ(g_Player.cellY, y);
           hold(false);
           g.Frames(12);
         }
       }},
      // Set variable+ item 17 reads the player as moving in the two frames after a pixel move
      // (the effect command), and no longer ten frames on.
      {"set variable+ item 17, moving",
       {{Cmd({290, 0x01 | (7 << 4), 0, -2, 0, 4, 0})}, {Cmd({124, V(1), 0x1000, -2, 17})}},
       [](GameValues& g) {
         g.Run(0);
         g.Run(1);
         EXPECT_EQ(g.Get(V(1)), 1);
         g.Frames(10);
         g.Run(1);
         EXPECT_EQ(g.Get(V(1)), 0);
       }},
      // System value 30 reads the milliseconds of the play time's second, whatever a game's own
      // Set stored: over 1.2 s of frames it changes and stays within 0..1999.
      {"play time milliseconds",
       {{SetTo(Sv(30), 1500), Cmd({121, V(1), Sv(30), 0, 0})}},
       [](GameValues& g) {
         std::vector<int32_t> seen;
         for (int i = 0; i < 40; ++i) {
           g.Run(0);
           seen.push_back(g.Get(V(1)));
           std::this_thread::sleep_for(std::chrono::milliseconds(30));
         }
         std::sort(seen.begin(), seen.end());
         EXPECT_GE(seen.front(), 0);
         EXPECT_LE(seen.back(), 1999);
         EXPECT_NE(seen.front(), seen.back()) << "one value over 1.2 s";
       }},
      // While a message is open the transition preparation (161) waits: the parallel event that
      // runs it once its gate opens does not get past it.
      {"transition held while a window is open",
       {{WithText({101}, "Hello")},
        {Cmd({111, 1, V(2), 1, 0x10 | 2}), Indented(Cmd({401, 1}), 0), Indented(Cmd({161}), 1),
         Indented(SetTo(V(1), 1), 1), Indented(SetTo(V(2), 0), 1), Cmd({499})},
        {SetTo(V(2), 1)}},
       [](GameValues& g) {
         g.Run(0);
         g.Frames(2);
         ASSERT_EQ(g_GameRuntime.windowInputState, 1) << "no message open";
         g_VariableStore.SetIntByCallId(V(2), 1);
         g.Frames(3);
         EXPECT_EQ(g.Get(V(1)), 0);
       },
       {1}},
      // The scroll command's lock (281, operation 2) is kept with the game: locked, saved,
      // unlocked and loaded, the camera stays where it is while the player walks right across a
      // map twice the screen's width.
      {"scroll lock, after a load",
       {{Cmd({281, 2})}, {SaveTo(1)}, {Cmd({281, 3})}, {LoadFrom(1)}},
       [](GameValues& g) {
         for (int c = 0; c < 4; ++c) g.Run(c);
         g.Frames(30);  // the load's transition
         g.live.keys[kRightKey] = 1;
         g.Frames(120);
         g.live.keys[kRightKey] = 0;
         EXPECT_GT(g_Player.cellX, 24) << "the player did not walk past the middle of the screen";
         EXPECT_EQ(g.Get(Sv(104)), 0);
       },
       {}, 40},
      // On a 20 x 40 map looping down, zoomed out to 50% around the screen's middle, an event 8
      // pixels above the view keeps its screen y of -8 (the map drawing keeps rows above the
      // view), which set variable+ item 7 reads, and is drawn.
      {"character screen y above a zoomed-out looping view",
       {{Cmd({290, 0x02, 0, 0, 0, 320, 240, 50}), SetTo(Sv(105), 40)}, {Cmd({124, V(1), 0x1000, 1, 7})}},
       [](GameValues& g) {
         g.Run(0);
         g.Frames(2);
         g.Run(1);
         ASSERT_EQ(g_MapState.cameraY, 4 * 40);
         EXPECT_EQ(g.Get(V(1)), -8);
         int eventPixels = 0;
         for (int y = 0; y < 480; ++y) {
           for (int x = 0; x < 640; ++x) eventPixels += map_test::Pixel(x, y) == map_test::RowColour(0) ? 1 : 0;
         }
         EXPECT_GT(eventPixels, 0) << "the event is not drawn";
       },
       {}, 20, 40, 2, {map_test::EventAt(1, 10, 0, {map_test::EventPageWith(0, "Characters/hero.png")})}},
      // Command 230 lets the events' automatic moves run while the main runner runs an event,
      // 231 takes that back: an event whose route walks it right and left at every chance stands
      // still through a wait of the main runner, walks through one after 230, and stands still
      // again through one after 231; with the runner idle it walks.
      {"automatic moves while an event runs (230, 231)",
       {{Cmd({180, 40})}, {Cmd({230}), Cmd({180, 40})}, {Cmd({231}), Cmd({180, 40})}},
       [](GameValues& g) {
         // Whether the event takes a step within 20 frames, once a step it had begun is over.
         auto walks = [&g] {
           g.Frames(10);
           const int32_t x = g_MapState.FindEvent(1)->fineX;
           bool moved = false;
           for (int i = 0; i < 20; ++i) {
             g.Frames(1);
             moved = moved || g_MapState.FindEvent(1)->fineX != x;
           }
           return moved;
         };
         EXPECT_TRUE(walks()) << "the runner idle";
         std::vector<bool> seen;
         for (int c = 0; c < 3; ++c) {
           g.Frames(20);  // the wait before ends
           g.Run(c);
           EXPECT_TRUE(g_MainRunner.IsCommandRunnerActive()) << c;
           seen.push_back(walks());
         }
         EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
         EXPECT_EQ(g_ScreenState.playerFlag, 0);
       },
       {}, 20, 15, 0, {map_test::EventAt(1, 14, 4, {[] {
         map_test::TestPage walker = map_test::EventPageWith(0, "Characters/hero.png");
         walker.route.moveType = 1;
         walker.route.moveFrequency = 0;
         walker.route.moveSpeed = 5;
         walker.route.routeFlags = 1 | 2;  // repeat, skip what is blocked
         walker.route.commands = {{2, {}, ""}, {1, {}, ""}};  // a step right, a step left
         return walker;
       }()})}},
      // A map whose panorama is a file, then a map whose panorama is the System database's
      // entry 0 (solid green): the second map shows its own, not the first map's file. No tiles
      // cover the panorama.
      {"panorama a map names after a map with a file",
       {{Cmd({130, -1, 5, 4, 1})}},
       [](GameValues& g) {
         ASSERT_EQ(map_test::Pixel(0, 240), 0xE03020u) << "the first map's file";
         g.Run(0);
         g.Frames(30);
         ASSERT_EQ(g_MapState.mapId, 1);
         EXPECT_EQ(map_test::Pixel(0, 240), 0x20C040u);
       },
       {}, 20, 15, 0, {},
       [](TestGame& game) {
         game.maps[0].tiles.assign(game.maps[0].tiles.size(), map_test::kEmpty);
         game.maps.push_back(game.maps[0]);
         game.maps[1].fileName = "MapData/Map001.map";
         game.system.types[0] = TestDbType{"map", "", -2, 0,
                                           {{"file", 2000, 0}, {"bgm", 1000, 0}, {"bgs", 1001, 0}, {"loop", 1002, 0},
                                            {"pano", 1003, 0}, {"bgm file", 2001, 0}, {"bgs file", 2002, 0},
                                            {"pano text", 2003, 0}},
                                           {"m0", "m1"}, {{-2, -2, 0, -3}, {-2, -2, 0, 0}},
                                           {{game.maps[0].fileName, "", "", "Pictures/red.png"},
                                            {game.maps[1].fileName, "", "", ""}}};
         while (game.system.types.size() < 13) game.system.types.push_back(TestDbType{"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}});
         game.system.types.push_back(TestDbType{"panorama", "", -2, 0,
                                                {{"file", 2000, 0}, {"x speed", 1000, 0}, {"y speed", 1001, 0}, {"parallax", 1002, 0}},
                                                {"green"}, {{0, 0, 0}}, {{"Pictures/green.png"}}});
       },
       [] {
         for (const auto& [name, colour] : {std::pair{"red", 0xE03020u}, std::pair{"green", 0x20C040u}}) {
           WriteImage(DataFolderPath + "Pictures/" + name + ".png", 640, 480, [colour = colour](int, int) { return 0xFF000000u | colour; });
         }
       }},
      // A parallax divisor of 2 given in a panorama's text (system string 30) is kept with the
      // game: saved, changed to 0 and loaded, the panorama moves at half the camera's speed.
      {"panorama's parallax divisor, after a load",
       {{WithText({122, 9900030, 0, 0}, "Pictures/columns.png\n0\n0\n2")},
        {SaveTo(1)},
        {WithText({122, 9900030, 0, 0}, "Pictures/columns.png\n0\n0\n0")},
        {LoadFrom(1)}},
       [](GameValues& g) {
         for (int c = 0; c < 4; ++c) g.Run(c);
         g.Frames(30);  // the load's transition
         ASSERT_NE(ColumnAtLeftEdge(2), ColumnAtLeftEdge(0)) << "the camera must tell the divisors apart";
         EXPECT_EQ(map_test::Pixel(0, 100), ColumnAtLeftEdge(2));
       },
       {}, 60, 40, 0, {},
       [](TestGame& game) { game.maps[0].tiles.assign(game.maps[0].tiles.size(), map_test::kEmpty); },
       [] { WriteImage(DataFolderPath + "Pictures/columns.png", 640, 480, [](int x, int) { return 0xFF000000u | ColumnColour(x); }); },
       24, 20},
  };
  return rows;
}

TEST_F(GameValues, EachValueAGameSetsTakesEffectInItsReader) {
  for (const ValueRow& row : Rows()) {
    SCOPED_TRACE(row.value);
    Begin(row);
    row.check(*this);
    TearDown();
    SetUp();
  }
}


}  // namespace game_values_test

// ---- Paths that reset or rebuild state ----

namespace game_values_test {

constexpr int32_t S(int i) { return 3000000 + i; }
// Keyboard input into a string value (the string operation's source 3), up to 20 characters;
// `op` 0x100 appends the typed text to the target's text.
TestCommand TypeInto(int32_t target, int32_t op = 0) { return Cmd({122, target, 3 | op, 20}); }
// When V(gate) is 1: clear it and run `then`. A parallel event with it acts once a test opens
// the gate.
std::vector<TestCommand> Gated(int gate, TestCommand then) {
  return {Cmd({111, 1, V(gate), 1, 0x10 | 2}), Indented(Cmd({401, 1}), 0), Indented(SetTo(V(gate), 0), 1),
          Indented(std::move(then), 1), Cmd({499})};
}

// The common events of the path tests: 0 the event that waits (the case's), 1 a parallel event
// that runs `gatedCommand` once V(2) is 1, 2 a later event that marks V(9) and opens a string
// input box into S(2), 3 an event that opens a box appending to S(1)'s "old", 4 an event that
// shows a message; 3 and 4 are for calls.
ValueRow PathGame(std::vector<TestCommand> waiting, TestCommand gatedCommand) {
  ValueRow row;
  row.value = "path";
  row.events = {std::move(waiting),
                Gated(2, std::move(gatedCommand)),
                {SetTo(V(9), 1), TypeInto(S(2))},
                {WithText({122, S(1), 0, 0}, "old"), TypeInto(S(1), 0x100)},
                {WithText({101}, "Hello")}};
  row.parallel = {1};
  // The colours of the string input box (System database type 12, entries 10 to 12).
  row.shape = [](TestGame& game) {
    while (game.system.types.size() < 13) game.system.types.push_back(TestDbType{"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}});
    TestDbType colours{"colours", "", -2, 0, {{"R", 1000, 0}, {"G", 1001, 0}, {"B", 1002, 0}}, {}, {}, {}};
    colours.entryNames.assign(13, "");
    colours.ints.assign(13, {255, 255, 255});
    colours.strings.assign(13, {});
    game.system.types[12] = colours;
    // The start position a title start moves the player to.
    game.system.types[7] = TestDbType{"start", "", -2, 0, {{"map", 1000, 0}, {"x", 1001, 0}, {"y", 1002, 0}},
                                      {"start"}, {{0, kStartX, kStartY}}, {{}}};
  };
  return row;
}

// What the main runner can wait on when the stop request reaches it.
struct WaitCase {
  const char* name;
  std::vector<TestCommand> commands;
  bool boxGivesBackOld;  // a string input box appending to S(1)'s "old" was open
  bool window = false;   // a message window was open
};
const std::vector<WaitCase>& WaitCases() {
  static const std::vector<WaitCase> cases = {
      {"its own string input box", {WithText({122, S(1), 0, 0}, "old"), TypeInto(S(1), 0x100)}, true},
      {"the box of the event it called", {Cmd({210, 500003, 0})}, true},
      {"a message", {WithText({101}, "Hello")}, false, true},
      {"the message of the event it called", {Cmd({210, 500004, 0})}, false, true},
      {"a wait", {Cmd({180, 100000})}, false},
  };
  return cases;
}

// The stop request (1002) from a parallel event ends what the main runner waits on: the box
// gives the target its text from before and closes, and the runner takes new work: a later
// event runs and its own string input box opens (system value 39 at 1 again).
TEST_F(GameValues, StopRequestEndsEveryWaitOfTheMainRunner) {
  for (const WaitCase& c : WaitCases()) {
    SCOPED_TRACE(c.name);
    Begin(PathGame(c.commands, Cmd({1002})));
    Run(0);
    Frames(2);
    ASSERT_TRUE(g_MainRunner.IsCommandRunnerActive());
    g_VariableStore.SetIntByCallId(V(2), 1);
    Frames(2);
    EXPECT_FALSE(g_MainRunner.IsCommandRunnerActive()) << "not aborted";
    if (c.boxGivesBackOld) {
      EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), "old");
      EXPECT_EQ(Get(Sv(39)), -1);
    }
    if (c.window) {
      EXPECT_EQ(g_GameRuntime.windowInputState, 0) << "the window still holds the player's input";
      EXPECT_TRUE(g_GameRuntime.messageText.empty()) << "the aborted event's message is still shown";
    }
    Run(2);
    Frames(1);
    EXPECT_EQ(Get(V(9)), 1) << "the later event did not run";
    EXPECT_NE(g_MainRunner.textInputHandle, 0) << "the later event's box did not open";
    EXPECT_EQ(Get(Sv(39)), 1);
    TearDown();
    SetUp();
  }
}

// The lines of two whole states that differ, but for the lines of the fields `passedOver` names
// and the runners' serial numbers, which every play gives out anew. A field is named whole
// ("screen.tone"), and an item of a list of records by its place ("pictures.pictures[0]", every
// line of that picture); a name that is neither in either state fails, so that a record's name
// or the start of a field's name cannot pass over more than it says.
std::vector<std::string> StateDiff(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                   const std::vector<std::string>& passedOver) {
  const auto keyOf = [](const std::string& line) { return line.substr(0, line.find('=')); };
  std::set<std::string> keys;
  for (const auto* state : {&before, &after}) {
    for (const std::string& line : *state) keys.insert(keyOf(line));
  }
  const std::set<std::string> fields(passedOver.begin(), passedOver.end());
  for (const std::string& field : fields) {
    const auto next = keys.lower_bound(field + ".");
    const bool item = field.ends_with("]") && next != keys.end() && next->starts_with(field + ".");
    EXPECT_TRUE(keys.count(field) == 1 || item) << field << " names no field";
  }
  // Whether the key is of a field passed over: the field itself, or a line of the record it names.
  const auto passed = [&](std::string key) {
    for (;;) {
      if (fields.count(key) != 0) return true;
      const size_t dot = key.rfind('.');
      if (dot == std::string::npos) return false;
      key.resize(dot);
    }
  };
  std::vector<std::string> diff = DiffEngineStates(before, after);
  std::erase_if(diff, [&](const std::string& line) {
    return line.find(".serial=") != std::string::npos || passed(keyOf(line.substr(1)));
  });
  return diff;
}

// What differs between two plays of the game whatever their events: the clocks (the play time,
// the frame rates and their counters, the frame pacing's times), the handles given out, the
// debug log of all the plays.
const std::vector<std::string>& UnrelatedToTheEvents() {
  static const std::vector<std::string> lines = {
      "playTimeClock.secondStart", "screen.playSeconds", "screen.measuredFps", "screen.titleBarValue32",
      "global.g_DrawnFrameRate", "runtime.frameStartTime", "runtime.updateDurations", "runtime.drawDuration",
      "debugKeys.frameCounters.count", "debugKeys.frameCounters.slots", "debugKeys.frameCounters.slot",
      "debugKeys.frameCounters.halfStart", "debugKeys.title.drawnCount", "debugKeys.title.secondStart",
      "debugKeys.title.compactDrawn", "debugKeys.title.compactMeasured",
      "scene.pacer.drawCredit", "scene.pacer.frameStartTime", "scene.pacer.frameTime",
      "scene.pacer.frameDurations", "scene.pacer.frameStartFine", "scene.pacer.lateBalance",
      "scene.pacer.lateCount", "runtime.captureGraph1", "runtime.captureGraph2", "runtime.runningRunner",
      "graphList.graphs", "debugLog"};
  return lines;
}

// A command that sets a state which a later command of the same event ends, and the stop request
// (1002, from a parallel event) while the event waits between the two: a few frames later the
// whole state is that of the same game whose event only waited, and the screen is drawn. The
// lines a case may differ in are the game's own settings the first command made, which any event
// may end (docs/GAME-VALUES.md, the stop request).
TEST_F(GameValues, StopRequestInsideACommandPairLeavesNothingHeld) {
  const TestCommand wait = Cmd({180, 100000});
  struct Pair {
    const char* name;
    std::vector<TestCommand> commands;
    std::vector<std::string> gameSettings = {};
  };
  const std::vector<Pair> pairs = {
      {"loop", {Cmd({170}), Indented(wait, 1), Cmd({498})}},
      {"counted loop", {Cmd({179, 3}), Indented(wait, 1), Cmd({498})}},
      // The taken case leaves its branch's state at -100, as the branch's end does.
      {"branch", {Cmd({111, 1, V(5), 0, 0x10 | 2}), Indented(Cmd({401, 1}), 0), Indented(wait, 1), Cmd({499})},
       {"mainRunner.branchStates"}},
      {"transition prepared and run", {Cmd({161}), wait, Cmd({162})}},
      {"the same in a called event", {Cmd({210, 500005, 0})}},
      {"call with a return value", {Cmd({210, 500006, 1 << 24, V(6)})}},
      {"map drawing off and on", {Cmd({177}), wait, Cmd({178})}, {"screen.mapVisible"}},
      {"automatic moves during events", {Cmd({230}), wait, Cmd({231})}, {"screen.playerFlag"}},
      {"the player held and let go", {Cmd({270, 4 | (3 << 4)}), wait, Cmd({270, 4 | (4 << 4)})}, {"player.hold"}},
  };
  const std::vector<std::string>& unrelated = UnrelatedToTheEvents();
  const auto play = [&](const std::vector<TestCommand>& commands) {
    ValueRow row = PathGame(commands, Cmd({1002}));
    row.events.push_back({Cmd({161}), wait, Cmd({162})});  // 5
    row.events.push_back({wait});                          // 6, returning its self variable 0
    Begin(row);
    g_CommonEvents[6].returnSlot = 0;
    Run(0);
    Frames(2);
    EXPECT_TRUE(g_MainRunner.IsCommandRunnerActive());
    g_VariableStore.SetIntByCallId(V(2), 1);
    Frames(4);
    EXPECT_FALSE(g_MainRunner.IsCommandRunnerActive()) << "not aborted";
    std::vector<std::string> dump = Dump();
    dump.push_back(std::string("drawn=") + (Drew() ? "1" : "0"));
    TearDown();
    SetUp();
    return dump;
  };
  // The fixture's first game of a program starts from the program's own variables.
  play({wait});
  const std::vector<std::string> waited = play({wait});
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const std::vector<std::string> aborted = play(pair.commands);
    // The event itself differs by the test's making, and so does the main runner's copy of the
    // list it ran last, which its next start fills anew.
    std::vector<std::string> ignored = unrelated;
    ignored.insert(ignored.end(), {"commonEvents[0].commands", "mainRunner.ownList"});
    ignored.insert(ignored.end(), pair.gameSettings.begin(), pair.gameSettings.end());
    EXPECT_EQ(StateDiff(waited, aborted, ignored), std::vector<std::string>{});
  }
}

// A screen captured for a transition (161) by a parallel event that then waits, the map's or a
// common event's, and a path that ends that event's runner before its run (162): a map change
// (another event's transfer, the player touching a transfer event), a page change, an erase by
// another event, the common event's condition, a load, a title start. A few frames later the
// whole state is that of the same game whose event only waited, and the screen is drawn.
TEST_F(GameValues, ScreenCaptureGoesWithTheRunnerThatEndsBeforeItsRun) {
  const TestCommand wait = Cmd({180, 100000});
  enum class Capturer { None, MapEvent, CommonEvent };
  struct Path {
    const char* name;
    Capturer capturer;
    std::function<void(GameValues&)> run;
  };
  const auto ran = [](int c) { return [c](GameValues& g) { g.Run(c); }; };
  const std::vector<Path> paths = {
      {"a transfer to another map by another event", Capturer::MapEvent, ran(1)},
      {"the player touching a transfer event", Capturer::MapEvent,
       [](GameValues& g) {
         g.live.keys[kDownKey] = 1;
         g.Frames(20);
         g.live.keys[kDownKey] = 0;
         EXPECT_EQ(g_MapState.mapId, 1) << "not transferred";
       }},
      {"a page change of the event", Capturer::MapEvent, ran(2)},
      {"an erase of the event by another", Capturer::MapEvent, ran(3)},
      {"the common event's condition ending", Capturer::CommonEvent, ran(4)},
      {"a load by an event", Capturer::MapEvent, ran(6)},
      {"a load while a common event holds it", Capturer::CommonEvent, ran(6)},
      {"a title start", Capturer::MapEvent,
       [](GameValues& g) {
         g.Run(7);
         g.TitleStart();
       }},
  };
  const std::vector<std::string>& unrelated = UnrelatedToTheEvents();
  // Once V(gate) is 1: clear it, capture the screen, wait, run the transition. The gate is
  // opened after the save is made, so neither a load nor a title start opens it again.
  const auto captureOnce = [&](int gate) {
    return std::vector<TestCommand>{Cmd({111, 1, V(gate), 1, 0x10 | 2}), Indented(Cmd({401, 1}), 0),
                                    Indented(SetTo(V(gate), 0), 1),      Indented(Cmd({161}), 1),
                                    Indented(wait, 1),                   Indented(Cmd({162}), 1),
                                    Cmd({499}),                          TestCommand{}};
  };
  const auto play = [&](Capturer capturer, const Path& path) {
    // The program's interface language, which a load sets from the game's settings.
    const int language = InterfaceLanguage;
    ValueRow row;
    row.value = "capture";
    // Map 0's parallel event 1, whose second page (V(7) = 1) runs nothing, and the transfer
    // event 2 below the player.
    map_test::TestPage parallel = map_test::EventPageWith(2, "");
    parallel.commands = captureOnce(10);
    map_test::TestPage idle = map_test::EventPageWith(0, "");
    idle.conditionFlags[0] = 0x21;
    idle.left[0] = V(7);
    idle.right[0] = 1;
    map_test::TestPage touch = map_test::EventPageWith(3, "");
    touch.commands = {Cmd({130, -1, 5, 4, 1}), TestCommand{}};
    row.mapEvents = {map_test::EventAt(1, 2, 2, {parallel, idle}),
                     map_test::EventAt(2, kStartX / 2, kStartY / 2 + 1, {touch})};
    // Common event 0 (below) and these, from 1.
    row.events = {{Cmd({130, -1, 5, 4, 1})},  // 1: to map 1
                  {SetTo(V(7), 1)},           // 2
                  {Cmd({173, 1, 0})},         // 3: erases event 1
                  {SetTo(V(8), 1)},           // 4
                  {SaveTo(1)},                // 5
                  {LoadFrom(1)},              // 6
                  {Cmd({174})}};              // 7
    row.shape = [&](TestGame& g) {
      g.maps.push_back(g.maps[0]);
      g.maps[1].fileName = g.system.types[0].strings[1][0];
      g.maps[1].events.clear();
      // The start position a title start moves the player to.
      while (g.system.types.size() < 8) g.system.types.push_back(TestDbType{"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}});
      g.system.types[7] = TestDbType{"start", "", -2, 0, {{"map", 1000, 0}, {"x", 1001, 0}, {"y", 1002, 0}},
                                     {"start"}, {{0, kStartX, kStartY}}, {{}}};
      // 0: a parallel common event while V(8) is 0.
      TestCommonEvent common;
      common.condition = 0x22;
      common.conditionVariable = V(8);
      common.commands = captureOnce(11);
      g.commonEvents.push_back(common);
    };
    Begin(row);
    Run(5);
    if (capturer != Capturer::None) g_VariableStore.SetIntByCallId(V(capturer == Capturer::MapEvent ? 10 : 11), 1);
    Frames(2);
    EXPECT_EQ(g_GameRuntime.windowFlags[2], capturer == Capturer::None ? 0 : 1);
    path.run(*this);
    Frames(30);
    std::vector<std::string> dump = Dump();
    dump.push_back(std::string("drawn=") + (Drew() ? "1" : "0"));
    TearDown();
    InterfaceLanguage = language;
    SetUp();
    return dump;
  };
  // The fixture's first game of a program starts from the program's own variables.
  play(Capturer::None, paths[0]);
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    const std::vector<std::string> waited = play(Capturer::None, path);
    const std::vector<std::string> captured = play(path.capturer, path);
    EXPECT_EQ(StateDiff(waited, captured, unrelated), std::vector<std::string>{});
  }
}


// The two values the changed game below sets system value `i` to, one after the other: both
// away from what a fresh start holds, the ends of its range where the rules bound it (an 'on'
// flag 0 both times), so that a path that kept either would show.
std::pair<int32_t, int32_t> ChangedSystemValue(int i, int mapWidth, int mapHeight) {
  switch (i) {
    case 33: return {1, 2};       // the frame-skip modes
    case 37: return {4, 3};       // the follower spacing, 2 at a start
    case 42: return {0, 3};
    case 52: case 53: case 54: return {100, 355};  // keyboard codes
    case 55: case 56: case 57: return {320, 319};  // pad codes
    case 70: return {-2, 0};      // the cursor lock, on at a start (-1 leaves it)
    case 74: return {0, 0};       // the cursor, shown at a start
    case 75: return {2, 1};       // the clock in UTC
    case 100: case 101: return {0, 3};
    case 104: return {(mapWidth - 20) * 32, 1};
    case 105: return {(mapHeight - 15) * 32 + 1, 1};
    case 120: return {1, 2};
    case 122: case 123: case 127: return {2, 1};
    case 125: return {1, 10};
    case 129: case 130: return {0, 10000};
    case 131: case 132: return {-99999, 99999};
    case 134: case 135: case 139: return {-1, 0};
    case 141: return InterfaceLanguage == 0 ? std::pair{1, 1} : std::pair{0, 0};  // the other language
    default: return {3, 2};
  }
}

// Whether system value `i` reads what its Set stores: not a spare, not one whose Set the rules
// ignore or whose read is the engine's own (the window's, the clock's, the download's), nor the
// player's mouse, which every frame reads anew.
bool ReadsWhatItsSetStores(int i) {
  static const std::set<int> others = {12,  13,  20,  24,  30,  31,  32,  34,  35,  38,  39,  43,  44,  45,
                                       46,  47,  48,  51,  58,  71,  72,  76,  77,  78,  79,  80,  81,  82,
                                       84,  85,  86,  92,  93,  94,  99,  103, 106, 107, 108, 109, 111, 112,
                                       113, 114, 115, 116, 117, 118, 119, 124, 126, 128, 133, 136, 137, 138,
                                       140, 142, 143};
  return others.count(i) == 0;
}

// The paths of the reset-path test, and the groups of them the values document's table names.
const std::vector<std::string> kResetPaths = {"a title start by 174", "a title start by F12", "a load by an event",
                                              "a load from a menu event",  "a replay's start",     "a replay's end",
                                              "the test play's reload",    "a map change"};
const std::map<std::string, std::vector<std::string>>& ResetPathGroups() {
  static const std::map<std::string, std::vector<std::string>> groups = [] {
    std::map<std::string, std::vector<std::string>> g = {
        {"all", kResetPaths},
        {"the title starts", {"a title start by 174", "a title start by F12", "a replay's start", "a replay's end"}},
        {"a replay's start and end", {"a replay's start", "a replay's end"}},
        {"the loads", {"a load by an event", "a load from a menu event"}}};
    for (const std::string& path : kResetPaths) g.emplace(path, std::vector<std::string>{path});
    return g;
  }();
  return groups;
}

// What the paths keep of the game that changed every value, by field, row for row as the values
// document's table lists them with the reason of each (docs/GAME-VALUES.md, the whole state
// after each path). `paths` names the groups above, separated by ", ".
struct KeptRow {
  std::string paths;
  std::vector<std::string> fields;
};
const std::vector<KeptRow>& KeptOfTheChangedGame() {
  static const std::vector<KeptRow> rows = {
      // The free text (ss 51) and the game's clipboard text (ss 57).
      {"all",
       {"global.SystemTextA", "global.SystemTextB"}},
      // The proxy (ss 20, 21) and the frame-skip setting (sv 33, with the frame-skip mode and share of
      // frames drawn a start takes from it).
      {"all",
       {"ini.proxyHost", "ini.proxyPort", "global.FrameSkip", "screen.frameSkipMode", "screen.drawFrameRatio"}},
      // The mouse's place (sv 71, 72).
      {"all",
       {"library.mouse"}},
      // The window's size and mode (sv 137, 138).
      {"all",
       {"library.windowScale", "library.windowMode", "global.WindowModeFlag"}},
      // The screen mask's layer and the library's mask use.
      {"all",
       {"screenMask.layerCreated", "library.maskEnabled"}},
      // The record of the screen mask's fills.
      {"the title starts",
       {"screenMask.replayList", "screenMask.replayNames"}},
      // The reset history (sv 120).
      {"a replay's start and end, the loads, the test play's reload, a map change",
       {"runtime.titleMode"}},
      // The clock (sv 75, 83) and the cursor clip and lock (sv 69, 70).
      {"the loads, the test play's reload, a map change",
       {"runtime.clockUtc", "runtime.clockOffset", "runtime.cursorClipEnable", "runtime.cursorLockMode"}},
      // The tempos (sv 96, 98).
      {"the loads, a map change",
       {"sound.bgmTempo", "sound.bgsTempo"}},
      // The key enables (126), with the pad's record as read while the pad is off.
      {"the loads, the test play's reload, a map change",
       {"input.keyEnable", "input.enableDecision", "input.enableCancel", "input.enableSub", "input.enableUp",
        "input.enableDown", "input.enableLeft", "input.enableRight", "input.enableMove", "input.enableMouse",
        "input.enablePad", "input.pad"}},
      // The current tracks' own volume items in the runtime.
      {"the loads",
       {"runtime.rawBgmVolume"}},
      // The background sound's own volume item in the runtime.
      {"the loads, the test play's reload, a map change",
       {"runtime.rawBgsVolume"}},
      // The text of the last error box (ss 54).
      {"the loads, the test play's reload, a map change",
       {"runtime.lastErrorText"}},
      // The fade-out volume of the background sound playing.
      {"the loads, a map change",
       {"sound.previousBgsVolume"}},
      // The last transfer's target.
      {"the loads, the test play's reload",
       {"runtime.transferX", "runtime.transferY"}},
      // The events the game imported, their name index and the import cache.
      {"the loads, a map change",
       {"commonEvents", "commonEvents[12]", "commonEventNameIndex", "commonEventCallLookup"}},
      // The common events' self variables.
      {"the loads, the test play's reload, a map change",
       {"vars.commonSelfNumbers", "vars.commonSelfStrings"}},
      // The library's default font.
      {"the loads, the test play's reload, a map change",
       {"library.defaultFont"}},
      // The screen state's settings the game made (its system values and strings).
      {"the test play's reload, a map change",
       {"screen.baseFontSize", "screen.bgmVolume", "screen.bgsFileVolume", "screen.bgsVolume",
        "screen.cameraSetting131", "screen.cameraSetting132", "screen.choiceFade", "screen.choiceOffset26",
        "screen.choiceOffset27", "screen.choicePosX", "screen.choicePosY", "screen.choiceSetting17",
        "screen.choiceSetting18", "screen.choiceSetting19", "screen.choiceSetting22", "screen.choiceSetting7",
        "screen.defaultFontName", "screen.extraValues", "screen.flashColor", "screen.flashDuration",
        "screen.flashFramesLeft", "screen.fogFileName", "screen.fogSetting61", "screen.fogSetting62",
        "screen.fogSetting63", "screen.fogSetting64", "screen.fogSetting65", "screen.followerSpacing",
        "screen.fontSlotStates", "screen.inputFlag134", "screen.inputFlag135", "screen.keyCode",
        "screen.keyInputBoxSetting40", "screen.keyInputBoxSetting41", "screen.keyInputBoxSetting42",
        "screen.keyInputSetting59", "screen.keyInputSetting60", "screen.keyRepeatDelay",
        "screen.keyRepeatInterval", "screen.languageOverride", "screen.lastSaveSlot",
        "screen.mapDrawSetting121", "screen.mapDrawSetting122", "screen.mapDrawSetting139",
        "screen.mapFrameCounter", "screen.mapSaveSetting127", "screen.mapVisible", "screen.messagePosX",
        "screen.messagePosY", "screen.messageSetting10", "screen.messageSetting9",
        "screen.messageWindowSetting5", "screen.messageWindowSetting6", "screen.mouseCursorVisible",
        "screen.moveRouteSetting50", "screen.padButtonMask", "screen.panoramaFileName",
        "screen.panoramaSetting67", "screen.panoramaSetting68", "screen.pictureSampling", "screen.playerFlag",
        "screen.playerSetting36", "screen.rendererSetting125", "screen.rendererSetting21",
        "screen.rendererSetting23", "screen.seVolume", "screen.spriteSetting49",
        "screen.stringPictureProgress", "screen.sysValue0", "screen.sysValue30", "screen.systemString25",
        "screen.systemString26", "screen.transitionFrames", "screen.userFontNames", "screen.windowTitle",
        "screen.windowsSetting73", "screen.zoomSetting129", "screen.zoomSetting130"}},
      // The library's mouse cursor, which the game hid (sv 74).
      {"the test play's reload, a map change",
       {"library.cursorFlag"}},
      // The camera.
      {"the test play's reload",
       {"map.cameraX", "map.cameraY"}},
      // The transition's kind (160) and the panorama's and fog's changed texts.
      {"the test play's reload, a map change",
       {"runtime.transitionFrames", "runtime.panoramaTextChanged", "runtime.fogTextChanged"}},
      // The shake and the map's frame counter.
      {"the test play's reload, a map change",
       {"map.shake", "map.shakePixelY", "map.frameCounter"}},
      // The player's and the followers' images and settings, and the player held.
      {"the test play's reload, a map change",
       {"player.graphicName", "player.optionBytes", "player.overlayChanged", "player.hold",
        "player.followers[0].graphicName", "player.followers[0].cachedShadowNumber",
        "player.followers[0].spriteCellWidth", "player.followers[0].spriteCellHeight",
        "player.followers[0].optionBytes", "player.followers[0].overlayChanged",
        "player.followers[1].graphicName", "player.followers[1].optionBytes",
        "player.followers[1].overlayChanged", "player.followers[2].graphicName",
        "player.followers[2].optionBytes", "player.followers[2].overlayChanged",
        "player.followers[3].graphicName", "player.followers[3].optionBytes",
        "player.followers[3].overlayChanged", "player.followers[4].graphicName",
        "player.followers[4].optionBytes", "player.followers[4].overlayChanged"}},
      // The player's and the followers' place.
      {"the test play's reload",
       {"player.cellX", "player.cellY", "player.fineX", "player.fineY", "player.lastCellX_",
        "player.lastCellY_", "player.followers[0].cellX", "player.followers[0].cellY",
        "player.followers[0].fineX", "player.followers[0].fineY", "player.followers[1].cellX",
        "player.followers[1].cellY", "player.followers[1].fineX", "player.followers[1].fineY",
        "player.followers[2].cellX", "player.followers[2].cellY", "player.followers[2].fineX",
        "player.followers[2].fineY", "player.followers[3].cellX", "player.followers[3].cellY",
        "player.followers[3].fineX", "player.followers[3].fineY", "player.followers[4].cellX",
        "player.followers[4].cellY", "player.followers[4].fineX", "player.followers[4].fineY"}},
      // The variables, the changeable database and the interface language.
      {"the test play's reload, a map change",
       {"vars.variableTables", "vars.stringVariables", "changeableDatabase.typeValues",
        "global.InterfaceLanguage"}},
      // The picture the game showed.
      {"the test play's reload, a map change",
       {"pictures.pictures", "pictures.pictures[0]", "pictures.indexedCount", "pictures.bucketBounds"}},
      // The background sound's level and its volume change.
      {"the test play's reload, a map change",
       {"sound.currentBgsVolume", "sound.volumeChanges"}},
      // The fonts the game made and the list of character images.
      {"the test play's reload, a map change",
       {"fonts.fontCache", "fonts.createdCount", "graphList.nameIndex", "graphList.divisionCountsX",
        "graphList.divisionCountsY"}},
      // The panorama's number (sv 66).
      {"a map change",
       {"screen.panoramaSetting66"}},
      // The length of the music's last fade.
      {"a map change",
       {"sound.bgmFadeLength"}},
      // The message window's cursor animation.
      {"a map change",
       {"messageWindow.cursorTick"}},
  };
  return rows;
}

// The fields `rows` lists for `path`; a group name no path has fails.
std::set<std::string> KeptOnPath(const std::vector<KeptRow>& rows, const std::string& path) {
  std::set<std::string> kept;
  for (const KeptRow& row : rows) {
    size_t start = 0;
    for (;;) {
      const size_t end = row.paths.find(", ", start);
      const std::string group = row.paths.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const auto found = ResetPathGroups().find(group);
      EXPECT_NE(found, ResetPathGroups().end()) << "no path group \"" << group << "\"";
      if (found != ResetPathGroups().end() &&
          std::find(found->second.begin(), found->second.end(), path) != found->second.end()) {
        kept.insert(row.fields.begin(), row.fields.end());
      }
      if (end == std::string::npos) break;
      start = end + 2;
    }
  }
  return kept;
}

// Every path that resets or rebuilds the game's state, run after a game that has changed every
// value it can and after the same game that changed nothing: the two whole states a few frames
// after the path are the same but for the fields the path keeps of the changed game by design,
// listed above as in docs/GAME-VALUES.md. A load is compared with a load of the same save, whose
// own state it is. Each play starts as the others do: a value an earlier play left would hide
// one the path left.
TEST_F(GameValues, ResetPathsKeepOnlyWhatTheyListOfTheChangedGame) {
  // A map larger than the screen, whose camera can move.
  constexpr int kMapWidth = 40, kMapHeight = 30;
  const auto changer = [] {
    std::vector<TestCommand> c;
    // Every system value a game sets, the window's size and mode among them (given back after
    // the play: the tests share the window), and every system string, each twice.
    const auto setTwice = [&](int i) {
      const auto [first, second] = ChangedSystemValue(i, kMapWidth, kMapHeight);
      c.push_back(SetTo(Sv(i), first));
      c.push_back(SetTo(Sv(i), second));
    };
    for (int i = 0; i <= 141; ++i) setTwice(i);
    for (int i = 10; i <= 67; ++i) {
      c.push_back(WithText({122, 9900000 + i, 0, 0}, "x" + std::to_string(i)));
      c.push_back(WithText({122, 9900000 + i, 0, 0}, "y" + std::to_string(i)));
    }
    for (int i = 0; i < 10; ++i) c.push_back(SetTo(V(20 + i), 7));
    c.push_back(WithText({122, S(5), 0, 0}, "text"));
    c.push_back(SetTo(15000001, 3));                       // a common event's self variable
    c.push_back(ShowPicture(1, "abcd", true, 10, 10));     // a picture
    c.push_back(Cmd({177}));                               // map drawing off
    c.push_back(Cmd({230}));                               // automatic moves during events
    c.push_back(Cmd({270, 4 | (3 << 4)}));                 // the player held
    // The basic keys, one keyboard key (all of them would turn F12 off too), the mouse and the
    // pad off.
    c.push_back(Cmd({126, 0x200 | 0xF7}));
    for (const int32_t device : {0, 1, 2}) c.push_back(Cmd({126, (1 << 28) | 0x100 | device, 130}));
    c.push_back(Cmd({280, 0x15, 100}));                    // a shake
    c.push_back(Cmd({160, -1, 30}));                       // the transition's kind
    c.push_back(Cmd({242, 1, 3, 3, 1, 1, 33}));            // a tile
    c.push_back(Cmd({240, 8, 0xF}));                       // a tile's flags
    c.push_back(Cmd({211, 500005}));                       // a reserved event
    c.push_back(Cmd({151, (1 << 24) | 0x00C80000, 4}));    // the screen's tone
    c.push_back(Cmd({281, 0, 2, 2}));                      // a scroll of the map
    c.push_back(Cmd({130, -1, 3, 3, -1}));                 // the player moved
    c.push_back(WithText({270, 1, 2}, "Characters/hero.png"));  // a follower
    c.push_back(SetTo(1100000000, 6));                     // the changeable database
    c.push_back(WithText({300, 0, 0}, "Events/extra.common"));  // an imported common event
    // The camera once more, which the player's move above brought back to the player.
    setTwice(104);
    setTwice(105);
    return c;
  };
  constexpr int kF11 = 87, kF12 = 88;
  const std::map<std::string, std::function<void(GameValues&)>> paths = {
      {"a title start by 174",
       [](GameValues& g) {
         g_VariableStore.SetIntByCallId(V(2), 1);
         g.Frames(1);
         g.TitleStart();
       }},
      {"a title start by F12",
       [](GameValues& g) {
         g.live.keys[kF12] = 1;
         g.Frames(1);
         HandleDebugKeys();
         g.live.keys[kF12] = 0;
         g.TitleStart();
       }},
      {"a load by an event", [](GameValues& g) { g.Run(8); }},
      {"a load from a menu event", [](GameValues& g) { g.Run(9); }},
      {"a replay's start",
       [](GameValues& g) {
         g.Run(10);
         g.TitleStart();
       }},
      {"a replay's end",
       [](GameValues& g) {
         // As the map scene's loop ends a replay.
         ReplayPlaying = 0;
         g_GameRuntime.sceneNumber = 0;
         g.TitleStart();
       }},
      {"the test play's reload",
       [](GameValues& g) {
         TestPlayFlag = 1;
         g.live.keys[kF11] = 1;
         g.Frames(1);
         HandleDebugKeys();
         g.live.keys[kF11] = 0;
         g.Frames(2);
         TestPlayFlag = 0;
       }},
      {"a map change", [](GameValues& g) { g.Run(11); }},
  };
  // What differs between two plays of the game whatever their events: the clocks, the random
  // source (seeded anew by a start), the handles given out, the debug log of all the plays; and
  // what differs by the test's making: the changing game's own event.
  std::vector<std::string> unrelated = UnrelatedToTheEvents();
  unrelated.insert(unrelated.end(), {"global.randomState", "replay.values", "commonEvents[0].commands"});
  // The whole state once the game has started and saved, in the first play compared.
  std::vector<std::string> firstStart;
  // The system values each play reads after its events ran, before its path.
  std::vector<int32_t> reads;
  const auto play = [&](bool change, const std::string& path) {
    // The program's own values a play changes, given back after it.
    const int frameSkip = FrameSkip, language = InterfaceLanguage;
    const GameIniSettings ini = g_GameIni;
    const std::string textA = SystemTextA, textB = SystemTextB;
    ValueRow row = PathGame(change ? changer() : std::vector<TestCommand>{}, Cmd({174}));
    row.width = kMapWidth;
    row.height = kMapHeight;
    row.events.push_back({});                          // 5
    row.events.push_back({});                          // 6
    row.events.push_back({SaveTo(1)});                 // 7
    row.events.push_back({LoadFrom(1)});               // 8
    row.events.push_back({Cmd({210, 500008, 0})});     // 9: a menu that loads
    row.events.push_back({Cmd({220, 2, 1})});          // 10: the replay of a save
    row.events.push_back({Cmd({130, -1, 5, 4, 1})});   // 11: to map 1
    row.shape = [shape = row.shape](TestGame& g) {
      shape(g);
      g.maps.push_back(g.maps[0]);
      g.maps[1].fileName = g.system.types[0].strings[1][0];
    };
    Begin(row);
    // Compiled, as the start-up compiles them.
    g_VariableStore.PrecompileCommonEvents();
    g_GameSettings.settingBytes[kSettingAllowF12] = 1;
    g_GameIni.f12Reset = 1;
    TestCommonEvent imported;
    imported.name = "Imported";
    std::filesystem::create_directories("Events");
    EXPECT_TRUE(plavo::tools::WriteBytesToFile("Events/extra.common", plavo::tools::EncodeCommonFile({imported}, true)));
    CommonEventCallLookup.clear();
    CommonEventNameIndex.clear();
    Run(7);
    const std::vector<std::string> start = Dump();
    if (firstStart.empty()) {
      firstStart = start;
    } else {
      EXPECT_EQ(StateDiff(firstStart, start, unrelated), std::vector<std::string>{})
          << "the play did not start as the first did";
    }
    Run(0);
    Frames(2);
    reads.clear();
    for (int i = 0; i <= 141; ++i) reads.push_back(Get(Sv(i)));
    paths.at(path)(*this);
    Frames(30);
    std::vector<std::string> dump = Dump();
    dump.push_back(std::string("drawn=") + (Drew() ? "1" : "0"));
    g_VariableStore.SetIntByCallId(Sv(138), 0);
    g_VariableStore.SetIntByCallId(Sv(137), 100);
    TearDown();
    FrameSkip = frameSkip;
    InterfaceLanguage = language;
    g_GameIni = ini;
    SystemTextA = textA;
    SystemTextB = textB;
    ZeRad::SetMousePosition(0, 0);
    ZeRad::SetMouseCursorVisible(1);
    SetUp();
    return dump;
  };
  // The fixture's first game of a program starts from the program's own variables.
  play(false, kResetPaths[0]);
  firstStart.clear();
  for (const std::string& path : kResetPaths) {
    SCOPED_TRACE(path);
    const std::vector<std::string> fresh = play(false, path);
    const std::vector<int32_t> freshReads = reads;
    const std::vector<std::string> changed = play(true, path);
    for (int i = 0; i <= 141 && path == kResetPaths.front(); ++i) {
      if (!ReadsWhatItsSetStores(i)) continue;
      const size_t k = static_cast<size_t>(i);
      EXPECT_NE(reads[k], freshReads[k]) << "system value " << i << " is as a fresh start holds it";
    }
    std::vector<std::string> passedOver = unrelated;
    for (const std::string& field : KeptOnPath(KeptOfTheChangedGame(), path)) passedOver.push_back(field);
    EXPECT_EQ(StateDiff(fresh, changed, passedOver), std::vector<std::string>{});
  }
}

// The values document lists what each path keeps as the test above does: its table's rows name
// the fields in backquotes in their first cell and the path groups in their second.
TEST(GameValuesDocument, ListsWhatEachResetPathKeepsAsTheTestDoes) {
  const char* root = std::getenv("PLAVO_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "run through ctest (PLAVO_SOURCE_DIR)";
  std::ifstream file(std::filesystem::path(root) / "docs" / "GAME-VALUES.md");
  ASSERT_TRUE(file.is_open());
  std::vector<KeptRow> documented;
  bool inSection = false;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with("### ")) inSection = line == "### The whole state after each path";
    if (!inSection || !line.starts_with("| ") || line.starts_with("| kept ")) continue;
    const size_t first = line.find(" | ");
    const size_t second = line.find(" | ", first + 3);
    ASSERT_NE(second, std::string::npos) << line;
    KeptRow row{line.substr(first + 3, second - first - 3), {}};
    for (size_t open = line.find('`'); open < first; open = line.find('`', open + 1)) {
      const size_t close = line.find('`', open + 1);
      row.fields.push_back(line.substr(open + 1, close - open - 1));
      open = close;
    }
    documented.push_back(row);
  }
  ASSERT_FALSE(documented.empty()) << "no table under \"The whole state after each path\"";
  for (const std::string& path : kResetPaths) {
    const std::set<std::string> inDocument = KeptOnPath(documented, path);
    const std::set<std::string> inTest = KeptOnPath(KeptOfTheChangedGame(), path);
    std::vector<std::string> onlyDocument, onlyTest;
    std::set_difference(inDocument.begin(), inDocument.end(), inTest.begin(), inTest.end(),
                        std::back_inserter(onlyDocument));
    std::set_difference(inTest.begin(), inTest.end(), inDocument.begin(), inDocument.end(),
                        std::back_inserter(onlyTest));
    EXPECT_TRUE(onlyDocument.empty() && onlyTest.empty())
        << path << ": only in the document " << ::testing::PrintToString(onlyDocument) << ", only in the test "
        << ::testing::PrintToString(onlyTest);
  }
}

// The handle of the string input box open in the main runner or in the event it called.
int32_t OpenBoxOfTheMainRunner() {
  const Game_CommandRunner* r = &g_MainRunner;
  while (r->textInputHandle == 0 && !r->children.empty()) r = &r->children.front();
  return r->textInputHandle;
}

// A return to the title (174, from a parallel event) while a string input box is open: the new
// game starts with nothing of it. Its target holds the new game's empty text, not the old
// game's text from before the box; system value 39 is the new game's 0; the box's handle is let
// go; a keyboard input of the new game opens its own box.
TEST_F(GameValues, TitleStartKeepsNothingOfAnOpenStringInputBox) {
  const std::vector<WaitCase> cases = {WaitCases()[0], WaitCases()[1]};
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Begin(PathGame(c.commands, Cmd({174})));
    Run(0);
    Frames(2);
    const int32_t box = OpenBoxOfTheMainRunner();
    ASSERT_NE(box, 0);
    g_VariableStore.SetIntByCallId(V(2), 1);
    Frames(1);
    TitleStart();
    EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), "") << "the old game's text";
    EXPECT_EQ(Get(Sv(39)), 0);
    EXPECT_EQ(ZeRad::GetKeyInputState(box), -1) << "the old box is still there";
    Run(2);
    Frames(1);
    EXPECT_EQ(Get(V(9)), 1) << "the new game's event did not run";
    EXPECT_NE(g_MainRunner.textInputHandle, 0) << "the new game's box did not open";
    TearDown();
    SetUp();
  }
}

// A game removes the first entry of a changeable database type, which moves the names of the
// entries after it in the name index, and returns to the title: the new game's fresh database
// holds every entry again, and a name reads the entry's number in it.
TEST_F(GameValues, TitleStartIndexesTheNamesOfTheNewChangeableDatabase) {
  ValueRow row = PathGame({Cmd({252, 0, 0, 0, 0x1000, 1})}, Cmd({174}));
  TestCommand numberOfC = Cmd({250, 0, 0, -3, 0x1000 | 0x20000, V(7)});  // the entry number of "c"
  numberOfC.strings = {"", "", "c", ""};
  row.events.push_back({numberOfC});
  row.shape = [game = row.shape](TestGame& g) {
    game(g);
    g.changeable.types.push_back(TestDbType{"bag", "", -2, 0, {{"n", 1000, 0}}, {"a", "b", "c"}, {{1}, {2}, {3}}, {}});
  };
  Begin(row);
  BuildDatabaseNameIndexes();  // as the start-up does
  Run(5);
  ASSERT_EQ(Get(V(7)), 2);
  Run(0);
  Run(5);
  ASSERT_EQ(Get(V(7)), 1) << "the removal moves the name";
  g_VariableStore.SetIntByCallId(V(2), 1);
  Frames(1);
  TitleStart();
  Run(5);
  EXPECT_EQ(Get(V(7)), 2);
}

// A game hides the mouse cursor (system value 74 at 0) and returns to the title by 174 and by
// F12: the new game reads 74 at 1, and the cursor shows as it says.
TEST_F(GameValues, TitleStartShowsTheCursorAsTheNewGameSays) {
  constexpr int kF12 = 88;
  for (const bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "F12" : "174");
    Begin(PathGame({SetTo(Sv(74), 0)}, Cmd({174})));
    g_GameSettings.settingBytes[kSettingAllowF12] = 1;
    g_GameIni.f12Reset = 1;
    Run(0);
    ASSERT_EQ(Get(Sv(74)), 0);
    if (byKey) {
      live.keys[kF12] = 1;
      Frames(1);
      HandleDebugKeys();  // after the frame, as the map scene's loop does
      live.keys[kF12] = 0;
    } else {
      g_VariableStore.SetIntByCallId(V(2), 1);
      Frames(1);
    }
    TitleStart();
    EXPECT_EQ(Get(Sv(74)), 1);
    EXPECT_EQ(ZeRad::GetMouseCursorFlag(), 1) << "the cursor stays hidden";
    ZeRad::SetMouseCursorVisible(1);
    TearDown();
    SetUp();
  }
}

// The test play's reload (F11) while the main runner's string input box is open, as after an
// edit of the game's data: the box closes as the stop request closes it, its target holding its
// text from before; a keyboard input afterwards opens its own box.
TEST_F(GameValues, TestPlayReloadClosesTheMainRunnersStringInputBox) {
  constexpr int kF11 = 87;
  TestPlayFlag = 1;
  Begin(PathGame(WaitCases()[0].commands, Cmd({1002})));
  Run(0);
  Frames(2);
  const int32_t box = OpenBoxOfTheMainRunner();
  ASSERT_NE(box, 0);
  live.keys[kF11] = 1;
  Frames(1);
  HandleDebugKeys();  // after the frame, as the map scene's loop does
  live.keys[kF11] = 0;
  Frames(2);
  TestPlayFlag = 0;
  EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), "old");
  EXPECT_EQ(Get(Sv(39)), -1);
  EXPECT_EQ(ZeRad::GetKeyInputState(box), -1) << "the box is still there";
  Run(2);
  Frames(1);
  EXPECT_EQ(Get(V(9)), 1);
  EXPECT_NE(g_MainRunner.textInputHandle, 0) << "the later event's box did not open";
}

// A load while a parallel event's called event holds a string input box open, the game saved
// before the box opened or while it is open (the save's copy of the game then holds the box's
// runner too): the loaded game keeps its saved text (the box gives its earlier text back to the
// game it belonged to, never to the loaded one), system value 39 says the box was removed, and a
// keyboard input of the loaded game opens its own box.
TEST_F(GameValues, LoadLeavesTheLoadedGameNothingOfAnOpenStringInputBox) {
  for (const bool savedWithTheBox : {false, true}) {
    SCOPED_TRACE(savedWithTheBox ? "saved while the box is open" : "saved before the box opened");
    ValueRow row = PathGame({WithText({122, S(1), 0, 0}, "saved"), SaveTo(1)}, Cmd({1002}));
    row.events.push_back(Gated(3, Cmd({210, 500003, 0})));  // 5: a parallel event's box
    row.events.push_back({LoadFrom(1)});                    // 6
    row.parallel = {1, 5};
    Begin(row);
    if (!savedWithTheBox) Run(0);
    g_VariableStore.SetIntByCallId(V(3), 1);
    Frames(2);
    int32_t box = 0;
    for (const CommonEventRunner& common : g_MapState.commonRunners) {
      for (const Game_CommandRunner& r : common.runner) {
        if (!r.children.empty() && r.children.front().textInputHandle != 0) box = r.children.front().textInputHandle;
      }
    }
    ASSERT_NE(box, 0);
    if (savedWithTheBox) Run(0);
    Run(6);
    Frames(30);  // the load's transition
    EXPECT_EQ(g_VariableStore.GetStringByCallId(S(1)), "saved");
    EXPECT_EQ(Get(Sv(39)), -1);
    EXPECT_EQ(ZeRad::GetKeyInputState(box), -1) << "the box is still there";
    Run(2);
    Frames(1);
    EXPECT_EQ(Get(V(9)), 1);
    EXPECT_NE(g_MainRunner.textInputHandle, 0) << "the loaded game's box did not open";
    TearDown();
    SetUp();
  }
}


}  // namespace game_values_test
