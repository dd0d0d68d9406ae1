// Runs the player as a user starts it on a machine without any display (a server, a container, a
// game maker's build machine): no DISPLAY, no WAYLAND_DISPLAY and no SDL_VIDEODRIVER, so SDL
// chooses a driver by itself. Whatever it chooses, nobody can press a key there: every box must
// report itself and let the run go on or end, never wait.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "fixtures/demo_build.h"

namespace fs = std::filesystem;

namespace {

struct NoDisplayCase {
  const char* name;
  std::function<void(const std::string& game, const std::string& tool)> damage;
  int exitCode;         // 1 where the game cannot go on, 0 where play goes on to the frame limit
  const char* message;  // on standard error and in the error log
};

// Overwrites bytes in the middle of a file, as a broken copy or a bad disk leaves it.
void Scribble(const std::string& path, std::size_t at, std::size_t count) {
  std::string bytes = ReadWholeFile(path);
  ASSERT_GT(bytes.size(), at + count) << path;
  for (std::size_t i = 0; i < count; ++i) bytes[at + i] = '\xff';
  WriteWholeFile(path, bytes);
}

}  // namespace

TEST(NoDisplayRun, EveryBoxReportsItselfAndTheRunEnds) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER / PLAVO_SOURCE_DIR not set";
  const NoDisplayCase cases[] = {
      {"missing start map", [](const std::string& game, const std::string&) {
         fs::remove(game + "/Data/MapData/Map000.map");
       }, 1, "Map000.map"},
      {"damaged common events in the archive", [](const std::string& game, const std::string& tool) {
         Scribble(game + "/Data/BasicData/CommonEvent.dat", 40, 20);
         ASSERT_EQ(std::system(("cd " + game + " && " + tool + " archive pack Data Data.zelk > /dev/null").c_str()), 0);
         fs::rename(game + "/Data", game + "/Data.unpacked");
       }, 1, "CommonEvent.dat"},
      {"truncated database", [](const std::string& game, const std::string&) {
         fs::resize_file(game + "/Data/BasicData/DataBase.dat", 20);
       }, 0, "DataBase"},
      {"empty Game.dat", [](const std::string& game, const std::string&) {
         fs::resize_file(game + "/Data/BasicData/Game.dat", 0);
       }, 0, "Game.dat"},
  };
  for (const NoDisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
    ASSERT_NO_FATAL_FAILURE(c.damage(game, paths->tool));
    const std::string errors = folder.path() + "/stderr.txt";
    const std::string shot = folder.path() + "/last.png";
    // `timeout` only ends a run that waits; its status 124 is the fault this test looks for.
    const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER" +
                                " SDL_AUDIODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=20 PLAVO_LAST_FRAME_PNG=" + shot +
                                " timeout 120 ./Plavo 2> " + errors + " > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string stderrText = ReadWholeFile(errors);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << stderrText;
    EXPECT_NE(stderrText.find(c.message), std::string::npos) << stderrText;
    EXPECT_NE(ReadWholeFile(game + "/Game_ErrorLog.txt").find(c.message), std::string::npos);
    // Where play goes on, it plays its frames to the limit and keeps the last one.
    EXPECT_EQ(fs::exists(shot), c.exitCode == 0) << stderrText;
  }
}

// An undamaged game run where there is no display says nothing on standard error but what the
// run's settings are worth: no library the player starts and does not need there speaks (the
// display server's client, without the runtime folder it looks in), and a device refused by
// PLAVO_GRAPHICS is said once, however often the graphics start asks for one.
TEST(NoDisplayRun, AnUndamagedRunSaysOnlyWhatItsSettingsAreWorth) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER / PLAVO_SOURCE_DIR not set";
  struct Case {
    const char* name;
    const char* environment;
    int lines;  // of standard error
  };
  const Case cases[] = {
      {"no runtime folder", "-u XDG_RUNTIME_DIR", 0},
      {"software forced", "-u XDG_RUNTIME_DIR PLAVO_GRAPHICS=software", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
    const std::string errors = folder.path() + "/stderr.txt";
    const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                c.environment + " SDL_AUDIODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=20 timeout 120 ./Plavo 2> " +
                                errors + " > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string stderrText = ReadWholeFile(errors);
    int lines = 0;
    for (char ch : stderrText) lines += ch == '\n' ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << stderrText;
  }
}

// A display that is named (DISPLAY or WAYLAND_DISPLAY, left over from a closed session or a
// stale login) and cannot be opened ends the start: the user must learn that no window came and
// how to play without one, rather than have an unseen game run on in the folder. A run that asks
// for no window by name (SDL_VIDEODRIVER=dummy) plays headless whatever is named.
TEST(NoDisplayRun, ANamedDisplayThatDoesNotOpenEndsTheStartAndSaysWhichAndWhatToDo) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP() << "PLAVO_TOOL / PLAVO_PLAYER / PLAVO_SOURCE_DIR not set";
  // No server answers on this number: the tests' own servers take the lowest free ones.
  ASSERT_FALSE(fs::exists("/tmp/.X11-unix/X4242"));
  struct Case {
    const char* name;
    const char* environment;  // after every display variable is unset; RUNTIME stands for an empty folder
    int exitCode;
    const char* named;   // the display the message names ("" where the run plays)
    const char* advice;  // what it says to do
  };
  const Case cases[] = {
      {"X display without a server", "DISPLAY=:4242", 1, "DISPLAY=:4242", "unset DISPLAY"},
      {"Wayland display without a compositor", "XDG_RUNTIME_DIR=RUNTIME WAYLAND_DISPLAY=plavo-nowhere", 1,
       "WAYLAND_DISPLAY=plavo-nowhere", "unset WAYLAND_DISPLAY"},
      {"both named", "XDG_RUNTIME_DIR=RUNTIME DISPLAY=:4242 WAYLAND_DISPLAY=plavo-nowhere", 1,
       "DISPLAY=:4242, WAYLAND_DISPLAY=plavo-nowhere", "unset DISPLAY WAYLAND_DISPLAY"},
      {"headless asked for", "DISPLAY=:4242 SDL_VIDEODRIVER=dummy", 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, game));
    fs::create_directory(folder.path() + "/runtime");
    std::string environment = c.environment;
    const size_t runtime = environment.find("RUNTIME");
    if (runtime != std::string::npos) environment.replace(runtime, 7, folder.path() + "/runtime");
    const std::string errors = folder.path() + "/stderr.txt";
    const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                environment + " LANG=C LC_ALL=C SDL_AUDIODRIVER=dummy PLAVO_EXIT_AFTER_FRAMES=20" +
                                " timeout 120 ./Plavo 2> " + errors + " > /dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    const std::string stderrText = ReadWholeFile(errors);
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << stderrText;
    if (c.exitCode == 0) continue;
    const std::string log = ReadWholeFile(game + "/Game_ErrorLog.txt");
    for (const char* text : {c.named, c.advice}) {
      EXPECT_NE(stderrText.find(text), std::string::npos) << text << "\n" << stderrText;
      EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
    // The failed start leaves no crash guard armed for the next one.
    EXPECT_EQ(ReadWholeFile(game + "/Game.ini").rfind("Start=0\r\n", 0), 0u);
  }
}
