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

// A data file whose byte sum does not match its body is renamed and ends the game with status 1,
// its message (with the file's name) in the error log and, headless, on standard error. The
// databases and the common events are read at the start-up and the title start, where an error
// box does nothing: the game vanished with status 1 and a file renamed, said nowhere. With the
// null output running, the exit ended by abort instead (status 134, a core dump): its thread was
// still running as the exit destroyed it.
TEST(ExitPaths, ADamagedDataFileEndsTheGameWithStatusOneAndSaysSoWhateverTheSoundOutput) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* player = std::getenv("PLAVO_PLAYER");
  if (tool == nullptr || player == nullptr) GTEST_SKIP() << "run through ctest";
  const char* const files[] = {
      "Data/MapData/Map000.map",         // in play
      "Data/BasicData/DataBase.dat",     // at the start-up
      "Data/BasicData/CommonEvent.dat",  // at the title start
      "Data/BasicData/TileSetData.dat",  // at the title start, once the game's scene is set
  };
  const struct {
    const char* name;
    const char* sound;  // the sound driver's variable for the run
  } sounds[] = {
      {"a user's environment", "-u SDL_AUDIODRIVER"},
      {"no device SDL can open: the null output on any machine", "SDL_AUDIODRIVER=plavo-no-such-driver"},
      {"SDL's own device thread", "SDL_AUDIODRIVER=dummy"},
  };
  for (const char* file : files) {
    for (const auto& s : sounds) {
      SCOPED_TRACE(std::string(file) + ", " + s.name);
      TempFolder folder;
      const std::string game = folder.path() + "/game";
      ASSERT_TRUE(plavo_test::CopyTestGame(tool, player, game));
      const std::string damaged = game + "/" + file;
      std::string bytes = ReadWholeFile(damaged);
      ASSERT_GT(bytes.size(), 20u);
      bytes[2] = static_cast<char>(~bytes[2]);  // the stored byte sum
      WriteWholeFile(damaged, bytes);
      const std::string errors = folder.path() + "/stderr.txt";
      // `timeout` only ends a run that hangs.
      const std::string command = "cd " + game + " && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                  s.sound + " LANG=C LC_ALL=C timeout 120 ./Plavo 2> " + errors + " > /dev/null";
      const int status = std::system(command.c_str());
      const std::string stderrText = ReadWholeFile(errors);
      ASSERT_TRUE(WIFEXITED(status)) << stderrText;
      EXPECT_EQ(WEXITSTATUS(status), 1) << stderrText;
      EXPECT_TRUE(fs::exists(damaged + ".broken"));
      EXPECT_FALSE(fs::exists(damaged));
      EXPECT_NE(ReadWholeFile(game + "/Game_ErrorLog.txt").find(file), std::string::npos);
      EXPECT_NE(stderrText.find(file), std::string::npos) << stderrText;
    }
  }
}
