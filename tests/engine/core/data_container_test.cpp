// The data-file container: scrambling passes, header forms, extra blocks and the sum check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "engine/core/data_container.h"
#include "engine/core/error_box.h"
#include "engine/core/game_runtime.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"

namespace {

TEST(Scrambling, PassesTouchTheirStepsFromSeedOne) {
  // Expected values from the generator written out by hand: seed s, state*214013+2531011.
  auto draws = [](uint32_t seed, int count) {
    std::vector<uint8_t> out;
    uint32_t state = seed;
    for (int i = 0; i < count; ++i) {
      state = state * 214013u + 2531011u;
      out.push_back(static_cast<uint8_t>(((state >> 16) & 0x7FFF) >> 12));
    }
    return out;
  };
  std::vector<uint8_t> body(7, 0);
  uint8_t sum = 0;
  ASSERT_TRUE(UnscrambleDataFile(body, 0, 7, 3, {1, 2, 3}, 0, sum));
  std::vector<uint8_t> expected(7, 0);
  const auto p1 = draws(1, 7);
  const auto p2 = draws(2, 4);
  const auto p3 = draws(3, 2);
  for (size_t i = 0; i < 7; ++i) expected[i] ^= p1[i];
  for (size_t i = 0; i < 4; ++i) expected[i * 2] ^= p2[i];
  for (size_t i = 0; i < 2; ++i) expected[i * 5] ^= p3[i];
  EXPECT_EQ(body, expected);
  EXPECT_EQ(p1[0], 0);  // seed 1 draws 41 first: 41 >> 12 is 0
  // The first draw of seed 1 is the runtime's well-known 41.
  PlatformRandom random(1);
  EXPECT_EQ(random.Next(), 41);
  EXPECT_EQ(random.Next(), 18467);
}

TEST(Scrambling, SumModesAndZeroSeeds) {
  std::vector<uint8_t> body = {10, 20, 30, 40};
  uint8_t sum = 0;
  ASSERT_TRUE(UnscrambleDataFile(body, 0, 4, 3, {5, 6, 7}, -1, sum));
  EXPECT_EQ(sum, 100);
  ASSERT_TRUE(UnscrambleDataFile(body, 0, 4, 3, {5, 6, 7}, 3, sum));
  EXPECT_EQ(body, (std::vector<uint8_t>{10, 20, 30, 40}));
  sum = 99;
  EXPECT_FALSE(UnscrambleDataFile(body, 0, 4, 0, {5, 6, 7}, 3, sum));
  std::vector<uint8_t> untouched = body;
  sum = 0;
  ASSERT_TRUE(UnscrambleDataFile(untouched, 0, 4, 3, {0, 0, 0}, 3, sum));  // nothing at all
  EXPECT_EQ(untouched, body);
}

std::vector<uint8_t> Header(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

TEST(DataHeader, FormsAndUtf8Flag) {
  // Plain: letters at 1, 4, 5, 7 and "M" at 8; seeds not all 0, so the sum is still checked.
  DataFileBuffer plain(Header({1, 'Z', 0, 0, 'E', 'L', 'U', 'K', 'M', 0, 0xC1}));
  DataFileHeader header;
  ASSERT_TRUE(OpenDataFileBody(plain, DataFileKind::Database, header));
  EXPECT_EQ(header.form, DataHeaderForm::Plain);
  EXPECT_EQ(plain.stringsAreUtf8, 1);
  EXPECT_EQ(plain.ReadDataByte(), 0xC1);  // not unscrambled
  EXPECT_FALSE(CheckDataFileSum(plain, DataFileKind::Database, header));
  header.sumByte = 0xC1;  // the byte sum of the body read so far
  EXPECT_TRUE(CheckDataFileSum(plain, DataFileKind::Database, header));

  // Scrambled with all seeds 0: read as it stands, no sum.
  DataFileBuffer zero(Header({0, 'x', 77, 0, 0, 0, 0, 0, 0, 0, 0xC1}));
  ASSERT_TRUE(OpenDataFileBody(zero, DataFileKind::Database, header));
  EXPECT_EQ(header.form, DataHeaderForm::Scrambled);
  EXPECT_EQ(zero.ReadDataByte(), 0xC1);
  EXPECT_TRUE(CheckDataFileSum(zero, DataFileKind::Database, header));

  // Extra-block form: "P", "T", "K" at 1, 5, 7; the first block byte is the project seed.
  DataFileBuffer extra(Header({0, 'P', 0, 0, 0, 'T', 0, 'K', 0, 0, 9, 9, 9, 9, 9, 2, 0, 0, 0,
                               0x80, 0x11, 0xC2}));
  uint8_t projectSeed = 0;
  ASSERT_TRUE(OpenDataFileBody(extra, DataFileKind::Database, header, &projectSeed));
  EXPECT_EQ(header.form, DataHeaderForm::ExtraBlock);
  EXPECT_EQ(projectSeed, 0x80);
  EXPECT_EQ(extra.ReadDataByte(), 0xC2);

  // An extra block longer than the file, and a file shorter than its header, fail.
  DataFileBuffer longBlock(Header({0, 'P', 0, 0, 0, 'T', 0, 'K', 0, 0, 9, 9, 9, 9, 9, 0x7F, 0, 0, 0}));
  EXPECT_FALSE(OpenDataFileBody(longBlock, DataFileKind::Database, header));
  DataFileBuffer shortFile(Header({0, 'P', 0}));
  EXPECT_FALSE(OpenDataFileBody(shortFile, DataFileKind::Map, header));
}

TEST(DataFileBuffer, BoundsChecked) {
  DataFileBuffer data(Header({1, 0, 0, 0, 0, 5, 0, 0, 0, 'a'}));
  EXPECT_EQ(data.ReadDataString(), "");  // length 1: only the zero byte
  EXPECT_EQ(data.ReadDataString(), "");  // length 5 with one byte left
  EXPECT_TRUE(data.overrun);
  EXPECT_EQ(data.ReadDataInt(), 0);
  DataFileBuffer counts(Header({1, 2, 3, 4}));
  EXPECT_TRUE(counts.CountFits(4, 1));
  EXPECT_FALSE(counts.CountFits(2, 4));
  EXPECT_FALSE(counts.CountFits(-1, 1));
}

TEST(BrokenFile, RenamedWithOneMoreXAndExit) {
  namespace fs = std::filesystem;
  TempFolder temp;
  const fs::path dir = temp.path();
  const std::string file = (dir / "CommonEvent.dat").string();
  std::ofstream(file) << "x";
  std::ofstream(file + ".broken") << "y";
  // The report logs into the folder it runs in: the test's own.
  const auto reportIn = [&dir](const std::string& path) {
    if (chdir(dir.c_str()) != 0) std::_Exit(2);
    ReportBrokenDataFile(path);
  };
  EXPECT_EXIT(reportIn(file), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(fs::exists(file + ".brokenx"));
  EXPECT_FALSE(fs::exists(file));
  // A file that cannot be renamed at all (not on disk) still ends the program.
  EXPECT_EXIT(reportIn((dir / "missing.dat").string()), testing::ExitedWithCode(1), "");
  // A map's path comes from the game's data: "\\" and another letter case name the file read.
  fs::create_directories(dir / "MapData");
  std::ofstream(dir / "MapData" / "Map001.mps") << "x";
  EXPECT_EXIT(reportIn((dir / "mapdata\\MAP001.mps").string()), testing::ExitedWithCode(1), "");
  EXPECT_TRUE(fs::exists(dir / "MapData" / "Map001.mps.broken"));
  EXPECT_FALSE(fs::exists(dir / "MapData" / "Map001.mps"));
}

// The start-up and the title start read the common events and databases while an error box
// does nothing, as does the frame whose state a load has just replaced: the message still
// reaches the player, standard error (headless) and the log, after the saves are written back.
TEST(BrokenFile, SaidWhereTheErrorBoxIsSilent) {
  const struct {
    const char* name;
    int32_t scene;
    uint8_t stateReplaced;
  } cases[] = {{"start-up or title start", 0, 0}, {"state just replaced", 1, 1}};
  const ErrorBoxHooks kept = g_ErrorBoxHooks;
  g_ErrorBoxHooks.flushSaveFiles = [] {
    std::fputs("saves written back\n", stderr);
    return true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const std::string file = temp.path() + "/CommonEvent.dat";
    std::ofstream(file) << "x";
    g_GameRuntime.sceneNumber = c.scene;
    g_GameRuntime.stateReplaced = c.stateReplaced;
    EXPECT_EXIT(
        {
          if (chdir(temp.path().c_str()) != 0) std::_Exit(2);
          ReportBrokenDataFile(file);
        },
        testing::ExitedWithCode(1), "saves written back.*CommonEvent\\.dat");
    EXPECT_TRUE(std::filesystem::exists(file + ".broken"));
    EXPECT_NE(ReadWholeFile(temp.path() + "/Game_ErrorLog.txt").find(file), std::string::npos);
  }
  g_GameRuntime.sceneNumber = 0;
  g_GameRuntime.stateReplaced = 0;
  g_ErrorBoxHooks = kept;
}

}  // namespace

namespace {

TEST(DataFileRead, WholeFilesOnlyThroughTheFileLayer) {
  TempFolder temp;
  const std::string file = temp.path() + "/Data.dat";
  std::ofstream(file, std::ios::binary) << std::string("ab\0c", 4);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadDataFileBytes(file, bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'a', 'b', 0, 'c'}));
  EXPECT_FALSE(ReadDataFileBytes(temp.path() + "/none.dat", bytes));
  EXPECT_FALSE(ReadDataFileBytes(temp.path(), bytes));  // a folder is no data file
  // Game paths use backslashes and another case.
  std::filesystem::create_directories(temp.path() + "/BasicData");
  std::ofstream(temp.path() + "/BasicData/Game.dat", std::ios::binary) << "xyz";
  ASSERT_TRUE(ReadDataFileBytes(temp.path() + "/basicdata\\GAME.dat", bytes));
  EXPECT_EQ(bytes.size(), 3u);
}

}  // namespace
