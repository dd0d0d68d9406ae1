// Save files: the written layout against one built here from the format, a round trip into a
// snapshot and into the live game, the load checks with what each leaves on disk and in the
// game, single values read and written through the cache, and the write-back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/data_container.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/services/debug_window.h"
#include "engine/services/error_box.h"
#include "engine/services/save_file.h"
#include "engine/interpreter/interpreter_state.h"
#include "tests/engine/interpreter/interpreter_game.h"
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

// A save is byte for byte the file the test-save writer builds from the layout (head, keys,
// filler, scrambling, byte sum, title, version, the screen state's section, the empty picture
// list and the replay byte; the map, variable, player and database blocks come from their own
// writers, whose layouts their suites test), and the writer's file loads into the game.
TEST_F(SaveFile, MatchesTheFileTheTestWriterBuildsFromTheLayout) {
  g_VariableStore.SetIntByCallId(kVar7, 4711);
  g_VariableStore.SetIntByCallId(9000001, 123);
  g_ScreenState.toneTarget = {10, -20, 30};
  g_ScreenState.eventStrings = {"Hero", ""};
  g_ScreenState.windowTitle = "Plavo";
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
  sections.map = BlockBytes([](SaveDataStream& s) { g_MapState.WriteMapSaveBlock(s); });
  sections.screenState = plavo::tools::EncodeScreenStateSection(screen);
  sections.variables = BlockBytes([](SaveDataStream& s) { WriteVariableStoreSaveBlock(g_VariableStore, s); });
  sections.player = BlockBytes([](SaveDataStream& s) { g_Player.WritePlayerSaveBlock(s); });
  sections.changeableDatabase = BlockBytes([](SaveDataStream& s) { WriteChangeableDatabaseSave(g_ChangeableDatabase, s); });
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
  std::vector<uint8_t> wrongSum = good;
  wrongSum[2] = static_cast<uint8_t>(wrongSum[2] + 1);
  std::vector<uint8_t> otherTitle = Unkeyed(plain);
  otherTitle[25] = static_cast<uint8_t>(otherTitle[25] ^ 1);  // one letter of the title
  std::vector<uint8_t> cut = Unkeyed(plain);
  cut.resize(cut.size() / 2);
  std::vector<uint8_t> noEnd = Unkeyed(plain);
  noEnd.pop_back();
  // A map layer with a tile value no tile has: the save of a damaged game.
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
      {"byte sum", wrongSum, false, ".broken", true},
      {"negative tile value", negativeTile, false, ".broken", true},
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

// A slot write makes a file without the changeable database: loading it into the live game
// shows a box and leaves both the game and the file alone.
TEST_F(SaveFile, AFileStartedBySlotWritesDoesNotLoadIntoTheGame) {
  WriteSlotInt(5, kVar7, 3, kStem);
  FlushDirtySaveFiles();
  g_VariableStore.SetIntByCallId(kVar7, 40);
  const long boxes = g_ErrorBoxCount;
  EXPECT_FALSE(LoadSaveFile(5, true, false, kStem));
  EXPECT_EQ(g_ErrorBoxCount - boxes, 1);
  EXPECT_EQ(g_VariableStore.GetIntByCallId(kVar7), 40);
  EXPECT_TRUE(Exists(Path(5)));
  EXPECT_EQ(ReadSlotInt(5, kVar7, kStem), 3);
}

// The boxes say what truly happens: a refused load is aborted (the game goes on), and a file
// whose byte sum does not match may have been edited and was renamed.
TEST_F(SaveFile, RefusedLoadsSayWhatHappened) {
  InterfaceLanguage = 1;
  WriteSlotInt(5, kVar7, 3, kStem);
  FlushDirtySaveFiles();
  DebugLogText.clear();
  EXPECT_FALSE(LoadSaveFile(5, true, false, kStem));
  EXPECT_NE(DebugLogText.find("Loading has been aborted."), std::string::npos) << DebugLogText;
  EXPECT_NE(DebugLogText.find("Save/SaveData05.sav"), std::string::npos) << DebugLogText;

  ASSERT_TRUE(SaveGame(1, kStem));
  std::vector<uint8_t> wrongSum = FileBytes(Path(1));
  wrongSum[2] = static_cast<uint8_t>(wrongSum[2] + 1);
  PutFile(Path(1), wrongSum);
  AssignSaveCache(SaveCache());
  DebugLogText.clear();
  EXPECT_FALSE(LoadSaveFile(1, true, false, kStem));
  EXPECT_NE(DebugLogText.find("Save/SaveData01.sav may be corrupted or missing. The file has been renamed."),
            std::string::npos)
      << DebugLogText;
  EXPECT_EQ(FileBytes(Path(1) + ".broken"), wrongSum);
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

}  // namespace
