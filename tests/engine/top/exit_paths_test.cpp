// The player's exits that leave without the library's end, run as a user runs the player: no
// display, and no sound driver named for the test, so the sound goes where SDL finds a device
// and to the null output where it finds none (a server, a machine without a sound card).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "fixtures/test_game_build.h"

namespace fs = std::filesystem;

// A map whose byte sum does not match its body is renamed and ends the game with status 1 and
// its message in the error log. With the null output running, the exit ended by abort instead
// (status 134, a core dump): its thread was still running as the exit destroyed it.
TEST(ExitPaths, ADamagedMapEndsTheGameWithStatusOneWhateverTheSoundOutput) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* player = std::getenv("PLAVO_PLAYER");
  if (tool == nullptr || player == nullptr) GTEST_SKIP() << "run through ctest";
  const struct {
    const char* name;
    const char* sound;  // the sound driver's variable for the run
  } cases[] = {
      {"a user's environment", "-u SDL_AUDIODRIVER"},
      {"no device SDL can open: the null output on any machine", "SDL_AUDIODRIVER=plavo-no-such-driver"},
      {"SDL's own device thread", "SDL_AUDIODRIVER=dummy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string game = folder.path() + "/game";
    ASSERT_TRUE(plavo_test::CopyTestGame(tool, player, game));
    const std::string map = game + "/Data/MapData/Map000.map";
    std::string bytes = ReadWholeFile(map);
    ASSERT_GT(bytes.size(), 20u);
    bytes[2] = static_cast<char>(~bytes[2]);  // the stored byte sum
    WriteWholeFile(map, bytes);
    const std::string errors = folder.path() + "/stderr.txt";
    // `timeout` only ends a run that hangs.
    const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + c.sound +
                                " LANG=C LC_ALL=C timeout 120 ./Plavo 2> " + errors + " > /dev/null";
    const int status = std::system(command.c_str());
    const std::string stderrText = ReadWholeFile(errors);
    ASSERT_TRUE(WIFEXITED(status)) << stderrText;
    EXPECT_EQ(WEXITSTATUS(status), 1) << stderrText;
    EXPECT_TRUE(fs::exists(map + ".broken"));
    EXPECT_NE(ReadWholeFile(game + "/Game_ErrorLog.txt").find("Data/MapData/Map000.map"), std::string::npos);
  }
}
