// Game.dat: the reader against files made by the test-game writer.
#include <gtest/gtest.h>

#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "tools/test_game_writer.h"

using namespace plavo::tools;

namespace {

TestFileOptions Form(TestFileForm form, bool utf8 = true) {
  TestFileOptions options;
  options.form = form;
  options.utf8 = utf8;
  return options;
}

TEST(GameDat, ReadsEveryFormOfTheSameSettings) {
  TestGame game = MakeSmallTestGame();
  for (const TestFileForm form : {TestFileForm::Plain, TestFileForm::Scrambled, TestFileForm::ExtraBlock}) {
    GameSettings s;
    ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(game.settings, Form(form))), DataParseResult::Ok);
    EXPECT_EQ(s.strings[kStringTitle], "テストゲーム");
    EXPECT_EQ(s.strings[kStringPlayerImage], "Characters/player.png");
    EXPECT_EQ(s.strings[kStringGathered], "gathered");
    EXPECT_EQ(s.DataVersion(), 300);
    EXPECT_EQ(s.utf8Flag, 1);
    EXPECT_EQ(s.Value(kValueScreenWidth), 640);  // tile size 32 * 20
  }
}

TEST(GameDat, ByteCountOnlyGrows) {
  TestGameSettings file;
  file.bytes = DefaultSettingBytes();
  file.bytes.resize(40, 7);
  GameSettings s;
  ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, Form(TestFileForm::Plain))), DataParseResult::Ok);
  ASSERT_EQ(s.settingBytes.size(), 40u);
  file.bytes = DefaultSettingBytes();
  file.bytes[1] = 4;
  ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, Form(TestFileForm::Plain))), DataParseResult::Ok);
  EXPECT_EQ(s.settingBytes.size(), 40u);
  EXPECT_EQ(s.Byte(1), 4);
  EXPECT_EQ(s.Byte(39), 7);
}

TEST(GameDat, CodePageLanguageAndScreenRules) {
  struct Case { int codePage, language, freeSize, tile, width; int wantIndex, wantLanguage, wantWidth, wantHeight; };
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
    file.values[1] = 0;
    GameSettings s;
    ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, Form(TestFileForm::Scrambled))), DataParseResult::Ok);
    EXPECT_EQ(DataCodePageIndex, c.wantIndex);
    EXPECT_EQ(InterfaceLanguage, c.wantLanguage);
    EXPECT_EQ(s.Value(kValueScreenWidth), c.wantWidth);
    EXPECT_EQ(s.Value(kValueScreenHeight), c.wantHeight);
    EXPECT_EQ(s.Value(1), 1);  // move speeds are raised to at least 1
  }
  DataCodePageIndex = 1;
  InterfaceLanguage = 1;
}

TEST(GameDat, OldCodePageDataAndBadEndMarker) {
  TestGameSettings file;
  file.strings[0] = "ゲーム";
  GameSettings s;
  ASSERT_EQ(ParseGameSettings(s, EncodeGameDat(file, Form(TestFileForm::Plain, false))), DataParseResult::Ok);
  EXPECT_EQ(s.strings[0], "ゲーム");  // converted from code page 932
  EXPECT_EQ(s.DataVersion(), 229);
  EXPECT_EQ(s.utf8Flag, 0);
  file.endMarker = 0xC4;
  EXPECT_EQ(ParseGameSettings(s, EncodeGameDat(file, Form(TestFileForm::Plain))), DataParseResult::Corrupt);
}

TEST(GameDat, TruncatedFilesFailCleanly) {
  const std::vector<uint8_t> full = EncodeGameDat(MakeSmallTestGame().settings, Form(TestFileForm::ExtraBlock));
  for (size_t cut = 0; cut < full.size(); cut += 3) {
    GameSettings s;
    const std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_NE(ParseGameSettings(s, part), DataParseResult::Ok) << cut;
  }
}

}  // namespace
