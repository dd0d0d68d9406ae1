// Path safety, folder creation, folder moves and text-mode files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/debug_window.h"
#include "engine/core/globals.h"
#include "engine/core/path_utils.h"
#include "engine/core/game_runtime.h"
#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"

namespace fs = std::filesystem;

namespace {

TEST(GamePaths, SafetyRules) {
  TempFolder game;
  GameFolder = game.path() + "/";
  const struct { const char* path; bool safe; } cases[] = {
      {"..abc", true},        {"Save/Data01.sav", true}, {"a/../b", false},
      {"D:/x", false},        {"%TEMP%", false},         {"//server", false},
      {"\\\\server", false},  {"a/./b", false},          {"/etc/passwd", false},
      {"\\etc", false},
      // "~" is an ordinary name: nothing expands it, so these stay in the game folder.
      {"~backup.txt", true},  {"~/x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSafeGamePath(c.path, 0), c.safe) << c.path;
  // A symbolic link inside the game folder that points outside is refused.
  fs::create_directory_symlink("/tmp", game.path() + "/out");
  EXPECT_FALSE(IsSafeGamePath("out/file.txt", 0));
  EXPECT_TRUE(IsSafeGamePath("in/file.txt", 0));
  GameFolder.clear();
}

TEST(GamePaths, CreateFoldersAlongPath) {
  TempFolder base;
  EXPECT_EQ(CreateFoldersForPath("dir1\\dir2/file.txt", base.path()), "file.txt");
  EXPECT_TRUE(fs::is_directory(base.path() + "/dir1/dir2"));
  EXPECT_EQ(CreateFoldersForPath("../up/f.txt", base.path()), "f.txt");
  EXPECT_TRUE(fs::is_directory(base.path() + "/up"));
  EXPECT_EQ(CreateFoldersForPath("plain.txt", base.path()), "plain.txt");
}

TEST(GamePaths, CopyFolderTreeMovesAndMerges) {
  TempFolder root;
  const fs::path src = root.path() + "/src";
  const fs::path dst = root.path() + "/dst";
  fs::create_directories(src / "sub");
  fs::create_directories(dst);
  std::ofstream(src / "a.txt") << "new";
  std::ofstream(src / "sub" / "b.txt") << "b";
  std::ofstream(src / ".hidden") << "h";
  std::ofstream(dst / "a.txt") << "old";
  EXPECT_TRUE(CopyFolderTree(src.string(), dst.string()));
  EXPECT_EQ(ReadWholeFile(dst / "a.txt"), "new");
  EXPECT_EQ(ReadWholeFile(dst / "sub" / "b.txt"), "b");
  EXPECT_FALSE(fs::exists(src / "a.txt"));
  EXPECT_FALSE(fs::exists(src / "sub"));
  EXPECT_TRUE(fs::exists(src / ".hidden"));
  EXPECT_FALSE(CopyFolderTree(src.string(), src.string()));
  EXPECT_FALSE(CopyFolderTree((root.path() + "/none").c_str(), dst.string()));
  // A name too long for the file system fails cleanly.
  fs::create_directories(src);
  std::ofstream(src / "c.txt") << "c";
  EXPECT_FALSE(CopyFolderTree(src.string(), (dst / std::string(300, 'x')).string()));
}

TEST(TextFiles, WriteAndErrorLogUseCrLf) {
  TempFolder dir;
  const std::string file = dir.path() + "/t.txt";
  EXPECT_TRUE(WriteTextFile("a\nb", file));
  EXPECT_EQ(ReadWholeFile(file), "a\r\nb");
  EXPECT_FALSE(WriteTextFile("x", dir.path() + "/no/such/dir/t.txt"));
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  ClearErrorLog();
  AppendErrorLog("one");
  AppendErrorLog("two");
  EXPECT_EQ(ReadWholeFile("Game_ErrorLog.txt"), "one\r\ntwo\r\n");
  ClearErrorLog();
  EXPECT_FALSE(fs::exists("Game_ErrorLog.txt"));
  fs::current_path(before);
}

// A start notes the log it finds and drops it once it goes on; its own lines stay.
TEST(ErrorLog, AStartDropsTheLogItFoundAndKeepsItsOwnLines) {
  TempFolder dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const struct {
    const char* name;
    const char* found;  // nullptr: no log
    const char* own;    // nullptr: the start logs nothing
    const char* left;   // nullptr: no log
  } cases[] = {
      {"an earlier run's log and lines of this start", "earlier\r\n", "own", "own\r\n"},
      {"an earlier run's log alone", "earlier\r\n", nullptr, nullptr},
      {"no log found", nullptr, "own", "own\r\n"},
      {"nothing at all", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("Game_ErrorLog.txt");
    if (c.found != nullptr) WriteWholeFile("Game_ErrorLog.txt", c.found);
    NoteEarlierErrorLog();
    if (c.own != nullptr) AppendErrorLog(c.own);
    DropEarlierErrorLog();
    EXPECT_EQ(fs::exists("Game_ErrorLog.txt"), c.left != nullptr);
    if (c.left != nullptr) {
      EXPECT_EQ(ReadWholeFile("Game_ErrorLog.txt"), c.left);
    }
  }
  fs::current_path(before);
}

TEST(ErrorLog, LineEndsAndALogThatCannotBeOpened) {
  TempFolder dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  // Written as text: every line feed becomes CR LF, also one that follows a CR of the text.
  AppendErrorLog("a\nb\r\nc");
  EXPECT_EQ(ReadWholeFile("Game_ErrorLog.txt"), "a\r\nb\r\r\nc\r\n");
  // A folder in the log's place is no file to delete and make anew: it is kept, and the line
  // is written nowhere.
  fs::remove("Game_ErrorLog.txt");
  fs::create_directory("Game_ErrorLog.txt");
  // The run says once, on standard error and in the debug log while the debug window is open,
  // that errors cannot be kept and why; the lines that follow are lost without a word. While the
  // window is closed the debug log takes nothing but error boxes (its opening begins with the
  // notice).
  const std::string where = (fs::current_path() / "Game_ErrorLog.txt").string();
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "window open" : "window closed");
    fs::remove_all("Game_ErrorLog.txt");
    AppendErrorLog("kept");
    ASSERT_EQ(ErrorLogFailure(), "");
    fs::remove("Game_ErrorLog.txt");
    fs::create_directory("Game_ErrorLog.txt");
    g_DebugWindow.open = open;
    DebugLogText.clear();
    DebugLogChanged = false;
    testing::internal::CaptureStderr();
    AppendErrorLog("lost?");
    AppendErrorLog("lost too");
    const std::string said = testing::internal::GetCapturedStderr();
    g_DebugWindow.open = false;
    EXPECT_TRUE(fs::is_directory("Game_ErrorLog.txt"));
    EXPECT_EQ(said.find(where), said.rfind(where)) << said;
    EXPECT_NE(said.find(where), std::string::npos) << said;
    EXPECT_NE(said.find(std::strerror(EISDIR)), std::string::npos) << said;
    EXPECT_EQ(said.find("lost"), std::string::npos) << said;
    EXPECT_NE(ErrorLogFailure().find(where), std::string::npos);
    if (open) {
      EXPECT_NE(DebugLogText.find(where), std::string::npos) << DebugLogText;
      EXPECT_EQ(DebugLogText.find(where), DebugLogText.rfind(where)) << DebugLogText;
      EXPECT_TRUE(DebugLogText.ends_with("\r\n")) << DebugLogText;
      EXPECT_TRUE(DebugLogChanged);
    } else {
      EXPECT_EQ(DebugLogText, "");
      EXPECT_FALSE(DebugLogChanged);
    }
  }
  // A log that can be written again ends the notice.
  fs::remove("Game_ErrorLog.txt");
  AppendErrorLog("kept");
  EXPECT_EQ(ErrorLogFailure(), "");
  EXPECT_EQ(ReadWholeFile("Game_ErrorLog.txt"), "kept\r\n");
  DebugLogText.clear();
  fs::current_path(before);
}

TEST(TileCommands, ChipNumbers) {
  const std::pair<int, int> cases[] = {{7, 7}, {8, 32}, {-11, 8}, {-34, 31}, {0, 0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ConvertChipNumber(in), out) << in;
  const fs::path before = fs::current_path();
  TempFolder dir;
  fs::current_path(dir.path());
  // The error box reports only while a game runs (scene 1) whose state is not being replaced:
  // the runtime starts afresh, whatever an earlier test left in it.
  Game_Runtime saved;
  AssignGameRuntime(saved, g_GameRuntime);
  AssignGameRuntime(g_GameRuntime, Game_Runtime());
  g_GameRuntime.sceneNumber = 1;
  EXPECT_EQ(ConvertChipNumber(-5), 0);
  AssignGameRuntime(g_GameRuntime, saved);
  EXPECT_NE(ReadWholeFile("Game_ErrorLog.txt").find("[-5]"), std::string::npos);
  fs::current_path(before);
}

}  // namespace
