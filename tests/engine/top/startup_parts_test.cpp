// Pieces of the start-up: the command line, the start-up window title, the archive probe and
// key file, and the game-system object's transition and cursor-lock rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "engine/core/data_source.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/private_fonts.h"
#include "engine/top/program_main.h"
#include "engine/core/temp_folder.h"
#include "engine/core/text_encoding.h"
#include "library/files/archive_filesystem.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "library/sound/sound_types.h"
#include "platform/win32/gdi32_font.h"
#include "tools/archive_writer.h"
#include "tools/test_game_writer.h"
#include "tests/library/sound/sound_fixture.h"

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
  // "<TITLE>" first, then "<TITLE_PLUS>", also where the title brought one in.
  g_GameSettings.strings[kStringTitle] = "Quest<TITLE_PLUS>";
  EXPECT_EQ(ComposeWindowTitle(2), "Quest II II ■ ■ □ □ ");
  g_GameSettings.strings[kStringWindowTitle0] = "<TITLE_PLUS>|<TITLE>";
  g_GameSettings.strings[kStringSecondTitle] = "<TITLE>";
  EXPECT_EQ(ComposeWindowTitle(-1), "<TITLE>|Quest<TITLE>");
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

namespace {

// An archive of one file of `bytes` noise-free bytes, stored as they are, with the given key.
std::vector<uint8_t> SmallArchive(size_t bytes, const std::string& key) {
  plavo::tools::ArchiveSourceEntry root;
  root.directory = true;
  plavo::tools::ArchiveSourceEntry file;
  file.name = "f.bin";
  file.data.assign(bytes, 7);
  root.children.push_back(file);
  plavo::tools::ArchivePackOptions options;
  options.key = key;
  options.coding = plavo::tools::ArchiveCoding::None;
  return plavo::tools::BuildArchive(root, options);
}

}  // namespace

// The archives inside the data folder are preloaded in the order the folder listing gives
// (letters of any case in the extension), each while it is smaller than what is left of the
// budget, which it then takes; one of exactly 128 MiB never is, whatever the budget.
TEST(ArchivePreload, BudgetListingOrderAndSizeLimit) {
  TempFolder folder;
  const std::string savedGame = GameFolder, savedPrefix = DataFolderPrefix, savedPath = DataFolderPath;
  GameFolder = folder.path() + "/";
  DataFolderPrefix = "Data/";
  DataFolderPath = GameFolder + DataFolderPrefix;
  std::filesystem::create_directories(DataFolderPath);
  ZeRad::SetArchiveExtension("zelk");
  ZeRad::SetArchiveKeyString("preloadkey");
  std::vector<int64_t> sizes;
  for (const auto& [name, bytes] : {std::pair<std::string, size_t>{"a.zelk", 1000}, {"B.ZELK", 3000}, {"c.zelk", 5000},
                                    {"d.zelk", 100}}) {
    const std::vector<uint8_t> archive = SmallArchive(bytes, "preloadkey");
    WriteBytes(DataFolderPath + name, archive);
    sizes.push_back(static_cast<int64_t>(archive.size()));
  }
  // Listed B.ZELK, a, c, d: B and a fit, c is larger than the rest of the budget, d fits again.
  const int64_t budget = sizes[0] + sizes[1] + sizes[2] / 2;
  PreloadArchives(budget);
  EXPECT_EQ(PreloadedArchiveList,
            (std::vector<std::string>{DataFolderPath + "B.ZELK", DataFolderPath + "a.zelk", DataFolderPath + "d.zelk"}));
  for (const std::string& path : PreloadedArchiveList) ZeRad::ReleasePreloadedArchive(path.c_str());

  // A single archive beside the program (named in any letter case): preloaded when below
  // 128 MiB and the budget; one of exactly 128 MiB is not, nor one larger than the budget.
  WriteBytes(GameFolder + "DATA.Zelk", SmallArchive(2000, "preloadkey"));
  PreloadArchives(kPreloadBudgetCap);
  EXPECT_EQ(PreloadedArchiveList, std::vector<std::string>{GameFolder + "Data.zelk"});
  for (const std::string& path : PreloadedArchiveList) ZeRad::ReleasePreloadedArchive(path.c_str());
  PreloadArchives(1000);
  EXPECT_TRUE(PreloadedArchiveList.empty());
  std::filesystem::resize_file(GameFolder + "DATA.Zelk", static_cast<uintmax_t>(kPreloadSizeLimit));
  PreloadArchives(kPreloadBudgetCap);
  EXPECT_TRUE(PreloadedArchiveList.empty());
  PreloadedArchiveList.clear();
  ZeRad::SetArchiveKeyString(nullptr);
  GameFolder = savedGame;
  DataFolderPrefix = savedPrefix;
  DataFolderPath = savedPath;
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

// A data folder in another letter case on disk than the player names it ("data" for "Data/", as
// a case-insensitive file system lets a game ship): its fonts are registered all the same.
TEST(PrivateFonts, FoundInTheDataFolderInAnotherCase) {
  TempFolder game;
  const std::filesystem::path root = game.path();
  std::filesystem::create_directories(root / "data");
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", root / "data/c.ttf");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(root);
  DataFolderPrefix = "Data/";

  RegisterPrivateFonts();
  ASSERT_EQ(PrivateFontList.size(), 1u);
  EXPECT_EQ(Win32Font_PrivateFamily(PrivateFontList[0].c_str()), u"DejaVu Sans Mono");
  RemovePrivateFonts();
  EXPECT_TRUE(Win32Font_PrivateFamily(PrivateFontList[0].c_str()).empty());
  std::filesystem::current_path(before);
}

// Runs in a process of its own, with the sound system started on the pull device whose frames
// it takes itself: a sound of one steady level is played at full volume and then at volume 128
// after the game data's settings; the played level, as a share of the full one, shows the curve.
// Exit code 0 when every data version gave its curve's share.
[[noreturn]] void PlayAtHalfVolumeAfterTheGameData() {
  ZeRad::AudioDevice_SetPullMode(1, nullptr);
  if (ZeRad::SoundConvert_Initialize() != 0 || ZeRad::Sound_Initialize() != 0) std::_Exit(2);
  ZeRad::WaveLayout wave;
  wave.data = ZeRad::Samples16(std::vector<std::int16_t>(4000, 16000));
  const std::vector<std::uint8_t> image = ZeRad::BuildWave(wave);
  const int sound = ZeRad::LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  if (sound == -1) std::_Exit(3);
  auto playedLevel = [sound](int volume) {
    ZeRad::SetSoundHandleVolume(volume, sound);
    ZeRad::PlaySoundHandle(sound, ZeRad::DX_PLAYTYPE_BACK, 1);
    std::vector<float> out(12000 * 2);
    for (int done = 0; done < 12000; done += 500) {
      ZeRad::AudioDevice_Pull(reinterpret_cast<std::uint8_t*>(out.data() + static_cast<size_t>(done) * 2), 500);
    }
    float peak = 0.0f;
    for (size_t i = 0; i < out.size(); i += 2) peak = std::max(peak, std::fabs(out[i]));
    return peak;
  };
  const float full = playedLevel(255);
  if (full < 0.4f) std::_Exit(4);
  // The old curve lowers a sound to the square root of its volume share, the new one to the
  // share to the power 2.5: at 128 of 255, 0.71 against 0.18 of the full level.
  const double share = 128.0 / 255.0, oldShare = std::sqrt(share), newShare = std::pow(share, 2.5);
  int failures = 0;
  for (int version : {150, 210, 211, 317}) {
    g_GameSettings.values[kValueDataVersion] = static_cast<int16_t>(version);
    ApplyGameDataLibrarySettings();
    const double played = playedLevel(128) / full;
    const double expected = version <= 210 ? oldShare : newShare;
    if (std::fabs(played - expected) > 0.02) {
      std::fprintf(stderr, "data version %d: played at %.3f of the full level, expected %.3f\n", version, played, expected);
      ++failures;
    }
  }
  std::_Exit(failures == 0 ? 0 : 1);
}

// The screen mode as Game.dat gives it: a custom screen of 320 x 240 runs at window scale 2
// whatever its window-scale byte says, while 320 x 240 from 16-pixel tiles takes the byte; the
// frame step is 60 over the frame-rate byte (0 counting as 1); a tile size other than 16, 32,
// 40 or 48 leaves 32.
TEST(GameDataSettings, ScreenSizeWindowScaleAndFrameStep) {
  struct Case {
    int tile, custom, width, height, scaleByte, frameRate;
    int tileSize, scale, screenWidth, screenHeight, frameStep;
  };
  const Case cases[] = {
      {32, 1, 320, 240, 1, 60, 32, 2, 640, 480, 1},
      {32, 1, 320, 240, 3, 30, 32, 2, 640, 480, 2},
      {16, 0, 800, 600, 1, 0, 16, 1, 320, 240, 60},
      {16, 0, 800, 600, 2, 60, 16, 2, 640, 480, 1},
      {32, 1, 800, 600, 1, 20, 32, 1, 800, 600, 3},
      {24, 0, 640, 480, 1, 60, 32, 1, 480, 360, 1},
  };
  const int savedTile = TileSize, savedScale = WindowScale, savedWidth = ScreenWidth, savedHeight = ScreenHeight,
            savedStep = FrameStep;
  TempFolder folder;
  for (const Case& c : cases) {
    plavo::tools::TestGame game = plavo::tools::MakeSmallTestGame();
    game.settings.bytes = plavo::tools::DefaultSettingBytes();
    game.settings.values = plavo::tools::DefaultSettingValues();
    game.settings.bytes[kSettingTileSize] = static_cast<int8_t>(c.tile);
    game.settings.bytes[kSettingFreeScreenSize] = static_cast<int8_t>(c.custom);
    game.settings.bytes[kSettingWindowScale] = static_cast<int8_t>(c.scaleByte);
    game.settings.bytes[kSettingFrameRate] = static_cast<int8_t>(c.frameRate);
    game.settings.values[kValueScreenWidth] = static_cast<int16_t>(c.width);
    game.settings.values[kValueScreenHeight] = static_cast<int16_t>(c.height);
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(game, folder.path(), false, &error)) << error;
    TileSize = 32;
    ASSERT_TRUE(LoadGameSettings(g_GameSettings, folder.path() + "/Data/BasicData/Game.dat", false));
    ApplyGameScreenMode(32);
    const std::string label = "tile " + std::to_string(c.tile) + ", custom " + std::to_string(c.custom) + ", " +
                              std::to_string(c.width) + " x " + std::to_string(c.height) + ", scale byte " +
                              std::to_string(c.scaleByte) + ", frame rate " + std::to_string(c.frameRate);
    EXPECT_EQ(TileSize, c.tileSize) << label;
    EXPECT_EQ(WindowScale, c.scale) << label;
    EXPECT_EQ(ScreenWidth, c.screenWidth) << label;
    EXPECT_EQ(ScreenHeight, c.screenHeight) << label;
    EXPECT_EQ(FrameStep, c.frameStep) << label;
  }
  TileSize = savedTile;
  WindowScale = savedScale;
  ScreenWidth = savedWidth;
  ScreenHeight = savedHeight;
  FrameStep = savedStep;
}

// Games of data version 210 or older were balanced for the library's old volume curve.
TEST(GameDataSettings, OldVolumeCurveUpToDataVersion210) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PlayAtHalfVolumeAfterTheGameData(), ::testing::ExitedWithCode(0), "");
}

// Runs in a process of its own: the game data's screen mode with the drawing-filter byte, the
// library started on it, the window at twice the screen's size; exit code 1 when the scaled
// frame reached the window smoothed, 0 when with sharp pixels.
[[noreturn]] void PresentTwiceTheSizeWithDrawingFilter(int byte) {
  g_GameSettings.values[kValueScreenWidth] = 640;
  g_GameSettings.values[kValueScreenHeight] = 480;
  g_GameSettings.settingBytes[kSettingWindowScale] = 1;
  g_GameSettings.settingBytes[kSettingFreeScreenSize] = 0;
  g_GameSettings.settingBytes[kSettingPictureFilter] = static_cast<int8_t>(byte);
  ApplyGameScreenMode(32);
  ZeRad::SetUseHardwareRendering(0);
  ZeRad::SetWaitForVSync(0);
  if (ZeRad::InitializeLibrary() != 0) std::_Exit(10);
  ZeRad::SetWindowScale(2.0, 2.0);
  if (ZeRad::FlipScreen() != 0) std::_Exit(11);
  const ZeRad::GRAPHICS_PRESENT_RECORD* present = ZeRad::Graphics_GetLastPresentRecord();
  if (present == nullptr || present->kind != 1) std::_Exit(12);
  std::_Exit(present->placement.linear);
}

// The drawing-filter byte decides how the screen is scaled to a larger window or display: 1
// smooths it, anything else keeps sharp pixels.
TEST(GameDataSettings, DrawingFilterChoosesTheScreenScalingFilter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& [byte, smoothed] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{2, 0}}) {
    EXPECT_EXIT(PresentTwiceTheSizeWithDrawingFilter(byte), ::testing::ExitedWithCode(smoothed), "")
        << "drawing-filter byte " << byte;
  }
}

namespace {

// A 24-bit BMP of one row of pixels, each 0xRRGGBB.
void WriteRowBmp(const std::string& path, const std::vector<uint32_t>& pixels) {
  const uint32_t width = static_cast<uint32_t>(pixels.size());
  const uint32_t rowBytes = (width * 3 + 3) / 4 * 4;
  std::vector<uint8_t> file(54 + rowBytes, 0);
  auto put32 = [&file](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<uint32_t>(file.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, 1);
  file[26] = 1;
  file[28] = 24;
  put32(34, rowBytes);
  for (uint32_t x = 0; x < width; ++x) {
    file[54 + x * 3] = static_cast<uint8_t>(pixels[x]);
    file[55 + x * 3] = static_cast<uint8_t>(pixels[x] >> 8);
    file[56 + x * 3] = static_cast<uint8_t>(pixels[x] >> 16);
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
}

// Runs in a process of its own: the start-up's steps around the library start, then a picture
// file of a black and a red pixel, beside a "_a" file that would make both transparent, and a
// picture whose first pixel is transparent by its alpha, each loaded as a game loads a picture
// and drawn with transparency over white. Exit code: 1 when the black pixel was keyed out, 2
// when the "_a" file was applied, 4 when the alpha picture's transparent pixel covered the
// white; 0 when each pixel shows as it should.
[[noreturn]] void DrawAPictureAfterTheStartup() {
  g_GameSettings.values[kValueScreenWidth] = 640;
  g_GameSettings.values[kValueScreenHeight] = 480;
  g_GameSettings.settingBytes[kSettingWindowScale] = 1;
  g_GameSettings.settingBytes[kSettingFreeScreenSize] = 0;
  ApplyGameDataLibrarySettings();
  ApplyGameScreenMode(32);
  SoftModeFlag = 1;
  ApplyRendererChoice();
  ZeRad::SetWaitForVSync(0);
  if (ZeRad::InitializeLibrary() != 0) std::_Exit(10);
  FinishStartupWindow();
  TempFolder folder;
  WriteRowBmp(folder.path() + "/pic.bmp", {0x000000, 0xFF0000});
  WriteRowBmp(folder.path() + "/pic_a.bmp", {0x000000, 0x000000});
  const int graph = ZeRad::LoadGraphFile((folder.path() + "/pic.bmp").c_str(), 0);
  if (graph <= 0) std::_Exit(11);
  ZeRad::DrawRectangle(0, 0, 8, 8, ZeRad::PackScreenColor(255, 255, 255), 1);
  ZeRad::DrawGraphAt(0, 0, graph, 1);
  ZeRad::BASEIMAGE sprite{};
  if (ZeRad::CreateARGB8BaseImage(2, 1, &sprite) != 0) std::_Exit(12);
  static_cast<uint32_t*>(sprite.Pixels)[0] = 0x00000000u;
  static_cast<uint32_t*>(sprite.Pixels)[1] = 0xFF00FF00u;
  const std::u16string spritePath = ConvertUtf8ToWide(folder.path() + "/sprite.png");
  if (ZeRad::SaveBaseImageToPng(spritePath.c_str(), &sprite, 6) != 0) std::_Exit(13);
  ZeRad::FreeBaseImage(&sprite);
  const int spriteGraph = ZeRad::LoadGraphFile((folder.path() + "/sprite.png").c_str(), 0);
  if (spriteGraph <= 0) std::_Exit(14);
  ZeRad::DrawGraphAt(0, 1, spriteGraph, 1);
  const int black = ZeRad::ReadDrawTargetPixel(0, 0) & 0xFFFFFF;
  const int red = ZeRad::ReadDrawTargetPixel(1, 0) & 0xFFFFFF;
  const int clear = ZeRad::ReadDrawTargetPixel(0, 1) & 0xFFFFFF;
  std::fprintf(stderr, "pixels %06x %06x %06x\n", black, red, clear);
  std::_Exit((black != 0 ? 1 : 0) | (red != static_cast<int>(ZeRad::PackScreenColor(255, 0, 0) & 0xFFFFFF) ? 2 : 0) |
             (clear != static_cast<int>(ZeRad::PackScreenColor(255, 255, 255) & 0xFFFFFF) ? 4 : 0));
}

}  // namespace

// Pictures keep their black pixels and take no alpha from a "_a" file beside them: the start-up
// turns the library's colour key and alpha-file lookup off. Transparency by alpha stays.
TEST(GameDataSettings, PicturesKeepBlackAndIgnoreAlphaFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DrawAPictureAfterTheStartup(), ::testing::ExitedWithCode(0), "");
}
