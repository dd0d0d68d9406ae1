// Runs the player headless on games from the test-game writer, in folder and archive form, for
// a fixed number of frames, and checks what it wrote: Game.ini, messages, exit code.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "engine/core/data_source.h"
#include "library/core/char_code.h"
#include "library/files/archive_open.h"
#include "tools/archive_read.h"
#include "fixtures/demo_build.h"
#include "fixtures/test_game_build.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "tools/test_game_writer.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exitCode = -1;
  std::string errors;
};

class PlayerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tool = std::getenv("PLAVO_TOOL");
    const char* player = std::getenv("PLAVO_PLAYER");
    if (tool == nullptr || player == nullptr) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER not set";
    tool_ = tool;
    game_ = folder_.path() + "/game";
    ASSERT_TRUE(plavo_test::CopyTestGame(tool_, player, game_)) << "data make-test-game failed";
  }

  RunResult Run(const std::string& args = "", int frames = 5, const std::string& locale = "C",
                const std::string& environment = "") {
    const std::string errors = folder_.path() + "/stderr.txt";
    const std::string command = "cd " + game_ + " && SDL_VIDEODRIVER=dummy LANG=" + locale +
                                " LC_ALL=" + locale + " " + environment + " " +
                                "PLAVO_EXIT_AFTER_FRAMES=" + std::to_string(frames) +
                                " timeout 300 ./Plavo " + args + " 2> " + errors + " > /dev/null";
    const int status = std::system(command.c_str());
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.errors = ReadWholeFile(errors);
    return r;
  }

  // Packs a folder into an archive with the key of a kind (header word patched for it). The key
  // file the packer writes beside it is removed: each test gives the player its own, or none.
  void Pack(const std::string& from, const std::string& to, int headerWord, const std::string& key) {
    ASSERT_EQ(std::system((tool_ + " archive pack --key '" + key + "' " + from + " " + to +
                           " > /dev/null").c_str()), 0);
    for (const char* name : {"Game.data", "Game.zelk"}) fs::remove(fs::path(to).parent_path() / name);
    std::string bytes = ReadWholeFile(to);
    ASSERT_GE(bytes.size(), 64u);
    bytes[46] = static_cast<char>(headerWord & 0xFF);
    bytes[47] = static_cast<char>(headerWord >> 8);
    WriteWholeFile(to, bytes);
  }

  TempFolder folder_;
  std::string tool_;
  std::string game_;
};

// Game.ini as the player writes it for the test game (its messages are Japanese).
const std::string kGameIni =
    "Start=0\r\nSoftModeFlag=0\r\nWindowModeFlag=1\r\n"
    "SEandBGM=3  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ 3:SE+BGMあり\r\nFrameSkip=0\r\nProxy=\r\n"
    "ProxyPort=\r\nScreenShotFlag=1\r\nF12_Reset=1\r\nDisplay_Number=0\r\nOld_DirectX_Use=0\r\n"
    "ClipBoard_Use=1\r\nMainText_to_ClipBoard=0\r\nSelectedText_to_ClipBoard_F2=0\r\n";

// Changes the first bytes of an entry stored without compression, which nothing in the archive
// can tell: the entry unpacks, its content is no longer what it was.
void DamageStoredEntry(const std::string& packed, const char* entry) {
  int offset = -1;
  {
    ZeRad::ARCHIVE_STATE state;
    ASSERT_TRUE(plavo::tools::OpenArchiveToRead(&state, packed, std::nullopt, nullptr));
    ASSERT_EQ(ZeRad::Archive_GetFileInfo(&state, ZeRad::CHARCODE_UTF8, entry, &offset, nullptr), 0) << entry;
    ZeRad::Archive_Close(&state);
  }
  std::string archive = ReadWholeFile(packed);
  ASSERT_LT(static_cast<size_t>(offset) + 16, archive.size());
  for (size_t i = 0; i < 16; ++i) archive[static_cast<size_t>(offset) + i] ^= 0x5A;
  WriteWholeFile(packed, archive);
}

}  // namespace

TEST_F(PlayerRun, FolderGameRunsAndWritesGameIni) {
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni);
}

TEST_F(PlayerRun, StartFlagLeftSetShowsTheCrashGuardAndForcesWindowMode) {
  WriteWholeFile(game_ + "/Game.ini", "Start=1\r\nWindowModeFlag=0\r\nSEandBGM=1\r\nProxy=p.example\r\n");
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.errors.find("前回の起動失敗を検知しました"), std::string::npos) << r.errors;
  const std::string ini = ReadWholeFile(game_ + "/Game.ini");
  EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos);
  EXPECT_NE(ini.find("WindowModeFlag=1\r\n"), std::string::npos);
  EXPECT_NE(ini.find("SEandBGM=1 "), std::string::npos);  // kept settings survive
  EXPECT_NE(ini.find("Proxy=p.example\r\n"), std::string::npos);
}

// An installed game: the player's user may write Game.ini but not the folder it lies in, so no
// file can be made beside it. The player writes Game.ini in place, at each of its writes, and
// shows no box; the file stays the one the installer made, with its owner and permissions.
TEST_F(PlayerRun, GameIniInAFolderTheUserCannotWriteIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the player as another user";
  if (std::system("runuser -u nobody -- true 2> /dev/null") != 0) GTEST_SKIP() << "runuser -u nobody fails";
  // Longer than what the player writes: nothing of it may be left at the end.
  WriteWholeFile(game_ + "/Game.ini", "Start=0\r\nWindowModeFlag=1\r\nSEandBGM=2\r\n#" + std::string(900, '-') + "\r\n");
  using fs::perms;
  fs::permissions(folder_.path(), perms::owner_all | perms::group_read | perms::group_exec |
                                      perms::others_read | perms::others_exec);
  fs::permissions(game_ + "/Game.ini", perms::owner_read | perms::owner_write | perms::group_read |
                                           perms::group_write | perms::others_read | perms::others_write);
  // The folder is root's: nobody can read and enter it, not write it.
  fs::permissions(game_, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                             perms::others_exec);
  const RunResult r = Run("", 5, "C", "runuser -u nobody -- env");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(r.errors.find("Game.ini"), std::string::npos) << r.errors;
  std::string expected = kGameIni;
  expected.replace(expected.find("SEandBGM=3"), 10, "SEandBGM=2");
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), expected);
  EXPECT_FALSE(fs::exists(game_ + "/Game.ini.new"));
  // No error log can be made there: the run says so once, with the reason, though the game
  // met many errors.
  EXPECT_FALSE(fs::exists(game_ + "/Game_ErrorLog.txt"));
  const std::string notice = game_ + "/Game_ErrorLog.txt";
  size_t said = 0;
  for (size_t at = r.errors.find(notice); at != std::string::npos; at = r.errors.find(notice, at + 1)) ++said;
  EXPECT_EQ(said, 1u) << r.errors;
  EXPECT_NE(r.errors.find("Permission denied"), std::string::npos) << r.errors;
}

// A save the player's user may not read: the game's read of it and its save both say what to
// check, the folder when the folder is in the way, else the file; the save stays as it was.
TEST_F(PlayerRun, ASaveTheUserCannotReachSaysWhetherItsFolderOrTheFileIsInTheWay) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the player as another user";
  if (std::system("runuser -u nobody -- true 2> /dev/null") != 0) GTEST_SKIP() << "runuser -u nobody fails";
  // The demo's data with one event of its own: read a variable of slot 1, save to slot 1, once.
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  plavo::tools::TestCommonEvent reader;
  reader.name = "Reader";
  reader.condition = 0x21;  // automatic start while variable 0 is 0
  const auto command = [](std::vector<int32_t> arguments) {
    plavo::tools::TestCommand c;
    c.arguments = std::move(arguments);
    return c;
  };
  reader.commands = {command({221, 2000004, 1, 2000000}), command({220, 0, 1}),
                     command({121, 2000000, 1, 0, 0x4 | 0x8}), command({0})};
  game.commonEvents = {reader};
  fs::remove_all(game_ + "/Data");
  std::string error;
  ASSERT_TRUE(plavo::tools::WriteTestGame(game, game_, false, &error)) << error;
  RunResult r = Run();
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  const std::string save = game_ + "/Save/SaveData01.sav";
  ASSERT_TRUE(fs::exists(save)) << r.errors;
  const std::string saved = ReadWholeFile(save);
  fs::permissions(folder_.path(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(std::system(("chown -R nobody " + game_).c_str()), 0);

  const struct {
    const char* name;
    std::string closed;          // made unreadable to its owner, nobody
    const char* read;            // the first line of the read's box
    std::string readWhere;       // its second line
    const char* written;         // the first line of the save's box; nullptr: the save is made
  } cases[] = {
      {"the folder", game_ + "/Save", "the save data could not be read; please check the folder's access permissions",
       "Save", "the save data could not be saved; please check the folder's access permissions"},
      {"the file", save, "the save data could not be read; please check the file's access permissions",
       "Save/SaveData01.sav", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(game_ + "/Game_ErrorLog.txt");
    fs::permissions(c.closed, fs::perms::none);
    r = Run("", 5, "C", "runuser -u nobody -- env");
    fs::permissions(c.closed, fs::perms::owner_all);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    EXPECT_NE(log.find(std::string(c.read) + "\r\n" + c.readWhere + "\r\n"), std::string::npos) << log;
    if (c.written != nullptr) {
      EXPECT_NE(log.find(std::string(c.written) + "\r\n" + c.readWhere + "\r\n"), std::string::npos) << log;
      EXPECT_EQ(ReadWholeFile(save), saved);
    } else {
      EXPECT_EQ(log.find("could not be saved"), std::string::npos) << log;
    }
  }
}

// A list of saves that reads several values of each of several slots, frame after frame, from
// a Save folder the player's user may not read: the player asked once (nothing was pressed
// since), so one box says so, not one per read.
TEST_F(PlayerRun, AListOfSavesInAFolderTheUserCannotReadSaysSoOnceForTheAsk) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the player as another user";
  if (std::system("runuser -u nobody -- true 2> /dev/null") != 0) GTEST_SKIP() << "runuser -u nobody fails";
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  plavo::tools::TestCommonEvent list;
  list.name = "Save list";
  list.condition = 0x21;  // automatic start while variable 0 is 0: every frame
  list.commands.clear();
  for (int32_t slot = 1; slot <= 4; ++slot) {
    for (const int32_t value : {2000000, 2000004, 9000024}) {
      plavo::tools::TestCommand read;
      read.arguments = {221, 2000010, slot, value};
      list.commands.push_back(read);
    }
  }
  // A frame's wait, and the list is read again.
  list.commands.emplace_back();
  list.commands.back().arguments = {180, 1};
  list.commands.emplace_back();
  game.commonEvents = {list};
  fs::remove_all(game_ + "/Data");
  std::string error;
  ASSERT_TRUE(plavo::tools::WriteTestGame(game, game_, false, &error)) << error;
  fs::create_directory(game_ + "/Save");
  fs::permissions(folder_.path(), fs::perms::others_exec, fs::perm_options::add);
  ASSERT_EQ(std::system(("chown -R nobody " + game_).c_str()), 0);
  fs::permissions(game_ + "/Save", fs::perms::none);

  const RunResult r = Run("", 10, "C", "runuser -u nobody -- env");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  int boxes = 0;
  for (size_t at = log.find("could not be read"); at != std::string::npos; at = log.find("could not be read", at + 1)) ++boxes;
  EXPECT_EQ(boxes, 1) << log;
  EXPECT_NE(log.find("please check the folder's access permissions\r\nSave\r\n"), std::string::npos) << log;
}

TEST_F(PlayerRun, DataFolderFromTheCommandLine) {
  fs::rename(game_ + "/Data", game_ + "/MyData");
  const RunResult r = Run("-f MyData");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.errors.find("Error!"), std::string::npos) << r.errors;
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni);
}

TEST_F(PlayerRun, MissingDataStopsWithItsMessage) {
  WriteWholeFile(game_ + "/Game.ini", "WindowModeFlag=0\r\n");
  fs::remove(game_ + "/Data/BasicData/Game.dat");
  WriteWholeFile(game_ + "/Game_ErrorLog.txt", "an earlier run\r\n");
  const std::string shot = folder_.path() + "/last.png";
  RunResult r = Run("", 5, "C", "PLAVO_LAST_FRAME_PNG=" + shot);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.errors.find("Game.dat"), std::string::npos) << r.errors;
  // An unreadable Game.dat shows its box and the start goes on with the settings it had: the
  // game plays its frames and writes Game.ini at the end, the player's own setting kept.
  EXPECT_TRUE(fs::exists(shot)) << r.errors;
  const std::string ini = ReadWholeFile(game_ + "/Game.ini");
  EXPECT_NE(ini.find("Start=0\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("WindowModeFlag=0\r\n"), std::string::npos) << ini;
  // The run's first error, before the loading screen, is in the error log with the later ones;
  // the earlier run's log is gone.
  const std::string firstLog = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  EXPECT_NE(firstLog.find("BasicData/Game.dat"), std::string::npos) << firstLog;
  EXPECT_EQ(firstLog.find("an earlier run"), std::string::npos) << firstLog;

  // Without Game.dat the locale chooses the language of the messages.
  r = Run("", 5, "ja_JP.UTF-8");
  EXPECT_NE(r.errors.find("基本情報データ"), std::string::npos) << r.errors;
  r = Run();
  EXPECT_EQ(r.errors.find("基本情報データ"), std::string::npos) << r.errors;

  fs::remove_all(game_ + "/Data");
  fs::remove(game_ + "/Game_ErrorLog.txt");
  r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("[Error!]"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(game_ + "/Data/"), std::string::npos) << r.errors;
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  EXPECT_NE(log.find("Error!"), std::string::npos) << log;
  EXPECT_NE(log.find(game_ + "/Data/"), std::string::npos) << log;
}

// A Game.dat that is there but cannot be used (empty, or not the editor's data) is named where
// it lies, not reported as a missing Game.dat of the game folder.
TEST_F(PlayerRun, AnUnusableGameDatIsNamedWhereItLies) {
  for (const std::string& bytes : {std::string(), std::string("not the settings")}) {
    SCOPED_TRACE(bytes.empty() ? "empty" : "not the settings");
    WriteWholeFile(game_ + "/Data/BasicData/Game.dat", bytes);
    fs::remove(game_ + "/Game_ErrorLog.txt");
    const RunResult r = Run();
    EXPECT_NE(r.errors.find(game_ + "/Data/BasicData/Game.dat"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find(game_ + "/Game.dat"), std::string::npos) << r.errors;
    const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    EXPECT_NE(log.find(game_ + "/Data/BasicData/Game.dat"), std::string::npos) << log;
  }
}

TEST_F(PlayerRun, MissingMapEndsTheGameWithItsMessageAndAFailure) {
  fs::remove_all(game_ + "/Data/MapData");
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("MapData/Map000.map"), std::string::npos) << r.errors;
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  EXPECT_NE(log.find("MapData/Map000.map"), std::string::npos) << log;
  EXPECT_EQ(log.find("はありますが"), std::string::npos) << log;  // it is not there
}

// The start map packed in an archive whose entry does not unpack: the box is that of a map
// that is not there, and the error log says that it is there but cannot be read.
TEST_F(PlayerRun, ADamagedMapEntryIsLoggedAsThereButUnreadable) {
  ASSERT_EQ(std::system((tool_ + " archive pack --coding lz " + game_ + "/Data/MapData " + game_ +
                         "/Data/MapData.zelk > /dev/null").c_str()), 0);
  fs::remove_all(game_ + "/Data/MapData");
  std::string archive = ReadWholeFile(game_ + "/Data/MapData.zelk");
  // The first stored entry, the start map's, begins at the data offset with its packed head.
  uint64_t dataOffset = 0;
  std::memcpy(&dataOffset, archive.data() + 8, 8);
  ASSERT_LT(dataOffset + 9, archive.size());
  for (uint64_t i = dataOffset; i < dataOffset + 9; ++i) archive[i] = static_cast<char>(archive[i] ^ 0x5A);
  WriteWholeFile(game_ + "/Data/MapData.zelk", archive);
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 1);
  const std::string path = game_ + "/Data/MapData/Map000.map";
  EXPECT_NE(r.errors.find("マップファイル " + path + " がありません"), std::string::npos) << r.errors;
  const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
  const std::string there = "マップファイル " + path + " はありますが、読み込めませんでした";
  EXPECT_NE(log.find(there), std::string::npos) << log;
  EXPECT_NE(r.errors.find(there), std::string::npos) << r.errors;
}

// The demo's town music and title picture, each packed alone in an archive of its folder whose
// entry does not unpack: the box is that of a file not found, as for any file that cannot be
// opened, and the error log says that the archive holds it damaged.
TEST_F(PlayerRun, ADamagedSoundOrImageEntryIsLoggedAsDamaged) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "run through ctest";
  const struct {
    const char* folder;
    const char* file;
    const char* box;  // the part of the box's text that names the file
  } cases[] = {
      {"Music", "theme.mid", "Cannot locate MIDI file type 1-0:Music/theme.mid"},
      {"Pictures", "title.png", "Data/Pictures/title.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(game_);
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game_));
    const std::string folder = game_ + "/Data/" + c.folder;
    const std::string packed = folder + ".zelk";
    const std::string alone = folder_.path() + "/alone";
    fs::remove_all(alone);
    fs::create_directory(alone);
    fs::copy_file(folder + "/" + c.file, alone + "/" + c.file);
    ASSERT_EQ(std::system((tool_ + " archive pack --coding lz " + alone + " " + packed + " > /dev/null").c_str()), 0);
    fs::remove_all(folder);
    // The one stored entry begins at the data offset with its packed head.
    std::string archive = ReadWholeFile(packed);
    uint64_t dataOffset = 0;
    std::memcpy(&dataOffset, archive.data() + 8, 8);
    ASSERT_LT(dataOffset + 9, archive.size());
    for (uint64_t i = dataOffset; i < dataOffset + 9; ++i) archive[i] = static_cast<char>(archive[i] ^ 0x5A);
    WriteWholeFile(packed, archive);
    const RunResult r = Run("", 30);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_NE(r.errors.find(c.box), std::string::npos) << r.errors;
    const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    const std::string damaged =
        std::string("Data/") + c.folder + "/" + c.file + " is in the archive but is damaged and cannot be read";
    EXPECT_NE(log.find(damaged), std::string::npos) << log;
    EXPECT_NE(r.errors.find(damaged), std::string::npos) << r.errors;
  }
}

// The demo packed whole into Data.zelk without compression, the start map's tile image changed
// inside its stored entry, which nothing in the archive can tell: the file reads, the image does
// not decode. The box says so and names the image; it gives no advice about file access or about
// another system, and the entry is not logged as a damaged archive entry (it unpacked).
TEST_F(PlayerRun, AnImageThatReadsButDoesNotDecodeIsNamedAsNotAnImage) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "run through ctest";
  fs::remove_all(game_);
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game_));
  const std::string packed = game_ + "/Data.zelk";
  ASSERT_EQ(std::system((tool_ + " archive pack --coding none " + game_ + "/Data " + packed + " > /dev/null").c_str()), 0);
  fs::remove_all(game_ + "/Data");
  const char* entry = "Tiles/demo.png";
  ASSERT_NO_FATAL_FAILURE(DamageStoredEntry(packed, entry));
  const RunResult r = Run("", 30);
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_NE(r.errors.find("[Image Error] The image could not be read: it is damaged or is not an image."),
            std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(entry), std::string::npos) << r.errors;
  for (const char* advice : {"Access Error", "Cannot access", "Windows", "administrator"}) {
    EXPECT_EQ(r.errors.find(advice), std::string::npos) << advice << "\n" << r.errors;
  }
  EXPECT_EQ(r.errors.find("is in the archive but is damaged"), std::string::npos) << r.errors;
}

// The demo with its townsperson's face shown from the start, packed whole into Data.zelk without
// compression, one image of each kind changed inside its stored entry at a time: whichever loads
// it (a picture, a character, the tiles, an autotile, the choice window's frame, the loading
// screen, which the start and the title load twice), the run says once, in the same words, that
// the image is damaged or no image, and names it as the game does. Before, a picture blamed the
// memory and named an absolute path into a Data folder the game does not have, the choice
// window's frame and the loading screen said nothing at all (their loads fall in the start and the
// title, where boxes show nothing), and the character was named at each of its two loads.
TEST_F(PlayerRun, EveryImageThatDoesNotDecodeIsNamedOnceAsTheGameNamesIt) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "run through ctest";
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  plavo::tools::TestCommonEvent face;
  face.name = "Face";
  face.condition = 0x03;  // parallel, always
  face.commands.resize(3);
  face.commands[0].arguments = {150, 0, 5, 0, 1, 1, 1, 255, 24, 350, 100, 0};
  face.commands[0].strings = {"Pictures/face.png"};
  face.commands[1].arguments = {180, 600};
  game.commonEvents.push_back(face);
  const std::string text = "[Image Error] The image could not be read: it is damaged or is not an image.";
  for (const char* entry : {"Pictures/title.png", "Pictures/face.png", "Characters/player.png", "Tiles/demo.png",
                            "Autotiles/water.png", "System/box.png", "System/boot.png"}) {
    SCOPED_TRACE(entry);
    fs::remove_all(game_);
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game_));
    std::string error;
    ASSERT_TRUE(plavo::tools::WriteTestGame(game, game_, false, &error)) << error;
    const std::string packed = game_ + "/Data.zelk";
    ASSERT_EQ(std::system((tool_ + " archive pack --coding none " + game_ + "/Data " + packed + " > /dev/null").c_str()), 0);
    fs::remove_all(game_ + "/Data");
    ASSERT_NO_FATAL_FAILURE(DamageStoredEntry(packed, entry));
    const RunResult r = Run("", 40);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    for (const auto& [where, said] : {std::pair{"standard error", r.errors}, std::pair{"error log", log}}) {
      SCOPED_TRACE(where);
      size_t times = 0;
      for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++times;
      EXPECT_EQ(times, 1u) << said;
      const size_t at = said.find(text);
      if (at != std::string::npos) {
        const size_t name = said.find_first_not_of("\r\n", at + text.size());
        EXPECT_EQ(said.compare(name, std::strlen(entry), entry), 0) << said;
      }
      for (const char* other : {"insufficient memory", "/Data/", "Cannot find", "no picture", "could not be read correctly"}) {
        EXPECT_EQ(said.find(other), std::string::npos) << other << "\n" << said;
      }
    }
  }
}

// The demo packed whole into Data.zelk, one entry of each kind damaged at a time (its packed
// head does not unpack): whatever box the start shows for it, or none, the line beside it names
// the entry as damaged, by its place in the game folder as every other line does, on standard
// error as in the error log; an entry that is whole is never named so. The line named Game.dat,
// TileSetData.dat and the icon list by their absolute paths. One damaged entry is one box at
// most, and no text of a refused read is shown as a file's name: a damaged Game.dat gave three
// (its own, one for a Game.dat in the game folder, where old games keep it, and one for the
// image "Data/<<ERROR>>", the name of the shadow its missing settings turned on).
TEST_F(PlayerRun, ADamagedEntryOfEachKindIsNamedOnStandardErrorAndInTheLog) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "run through ctest";
  fs::remove_all(game_);
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game_));
  // An icon list, long enough that its entry is packed.
  std::string iconList;
  for (int i = 0; i < 200; ++i) iconList += "icon" + std::to_string(1000 + i).substr(1) + ".png\r\n";
  WriteWholeFile(game_ + "/Data/BasicData/EncodedIconList.xxxxx", iconList);
  const std::string packed = game_ + "/Data.zelk";
  ASSERT_EQ(std::system((tool_ + " archive pack --coding lz " + game_ + "/Data " + packed + " > /dev/null").c_str()), 0);
  fs::remove_all(game_ + "/Data");
  const std::string whole = ReadWholeFile(packed);
  // The music and the pictures are met by the test above, in archives of their folders. The
  // boot image is loaded again by the title, the icon list is read without a box.
  const struct {
    const char* entry;
    int boxes;  // in the error log, each ended by its rule
  } cases[] = {
      {"BasicData/Game.dat", 1},        {"BasicData/CommonEvent.dat", 1}, {"BasicData/DataBase.dat", 1},
      {"BasicData/TileSetData.dat", 0}, {"System/boot.png", 0},           {"BasicData/EncodedIconList.xxxxx", 0},
  };
  for (const auto& [entry, boxes] : cases) {
    SCOPED_TRACE(entry);
    int offset = -1;
    {
      ZeRad::ARCHIVE_STATE state;
      ASSERT_TRUE(plavo::tools::OpenArchiveToRead(&state, packed, std::nullopt, nullptr));
      ASSERT_EQ(ZeRad::Archive_GetFileInfo(&state, ZeRad::CHARCODE_UTF8, entry, &offset, nullptr), 0);
      ZeRad::Archive_Close(&state);
    }
    std::string archive = whole;
    ASSERT_LT(static_cast<size_t>(offset) + 9, archive.size());
    for (size_t i = 0; i < 9; ++i) archive[static_cast<size_t>(offset) + i] ^= 0x5A;
    WriteWholeFile(packed, archive);
    // Each run starts as the first: a start that ended half-way leaves no crash guard behind.
    fs::remove(game_ + "/Game.ini");
    fs::remove(game_ + "/Game_ErrorLog.txt");
    const RunResult r = Run("", 30);
    const std::string damaged = std::string("Data/") + entry + " is in the archive but is damaged and cannot be read";
    const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    EXPECT_NE(log.find(damaged), std::string::npos) << log;
    EXPECT_NE(r.errors.find(damaged), std::string::npos) << r.errors;
    // Only the damaged entry is named, and once.
    std::istringstream lines(r.errors);
    int named = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" is in the archive but is damaged") != std::string::npos) {
        EXPECT_EQ(line, "File " + damaged) << line;
        ++named;
      }
    }
    EXPECT_EQ(named, 1) << r.errors;
    int rules = 0;
    for (size_t at = log.find("--------------------\r\n"); at != std::string::npos;
         at = log.find("--------------------\r\n", at + 1))
      ++rules;
    EXPECT_EQ(rules, boxes) << log;
    EXPECT_EQ(log.find("<<ERROR>>"), std::string::npos) << log;
  }
}

// A tile value no tile has, on the first frame's screen: the box names the value and its place
// and the game ends with a failure.
TEST_F(PlayerRun, ANegativeTileOnScreenEndsTheGameWithItsMessageAndAFailure) {
  plavo::tools::TestGame game = plavo::tools::MakeSmallTestGame();
  plavo::tools::TestMap& map = game.maps[0];
  const size_t cells = static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
  if (map.tiles.empty()) {
    map.tiles.resize(3 * cells);
    for (size_t i = 0; i < map.tiles.size(); ++i) map.tiles[i] = static_cast<int32_t>(i % 37);
  }
  map.tiles[cells + static_cast<size_t>(2 * map.height + 1)] = -7;  // layer 1, x 2, y 1
  std::string error;
  ASSERT_TRUE(plavo::tools::WriteTestGame(game, game_, false, &error)) << error;
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("-7"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("2 X:2 Y:1)"), std::string::npos) << r.errors;
}

// The archive is found whatever the letter case of its name and extension, as the library finds
// the files inside it.
TEST_F(PlayerRun, SingleArchiveWithBuiltInKey) {
  Pack(game_ + "/Data", game_ + "/DATA.Zelk", 300, BuiltInArchiveKey(11));
  fs::remove_all(game_ + "/Data");
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni) << r.errors;
}

// A game that downloaded a new archive into "_NetDownloadData" starts with it: the merge runs
// before the data source is chosen, so the damaged archive it replaces is never opened, and the
// download folder is gone afterwards.
TEST_F(PlayerRun, DownloadedDataReplacesTheArchiveBeforeItIsOpened) {
  fs::create_directories(game_ + "/_NetDownloadData");
  Pack(game_ + "/Data", game_ + "/_NetDownloadData/Data.zelk", 300, BuiltInArchiveKey(11));
  fs::remove_all(game_ + "/Data");
  WriteWholeFile(game_ + "/Data.zelk", std::string(4096, 'x'));
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni) << r.errors;
  EXPECT_FALSE(fs::exists(game_ + "/_NetDownloadData"));
  EXPECT_NE(ReadWholeFile(game_ + "/Data.zelk"), std::string(4096, 'x'));
}

TEST_F(PlayerRun, SingleArchivePackedWithoutAKeyIsRead) {
  // The packer's own choice of key, as a game author packs Data.zelk, is one the player reads.
  ASSERT_EQ(std::system((tool_ + " archive pack " + game_ + "/Data " + game_ + "/Data.zelk > /dev/null").c_str()), 0);
  fs::remove_all(game_ + "/Data");
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.errors.find("Game.dat"), std::string::npos) << r.errors;
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni) << r.errors;
}

namespace {
// A key file: extension index, seed, key characters spread through a scrambled body.
std::string MakeKeyFile(int extensionIndex, uint8_t seed, const std::string& key) {
  std::string bytes(23736, '\0');
  bytes[2] = static_cast<char>(extensionIndex);
  bytes[4] = static_cast<char>(seed);
  bytes[19] = static_cast<char>(key.size());
  const size_t stride = 22705 / key.size();
  for (size_t i = 0; i < key.size(); ++i) bytes[30 + stride * i] = key[i];
  uint32_t state = seed;
  for (size_t i = 20; i < 23735; ++i) {
    state = state * 214013u + 2531011u;
    bytes[i] = static_cast<char>(bytes[i] ^ ((((state >> 16) & 0x7FFF)) >> 12));
  }
  bytes[23735] = static_cast<char>(149);
  return bytes;
}
}  // namespace

TEST_F(PlayerRun, ArchivesWithTheGamesOwnKeyFile) {
  // One archive per subfolder inside the data folder, the key from a key file beside the
  // player (its name in any letter case) that also chooses the ".pak" extension.
  Pack(game_ + "/Data/BasicData", game_ + "/Data/BasicData.pak", 1000, "OurOwnKey42");
  fs::remove_all(game_ + "/Data/BasicData");
  WriteWholeFile(game_ + "/LIST.Data", MakeKeyFile(2, 77, "OurOwnKey42"));
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni) << r.errors;
}

// The archives are found whatever the case of their extension, as the folder listing matches it.
TEST_F(PlayerRun, ArchivesOfTwoKindsStopNamingBoth) {
  fs::create_directories(game_ + "/Data/Extra");
  WriteWholeFile(game_ + "/Data/Extra/x.txt", "x");
  Pack(game_ + "/Data/BasicData", game_ + "/Data/BasicData.zelk", 0, BuiltInArchiveKey(10));
  Pack(game_ + "/Data/Extra", game_ + "/Data/Extra.ZELK", 314, BuiltInArchiveKey(12));
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("BasicData.zelk"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("Extra.ZELK"), std::string::npos) << r.errors;
  EXPECT_FALSE(fs::exists(game_ + "/Game.ini"));
}

TEST(DemoGame, BuildsAndRunsWithItsLoadingScreenImages) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP();
  TempFolder folder;
  const std::string game = folder.path() + "/demo";
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
  const std::string errors = folder.path() + "/stderr.txt";
  const int status = std::system(("cd " + game + " && SDL_VIDEODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=3 "
                                  "timeout 300 ./Plavo 2> " + errors).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // No image was missing and no start-up box was shown.
  EXPECT_EQ(ReadWholeFile(errors), "");
  EXPECT_TRUE(fs::exists(game + "/Game.ini"));
}

// A game packed with a key of its own, shipped as the player, the archive and the key file the
// packer wrote beside it and nothing else, plays as from its data folder: the same title, no
// message and no error log. The key's text stands in neither file.
TEST(DemoGame, PackedWithAKeyOfItsOwnPlaysAsFromItsFolder) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP();
  TempFolder folder;
  const std::string game = folder.path() + "/demo";
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
  auto play = [&](const std::string& where, const std::string& shot) {
    const std::string errors = folder.path() + "/stderr.txt";
    const int status = std::system(("cd " + where + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "
                                    "PLAVO_EXIT_AFTER_FRAMES=120 PLAVO_LAST_FRAME_PNG=" + shot +
                                    " timeout 300 ./Plavo 2> " + errors).c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where;
    EXPECT_EQ(ReadWholeFile(errors), "") << where;
    EXPECT_FALSE(fs::exists(where + "/Game_ErrorLog.txt")) << where;
  };
  play(game, folder.path() + "/from_folder.png");
  const std::string key = "Lantern-Key_0042";
  ASSERT_EQ(std::system((paths->tool + " archive pack --key " + key + " " + game + "/Data " + game +
                         "/Data.zelk > /dev/null").c_str()), 0);
  const std::string shipped = folder.path() + "/shipped";
  fs::create_directories(shipped);
  for (const char* name : {"Plavo", "Data.zelk", "Game.data"}) {
    ASSERT_TRUE(fs::exists(game + "/" + name)) << name;
    fs::copy_file(game + "/" + name, shipped + "/" + name);
  }
  for (const char* name : {"Data.zelk", "Game.data"})
    EXPECT_EQ(ReadWholeFile(shipped + "/" + name).find(key), std::string::npos) << name;
  play(shipped, folder.path() + "/from_archive.png");
  // The same title from both: every pixel equal but those of the choice cursor, whose pulse is
  // at another phase where a loaded machine made the loading screen take another count of frames.
  auto read = [](const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::make_pair(0u, pixels);
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) pixels.clear();
    return std::make_pair(image.width, pixels);
  };
  const auto [width, fromFolder] = read(folder.path() + "/from_folder.png");
  const auto [archiveWidth, fromArchive] = read(folder.path() + "/from_archive.png");
  ASSERT_FALSE(fromFolder.empty());
  ASSERT_EQ(fromArchive.size(), fromFolder.size());
  ASSERT_EQ(archiveWidth, width);
  int differing = 0, outsideCursor = 0;
  for (std::size_t i = 0; i < fromFolder.size(); i += 3) {
    if (std::equal(&fromFolder[i], &fromFolder[i] + 3, &fromArchive[i])) continue;
    const unsigned x = static_cast<unsigned>(i / 3 % width), y = static_cast<unsigned>(i / 3 / width);
    ++differing;
    if (x < 262 || x > 378 || y < 176 || y > 214) ++outsideCursor;
  }
  EXPECT_EQ(outsideCursor, 0) << differing << " pixels differ";
}

// Packed into the data folder under another extension, the key file goes there too and names
// that extension, so the player lists the ".pak" archives and opens them with the key.
TEST_F(PlayerRun, ArchiveInTheDataFolderPackedWithAKey) {
  ASSERT_EQ(std::system((tool_ + " archive pack --key InnerKey9 " + game_ + "/Data/BasicData " + game_ +
                         "/Data/BasicData.pak > /dev/null").c_str()), 0);
  fs::remove_all(game_ + "/Data/BasicData");
  const RunResult r = Run();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.errors.find("Game.dat"), std::string::npos) << r.errors;
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni) << r.errors;
}

TEST_F(PlayerRun, SigtermEndsInOrderAndWritesGameIni) {
  // The signal is sent once the player has taken it over, not after a fixed wait that a loaded
  // machine outruns: its first window installs the handler, which the process's caught-signal
  // mask in /proc shows (SIGTERM is bit 14 of the mask's last four hex digits). The library's
  // log cannot tell: a game outside test play writes none.
  const std::string command =
      "cd " + game_ + " && (SDL_VIDEODRIVER=dummy ./Plavo 2>/dev/null & pid=$!; for i in $(seq 600); do " +
      "mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' /proc/$pid/status 2>/dev/null); low=${mask#${mask%????}}; " +
      "[ -n \"$low\" ] && [ $((0x$low & 0x4000)) -ne 0 ] && break; sleep 0.1; done; " +
      "sleep 0.5; kill -TERM $pid; wait $pid)";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadWholeFile(game_ + "/Game.ini"), kGameIni);
}

// An archive keyed by its game's key file, shipped without a key file that opens it: the start
// stops at once with a box that names the key file and says what is wrong with it, and the box
// is on standard error and in the error log, with no later error in its place.
TEST_F(PlayerRun, AKeyedArchiveWithoutItsKeyFileSaysWhatIsWrongWithTheKeyFile) {
  ASSERT_EQ(std::system((tool_ + " archive pack --key OurOwnKey42 " + game_ + "/Data " + game_ +
                         "/Data.zelk > /dev/null").c_str()), 0);
  fs::remove_all(game_ + "/Data");
  const std::string keyFile = ReadWholeFile(game_ + "/Game.data");
  const struct {
    const char* name;
    std::string bytes;  // of Game.data; none when empty
    const char* says;
  } cases[] = {
      {"missing", "", "was not found"},
      {"another game's", MakeKeyFile(0, 9, "AnotherGamesKey"), "belongs to another archive"},
      {"damaged", keyFile.substr(0, 4000), "is damaged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(game_ + "/Game.data");
    fs::remove(game_ + "/Game_ErrorLog.txt");
    if (!c.bytes.empty()) WriteWholeFile(game_ + "/Game.data", c.bytes);
    const RunResult r = Run();
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    const std::string log = ReadWholeFile(game_ + "/Game_ErrorLog.txt");
    for (const std::string& text : {r.errors, log}) {
      EXPECT_NE(text.find("The key file " + game_ + "/Game.data"), std::string::npos) << text;
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      EXPECT_NE(text.find(game_ + "/Data.zelk"), std::string::npos) << text;
      EXPECT_EQ(text.find("BasicData"), std::string::npos) << text;  // nothing after it
    }
  }
  // With its own key file the archive plays.
  WriteWholeFile(game_ + "/Game.data", keyFile);
  EXPECT_EQ(Run().exitCode, 0);
}

TEST_F(PlayerRun, KeyFileWithABadCheckByteIsIgnored) {
  Pack(game_ + "/Data", game_ + "/Data.zelk", 1000, "OwnKey77");
  fs::remove_all(game_ + "/Data");
  std::string keyFile = MakeKeyFile(0, 5, "OwnKey77");
  keyFile[23735] = 1;
  WriteWholeFile(game_ + "/Game.zelk", keyFile);
  const RunResult r = Run();
  // Its right key is not taken: the archive stays closed, for want of a key file that is one.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("Game.zelk is damaged"), std::string::npos) << r.errors;
}
