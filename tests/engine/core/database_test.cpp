// Database files, cell access, names and name indexes, counts and the save block.
#include <gtest/gtest.h>

#include "engine/core/database_access.h"
#include "engine/core/globals.h"
#include "engine/core/localized_text.h"
#include "engine/core/temp_folder.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

namespace {

// Builds encoder options for one header form. The default project seed 0x5A is positive as a
// signed byte, so a test that needs a negative seed has to pass one.
TestFileOptions Form(TestFileForm form, uint8_t projectSeed = 0x5A) {
  TestFileOptions options;
  options.form = form;
  options.projectSeed = projectSeed;
  return options;
}

// Parses both encoded files of one test database into a single Database. The project file's result
// is checked here, while the data file's result only reaches a caller that passes datResult.
Database Load(const TestDatabase& file, const TestFileOptions& options, DataParseResult* datResult = nullptr) {
  Database db;
  DatabaseDatInfo info;
  // The data file goes first because the info it is parsed with is handed on to the project
  // parser.
  const DataParseResult r = ParseDatabaseDat(db, EncodeDatabaseDat(file, options), info);
  if (datResult) *datResult = r;
  EXPECT_EQ(ParseDatabaseProject(db, EncodeDatabaseProject(file, options), info), DataParseResult::Ok);
  return db;
}

TEST(DatabaseFiles, SmallGameUserDatabaseInEveryForm) {
  const TestGame game = MakeSmallTestGame();
  for (const TestFileForm form : {TestFileForm::Plain, TestFileForm::Scrambled, TestFileForm::ExtraBlock}) {
    for (const uint8_t seed : {0x5A, 0x80}) {  // 0x80 seeds the project scrambling with -128
      Database db = Load(game.user, Form(form, seed));
      ASSERT_EQ(GetDatabaseTypeCount(db), 3);
      // Codes [2000, 1000, 2001, 1001]: one entry stores its ints first, then its strings.
      EXPECT_EQ(GetDatabaseString(db, 0, 0, 0), "Alex");
      // Cells are addressed by item position, not by storage slot: item 1 (code 1000) is the first
      // stored int and item 3 (code 1001) the second.
      EXPECT_EQ(GetDatabaseInt(db, 0, 0, 1), 120);
      EXPECT_EQ(GetDatabaseString(db, 0, 2, 2), "弓");
      EXPECT_EQ(GetDatabaseInt(db, 0, 2, 3), 60);
      EXPECT_EQ(GetDatabaseTypeName(db, 0), "主人公");
      EXPECT_EQ(GetDatabaseItemName(db, 0, 3), "MP");
      // There is one default per item, in item order. The string items 0 and 2 hold 0, so the two
      // int defaults 10 and 5 sit at positions 1 and 3.
      EXPECT_EQ(db.typeDefinitions[0].defaults, (std::vector<int32_t>{0, 10, 0, 5}));
      EXPECT_EQ(db.typeDefinitions[0].note, "note");
      // -1 opens a block with a marker but no name mode; 0 or more is the item count.
      EXPECT_EQ(db.typeValues[1].formatMarker, -1);
      EXPECT_EQ(db.typeValues[1].nameMode, 0);
      EXPECT_EQ(db.typeValues[2].formatMarker, -2);
      EXPECT_EQ(GetDatabaseInt(db, 2, 0, 0), 3);
    }
  }
}

TEST(DatabaseFiles, OddCodesOldFormatAndBadMarkers) {
  TestDatabase file;
  file.version = 0xC0;
  // Code 5000 is neither an int nor a string code. The item still counts and keeps its position,
  // but it takes no value slot, so the single int 7 belongs to "a" and "x" to item 2.
  file.types.push_back(TestDbType{"T", "", -2, 0, {{"a", 1000, 9}, {"odd", 5000, 0}, {"s", 2000, 0}},
                                  {"e0"}, {{7}}, {{"x"}}});
  Database db = Load(file, Form(TestFileForm::Plain));
  EXPECT_EQ(GetDatabaseItemCount(db, 0), 3);
  EXPECT_EQ(db.typeValues[0].entries[0].intValues.size(), 1u);
  EXPECT_EQ(GetDatabaseString(db, 0, 0, 2), "x");
  EXPECT_EQ(db.typeDefinitions[0].defaults, (std::vector<int32_t>{0, 0, 0}));  // no defaults in 0xC0
  file.closingMarker = 0x55;
  Database bad;
  DatabaseDatInfo info;
  EXPECT_EQ(ParseDatabaseDat(bad, EncodeDatabaseDat(file, Form(TestFileForm::Plain)), info), DataParseResult::Corrupt);
  // The wrong closing marker is only met after the type blocks, and the parser does not roll back,
  // so a Corrupt result can leave a filled database behind.
  EXPECT_EQ(bad.typeValues[0].entries[0].intValues[0], 7);  // what was read stays
  // The closing marker is still wrong here, so getting BadVersion instead of Corrupt shows that
  // the version is judged first.
  file.version = 0xC3;
  EXPECT_EQ(ParseDatabaseDat(bad, EncodeDatabaseDat(file, Form(TestFileForm::Plain)), info), DataParseResult::BadVersion);
  // Truncated files fail cleanly.
  const std::vector<uint8_t> full = EncodeDatabaseDat(MakeSmallTestGame().user, Form(TestFileForm::ExtraBlock));
  // Tries every ninth length from the empty file upwards. The bound keeps the complete file, which
  // would parse as Ok, out of the loop.
  for (size_t cut = 0; cut + 1 < full.size(); cut += 9) {
    EXPECT_NE(ParseDatabaseDat(bad, std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), info),
              DataParseResult::Ok) << cut;
  }
}

// Loads the three global databases afresh before each test, so a test may change them freely. The
// kind is set after each load because the assignment replaces the whole object. Name indexes are
// not built here; a test that reads them calls BuildDatabaseNameIndexes itself.
class DatabaseAccess : public testing::Test {
 protected:
  void SetUp() override {
    const TestGame game = MakeSmallTestGame();
    g_UserDatabase = Load(game.user, Form(TestFileForm::Plain));
    g_UserDatabase.kind = kUserDatabase;
    g_SystemDatabase = Load(game.system, Form(TestFileForm::Plain));
    g_SystemDatabase.kind = kSystemDatabase;
    g_ChangeableDatabase = Load(game.changeable, Form(TestFileForm::Plain));
    g_ChangeableDatabase.kind = kChangeableDatabase;
    g_DatabaseErrorFlag = 0;
  }
};

TEST_F(DatabaseAccess, RefusedReads) {
  EXPECT_EQ(GetDatabaseInt(g_UserDatabase, 0, 7, 1), 10);  // past the end: the item's default
  EXPECT_EQ(g_DatabaseErrorFlag, 1);
  // Cleared so that the check below proves that reading a cell as the wrong kind leaves the flag
  // alone, unlike an index out of range.
  g_DatabaseErrorFlag = 0;
  EXPECT_EQ(GetDatabaseInt(g_UserDatabase, 0, 0, 0), 0);  // a string item, silently
  EXPECT_EQ(GetDatabaseString(g_UserDatabase, 0, 0, 1), "<<ERROR>>");
  EXPECT_EQ(g_DatabaseErrorFlag, 0);
  EXPECT_EQ(GetDatabaseInt(g_UserDatabase, 9, 0, 0), 0);
  EXPECT_EQ(GetDatabaseString(g_UserDatabase, 0, 0, 9), "<<ERROR>>");
  EXPECT_EQ(g_DatabaseErrorFlag, 1);
  EXPECT_EQ(GetDatabaseEntryCount(g_UserDatabase, -1), -1);
  // Kind 1 is an int item and 2 a string item; -1 means there is no such item.
  EXPECT_EQ(GetDatabaseItemKind(g_UserDatabase, 0, 1), 1);
  EXPECT_EQ(GetDatabaseItemKind(g_UserDatabase, 0, 9), -1);
  // The changeable database without types: the box, the flag, and true.
  Database empty;
  empty.typeValues.clear();
  g_DatabaseErrorFlag = 0;
  EXPECT_TRUE(SetDatabaseInt(empty, 0, 0, 0, 1));
  EXPECT_EQ(g_DatabaseErrorFlag, 1);
  EXPECT_FALSE(SetDatabaseInt(g_UserDatabase, 0, 99, 1, 1));  // a missing cell changes nothing
}

// Walks through the name modes. Names follow the modes as they stand at the time of the call, so
// the mode changes after the index build need no rebuild.
TEST_F(DatabaseAccess, EntryNamesAndIndexes) {
  Database& db = g_UserDatabase;
  db.typeValues[1].nameMode = 2;
  db.typeValues[2].nameMode = 2;
  BuildDatabaseNameIndexes();
  EXPECT_EQ(GetDatabaseEntryName(db, 1, 1), "Bob");  // mode 2 follows type 0
  // Type 2 follows type 1, which follows type 0. The result is type 0's entry name, not its first
  // string value, which is "Alex".
  EXPECT_EQ(GetDatabaseEntryName(db, 2, 0), "アレックス");
  // Type 0 has no type before it to follow, so the chain from type 1 ends without a name.
  db.typeValues[0].nameMode = 2;
  EXPECT_EQ(GetDatabaseEntryName(db, 1, 0), LocalizeUtf8("×NoData"));
  db.typeValues[0].nameMode = 1;
  EXPECT_EQ(GetDatabaseEntryName(db, 0, 1), "Bob");  // the first string value
  // A reference into the system database; a reference to a type of the same mode is refused.
  db.typeValues[0].nameMode = 10000;
  EXPECT_EQ(GetDatabaseEntryName(db, 0, 1), "Field");
  g_SystemDatabase.typeValues[0].nameMode = 10000;
  EXPECT_EQ(GetDatabaseEntryName(db, 0, 1), LocalizeUtf8("×NoData"));
  // Two databases pointing at each other loop until the depth limit.
  g_SystemDatabase.typeValues[0].nameMode = 20000;
  EXPECT_EQ(GetDatabaseEntryName(db, 0, 1), LocalizeUtf8("×LoopError"));
  // The two databases still point at each other, yet a missing entry gives ×NoData: the entry
  // number is checked before the chain is followed.
  EXPECT_EQ(GetDatabaseEntryName(db, 0, 99), LocalizeUtf8("×NoData"));

  // The lower entry number wins a shared name.
  g_ChangeableDatabase.typeDefinitions[0].entryNames = {"a", "b", "b"};
  // The type was loaded with two entries; the third is needed for "b" to occur twice, at 1 and 2.
  SetDatabaseEntryCount(g_ChangeableDatabase, 0, 3);
  g_ChangeableDatabase.typeValues[0].nameMode = 0;
  BuildDatabaseNameIndexes();
  // Index slot 0 belongs to the changeable database and slot 2 to the user database.
  EXPECT_EQ(g_DatabaseNameIndexes[0].entryNames[0].at("b"), 1);
  EXPECT_EQ(g_DatabaseNameIndexes[2].typeNames.at("Items"), 1);
  EXPECT_EQ(g_DatabaseNameIndexes[2].itemNames[0].at("MP"), 3);

  auto& index = g_DatabaseNameIndexes[0].entryNames[0];
  index = {{"n4", 4}, {"n5", 5}, {"n6", 6}, {"n7", 7}};
  // Removing two entries at 5 marks 5 and 6 with -1 but keeps their names in the index, and moves
  // 7 down to 5. The later shift by +3 from 4 moves 4 itself to 7.
  ShiftEntryNameIndex(0, 0, 5, -2);
  EXPECT_EQ(index.at("n4"), 4);
  EXPECT_EQ(index.at("n5"), -1);
  EXPECT_EQ(index.at("n6"), -1);
  EXPECT_EQ(index.at("n7"), 5);
  ShiftEntryNameIndex(0, 0, 4, 3);
  EXPECT_EQ(index.at("n4"), 7);
}

TEST_F(DatabaseAccess, CountsAndRowOperations) {
  Database& db = g_ChangeableDatabase;  // Party: [Name 2000, Level 1000 (default 1)], 2 entries
  // Two entries go in before entry 1, so "Bob" moves from 1 to 3 and the new rows start with the
  // default level 1.
  EXPECT_TRUE(InsertChangeableDbEntries(0, 1, 2));
  EXPECT_EQ(GetDatabaseEntryCount(db, 0), 4);
  EXPECT_EQ(GetDatabaseInt(db, 0, 1, 1), 1);
  EXPECT_EQ(GetDatabaseString(db, 0, 3, 0), "Bob");
  EXPECT_EQ(db.typeDefinitions[0].entryNames.size(), 4u);
  // 4 + 9997 would make 10001 entries; the refused call leaves the count as it was.
  EXPECT_FALSE(InsertChangeableDbEntries(0, 0, 9997));  // would exceed 10000
  EXPECT_EQ(GetDatabaseEntryCount(db, 0), 4);
  // The list grows from 4 to 6 entries, then the inserted one makes 7.
  EXPECT_TRUE(InsertChangeableDbEntries(0, 6, 1));  // past the end: the list grows first
  EXPECT_EQ(GetDatabaseEntryCount(db, 0), 7);
  // The count is cut to what exists: only entries 5 and 6 go. A second delete at 5 then starts
  // past the end and is refused.
  EXPECT_TRUE(DeleteChangeableDbEntries(0, 5, 100));
  EXPECT_EQ(GetDatabaseEntryCount(db, 0), 5);
  EXPECT_FALSE(DeleteChangeableDbEntries(0, 5, 1));
  // The target comes before the source. Copying entry 3 to 8 grows the list from 5 to 9 entries,
  // leaving 5 to 7 at their defaults.
  EXPECT_TRUE(CopyChangeableDbEntry(0, 8, 3));
  EXPECT_EQ(GetDatabaseString(db, 0, 8, 0), "Bob");
  EXPECT_EQ(GetDatabaseInt(db, 0, 6, 1), 1);  // grown entries take the defaults
  EXPECT_FALSE(CopyChangeableDbEntry(0, 10000, 0));
  SetDatabaseInt(db, 0, 3, 1, 42);
  ResetChangeableDbEntry(0, 3);
  EXPECT_EQ(GetDatabaseInt(db, 0, 3, 1), 1);
  EXPECT_EQ(GetDatabaseString(db, 0, 3, 0), "");
  SetDatabaseTypeCount(db, 3);
  EXPECT_EQ(GetDatabaseEntryCount(db, 2), 1);
  EXPECT_EQ(db.typeDefinitions.size(), 3u);
  SetDatabaseTypeCount(db, 1);
  EXPECT_EQ(GetDatabaseTypeCount(db), 1);
}

TEST_F(DatabaseAccess, SaveBlockRoundTripWidensOlderTypes) {
  Database saved = g_ChangeableDatabase;
  SetDatabaseInt(saved, 0, 1, 1, 77);
  SaveDataStream out;
  // The same writer runs twice, first to measure and then to write, so both passes must end at the
  // same position.
  out.BeginCountPass();
  WriteChangeableDatabaseSave(saved, out);
  const int32_t size = out.position;
  out.BeginWritePass();
  WriteChangeableDatabaseSave(saved, out);
  ASSERT_EQ(out.position, size);

  // The game now has a third item (an int with default 4) in type 0.
  g_ChangeableDatabaseShape.kinds = {{2, 1, 1}};
  // One default per item: the saved rows have no third cell, so loading fills it with 4.
  g_ChangeableDatabaseShape.defaults = {{0, 1, 4}};
  g_ChangeableDatabaseShape.utf8 = true;
  g_SavedProjectSeed = 0;
  TestGame game = MakeSmallTestGame();
  game.changeable.types[0].items.push_back({"New", 1001, 4});
  TempFolder temp;
  const std::string dir = temp.path() + "/";
  ASSERT_TRUE(WriteBytesToFile(dir + "BasicData/CDataBase.project", EncodeDatabaseProject(game.changeable, {})));
  const std::string prefix = DataFolderPrefix;
  // Loading a save also reads the definitions from BasicData/CDataBase.project under this prefix,
  // so it points at the temporary folder during the read and is put back afterwards.
  DataFolderPrefix = dir;
  SaveDataStream in;
  in.BeginRead(std::vector<uint8_t>(out.buffer.begin(), out.buffer.begin() + size));
  Database loaded;
  ASSERT_TRUE(ReadChangeableDatabaseSave(loaded, in));
  DataFolderPrefix = prefix;
  EXPECT_EQ(GetDatabaseInt(loaded, 0, 1, 1), 77);
  EXPECT_EQ(GetDatabaseItemCount(loaded, 0), 3);
  EXPECT_EQ(GetDatabaseInt(loaded, 0, 1, 2), 4);
  // The save was written before this item existed, so its name can only come from the project
  // file.
  EXPECT_EQ(GetDatabaseItemName(loaded, 0, 2), "New");

  SaveDataStream cut;
  cut.BeginRead(std::vector<uint8_t>(out.buffer.begin(), out.buffer.begin() + 3));
  EXPECT_FALSE(ReadChangeableDatabaseSave(loaded, cut));
  EXPECT_TRUE(cut.overflow);

  // Cut inside the type blocks: the short block is reported through the overflow flag alone;
  // the definitions are still read again from the game.
  DataFolderPrefix = dir;
  SaveDataStream shortBlock;
  shortBlock.BeginRead(std::vector<uint8_t>(out.buffer.begin(), out.buffer.begin() + size - 2));
  Database partial;
  // The result is true although the data ran short, so a caller has to look at overflow as well as
  // the return value.
  EXPECT_TRUE(ReadChangeableDatabaseSave(partial, shortBlock));
  DataFolderPrefix = prefix;
  EXPECT_TRUE(shortBlock.overflow);
  EXPECT_EQ(GetDatabaseItemName(partial, 0, 2), "New");
}

}  // namespace
