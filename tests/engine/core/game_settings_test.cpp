// Game.dat: the reader against files made by the test-game writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

namespace {

// Only the old code page test passes false for utf8; the other tests write their strings as UTF-8.
TestFileOptions SettingsForm(TestFileForm form, bool utf8 = true) {
  TestFileOptions options;
  options.form = form;
  options.utf8 = utf8;
  return options;
}

// One set of settings is encoded three ways and each is read into a fresh GameSettings, so no form
// can pass on values left by the one before.
TEST(GameDat, ReadsEveryFormOfTheSameSettings) {
  TestGame game = MakeSmallTestGame();
  for (const TestFileForm form : {TestFileForm::Plain, TestFileForm::Scrambled, TestFileForm::ExtraBlock}) {
    GameSettings s;
    ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(game.settings, SettingsForm(form))), DataParseResult::Ok);
    EXPECT_EQ(s.strings[kStringTitle], "テストゲーム");
    EXPECT_EQ(s.strings[kStringPlayerImage], "Characters/player.png");
    EXPECT_EQ(s.strings[kStringGathered], "gathered");
    EXPECT_EQ(s.DataVersion(), 300);
    EXPECT_EQ(s.utf8Flag, 1);
    EXPECT_EQ(s.Value(kValueScreenWidth), 640);  // tile size 32 * 20
  }
}

// Both files are read into the same GameSettings: the second is shorter, so it overwrites the
// bytes it has and leaves the tail of the first in place.
TEST(GameDat, ByteCountOnlyGrows) {
  TestGameSettings file;
  file.bytes = DefaultSettingBytes();
  // resize fills only the added bytes with 7, so the 7 found at index 39 after the second read
  // must come from this first file.
  file.bytes.resize(40, 7);
  GameSettings s;
  ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, SettingsForm(TestFileForm::Plain))), DataParseResult::Ok);
  ASSERT_EQ(s.settingBytes.size(), 40u);
  file.bytes = DefaultSettingBytes();
  file.bytes[1] = 4;
  ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, SettingsForm(TestFileForm::Plain))), DataParseResult::Ok);
  EXPECT_EQ(s.settingBytes.size(), 40u);
  EXPECT_EQ(s.Byte(1), 4);
  EXPECT_EQ(s.Byte(39), 7);
}

TEST(GameDat, CodePageLanguageAndScreenRules) {
  struct Case { int codePage, language, freeSize, tile, width; int wantIndex, wantLanguage, wantWidth, wantHeight; };
  // With freeSize 1 the stored width is held to 100..1920: 800 stays, 50 becomes 100 and 4000
  // becomes 1920. With freeSize 0 it is ignored and the width is 20 tiles, 16 * 20 = 320. Code
  // page 0 is read as index 1, and code page 3 turns language 0 into 1.
  const Case cases[] = {
      {3, 0, 1, 32, 800, 3, 1, 800, 480},
      {0, 0, 1, 32, 50, 1, 0, 100, 480},
      {1, 1, 1, 32, 4000, 1, 1, 1920, 480},
      {1, 0, 0, 16, 4000, 1, 0, 320, 240},
  };
  for (const Case& c : cases) {
    TestGameSettings file;
    file.bytes = DefaultSettingBytes();
    file.bytes[17] = static_cast<int8_t>(c.codePage);
    file.bytes[20] = static_cast<int8_t>(c.language);
    file.bytes[21] = static_cast<int8_t>(c.freeSize);
    file.bytes[0] = static_cast<int8_t>(c.tile);
    file.values = DefaultSettingValues();
    file.values[16] = static_cast<int16_t>(c.width);
    // Stored below the minimum, so that the last check of the loop sees the reader change it.
    file.values[1] = 0;
    GameSettings s;
    ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, SettingsForm(TestFileForm::Scrambled))), DataParseResult::Ok);
    EXPECT_EQ(DataCodePageIndex, c.wantIndex);
    EXPECT_EQ(InterfaceLanguage, c.wantLanguage);
    EXPECT_EQ(s.Value(kValueScreenWidth), c.wantWidth);
    EXPECT_EQ(s.Value(kValueScreenHeight), c.wantHeight);
    EXPECT_EQ(s.Value(1), 1);  // move speeds are raised to at least 1
  }
  // Reading a file sets these two globals, and the last row leaves InterfaceLanguage at 0; without
  // this, tests run later in the process would depend on the table's order.
  DataCodePageIndex = 1;
  InterfaceLanguage = 1;
}

TEST(GameDat, OldCodePageDataAndBadEndMarker) {
  TestGameSettings file;
  file.strings[0] = "ゲーム";
  GameSettings s;
  ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, SettingsForm(TestFileForm::Plain, false))), DataParseResult::Ok);
  EXPECT_EQ(s.strings[0], "ゲーム");  // converted from code page 932
  EXPECT_EQ(s.DataVersion(), 229);
  EXPECT_EQ(s.utf8Flag, 0);
  // The strings and values stay as they were; only the result is checked, since the GameSettings
  // is reused from the read above.
  file.endMarker = 0xC4;
  EXPECT_EQ(ParseGameSettings(s, EncodeGameDat(file, SettingsForm(TestFileForm::Plain))), DataParseResult::Corrupt);
}

// Cuts of 0, 3, 6 and so on, the empty file included and the whole one excluded, must each give
// some result other than Ok; which failure it is does not matter here.
TEST(GameDat, TruncatedFilesFailCleanly) {
  const std::vector<uint8_t> full = EncodeGameDat(MakeSmallTestGame().settings, SettingsForm(TestFileForm::ExtraBlock));
  for (size_t cut = 0; cut < full.size(); cut += 3) {
    GameSettings s;
    const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_NE(ParseGameSettings(s, part), DataParseResult::Ok) << cut;
  }
}

// Data saved by a newer editor loads with a warning that names both versions. Without a
// display the box goes to standard error as "[caption] text".
TEST(GameDat, NewerEditorWarningNamesBothVersions) {
  TempFolder folder;
  const std::string path = folder.path() + "/Game.dat";
  // Each load below overwrites InterfaceLanguage from the file, so it is kept here and put back at
  // the end.
  const int32_t language = InterfaceLanguage;
  struct Case {
    int32_t language;
    const char* versions;
  };
  for (const Case& c : {Case{0, "ゲームデータのバージョン:3.20\r\nPlavo.exeのバージョン:3.17"},
                        Case{1, "Game data version: 3.20\r\nPlavo.exe version: 3.17"}}) {
    // The game's own language byte chooses the interface language as the file is read.
    TestGameSettings file;
    file.bytes = DefaultSettingBytes();
    file.bytes[20] = static_cast<int8_t>(c.language);
    file.values = DefaultSettingValues();
    // Makes sure the version's index exists, padding with 0; the max keeps a longer default list
    // from being cut.
    file.values.resize(std::max<size_t>(file.values.size(), kValueEditorVersion + 1), 0);
    // The version is held in hundredths: 320 is shown as 3.20, which is above the player's 3.17
    // and so raises the warning.
    file.values[kValueEditorVersion] = 320;
    const std::vector<uint8_t> bytes = EncodeGameDat(file, SettingsForm(TestFileForm::Plain));
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the load below opens it; trunc replaces the previous case's file.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    GameSettings s;
    ::testing::internal::CaptureStderr();
    // The warning does not fail the load: it still returns true.
    EXPECT_TRUE(LoadGameSettings(s, path, true));
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find(c.versions), std::string::npos) << shown;
    EXPECT_EQ(shown.find("<ERROR STRING>"), std::string::npos) << shown;
    // Without messages nothing is shown.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(LoadGameSettings(s, path, false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
  InterfaceLanguage = language;
}

}  // namespace
