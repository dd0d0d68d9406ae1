// Pieces of the start-up: the command line, the start-up window title, the archive probe and
// key file, and the game-system object's transition and cursor-lock rules.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/data_source.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/private_fonts.h"
#include "engine/top/program_main.h"
#include "engine/core/temp_folder.h"
#include "library/graphics/screen_mode.h"
#include "library/sound/sound_types.h"
#include "platform/win32/gdi32_font.h"

TEST(CommandLine, WordsAndDataFolder) {
  const std::string longWord(300, 'x');
  auto words = SplitCommandLine("  a\t" + longWord + "  -f  ");
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[1], longWord);  // long words are kept whole

  std::string many;
  for (int i = 0; i < 80; ++i) many += "w ";
  EXPECT_EQ(SplitCommandLine(many).size(), 50u);

  struct Case {
    std::vector<std::string> words;
    std::string prefix;
    int testPlay;
  };
  const Case cases[] = {
      {{"-f"}, "/", 0},
      {{"-f", "MyData"}, "MyData/", 0},
      {{"Test_Of_Main", "-f", "Mine/"}, "Mine//", 1},
      {{"test_of_main"}, "Data/", 0},
      {{"", "Test_Of_Main"}, "Data/", 0},  // an empty word ends the scan
  };
  for (const Case& c : cases) {
    DataFolderPrefix = "Data/";
    TestPlayFlag = 0;
    ApplyCommandLine(c.words);
    EXPECT_EQ(DataFolderPrefix, c.prefix);
    EXPECT_EQ(TestPlayFlag, c.testPlay);
  }
  std::vector<std::string> late(40, "x");
  late.push_back("Test_Of_Main");  // the 41st word is never examined
  TestPlayFlag = 0;
  ApplyCommandLine(late);
  EXPECT_EQ(TestPlayFlag, 0);
  DataFolderPrefix = "Data/";
}

TEST(WindowTitle, TemplatesAndGauge) {
  g_GameSettings = GameSettings();
  g_GameSettings.strings[kStringTitle] = "Quest";
  g_GameSettings.strings[kStringSecondTitle] = " II";
  InterfaceLanguage = 1;
  EXPECT_EQ(ComposeWindowTitle(-1).rfind("Quest II", 0), 0u);
  g_GameSettings.strings[kStringWindowTitle1] = "<TITLE><TITLE_PLUS> <GUAGE>";
  InterfaceLanguage = 0;
  EXPECT_EQ(ComposeWindowTitle(2), "Quest II ■ ■ □ □ ");
  InterfaceLanguage = 1;
  g_GameSettings = GameSettings();
}

namespace {
void WriteBytes(const std::string& path, std::vector<uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
std::vector<uint8_t> Header(uint16_t version, uint16_t word) {
  std::vector<uint8_t> h(64, 0);
  h[0] = 'D';
  h[1] = 'X';
  h[2] = static_cast<uint8_t>(version);
  h[46] = static_cast<uint8_t>(word & 0xFF);
  h[47] = static_cast<uint8_t>(word >> 8);
  return h;
}
}  // namespace

TEST(ArchiveProbe, KindsFromTheHeader) {
  TempFolder folder;
  const std::string dir = folder.path() + "/";
  struct Case {
    std::vector<uint8_t> bytes;
    int kind;
  };
  const Case cases[] = {
      {Header(8, 0), 10},   {Header(8, 300), 11}, {Header(8, 314), 12},
      {Header(8, 1000), 1000}, {Header(8, 7), -3}, {Header(6, 0), 9},
      {{'X', 'D', 8, 0}, -2},  {{'D', 'X', 8}, -2},  // too short for a header
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir + "a" + std::to_string(n++) + ".zelk";
    WriteBytes(path, c.bytes);
    EXPECT_EQ(ProbeArchiveHeader(path), c.kind) << path;
  }
  // No file: a folder of its name (cut at the last dot only) or nothing.
  std::filesystem::create_directories(dir + "my.game/Data");
  EXPECT_EQ(ProbeArchiveHeader(dir + "my.game/Data.zelk"), 0);
  EXPECT_EQ(ProbeArchiveHeader(dir + "my.game/Other.zelk"), -1);
}

TEST(BuiltInKeys, LengthsAndStability) {
  EXPECT_EQ(BuiltInArchiveKey(10).size(), 30u);
  EXPECT_EQ(BuiltInArchiveKey(11).size(), 40u);
  EXPECT_EQ(BuiltInArchiveKey(12).size(), 45u);
  EXPECT_EQ(BuiltInArchiveKey(12), BuiltInArchiveKey(12));
  EXPECT_EQ(BuiltInArchiveKey(1000), "");
}

TEST(GameRuntime, CursorLockAndTransitionEnd) {
  Game_Runtime r;
  r.cursorClipEnable = 0;
  UpdateCursorClip(r, 5);
  EXPECT_EQ(r.cursorLockMode, 1);
  UpdateCursorClip(r, -7);
  EXPECT_EQ(r.cursorLockMode, 0);
  UpdateCursorClip(r, -1);
  EXPECT_EQ(r.cursorLockMode, 0);

  // A transition of length 0 ends on the first drawn frame after its start.
  r.transitionActive = 1;
  r.transitionLength = 0;
  r.transitionCountdown = 0;
  r.transitionMode = 3;
  DrawScreenTransition(r);
  EXPECT_EQ(r.transitionActive, 0);
  EXPECT_EQ(r.transitionMode, -1);

  r.reservedCommonEvent = 12;
  CreateScreenCaptureGraphs(r);
  EXPECT_EQ(r.reservedCommonEvent, -1);

  Game_Runtime copy;
  r.messageText = "m";
  r.sceneNumber = 1;
  AssignGameRuntime(copy, r);
  EXPECT_EQ(copy.messageText, "m");
  EXPECT_EQ(copy.sceneNumber, 1);
}

// The game's own font files, in the game folder and the data folder, are registered at start-up
// (".ttf" before ".ttc", any letter case) and removed again by the names they were recorded by.
TEST(PrivateFonts, RegisteredFromBothFoldersAndRemoved) {
  TempFolder game;
  const std::filesystem::path root = game.path();
  std::filesystem::create_directories(root / "Data");
  const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  for (const char* name : {"b.ttc", "A.TTF", "Data/c.ttf"}) std::filesystem::copy_file(font, root / name);
  std::ofstream(root / "notes.txt") << "not a font";
  std::ofstream(root / "ttf") << "no extension";
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root);
  DataFolderPrefix = "Data/";

  RegisterPrivateFonts();
  const std::vector<std::u16string> expected = {u"A.TTF", u"b.ttc", u"Data/c.ttf"};
  EXPECT_EQ(PrivateFontList, expected);
  for (const std::u16string& name : PrivateFontList)
    EXPECT_EQ(Win32Font_PrivateFamily(name.c_str()), u"DejaVu Sans Mono") << std::string(name.begin(), name.end());

  RemovePrivateFonts();
  for (const std::u16string& name : PrivateFontList) EXPECT_TRUE(Win32Font_PrivateFamily(name.c_str()).empty());
  std::filesystem::current_path(before);
}

// Old games play at the loudness they were made for: the library's old volume curve for data
// version 210 and older.
TEST(GameDataSettings, OldVolumeCurveUpToDataVersion210) {
  const GameSettings before = g_GameSettings;
  for (const auto& [version, curve] : {std::pair{150, 1}, std::pair{210, 1}, std::pair{211, 0}, std::pair{317, 0}}) {
    g_GameSettings.values[kValueDataVersion] = static_cast<int16_t>(version);
    ZeRad::g_sound.oldVolumeCurve = 1 - curve;
    ApplyGameDataLibrarySettings();
    EXPECT_EQ(ZeRad::g_sound.oldVolumeCurve, curve) << "data version " << version;
  }
  g_GameSettings = before;
  ZeRad::g_sound.oldVolumeCurve = 0;
}

// The drawing-filter byte decides how the screen is scaled to the window or the display:
// 1 smooths (the library's 0, bilinear), anything else keeps sharp pixels (1, nearest).
TEST(GameDataSettings, DrawingFilterChoosesTheScreenScalingFilter) {
  const GameSettings before = g_GameSettings;
  const int width = ScreenWidth, height = ScreenHeight, scale = WindowScale, tile = TileSize, step = FrameStep;
  for (const auto& [byte, filter] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{2, 1}}) {
    g_GameSettings.settingBytes[kSettingPictureFilter] = static_cast<int8_t>(byte);
    ZeRad::Screen.scalingFilter = 1 - filter;
    ApplyGameScreenMode(32);
    EXPECT_EQ(ZeRad::Screen.scalingFilter, filter) << "drawing-filter byte " << byte;
  }
  g_GameSettings = before;
  ScreenWidth = width, ScreenHeight = height, WindowScale = scale, TileSize = tile, FrameStep = step;
}
