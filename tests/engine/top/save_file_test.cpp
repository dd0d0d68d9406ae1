// Save files: the written layout against one built here from the format, a round trip into a
// snapshot and into the live game, the load checks with what each leaves on disk and in the
// game, single values read and written through the cache, and the write-back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/code_page_conversion.h"
#include "engine/core/data_container.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/random_source.h"
#include "engine/core/debug_window.h"
#include "engine/core/error_box.h"
#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/command_runner.h"
#include "engine/top/save_file.h"
#include "engine/interpreter/interpreter_state.h"
#include "tests/engine/interpreter/interpreter_game.h"
#include "tests/engine/core/software_screen.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_runtime.h"
#include "library/core/handle_manager.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "tools/test_save_writer.h"

namespace {

using interpreter_test::InterpreterGame;
using interpreter_test::MakeInterpreterGame;

constexpr int32_t kVar7 = 2000007;
constexpr int32_t kFilledMarkId = 9000024;
const std::string kStem = "Save/SaveData";

uint32_t FixedClock() { return 1234567; }

std::vector<uint8_t> FileBytes(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

void PutFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes from offset 20 on, unscrambled with its own keys.
std::vector<uint8_t> Plain(std::vector<uint8_t> bytes) {
  uint8_t unused = 0;
  UnscrambleDataFile(std::span<uint8_t>(bytes), 20, bytes.size(), 3, {bytes[0], bytes[3], bytes[9]}, 0, unused);
  return bytes;
}

// A plain file with all keys 0, which is read without unscrambling and without the sum.
std::vector<uint8_t> Unkeyed(std::vector<uint8_t> plain) {
  plain[0] = plain[3] = plain[9] = 0;
  return plain;
}

class SaveFile : public InterpreterGame {
 protected:
  void SetUp() override {
    g_SaveClockSeconds = FixedClock;
    g_ErrorBoxWaitsHeadless = false;
    AssignSaveCache(SaveCache());
    Start(MakeInterpreterGame());
    g_ScreenState = Game_ScreenState();
    ResetMainRunner();
    g_VariableStore.screenState = &g_ScreenState;
  }
  void TearDown() override {
    AssignSaveCache(SaveCache());
    InterpreterGame::TearDown();
  }
  std::string Path(int slot) const { return GameFolder + kStem + (slot < 10 ? "0" : "") + std::to_string(slot) + ".sav"; }
  bool Exists(const std::string& path) const { return std::filesystem::exists(path); }
};

TEST(SavePath, SlotsAndStems) {
  const std::string folder = GameFolder;
  struct Row {
    int32_t slot;
    std::string stem;
    bool good;
    std::string name;
  };
  const Row rows[] = {{3, kStem, true, "Save/SaveData03.sav"},   {12, kStem, true, "Save/SaveData12.sav"},
                      {100, kStem, true, "Save/SaveData100.sav"}, {-1, kStem, true, "Save/SaveData-01.sav"},
                      {0, "my/save.dat", true, "my/save.dat"},     {0, "../out.sav", false, ""},
                      {0, "C:/out.sav", false, ""},                {0, "a/../../b", false, ""}};
  for (const Row& row : rows) {
    std::string path;
    EXPECT_EQ(FormSavePath(row.slot, row.stem, path), row.good) << row.stem;
    if (row.good) {
      EXPECT_EQ(path, folder + row.name) << row.slot;
    }
  }
}

// The file is laid out as the format says: head with keys, sum, UTF-8 mark, then (scrambled)
// the marker, the title, version 140, the seven sections, the end marker, nothing after.
TEST_F(SaveFile, WritesTheLayoutAndReadsItBack) {
  g_VariableStore.SetIntByCallId(kVar7, 4711);
  ASSERT_TRUE(SaveGame(3, kStem));
  const std::vector<uint8_t> file = FileBytes(Path(3));
  ASSERT_GT(file.size(), 30u);

  PlatformRandom random(FixedClock());
  const uint8_t key1 = static_cast<uint8_t>(random.Next() >> 4), key2 = static_cast<uint8_t>(random.Next() >> 4),
                key3 = static_cast<uint8_t>(random.Next() >> 4);
  EXPECT_EQ(file[0], key1);
  EXPECT_EQ(file[3], key2);
  EXPECT_EQ(file[9], key3);
  EXPECT_EQ(file[6], 0x55);
  EXPECT_EQ(file[8], 0);

  // The expected plain body, built from the section writers over a copy of the live state.
  SaveSnapshot expected;
  expected.variables = g_VariableStore;
  expected.mapState = g_MapState;
  expected.player = g_Player;
  expected.changeableDatabase = g_ChangeableDatabase;
  expected.randomState = NextRandom(1, 0);
  expected.LinkVariables();
  SaveDataStream s;
  auto sections = [&] { expected.WriteSnapshotSections(s); };
  s.BeginCountPass();
  sections();
  s.BeginWritePass();
  sections();
  std::vector<uint8_t> body{0x19};
  const std::string& title = g_GameSettings.strings[kStringTitle];
  body.push_back(static_cast<uint8_t>((title.size() + 1) & 0xFF));
  body.push_back(static_cast<uint8_t>((title.size() + 1) >> 8));
  body.insert(body.end(), title.begin(), title.end());
  body.insert(body.end(), {0, 140, 0});
  body.insert(body.end(), s.buffer.begin(), s.buffer.begin() + s.position);
  body.push_back(0x19);

  const std::vector<uint8_t> plain = Plain(file);
  ASSERT_EQ(plain.size(), body.size() + 20);
  EXPECT_TRUE(std::equal(body.begin(), body.end(), plain.begin() + 20));
  uint32_t sum = 0;
  for (const uint8_t b : body) sum += b;
  EXPECT_EQ(file[2], static_cast<uint8_t>(sum));
  EXPECT_FALSE(std::equal(body.begin(), body.end(), file.begin() + 20)) << "the body is scrambled";

  // Read back from disk into the snapshot.
  g_SaveCache.ClearSaveCache();
  EXPECT_EQ(ReadSlotInt(3, kVar7, kStem), 4711);
  EXPECT_EQ(ReadSlotInt(3, kFilledMarkId, kStem), 1);
  EXPECT_EQ(ReadSlotInt(4, kFilledMarkId, kStem), 0) << "a missing file";
  EXPECT_EQ(g_SaveCache.missing[Path(4)], 1);
  // The loaded flag answers the second read without the file.
  std::filesystem::remove(Path(3));
  EXPECT_EQ(ReadSlotInt(3, kVar7, kStem), 4711);
}

// The bytes of one block as its writer lays them out.
template <typename Write>
std::vector<uint8_t> BlockBytes(Write write) {
  SaveDataStream s;
  s.textsAreUtf8 = 1;
  s.formatVersion = kSaveFormatVersion;
  s.BeginCountPass();
  write(s);
  s.BeginWritePass();
  write(s);
  return std::vector<uint8_t>(s.buffer.begin(), s.buffer.begin() + s.position);
}

// The map, variable, player and database blocks encoded here from their byte layouts, field by
// field from the live objects, without their writers: a misreading shared by a writer and its
// reader shows as a difference.
class LayoutBytes {
 public:
  void I32(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  }
  void I16(int32_t v) {
    bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  void U8(uint32_t v) { bytes.push_back(static_cast<uint8_t>(v)); }
  // A 32-bit count of the bytes with the closing zero, then the bytes and the zero.
  void Text(const std::string& text) {
    I32(static_cast<int32_t>(text.size() + 1));
    Raw(text);
  }
  // The same with a 16-bit count.
  void ShortText(const std::string& text) {
    I16(static_cast<int32_t>(text.size() + 1));
    Raw(text);
  }
  void Raw(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
  }

  // Six bytes (animation speed, move speed, frequency, type, options, flags), the 32-bit command
  // count, then per command its code, argument count, arguments, text length with the zero, text.
  void Route(const MoveRoute& r) {
    for (const int v : {int(r.animationSpeed), int(r.moveSpeed), int(r.moveFrequency), int(r.moveType)}) U8(v);
    U8(r.options);
    U8(r.routeFlags);
    I32(static_cast<int32_t>(r.commands.size()));
    for (const MoveCommand& c : r.commands) {
      U8(c.code);
      U8(c.arguments.size());
      for (const int32_t a : c.arguments) I32(a);
      U8(c.text.size() + 1);
      Raw(c.text);
    }
  }

  void Character(const Game_Character& c) {
    I32(c.id);
    I32(c.cellX);
    I32(c.cellY);
    I32(c.height);
    U8(c.erased);
    I32(c.tileGraphic);
    ShortText(c.graphicName);
    for (const int v : {c.opacity, c.blendMode, c.direction, c.pattern}) I16(v);
    U8(c.routeRunning);
    U8(c.through);
    Route(c.route);
    Route(c.savedRoute);
    for (const int v : {c.moveType, c.moveSpeed, c.moveFrequency, c.animationSpeed}) I16(v);
    I16(c.routeIndex);
    I16(c.savedRouteIndex);
    for (const int v : {c.directionFix, c.onTop, c.turnedToPlayer}) U8(v);
    I32(static_cast<int32_t>(c.savedValues.size()));
    for (const int32_t v : c.savedValues) I32(v);
    U8(c.walkingAnimation);
    U8(c.steppingAnimation);
    for (const int32_t v : {c.flashColour, c.flashPeriod, c.flashCounter, c.flashMode}) I32(v);
    I32(c.moveUnit);
    for (const int32_t v : {c.opacityTarget, c.opacityDuration, c.opacityFramesLeft}) I32(v);
    I16(static_cast<int32_t>(c.overlayChips.size()));
    for (const std::string& chip : c.overlayChips) ShortText(chip);
    I32(c.fixedCell);
    U8(c.screenMaskFlag);
    I32(c.pixelOffsetX);
    I32(c.pixelOffsetY);
    I32(c.alwaysAnimate);
    I16(c.standingPattern);
    I16(c.initialDirection);
  }

  std::vector<uint8_t> bytes;
};

// Map id, camera, size, three layers column by column (or -1 while system value 127 is 1), the
// tileset and 31 autotile names, tile flags, events, the zoom block and the saved values.
std::vector<uint8_t> MapLayout(const Game_MapState& m, bool layersLeftOut) {
  LayoutBytes b;
  b.I32(m.mapId);
  b.I32(m.cameraX);
  b.I32(m.cameraY);
  b.I32(m.map.width);
  b.I32(m.map.height);
  if (layersLeftOut) {
    b.I32(-1);
  } else {
    for (int layer = 0; layer < 3; ++layer)
      for (int32_t x = 0; x < m.map.width; ++x)
        for (int32_t y = 0; y < m.map.height; ++y) b.I32(m.map.Tile(layer, x, y));
  }
  b.Text(m.tilesetImageName);
  for (int i = 1; i <= 31; ++i) b.Text(m.autotileImageNames[static_cast<size_t>(i)]);
  b.I32(static_cast<int32_t>(m.tileFlags.size()));
  for (const int32_t f : m.tileFlags) b.I32(f);
  b.I32(static_cast<int32_t>(m.events.size()));
  for (const Game_Event& e : m.events) b.Character(e);
  for (const int32_t v : m.zoom) b.I32(v);
  b.I32(static_cast<int32_t>(m.savedValues.size()));
  for (const int32_t v : m.savedValues) b.I32(v);
  return b.bytes;
}

// The random state, the event self variables by map and event (a byte count per event), the
// variable tables, the string variables, the common self numbers and strings (a byte count per
// row).
std::vector<uint8_t> VariableLayout(const Game_VariableStore& v, uint32_t randomState) {
  LayoutBytes b;
  b.I32(static_cast<int32_t>(randomState));
  b.I32(static_cast<int32_t>(v.eventSelfVariables.size()));
  for (const auto& events : v.eventSelfVariables) {
    b.I32(static_cast<int32_t>(events.size()));
    for (const auto& slots : events) {
      b.U8(slots.size());
      for (const int32_t x : slots) b.I32(x);
    }
  }
  b.I32(static_cast<int32_t>(v.variableTables.size()));
  for (const auto& table : v.variableTables) {
    b.I32(static_cast<int32_t>(table.size()));
    for (const int32_t x : table) b.I32(x);
  }
  b.I32(static_cast<int32_t>(v.stringVariables.size()));
  for (const std::string& text : v.stringVariables) b.Text(text);
  b.I32(static_cast<int32_t>(v.commonSelfNumbers.size()));
  for (const auto& row : v.commonSelfNumbers) {
    b.U8(row.size());
    for (const int32_t x : row) b.I32(x);
  }
  b.I32(static_cast<int32_t>(v.commonSelfStrings.size()));
  for (const auto& row : v.commonSelfStrings) {
    b.U8(row.size());
    for (const std::string& text : row) b.Text(text);
  }
  return b.bytes;
}

// The player's record, the follower count and records, hold, stepped, the step trail and the
// pixel history as (x, y) pairs.
std::vector<uint8_t> PlayerLayout(const Game_Player& p) {
  LayoutBytes b;
  b.Character(p);
  b.I32(static_cast<int32_t>(p.followers.size()));
  for (const Game_Character& f : p.followers) b.Character(f);
  b.U8(p.hold);
  b.U8(p.stepped);
  b.I32(static_cast<int32_t>(p.stepTrail.size()));
  for (const int32_t d : p.stepTrail) b.I32(d);
  b.I32(static_cast<int32_t>(p.pixelHistoryX.size()));
  for (size_t i = 0; i < p.pixelHistoryX.size(); ++i) {
    b.I32(p.pixelHistoryX[i]);
    b.I32(p.pixelHistoryY[i]);
  }
  return b.bytes;
}

// The byte 111, the type count, then per type -2, the name mode, the item codes, the entry count
// and per entry its int cells (codes 1000-1999) and then its string cells (codes 2000-2999).
std::vector<uint8_t> DatabaseLayout(const Database& db) {
  LayoutBytes b;
  b.U8(111);
  b.I32(static_cast<int32_t>(db.typeValues.size()));
  for (const DatabaseTypeValues& t : db.typeValues) {
    b.I32(-2);
    b.I32(t.nameMode);
    b.I32(static_cast<int32_t>(t.itemCodes.size()));
    size_t ints = 0, strings = 0;
    for (const int32_t code : t.itemCodes) {
      b.I32(code);
      ints += code >= 1000 && code <= 1999;
      strings += code >= 2000 && code <= 2999;
    }
    b.I32(static_cast<int32_t>(t.entries.size()));
    for (const DatabaseEntry& e : t.entries) {
      for (size_t i = 0; i < ints; ++i) b.I32(i < e.intValues.size() ? e.intValues[i] : 0);
      for (size_t i = 0; i < strings; ++i) b.Text(i < e.stringValues.size() ? e.stringValues[i] : std::string());
    }
  }
  return b.bytes;
}

// A save is byte for byte the file the test-save writer builds from the layout (head, keys,
// filler, scrambling, byte sum, title, version, the screen state's section, the empty picture
// list and the replay byte; the map, variable, player and database blocks encoded above), and
// the writer's file loads into the game.
TEST_F(SaveFile, MatchesTheFileTheTestWriterBuildsFromTheLayout) {
  g_VariableStore.SetIntByCallId(kVar7, 4711);
  g_VariableStore.SetIntByCallId(9000001, 123);
  g_ScreenState.toneTarget = {10, -20, 30};
  g_ScreenState.eventStrings = {"Hero", ""};
  g_ScreenState.windowTitle = "Plavo";
  // Fields of every length class in the blocks encoded here.
  g_Player.graphicName = "Hero.png";
  g_Player.cellX = 6;
  g_Player.cellY = 4;
  g_Player.opacity = 200;
  g_Player.direction = 4;
  g_Player.route.commands = {{28, {1100005, 42}, "go"}, {55, {}, ""}};
  g_Player.savedValues = {7, -8};
  g_Player.overlayChips = {"Chip.png"};
  g_Player.standingPattern = 2;
  g_Player.initialDirection = 8;
  g_Player.stepTrail = {2, 4, 6};
  g_Player.pixelHistoryX = {10, 20};
  g_Player.pixelHistoryY = {30, 40};
  g_MapState.tileFlags = {0, 15, -1};
  g_MapState.savedValues = {3};
  g_MapState.zoom[0] = 150;
  g_VariableStore.SetStringByCallId(3000002, nullptr, "名前");
  const uint32_t randomState = NextRandom(1, 0);
  ASSERT_TRUE(SaveGame(1, kStem));

  plavo::tools::TestScreenState screen;
  screen.tileSize = TileSize;
  screen.baseWidth = ScreenWidth / std::max(1, WindowScale);
  screen.dataVersion = CurrentDataVersion();
  screen.bgmEntries = GetDatabaseEntryCount(g_SystemDatabase, 1);
  screen.bgsEntries = GetDatabaseEntryCount(g_SystemDatabase, 2);
  screen.frameSkipMode = g_ScreenState.frameSkipMode;
  screen.messagePosX = 123;
  screen.toneTarget = {10, -20, 30};
  screen.eventStrings = {"Hero", ""};
  screen.windowTitle = "Plavo";
  plavo::tools::TestSaveSections sections;
  sections.map = MapLayout(g_MapState, g_VariableStore.GetSystemValue(127) == 1);
  sections.screenState = plavo::tools::EncodeScreenStateSection(screen);
  sections.variables = VariableLayout(g_VariableStore, randomState);
  sections.player = PlayerLayout(g_Player);
  sections.changeableDatabase = DatabaseLayout(g_ChangeableDatabase);
  // Block by block first, so that a difference names its block.
  EXPECT_EQ(sections.map, BlockBytes([](SaveDataStream& s) { g_MapState.WriteMapSaveBlock(s, g_ScreenState.mapSaveSetting127); }));
  EXPECT_EQ(sections.variables, BlockBytes([](SaveDataStream& s) { WriteVariableStoreSaveBlock(g_VariableStore, s); }));
  EXPECT_EQ(sections.player, BlockBytes([](SaveDataStream& s) { g_Player.WritePlayerSaveBlock(s); }));
  EXPECT_EQ(sections.changeableDatabase,
            BlockBytes([](SaveDataStream& s) { WriteChangeableDatabaseSave(g_ChangeableDatabase, s); }));
  const std::vector<uint8_t> expected =
      plavo::tools::EncodeSaveFile(g_GameSettings.strings[kStringTitle], FixedClock(), sections);
  EXPECT_EQ(FileBytes(Path(1)), expected);

  PutFile(Path(2), expected);
  g_VariableStore.SetIntByCallId(kVar7, 0);
  g_VariableStore.SetIntByCallId(9000001, -1);
  g_ScreenState.toneTarget = {};
  g_ScreenState.eventStrings.clear();
  ASSERT_TRUE(LoadSaveFile(2, true, false, kStem));
  g_StateLoadedFlag = 0;
  EXPECT_EQ(g_VariableStore.GetIntByCallId(kVar7), 4711);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(9000001), 123);
  EXPECT_EQ(g_ScreenState.toneTarget, (std::array<int16_t, 3>{10, -20, 30}));
  EXPECT_EQ(g_ScreenState.eventStrings, (std::vector<std::string>{"Hero", ""}));
  EXPECT_EQ(g_ScreenState.windowTitle, "Plavo");
}

TEST_F(SaveFile, LoadIntoTheLiveGameRestoresTheState) {
  g_VariableStore.SetIntByCallId(kVar7, 11);
  ASSERT_TRUE(SaveGame(2, kStem));
  g_VariableStore.SetIntByCallId(kVar7, 99);
  WriteSlotInt(9, kVar7, 5, kStem);  // a cached entry the load clears
  ASSERT_TRUE(LoadSaveFile(2, true, false, kStem));
  EXPECT_EQ(g_VariableStore.GetIntByCallId(kVar7), 11);
  EXPECT_EQ(g_VariableStore.screenState, &g_ScreenState);
  EXPECT_EQ(g_StateLoadedFlag, 1);
  EXPECT_TRUE(g_SaveCache.snapshots.empty());
  g_StateLoadedFlag = 0;
}

// The screen state and the pictures travel with a save: system values kept in the record,
// the tone, a shape and a string picture; a load also sets the last slot and the transition.
TEST_F(SaveFile, ScreenStateAndPicturesRoundTrip) {
  g_VariableStore.SetIntByCallId(9000001, 123);  // message window x
  g_VariableStore.SetIntByCallId(9000123, 1);    // picture sampling
  g_ScreenState.toneTarget = {10, -20, 30};
  g_ScreenState.transitionFrames = 33;
  g_ScreenState.userFontNames[1] = "Saved Face";
  g_PictureList.ShowStringPicturesInRange(4, 4, "kept", 10, 20, 1, 255, 0, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                          false);
  g_PictureList.ShowPicturesInRange(-7, -7, "<SQUARE>", 8, 8, 1, 2, 1, 128, 0, 0, 100, 100, 0, 0,
                                    kNeutralPackedColour, 0, false, true);
  ASSERT_TRUE(SaveGame(4, kStem));
  EXPECT_EQ(g_ScreenState.lastSaveSlot, 4);
  EXPECT_EQ(ReadSlotInt(4, 9000025, kStem), -1) << "the file keeps the slot before the save";
  EXPECT_EQ(ReadSlotInt(4, 9000001, kStem), 123);

  g_VariableStore.SetIntByCallId(9000001, 5);
  g_ScreenState.toneTarget = {};
  g_PictureList.ClearPictureList(false);
  ASSERT_TRUE(LoadSaveFile(4, true, false, kStem));
  g_StateLoadedFlag = 0;
  EXPECT_EQ(g_VariableStore.GetIntByCallId(9000001), 123);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(9000123), 1);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(9000025), 4);
  EXPECT_EQ(g_ScreenState.toneTarget, (std::array<int16_t, 3>{10, -20, 30}));
  EXPECT_EQ(g_ScreenState.userFontNames[1], "Saved Face");
  EXPECT_EQ(g_GameRuntime.transitionFrames, 33);
  ASSERT_EQ(g_PictureList.pictures.size(), 2u);
  EXPECT_EQ(g_PictureList.pictures[0].number, -7);
  EXPECT_EQ(g_PictureList.pictures[0].fileName, "<SQUARE>");
  EXPECT_EQ(g_PictureList.pictures[1].number, 4);
  EXPECT_EQ(g_PictureList.pictures[1].isString, 1);
  EXPECT_EQ(GetPictureSourceText(4), "kept");
  g_PictureList.ClearPictureList(true);
}

// Temporaries of writes killed half-way go at the next write of the same save; other files
// beside it stay.
TEST_F(SaveFile, TheNextWriteRemovesStaleTemporaries) {
  std::filesystem::create_directories(GameFolder + "Save");
  PutFile(Path(2) + ".tmpAbC123", {1});
  PutFile(Path(2) + ".tmpAbC1234", {1});  // not a name the writer makes
  PutFile(Path(3) + ".tmpXyZ987", {1});   // another save's
  ASSERT_TRUE(SaveGame(2, kStem));
  EXPECT_FALSE(Exists(Path(2) + ".tmpAbC123"));
  EXPECT_TRUE(Exists(Path(2) + ".tmpAbC1234"));
  EXPECT_TRUE(Exists(Path(3) + ".tmpXyZ987"));
}

// The load table: what each refused file leaves on disk, whether a box shows, and that the
// live game is not touched.
TEST_F(SaveFile, RefusedFilesChangeNothingAndAreMovedAside) {
  g_VariableStore.SetIntByCallId(kVar7, 1);
  ASSERT_TRUE(SaveGame(1, kStem));
  const std::vector<uint8_t> good = FileBytes(Path(1));
  const std::vector<uint8_t> plain = Plain(good);
  const size_t titleEnd = 23 + g_GameSettings.strings[kStringTitle].size() + 1;
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> b = Unkeyed(plain);
    b[at] = value;
    return b;
  };
  auto trail = [&](size_t n) {
    std::vector<uint8_t> b = Unkeyed(plain);
    b.insert(b.end(), n, 0);
    return b;
  };
  std::vector<uint8_t> otherTitle = Unkeyed(plain);
  otherTitle[25] = static_cast<uint8_t>(otherTitle[25] ^ 1);  // one letter of the title
  std::vector<uint8_t> cut = Unkeyed(plain);
  cut.resize(cut.size() / 2);
  std::vector<uint8_t> noEnd = Unkeyed(plain);
  noEnd.pop_back();
  // A map layer with a tile value no tile has: such a map plays, so its save loads.
  std::vector<int32_t>& layer = g_MapState.map.layers[1];
  const int32_t kept = layer[7];
  layer[7] = -3;
  ASSERT_TRUE(SaveGame(1, kStem));
  layer[7] = kept;
  const std::vector<uint8_t> negativeTile = FileBytes(Path(1));

  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    bool loads;
    const char* movedTo;  // null: the file stays
    bool box;
  };
  const Row rows[] = {
      {"keys 0, no sum", Unkeyed(plain), true, nullptr, false},
      {"199 bytes after", trail(199), true, nullptr, false},
      {"200 bytes after", trail(200), false, ".broken", true},
      {"20 bytes", std::vector<uint8_t>(plain.begin(), plain.begin() + 20), false, nullptr, false},
      {"end marker missing", noEnd, false, nullptr, false},
      {"wrong start marker", with(20, 0x18), false, ".broken", true},
      {"wrong end marker", with(plain.size() - 1, 0), false, ".broken", true},
      {"cut inside a section", cut, false, ".broken", true},
      {"other game", otherTitle, false, ".anotherGame", true},
      {"version 141", with(titleEnd, 141), false, ".anotherGame", true},
      {"negative tile value", negativeTile, true, nullptr, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AssignSaveCache(SaveCache());
    for (const char* suffix : {".broken", ".anotherGame"}) std::filesystem::remove(Path(1) + suffix);
    PutFile(Path(1), row.bytes);
    g_VariableStore.SetIntByCallId(kVar7, 50);
    const long boxes = g_ErrorBoxCount;
    EXPECT_EQ(LoadSaveFile(1, true, false, kStem), row.loads);
    EXPECT_EQ(g_ErrorBoxCount - boxes, row.box ? 1 : 0);
    EXPECT_EQ(g_VariableStore.GetIntByCallId(kVar7), row.loads ? 1 : 50);
    if (row.movedTo != nullptr) {
      EXPECT_FALSE(Exists(Path(1)));
      EXPECT_EQ(FileBytes(Path(1) + row.movedTo), row.bytes);
    } else {
      EXPECT_EQ(FileBytes(Path(1)), row.bytes);
    }
    g_StateLoadedFlag = 0;
    g_GameRuntime.stateReplaced = 0;  // as the next map frame's reset leaves them
  }
}

// Byte 6 other than 0x55 marks an older file whose title and texts are in the game's code
// page: the UTF-8 bytes of "é" read there as two half-width letters.
TEST_F(SaveFile, AnOlderFileHasItsTextsConverted) {
  const std::string& title = g_GameSettings.strings[kStringTitle];
  ASSERT_EQ(title, "テストゲーム");
  const std::string codePageTitle = Utf16ToCodePageBytes(932, u"テストゲーム");
  g_VariableStore.SetStringByCallId(3000002, nullptr, "\xC3\xA9");
  ASSERT_TRUE(SaveGame(1, kStem));
  const std::vector<uint8_t> plain = Unkeyed(Plain(FileBytes(Path(1))));
  // The same file with its title in the code page.
  std::vector<uint8_t> older(plain.begin(), plain.begin() + 21);
  older.push_back(static_cast<uint8_t>((codePageTitle.size() + 1) & 0xFF));
  older.push_back(static_cast<uint8_t>((codePageTitle.size() + 1) >> 8));
  older.insert(older.end(), codePageTitle.begin(), codePageTitle.end());
  older.insert(older.end(), plain.begin() + 23 + static_cast<std::ptrdiff_t>(title.size()), plain.end());
  struct Row {
    const std::vector<uint8_t>* file;
    uint8_t mark;
    const char* text;
  };
  const Row rows[] = {{&plain, 0x55, "\xC3\xA9"}, {&older, 0, "\uFF83\uFF69"}, {&older, 0x54, "\uFF83\uFF69"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(int(row.mark));
    std::vector<uint8_t> bytes = *row.file;
    bytes[6] = row.mark;
    PutFile(Path(1), bytes);
    AssignSaveCache(SaveCache());
    EXPECT_EQ(ReadSlotString(1, 3000002, kStem), row.text);
    EXPECT_EQ(ReadSlotInt(1, kFilledMarkId, kStem), 1);
  }
}

TEST_F(SaveFile, AMoveAsideNeverReplacesAFile) {
  ASSERT_TRUE(SaveGame(1, kStem));
  std::vector<uint8_t> broken = Unkeyed(Plain(FileBytes(Path(1))));
  broken[20] = 0;
  PutFile(Path(1) + ".broken", {1, 2, 3});
  PutFile(Path(1), broken);
  AssignSaveCache(SaveCache());
  EXPECT_FALSE(LoadSaveFile(1, false, false, kStem));
  EXPECT_EQ(FileBytes(Path(1) + ".broken"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FileBytes(Path(1) + ".brokenx"), broken);
}

TEST_F(SaveFile, SlotValuesGoThroughTheCacheAndTheFlush) {
  EXPECT_EQ(ReadSlotInt(-1, kVar7, kStem), 0);
  EXPECT_EQ(ReadSlotString(-1, 3000000, kStem), LocalizeUtf8("ERROR -1番目以下のデータを読みに行っています"));

  WriteSlotInt(5, kVar7, 321, kStem);
  WriteSlotInt(5, 2000008, 322, kStem);
  WriteSlotInt(5, 1100002, 9, kStem);  // "this event" has no meaning in a file
  EXPECT_TRUE(Exists(Path(5)));
  EXPECT_EQ(std::filesystem::file_size(Path(5)), 0u) << "created empty at once";
  EXPECT_EQ(ReadSlotInt(5, kVar7, kStem), 321) << "read back before the flush";
  EXPECT_EQ(ReadSlotInt(5, kFilledMarkId, kStem), 0);
  EXPECT_EQ(g_SaveCache.dirty[Path(5)], 1);

  FlushDirtySaveFiles();
  EXPECT_TRUE(g_SaveCache.dirty.empty());
  g_SaveCache.ClearSaveCache();
  EXPECT_EQ(ReadSlotInt(5, kVar7, kStem), 321);
  EXPECT_EQ(ReadSlotInt(5, 2000008, kStem), 322);
  EXPECT_EQ(ReadSlotInt(5, kFilledMarkId, kStem), 1);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(kVar7), 0) << "the live game is not touched";

  // Written in place: the other values of a real save stay.
  g_VariableStore.SetIntByCallId(2000009, 77);
  ASSERT_TRUE(SaveGame(6, kStem));
  g_SaveCache.ClearSaveCache();
  WriteSlotInt(6, kVar7, 8, kStem);
  FlushDirtySaveFiles();
  g_SaveCache.ClearSaveCache();
  EXPECT_EQ(ReadSlotInt(6, kVar7, kStem), 8);
  EXPECT_EQ(ReadSlotInt(6, 2000009, kStem), 77);
}

// A slot write into a file that did not load checks that the file can be written without
// emptying it: a short file is kept as it is until the flush, and a path that cannot be written
// (here a folder) shows the box.
// A save is written through a temporary file, which is made readable by its owner alone; the
// file that replaces the old save must carry the permissions any new file of the user gets
// (the process's file-creation mask), as a save written in place did, for every slot kind.
TEST_F(SaveFile, ASavedFileTakesThePermissionsOfTheUsersFileCreationMask) {
  const mode_t previous = umask(022);
  ASSERT_TRUE(SaveGame(1, kStem));
  WriteSlotInt(5, kVar7, 3, kStem);
  ASSERT_TRUE(FlushDirtySaveFiles());
  umask(027);
  ASSERT_TRUE(SaveGame(2, kStem));
  umask(previous);
  struct stat info {};
  ASSERT_EQ(stat(Path(1).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(Path(5).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(Path(2).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(SaveFile, ASlotWriteChecksTheFileCanBeWrittenWithoutEmptyingIt) {
  std::filesystem::create_directories(GameFolder + "Save");
  PutFile(Path(5), {1, 2, 3});
  long boxes = g_ErrorBoxCount;
  WriteSlotInt(5, kVar7, 3, kStem);
  EXPECT_EQ(g_ErrorBoxCount - boxes, 0);
  EXPECT_EQ(FileBytes(Path(5)), (std::vector<uint8_t>{1, 2, 3}));
  std::filesystem::create_directories(Path(6));
  boxes = g_ErrorBoxCount;
  WriteSlotInt(6, kVar7, 3, kStem);
  EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
  EXPECT_NE(ErrorLog().find("SaveData06.sav"), std::string::npos) << ErrorLog();
}

// A slot write makes a file without the changeable database: loading it into the live game
// says so and ends the game in order; slot reads of it still work.
TEST_F(SaveFile, AFileStartedBySlotWritesEndsTheGameWhenLoaded) {
  WriteSlotInt(5, kVar7, 3, kStem);
  FlushDirtySaveFiles();
  EXPECT_EQ(ReadSlotInt(5, kVar7, kStem), 3);
  InterfaceLanguage = 1;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The file's blank map has its own box first, and its exit code.
  EXPECT_EXIT(LoadSaveFile(5, true, false, kStem), [](int status) { return WIFEXITED(status); },
              "Loaded save data that holds no map or Variable DB information; the game will end");
  InterfaceLanguage = 0;
}

// A file whose byte sum does not match may have been edited: it is renamed, the box says so,
// and the program ends with code 1, whether the file was loaded into the game or read for a
// slot value, and also in a frame that has just gone back to the title, where an error box says
// nothing.
TEST_F(SaveFile, AByteSumMismatchRenamesTheFileAndEndsTheProgram) {
  ASSERT_TRUE(SaveGame(1, kStem));
  std::vector<uint8_t> wrongSum = FileBytes(Path(1));
  wrongSum[2] = static_cast<uint8_t>(wrongSum[2] + 1);
  InterfaceLanguage = 1;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int32_t scene : {1, 0}) {
    for (const bool apply : {true, false}) {
      SCOPED_TRACE(testing::Message() << "scene " << scene << ", apply " << apply);
      PutFile(Path(1), wrongSum);
      AssignSaveCache(SaveCache());
      g_GameRuntime.sceneNumber = scene;
      EXPECT_EXIT(LoadSaveFile(1, apply, false, kStem), testing::ExitedWithCode(1),
                  "Save/SaveData01.sav may be corrupted or missing. The file has been renamed.");
    }
  }
  InterfaceLanguage = 0;
}

// A failed write keeps the old file and the dirty mark and is logged once.
TEST_F(SaveFile, AFailedWriteKeepsTheMarkAndLogsOnce) {
  std::filesystem::create_directories(GameFolder + "Save");
  PutFile(GameFolder + "Save/blocked", {1});  // a file where the folder would be
  const std::string stem = "Save/blocked/slot.sav";
  WriteSlotInt(0, kVar7, 1, stem);
  const long boxes = g_ErrorBoxCount;
  FlushDirtySaveFiles();
  FlushDirtySaveFiles();
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  EXPECT_EQ(g_SaveCache.dirty[GameFolder + stem], 1);
  const std::string log = ErrorLog();
  const std::string line = "save file could not be written: " + GameFolder + stem;
  EXPECT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find(line), log.rfind(line));
  EXPECT_EQ(ReadSlotInt(0, kVar7, stem), 1) << "the change stays in the snapshot";
}

// A mark kept by a failed write outlives the snapshot when a load into the game clears the
// cache: the next flush must not write a blank snapshot over the real save.
TEST_F(SaveFile, AKeptMarkWithoutItsSnapshotWritesNothing) {
  g_VariableStore.SetIntByCallId(kVar7, 11);
  g_VariableStore.SetIntByCallId(2000009, 77);
  ASSERT_TRUE(SaveGame(5, kStem));
  ASSERT_TRUE(SaveGame(2, kStem));
  AssignSaveCache(SaveCache());
  WriteSlotInt(5, kVar7, 12, kStem);
  {
    // Every file write fails (as on a full disk) while reads go on.
    rlimit kept{};
    getrlimit(RLIMIT_FSIZE, &kept);
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = kept;
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    FlushDirtySaveFiles();
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, oldHandler);
  }
  ASSERT_EQ(g_SaveCache.dirty[Path(5)], 1);
  ASSERT_TRUE(LoadSaveFile(2, true, false, kStem));
  g_StateLoadedFlag = 0;
  FlushDirtySaveFiles();
  EXPECT_TRUE(g_SaveCache.dirty.empty());
  EXPECT_EQ(ReadSlotInt(5, 2000009, kStem), 77) << "the save on disk is untouched";
  EXPECT_EQ(ReadSlotInt(5, kVar7, kStem), 11);
  EXPECT_EQ(ReadSlotInt(5, kFilledMarkId, kStem), 1);
}

TEST_F(SaveFile, NoSaveWhileAReplayPlaysAndNoneOutsideTheFolder) {
  ReplayPlaying = 1;
  EXPECT_TRUE(SaveGame(1, kStem));
  ReplayPlaying = 0;
  EXPECT_FALSE(Exists(Path(1)));
  EXPECT_FALSE(SaveGame(0, "../escape.sav"));
  WriteSlotInt(0, kVar7, 1, "../escape.sav");
  EXPECT_FALSE(Exists(GameFolder + "../escape.sav"));
}

}  // namespace

namespace {

// A child saving over and over is killed at random moments: the slot is always a complete
// save, the old one or a new one, never damaged or missing.
TEST_F(SaveFile, AKilledSaveLeavesTheOldOrTheNewFile) {
  g_VariableStore.SetIntByCallId(kVar7, -1);
  ASSERT_TRUE(SaveGame(1, kStem));
  std::mt19937 random(20261213);
  for (int round = 0; round < 8; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 1000; ++i) {
        g_VariableStore.SetIntByCallId(kVar7, i);
        SaveGame(1, kStem);
      }
      _exit(0);
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 30000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    AssignSaveCache(SaveCache());
    const long boxes = g_ErrorBoxCount;
    ASSERT_TRUE(LoadSaveFile(1, false, false, kStem)) << "round " << round;
    const int32_t value = ReadSlotInt(1, kVar7, kStem);
    EXPECT_GE(value, -1);
    EXPECT_LT(value, 1000);
    EXPECT_EQ(g_ErrorBoxCount, boxes);
    EXPECT_FALSE(Exists(Path(1) + ".broken"));
  }
}

}  // namespace

namespace {

// The replay mode reads the file into its snapshot only and restarts from the title with it.
TEST_F(SaveFile, AReplayLoadRestartsFromTheTitle) {
  g_VariableStore.SetIntByCallId(kVar7, 6);
  ASSERT_TRUE(SaveGame(2, kStem));
  g_VariableStore.SetIntByCallId(kVar7, 7);
  ASSERT_TRUE(LoadSaveFile(2, false, true, kStem));
  EXPECT_EQ(g_GameRuntime.sceneNumber, 0);
  EXPECT_EQ(ReplayPlaying, 1);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(kVar7), 7);
  EXPECT_EQ(ReadSlotInt(2, kVar7, kStem), 6);
  ReplayPlaying = 0;
}

// A replay loaded in the frame another one ended in plays: the end of the old stream does not
// stop the new one before its first frame.
TEST_F(SaveFile, AReplayLoadedAfterAnotherEndedPlays) {
  ASSERT_TRUE(SaveGame(2, kStem));
  ReplayPlaying = 1;
  ReplayEnded = 1;
  ASSERT_TRUE(LoadSaveFile(2, false, true, kStem));
  g_ReplayRecorder.codes = {kReplaySeedRecord, 3};
  g_ReplayRecorder.values = {1, kReplayDecision};
  g_ReplayRecorder.readPosition = 0;
  g_ReplayRecorder.playedFrames = 0;
  UpdateInputState(g_InputState);
  EXPECT_EQ(g_ReplayRecorder.playedFrames, 1);
  EXPECT_EQ(g_InputState.buttonHeld[0], 1);
  EXPECT_EQ(ReplayEnded, 0);
  ReplayPlaying = 0;
  ReplayEnded = 0;
}

}  // namespace

namespace {

// A load deletes every graph but the kept ones and makes its own again (the screen captures
// first). With a kept graph just below the pictures, the new graphs take the numbers the
// pictures' cached graphs had, and with the right count of graphs made before the load their
// check value too: the pictures' handles, dead since the delete, must then be forgotten, not
// released. A first load finds how many graphs a load makes before the capture that takes the
// picture's slot; the second is led to give that capture the picture's very handle.
TEST_F(SaveFile, ALoadReleasesNoneOfTheGraphsItMakesItself) {
  ASSERT_NO_FATAL_FAILURE(StartSoftwareScreen());
  WriteImage(DataFolderPath + "Pictures/p.png", 8, 8, [](int, int) { return 0xFF4080C0u; });
  ASSERT_TRUE(SaveGame(1, kStem));
  ZeRad::SetCreateGraphDeletableFlag(0);
  const int kept = ZeRad::CreateBlankGraph(4, 4);
  ZeRad::SetCreateGraphDeletableFlag(1);
  auto alive = [](int graph) {
    int w = 0, h = 0;
    return graph > 0 && ZeRad::GetGraphDimensions(graph, &w, &h) == 0;
  };
  auto check = [](int graph) { return (graph & ZeRad::kHandleCheckMask) >> ZeRad::kHandleCheckShift; };
  auto index = [](int graph) { return graph & ZeRad::kHandleIndexMask; };
  // Shows the picture with the last load's captures gone first, so that the picture's graphs
  // sit right above the kept one, where the load's captures will be made; returns its graph.
  auto showPicture = [] {
    for (int32_t* capture : {&g_GameRuntime.captureGraph1, &g_GameRuntime.captureGraph2}) {
      ZeRad::ReleaseHandle(*capture);
      *capture = 0;
    }
    g_PictureList.ShowPicturesInRange(1, 1, "Pictures/p.png", 1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0,
                                      kNeutralPackedColour, 0, false, false);
    const Game_PictureObject* picture = g_PictureList.FindPicture(1);
    return picture != nullptr ? picture->graph : 0;
  };
  // The check value of a graph made now; made and released at once, it moves the count as any
  // graph does.
  auto checkNow = [&] {
    const int probe = ZeRad::CreateBlankGraph(4, 4);
    ZeRad::ReleaseHandle(probe);
    return check(probe);
  };
  // The capture in the picture's slot after a load, or 0.
  auto captureAt = [&](int graph) {
    for (int32_t capture : {g_GameRuntime.captureGraph1, g_GameRuntime.captureGraph2})
      if (capture > 0 && index(capture) == index(graph)) return capture;
    return 0;
  };
  auto load = [&] {
    ASSERT_TRUE(LoadSaveFile(1, true, false, kStem));
    g_StateLoadedFlag = 0;
    ASSERT_TRUE(alive(g_GameRuntime.captureGraph1) && alive(g_GameRuntime.captureGraph2))
        << "a capture deleted by the load";
    ASSERT_TRUE(alive(kept));
  };

  int shown = showPicture();
  ASSERT_GT(shown, 0);
  int before = checkNow();
  ASSERT_NO_FATAL_FAILURE(load());
  int capture = captureAt(shown);
  ASSERT_NE(capture, 0) << "no capture took the picture's slot";
  const int madeBeforeCapture = (check(capture) - before + 255) % 255;

  shown = showPicture();
  ASSERT_GT(shown, 0);
  before = checkNow();
  // Graphs made and deleted meanwhile move the check value the next graph gets.
  for (int i = (check(shown) - before - madeBeforeCapture + 2 * 255) % 255; i > 0; --i)
    ZeRad::ReleaseHandle(ZeRad::CreateBlankGraph(4, 4));
  ASSERT_NO_FATAL_FAILURE(load());
  capture = captureAt(shown);
  EXPECT_EQ(capture, shown) << "the capture was not given the picture's handle";
  g_PictureList.ClearPictureList(true);
  ZeRad::Graphics_End();
}

}  // namespace
