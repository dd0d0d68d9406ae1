// The quit command ends the program in order: the dirty saves are written, then the exit path
// writes Game.ini and the process ends with code 0. Run in child processes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runner_game.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/top/program_main.h"
#include "engine/top/save_file.h"

using namespace interpreter_test;

namespace {

class Quit : public RunnerGame {};

TestGame QuittingGame() {
  TestGame game = MakeInterpreterGame();
  TestCommonEvent quit = Common("quit", {Add(V(1), 1), Cmd({175}), Add(V(1), 100)});
  quit.condition = 0x11;  // starts by itself while V0 >= 0, that is at once
  quit.conditionVariable = V(0);
  quit.conditionValue = 0;
  game.commonEvents = {quit};
  return game;
}

// Written at the exit of the child: how often the dirty saves were flushed, and V1.
std::string g_reportPath;
void ReportAtExit() {
  if (FILE* f = std::fopen(g_reportPath.c_str(), "w")) {
    std::fprintf(f, "%ld %d", g_SaveFlushCount, g_VariableStore.GetIntByCallId(2000001));
    std::fclose(f);
  }
}

// The commands stand below the program's exit and reach it, and the save files' write-back,
// through the hooks the program's units fill.
TEST(QuitHooks, TheCommandReachesTheSaveFilesAndTheProgramsExit) {
  EXPECT_EQ(g_SaveFileHooks.flushSaveFiles, &FlushDirtySaveFiles);
  EXPECT_EQ(g_ProgramExit, &ShutdownAndExit);
}

TEST_F(Quit, FlushesTheSavesAndExitsWithCodeZero) {
  Boot(QuittingGame());
  g_reportPath = folder_.path() + "/report.txt";
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_SaveFlushCount = 0;
    std::atexit(ReportAtExit);
    RunFrames(3);
    _exit(7);  // not reached when the quit command works
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(g_reportPath), "1 1");  // flushed once, and nothing ran after the quit
}

TEST_F(Quit, ThePlayerEndsAndWritesGameIni) {
  const char* player = std::getenv("PLAVO_PLAYER");
  if (player == nullptr) GTEST_SKIP() << "PLAVO_PLAYER not set";
  const std::string game = folder_.path() + "/game";
  std::string error;
  ASSERT_TRUE(plavo::tools::WriteTestGame(QuittingGame(), game, false, &error)) << error;
  std::filesystem::copy_file(player, game + "/Plavo");
  // Far more frames than the time allows: only the quit command ends the run in time.
  const std::string command = "cd " + game + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LANG=C LC_ALL=C "
                              "PLAVO_EXIT_AFTER_FRAMES=1000000 timeout 300 ./Plavo > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWholeFile(game + "/Game.ini").rfind("Start=0\r\n", 0), 0u);
}

}  // namespace
