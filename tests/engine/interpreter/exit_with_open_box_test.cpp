// The player ends while an event waits in a string input box (keyboard input into a string
// value): at its frame limit or at the game's quit command. The box's close gives its target the
// text from before and lets the library's input go; the program's end must close it before
// either is gone. Runs the real player headless, the box opened by the game's own events.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "runner_game.h"

using namespace interpreter_test;

namespace {

// Keyboard input into S(1), up to 20 characters.
TestCommand TypeIntoS1() { return Cmd({122, S(1), 3, 20}); }
TestCommonEvent Starting(std::string name, uint8_t condition, std::vector<TestCommand> commands) {
  TestCommonEvent e = Common(std::move(name), std::move(commands));
  e.condition = condition;  // while V0 >= 0, that is from the start
  e.conditionVariable = V(0);
  e.conditionValue = 0;
  return e;
}
constexpr uint8_t kAutorun = 0x11, kParallel = 0x12;

// Who holds the box open when the player ends.
struct BoxCase {
  const char* name;
  std::vector<TestCommonEvent> events;  // common event 0 opens a box when called
};
std::vector<BoxCase> BoxCases() {
  const TestCommonEvent box = Common("box", {TypeIntoS1()});
  return {
      {"the main runner's own", {box, Starting("own", kAutorun, {TypeIntoS1()})}},
      {"the main runner's called event's", {box, Starting("caller", kAutorun, {Cmd({210, 500000, 0})})}},
      {"a parallel event's own", {box, Starting("own", kParallel, {TypeIntoS1()})}},
      {"a parallel event's called event's", {box, Starting("caller", kParallel, {Cmd({210, 500000, 0})})}},
  };
}

TestGame BoxGame(const BoxCase& c, bool quits) {
  TestGame game = MakeInterpreterGame();
  // The colours of the string input box (entries 10 to 12 of System database type 12).
  TestDbType colours{"colours", "", -2, 0, {{"R", 1000, 0}, {"G", 1001, 0}, {"B", 1002, 0}}, {}, {}, {}};
  colours.entryNames.assign(13, "");
  colours.ints.assign(13, {255, 255, 255});
  colours.strings.assign(13, {});
  game.system.types[12] = colours;
  game.commonEvents = c.events;
  // The game's own end, once the box has been open for some frames.
  if (quits) game.commonEvents.push_back(Starting("quit", kParallel, {Cmd({180, 20}), Cmd({175})}));
  return game;
}

class ExitWithOpenBox : public ::testing::Test {
 protected:
  struct Ended {
    int status = -1;
    std::string errors;
    std::string gameIni;
  };
  // Writes the game, runs the player in it with `how` ending it, and reads what it left.
  Ended Play(const TestGame& game, const std::string& how) {
    const std::string folder = folder_.path() + "/game";
    std::filesystem::remove_all(folder);
    std::string error;
    EXPECT_TRUE(plavo::tools::WriteTestGame(game, folder, false, &error)) << error;
    std::filesystem::copy_file(player_, folder + "/Plavo");
    const std::string command = "cd " + folder + " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LANG=C LC_ALL=C " +
                                how + " 2> " + folder + "/stderr.txt > /dev/null";
    Ended e;
    const int status = std::system(command.c_str());
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.errors = ReadWholeFile(folder + "/stderr.txt");
    e.gameIni = ReadWholeFile(folder + "/Game.ini");
    return e;
  }
  void ExpectCleanEnd(const Ended& e) {
    EXPECT_EQ(e.status, 0) << e.errors;
    EXPECT_EQ(e.errors.find("Sanitizer"), std::string::npos) << e.errors;
    EXPECT_EQ(e.gameIni.rfind("Start=0\r\n", 0), 0u) << e.gameIni;
  }
  void SetUp() override {
    const char* player = std::getenv("PLAVO_PLAYER");
    if (player == nullptr) GTEST_SKIP() << "PLAVO_PLAYER not set";
    player_ = player;
  }
  TempFolder folder_;
  std::string player_;
};

// The player's normal end, at its frame limit, with each kind of box open.
TEST_F(ExitWithOpenBox, TheFrameLimitEndsThePlayerInOrder) {
  for (const BoxCase& c : BoxCases()) {
    SCOPED_TRACE(c.name);
    ExpectCleanEnd(Play(BoxGame(c, false), "PLAVO_EXIT_AFTER_FRAMES=30 timeout 300 ./Plavo"));
  }
}

// The game's quit command, from another parallel event, while the main runner's called event
// or a parallel event holds a box open: the end starts inside a runner's frame.
TEST_F(ExitWithOpenBox, TheQuitCommandEndsThePlayerInOrder) {
  const std::vector<BoxCase> all = BoxCases();
  for (const BoxCase& c : {all[1], all[2]}) {
    SCOPED_TRACE(c.name);
    // Far more frames than the time allows: only the quit command ends the run in time.
    ExpectCleanEnd(Play(BoxGame(c, true), "PLAVO_EXIT_AFTER_FRAMES=1000000 timeout 300 ./Plavo"));
  }
}

}  // namespace
