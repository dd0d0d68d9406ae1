// Settings a game gives through event commands, map data and system values, seen where they take
// effect in the running map scene: the scroll lock, the panorama's and the fog's parallax divisors
// and the map's music and background-sound volumes after a save and a load made by the game's own
// commands; a save whose divisor slot holds the upkeep value 999, which is no divisor; the
// panorama each map names, or leaves to what a script chose, and the values of a map's panorama
// text that names no file; and the screen place of a character just above the view of a
// zoomed-out map that loops vertically.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/common_event.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/globals.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/top/map_scene.h"
#include "engine/top/save_file.h"
#include "engine/services/sound_control.h"
#include "tests/engine/map/map_draw_game.h"
#include "tests/engine/services/sound_fixture.h"

// A named namespace: the unity build puts this file beside other tables of game values.
namespace map_settings_values_test {
namespace {

using map_test::Cmd;
using map_test::MapDrawGame;
using map_test::Pixel;
using plavo::tools::TestCommand;
using plavo::tools::TestCommonEvent;
using plavo::tools::TestDbType;
using plavo::tools::TestGame;

constexpr int32_t kNoPanorama = -2;  // a map value that leaves the panorama as it is
// Enough for a command and a transfer; a step goes on while a transition (the load's from the
// screen before it) runs.
constexpr int kStepFrames = 4;

int32_t V(int i) { return 2000000 + i; }
TestCommand Set(int32_t target, int32_t value) { return Cmd({121, target, value, 0, 0}); }
TestCommand SetString(int32_t target, const std::string& text) {
  TestCommand c = Cmd({122, target, 0, 0});
  c.strings = {text};
  return c;
}
TestCommand SystemValue(int n, int32_t value) { return Set(9000000 + n, value); }
TestCommand Transfer(int map, int x, int y) { return Cmd({130, -1, x, y, map}); }
// The sound command playing music (kind 0) or a background sound (kind 1) from a file
// (source 2) at a volume, without a fade.
TestCommand PlayFile(int kind, const std::string& name, int32_t volume) {
  TestCommand c = Cmd({140, 2 << 24 | kind << 4, 0, 0, 0, volume, 100, 0});
  c.strings = {name};
  return c;
}
TestCommand PlayMusicFile(const std::string& name, int32_t volume) { return PlayFile(0, name, volume); }
TestCommand Save() { return Cmd({220, 0, 1}); }
TestCommand Load() { return Cmd({220, 1, 1}); }

// What one map of the test game names: music and panorama as the map settings hold them.
struct MapSettings {
  int32_t bgm = -2;
  std::string bgmFile;
  int32_t panorama = kNoPanorama;
  std::string panoramaText;
  int32_t bgs = -2;
  std::string bgsFile = {};
};

// Solid panorama images of the System database (type 13) and a file only maps name.
constexpr uint32_t kGreen = 0x20C040, kBlue = 0x3050E0, kRed = 0xE03020;

// "Pictures/columns.png" shows its column x as red x mod 256, green x / 256, blue 0x80.
uint32_t ColumnColour(int64_t x) { return static_cast<uint32_t>((x & 0xFF) << 16 | (x >> 8) << 8 | 0x80); }
// The colour the left edge shows of that panorama, still, with the parallax divisor d at the
// camera's place: the image is offset by -2 x camera / d eighths of a pixel.
uint32_t ColumnAtLeftEdge(int32_t d) {
  const int64_t eighths = d == 0 ? 0 : -2 * static_cast<int64_t>(g_MapState.cameraX) / d;
  const int64_t offset = ((eighths % (8 * 640)) + 8 * 640) % (8 * 640) / 8;
  return ColumnColour((640 - offset) % 640);
}

class MapSettingsValues : public MapDrawGame {
 protected:
  void SetUp() override {
    MapDrawGame::SetUp();
    savedSound_ = g_SoundLibrary;
    savedSeAndBgm_ = SEandBGM;
    scene_ = std::make_unique<MapScene>();
  }
  void TearDown() override {
    g_SoundControl = SoundControl();
    g_SoundLibrary = savedSound_;
    SEandBGM = savedSeAndBgm_;
    MapDrawGame::TearDown();
  }

  // A game of `maps` (every one `width` x `height`, no tiles, so the panorama shows, looping
  // as `loop` says) whose common events are the steps; the player starts on map 0 at (12, 10).
  void Begin(const std::vector<MapSettings>& maps, std::vector<std::vector<TestCommand>> steps, int width = 60,
             int height = 40, int loop = 0, std::vector<map_test::TestMapEvent> events = {}) {
    TestGame game = MakeDrawGame(width, height);
    game.maps[0].tiles.assign(static_cast<size_t>(3 * width * height), map_test::kEmpty);
    game.maps[0].events = std::move(events);
    TestDbType settings{"map", "", -2, 0,
                        {{"file", 2000, 0}, {"bgm", 1000, 0}, {"bgs", 1001, 0}, {"loop", 1002, 0}, {"pano", 1003, 0},
                         {"bgm file", 2001, 0}, {"bgs file", 2002, 0}, {"pano text", 2003, 0}},
                        {}, {}, {}};
    for (size_t i = 0; i < maps.size(); ++i) {
      if (i > 0) {
        game.maps.push_back(game.maps[0]);
        game.maps.back().events.clear();
        game.maps.back().fileName = "MapData/Map" + std::to_string(i) + ".map";
      }
      settings.entryNames.push_back("m" + std::to_string(i));
      settings.ints.push_back({maps[i].bgm, maps[i].bgs, loop, maps[i].panorama});
      settings.strings.push_back({game.maps[i].fileName, maps[i].bgmFile, maps[i].bgsFile, maps[i].panoramaText});
    }
    game.system.types[0] = settings;
    // Music, background sounds and sound effects: one entry each and the ten spare entries that
    // sounds played by file name take.
    const std::vector<plavo::tools::TestDbItem> sound = {{"file", 2000, 0}, {"volume", 1000, 100}, {"tempo", 1001, 100}, {"loop", 1002, 0}};
    for (int kind = 0; kind < 3; ++kind) {
      game.system.types.push_back(TestDbType{"sound", "", -2, 0, sound, std::vector<std::string>(11, "s"),
                                             std::vector<std::vector<int32_t>>(11, {100, 100, 0}),
                                             std::vector<std::vector<std::string>>(11, {""})});
    }
    while (game.system.types.size() < 13) game.system.types.push_back(TestDbType{"t", "", -2, 0, {{"v", 1000, 0}}, {}, {}, {}});
    game.system.types.push_back(TestDbType{"panorama", "", -2, 0,
                                           {{"file", 2000, 0}, {"x speed", 1000, 0}, {"y speed", 1001, 0}, {"parallax", 1002, 0}},
                                           {"green", "blue"}, {{0, 0, 0}, {0, 0, 0}},
                                           {{"Pictures/green.png"}, {"Pictures/blue.png"}}});
    // Types 14 and 15 size the normal variables and the first spare set.
    for (int i = 0; i < 2; ++i) {
      game.system.types.push_back(TestDbType{"variables", "", -2, 0, {{"v", 1000, 0}}, std::vector<std::string>(10, "v"),
                                             std::vector<std::vector<int32_t>>(10, {0}), {}});
    }
    // A changeable database, without which a save holds nothing a load would take.
    game.changeable.types.push_back(TestDbType{"c", "", -2, 0, {{"v", 1000, 0}}, {"e"}, {{0}}, {}});
    for (auto& commands : steps) {
      TestCommonEvent e;
      e.condition = 0x00;
      commands.push_back(TestCommand{});
      e.commands = std::move(commands);
      game.commonEvents.push_back(std::move(e));
    }
    steps_ = static_cast<int>(game.commonEvents.size());
    StartDrawn(game, 12, 10);
    g_CommonEvents.clear();
    ASSERT_TRUE(LoadCommonEventFile("BasicData/CommonEvent.dat"));
    g_VariableStore = Game_VariableStore();
    const std::string data = DataFolderPath;
    for (const auto& [name, colour] : {std::pair{"green", kGreen}, {"blue", kBlue}, {"red", kRed}}) {
      WriteImage(data + "Pictures/" + name + ".png", 640, 480, [colour = colour](int, int) { return 0xFF000000u | colour; });
    }
    WriteImage(data + "Pictures/columns.png", 640, 480, [](int x, int) { return 0xFF000000u | ColumnColour(x); });
    // The sound library is the recording stand-in of the sound suites, with one music file.
    g_SoundLibrary = sound_test::FakeCalls();
    sound_test::g_fake = sound_test::FakeSound();
    sound_test::g_fake.files["Data/Music/theme.ogg"] = std::vector<uint8_t>(64, 'x');
    sound_test::g_fake.files["Data/Sounds/wind.ogg"] = std::vector<uint8_t>(64, 'x');
    SEandBGM = 3;
    for (int kind = 0; kind < 3; ++kind) {
      g_GameRuntime.spareSoundCounts[static_cast<size_t>(kind)] = GetDatabaseEntryCount(g_SystemDatabase, kind + 1) - 10;
      g_GameRuntime.spareSoundCounters[static_cast<size_t>(kind)] = 0;
    }
    g_SoundControl = SoundControl();
    g_SoundControl.InitSoundControl();
    g_Player = Game_Player();
    // As the title start leaves it: no map yet, the start position pending.
    g_MapState = Game_MapState();
    g_GameRuntime.transferMap = 0;
    g_GameRuntime.transferX = 2 * 12;
    g_GameRuntime.transferY = 2 * 10;
    AssignSaveCache(SaveCache());
    scene_->InitMapScene();
    Step();
  }

  // A fresh fixture for the next row of a table.
  void Fresh() {
    TearDown();
    SetUp();
    cameraAfter.clear();
  }

  void Step() {
    for (int i = 0; i < kStepFrames || (g_GameRuntime.transitionActive != 0 && i < 100); ++i) {
      scene_->pacer.drawFlag = true;
      scene_->UpdateMapFrame();
    }
  }
  // Every step in turn, as a common event the game calls, each given its frames; the camera's
  // x is noted after each.
  void RunSteps() {
    for (int step = 0; step < steps_; ++step) {
      g_GameRuntime.reservedCommonEvent = step;
      Step();
      cameraAfter.push_back(g_MapState.cameraX);
    }
  }

  std::unique_ptr<MapScene> scene_;
  int steps_ = 0;

 public:
  std::vector<int32_t> cameraAfter;

 protected:
  SoundLibraryCalls savedSound_{};
  int savedSeAndBgm_ = 0;
};

// Each row sets a value, saves through the save command, changes the value, loads through the
// load command and then sees the value's effect as the save had it.
TEST_F(MapSettingsValues, SettingsTheGameSavedComeBackWithTheLoad) {
  struct Row {
    const char* name;
    std::vector<MapSettings> maps;
    std::vector<std::vector<TestCommand>> steps;
    std::function<void(MapSettingsValues&)> check;
  };
  const std::vector<Row> rows = {
      {"scroll lock: the camera stays where it was while the player walks",
       {{}},
       {{Cmd({281, 2})}, {Save()}, {Cmd({281, 3})}, {Load()}, {Cmd({290, 0x71, 0, -2, 0, 96, 0})}},
       [](MapSettingsValues& t) {
         EXPECT_EQ(g_Player.fineX, 4 * (12 * 32 + 96)) << "the player walked 96 pixels";
         EXPECT_EQ(t.cameraAfter[4], t.cameraAfter[3]) << "the locked camera followed the player";
       }},
      {"parallax divisor 2 from a panorama's text: the image moves at half the camera's speed",
       {{}},
       {{SetString(9900030, "Pictures/columns.png\n0\n0\n2")},
        {Save()},
        {SetString(9900030, "Pictures/columns.png\n0\n0\n0")},
        {Load()}},
       [](MapSettingsValues&) {
         ASSERT_NE(ColumnAtLeftEdge(2), ColumnAtLeftEdge(0)) << "the camera must tell the divisors apart";
         EXPECT_EQ(Pixel(0, 100), ColumnAtLeftEdge(2));
       }},
      // The fog covers the map (opaque by default); the layers are built again after a load.
      {"parallax divisor 2 from a fog's text: the image moves at half the camera's speed",
       {{}},
       {{SetString(9900031, "Pictures/columns.png\n0\n0\n2")},
        {Save()},
        {SetString(9900031, "Pictures/columns.png\n0\n0\n0")},
        {Load()}},
       [](MapSettingsValues&) {
         ASSERT_NE(ColumnAtLeftEdge(2), ColumnAtLeftEdge(0)) << "the camera must tell the divisors apart";
         EXPECT_EQ(Pixel(0, 100), ColumnAtLeftEdge(2));
       }},
      {"music played from a file by two maps at master volume 50: heard at 40, read as 80",
       {{-3, "Music/theme.ogg\n80", kNoPanorama, ""}, {-3, "Music/theme.ogg\n80", kNoPanorama, ""}},
       {{SystemValue(100, 50), Transfer(1, 12, 10)}, {Save()}, {SystemValue(95, 30)}, {Load()}},
       [](MapSettingsValues&) {
         EXPECT_EQ(g_MapState.mapId, 1);
         EXPECT_EQ(g_SoundControl.currentBgmVolume, 40);
         EXPECT_EQ(g_VariableStore.GetIntByCallId(9000095), 80);
       }},
      {"music a script played twice from a file at master volume 50: heard at 40",
       {{}},
       {{SystemValue(100, 50), PlayMusicFile("Music/theme.ogg", 80), PlayMusicFile("Music/theme.ogg", 80)},
        {Save()},
        {SystemValue(95, 30)},
        {Load()}},
       [](MapSettingsValues&) { EXPECT_EQ(g_SoundControl.currentBgmVolume, 40); }},
      {"background sound played from a file by two maps at master volume 50: heard at 40, read as 80",
       {{-2, "", kNoPanorama, "", -3, "Sounds/wind.ogg\n80"}, {-2, "", kNoPanorama, "", -3, "Sounds/wind.ogg\n80"}},
       {{SystemValue(101, 50), Transfer(1, 12, 10)}, {Save()}, {SystemValue(97, 30)}, {Load()}},
       [](MapSettingsValues&) {
         EXPECT_EQ(g_MapState.mapId, 1);
         EXPECT_EQ(g_SoundControl.currentBgsVolume, 40);
         EXPECT_EQ(g_VariableStore.GetIntByCallId(9000097), 80);
       }},
      {"background sound a script played twice from a file at master volume 50: heard at 40",
       {{}},
       {{SystemValue(101, 50), PlayFile(1, "Sounds/wind.ogg", 80), PlayFile(1, "Sounds/wind.ogg", 80)},
        {Save()},
        {SystemValue(97, 30)},
        {Load()}},
       [](MapSettingsValues&) { EXPECT_EQ(g_SoundControl.currentBgsVolume, 40); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Begin(row.maps, row.steps);
    RunSteps();
    ASSERT_EQ(g_ScreenState.lastSaveSlot, 1) << "the load ran";
    row.check(*this);
  }
}

// A save whose panorama or fog slot holds 999, the upkeep value a writer that keeps upkeep values
// there leaves after a change, holds no divisor: the load takes the divisor the layer's source
// names (the map's own panorama file) or none, never 999. The player goes far to the map's right
// first, where the camera stands far enough out to tell 999 from none and 2 from either.
TEST_F(MapSettingsValues, ASavedUpkeepValueIsNoDivisor) {
  struct Row {
    const char* name;
    MapSettings map;
    std::vector<TestCommand> set;  // what the game shows before the save, beside the walk
    bool fog;
    int32_t divisor;  // after the load
  };
  const MapSettings columns{-2, "", -3, "Pictures/columns.png\n0\n0\n2"};
  const std::vector<Row> rows = {
      {"the map's own panorama file, divisor 2", columns, {}, false, 2},
      {"a panorama a script named by its text", {}, {SetString(9900030, "Pictures/columns.png\n0\n0\n2")}, false, 0},
      {"a fog a script named by its text", {}, {SetString(9900031, "Pictures/columns.png\n0\n0\n2")}, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    std::vector<TestCommand> first = row.set;
    first.push_back(Transfer(0, 45, 10));
    Begin({row.map}, {first, {Save()}, {Load()}});
    g_GameRuntime.reservedCommonEvent = 0;
    Step();
    (row.fog ? g_ScreenState.fogState : g_ScreenState.panoramaState) = 999;
    g_GameRuntime.reservedCommonEvent = 1;
    Step();
    (row.fog ? g_ScreenState.fogState : g_ScreenState.panoramaState) = 2;
    g_GameRuntime.reservedCommonEvent = 2;
    Step();
    ASSERT_EQ(g_ScreenState.lastSaveSlot, 1) << "the load ran";
    ASSERT_NE(ColumnAtLeftEdge(999), ColumnAtLeftEdge(0)) << "the camera must tell the divisors apart";
    ASSERT_NE(ColumnAtLeftEdge(2), ColumnAtLeftEdge(0)) << "the camera must tell the divisors apart";
    ASSERT_NE(ColumnAtLeftEdge(2), ColumnAtLeftEdge(999)) << "the camera must tell the divisors apart";
    EXPECT_EQ(Pixel(0, 100), ColumnAtLeftEdge(row.divisor));
  }
}

// Each map names its panorama (a System database number, none, or a file with its values) or
// leaves it as it is; what a map leaves is what the game shows, also what a script chose and
// what a load brought back. The screen shows the panorama (no tiles cover it).
TEST_F(MapSettingsValues, EachMapSetsItsPanoramaOrLeavesTheOneShown) {
  struct Row {
    const char* name;
    std::vector<MapSettings> maps;
    std::vector<std::vector<TestCommand>> steps;
    std::function<uint32_t()> shown;  // at the screen's left edge
  };
  const MapSettings green{-2, "", 0, ""}, red{-2, "", -3, "Pictures/red.png"},
                    blueFile{-2, "", -3, "Pictures/blue.png"}, columns{-2, "", -3, "Pictures/columns.png\n0\n0\n2"}, none{-2, "", -1, ""}, leaves{};
  const std::vector<Row> rows = {
      {"a file, then a map with a database panorama", {red, green}, {{Transfer(1, 12, 10)}}, [] { return kGreen; }},
      {"a file, then a map with none", {red, none}, {{Transfer(1, 12, 10)}}, [] { return 0x000000u; }},
      {"a file, then a map with another file", {red, blueFile}, {{Transfer(1, 12, 10)}}, [] { return kBlue; }},
      {"a database panorama, then a file with its parallax divisor 2", {green, columns}, {{Transfer(1, 12, 10)}},
       [] { return ColumnAtLeftEdge(2); }},
      {"a number a script chose stays on a map that leaves the panorama", {green, leaves},
       {{SystemValue(66, 1)}, {Transfer(1, 12, 10)}}, [] { return kBlue; }},
      {"a file a script chose stays on a map that leaves the panorama", {red, leaves},
       {{SetString(9900030, "Pictures/blue.png")}, {Transfer(1, 12, 10)}}, [] { return kBlue; }},
      {"a file a script chose, saved, a map with a file, the load, then a map that leaves it", {leaves, red, leaves},
       {{SetString(9900030, "Pictures/blue.png")}, {Save()}, {Transfer(1, 12, 10)}, {Load()}, {Transfer(2, 12, 10)}},
       [] { return kBlue; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    Begin(row.maps, row.steps);
    RunSteps();
    EXPECT_EQ(g_MapState.mapId, static_cast<int32_t>(row.maps.size()) - 1);
    EXPECT_EQ(Pixel(0, 240), row.shown());
  }
}

// A map whose panorama text names no file shows none, and its text gives the file name and the
// three values as it does for a file: an empty text clears what the map before left in system
// string 30 and system values 67 and 68 (the speeds) and the parallax divisor.
TEST_F(MapSettingsValues, AMapsPanoramaTextWithoutAFileShowsNoneAndSetsItsValues) {
  struct Row {
    const char* text;
    int32_t xSpeed, ySpeed, divisor;
  };
  const MapSettings before{-2, "", -3, "Pictures/columns.png\n8\n16\n2"};
  for (const Row& row : {Row{"", 0, 0, 0}, Row{"\n5\n6\n3", 5, 6, 3}}) {
    SCOPED_TRACE(row.text);
    Fresh();
    Begin({before, {-2, "", -3, row.text}}, {{Transfer(1, 12, 10)}});
    ASSERT_EQ(g_VariableStore.GetIntByCallId(9000067), 8) << "the first map's file";
    RunSteps();
    ASSERT_EQ(g_MapState.mapId, 1);
    EXPECT_EQ(Pixel(0, 240), 0x000000u) << "a panorama is shown";
    EXPECT_EQ(g_VariableStore.GetIntByCallId(9000066), -1);
    EXPECT_EQ(g_VariableStore.GetSystemString(30), "");
    EXPECT_EQ(g_VariableStore.GetIntByCallId(9000067), row.xSpeed);
    EXPECT_EQ(g_VariableStore.GetIntByCallId(9000068), row.ySpeed);
    EXPECT_EQ(g_ScreenState.panoramaState, row.divisor) << "the parallax divisor";
  }
}

// On a 20 x 40 map that loops vertically, zoomed out to 50 % around the screen's middle, the map
// drawing keeps rows above the view: an event 8 pixels above the view (its tile's top 40 pixels
// above) has the screen y -8, not a lap further down; Set variable+ reads that, and the event is
// drawn.
TEST_F(MapSettingsValues, ACharacterJustAboveAZoomedOutLoopingViewKeepsItsPlace) {
  Begin({{}},
        {{Cmd({290, 0x02, 0, 0, 0, 320, 240, 50}), SystemValue(105, 40)},
         {Cmd({124, V(1), 0x1000, 1, 7})}},
        20, 40, 2, {map_test::EventAt(1, 10, 0, {map_test::EventPageWith(0, "Characters/hero.png")})});
  RunSteps();
  ASSERT_EQ(g_MapState.cameraY, 4 * 40);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(V(1)), -8);
  int eventPixels = 0;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) eventPixels += Pixel(x, y) == map_test::RowColour(0) ? 1 : 0;
  }
  EXPECT_GT(eventPixels, 0) << "the event is drawn";
}

}  // namespace
}  // namespace map_settings_values_test
