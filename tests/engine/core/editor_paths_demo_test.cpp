// The demo game as the editor writes it: every file its data names is named with "\" and in
// another letter case than the file on disk (`plavo-tool data make-demo --editor-paths`), in a
// folder whose data folders are themselves in another case on disk ("data/basicdata", where the
// player looks for "Data/BasicData"), and packed into an archive. Headless, each plays as the ordinary demo does: the same
// last frame, the same messages, no error log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "fixtures/demo_build.h"

namespace {

namespace fs = std::filesystem;

struct DemoRun {
  int status = -1;
  std::string frame, messages;
  bool errorLog = false;
};

// Runs the player headless in `game` for the frames the title needs to show.
DemoRun PlayDemoHeadless(const std::string& game) {
  const std::string command = "cd " + game +
                              " && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy LANG=C LC_ALL=C PLAVO_EXIT_AFTER_FRAMES=120 "
                              "PLAVO_LAST_FRAME_PNG=last.png timeout 300 ./Plavo > output.txt 2>&1";
  DemoRun run;
  const int status = std::system(command.c_str());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.frame = ReadWholeFile(game + "/last.png");
  run.messages = ReadWholeFile(game + "/output.txt");
  run.errorLog = fs::exists(game + "/Game_ErrorLog.txt");
  return run;
}

TEST(DemoAsTheEditorWritesIt, PlaysAsTheOrdinaryDemo) {
  const auto paths = DemoBuildPathsFromEnvironment();
  if (!paths) GTEST_SKIP();
  TempFolder folder;
  const std::string plain = folder.path() + "/plain", editor = folder.path() + "/editor",
                    packed = folder.path() + "/packed";
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, plain));
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame(*paths, editor));
  ASSERT_EQ(std::system((paths->tool + " data make-demo " + editor + " --editor-paths").c_str()), 0);
  fs::copy(editor, packed, fs::copy_options::recursive);
  ASSERT_EQ(std::system(("cd " + packed + " && " + paths->tool + " archive pack Data Data.zelk > /dev/null").c_str()), 0);
  fs::remove_all(packed + "/Data");
  fs::rename(editor + "/Data/BasicData", editor + "/Data/basicdata");
  fs::rename(editor + "/Data", editor + "/data");

  // The three play at once: each waits mostly for its frames.
  std::vector<std::future<DemoRun>> runs;
  for (const std::string& game : {plain, editor, packed}) runs.push_back(std::async(std::launch::async, PlayDemoHeadless, game));
  const DemoRun ordinary = runs[0].get();
  ASSERT_EQ(ordinary.status, 0) << ordinary.messages;
  ASSERT_FALSE(ordinary.frame.empty());
  for (size_t i = 1; i < runs.size(); ++i) {
    const DemoRun run = runs[i].get();
    SCOPED_TRACE(i == 1 ? "in a folder" : "in an archive");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.messages, ordinary.messages);
    EXPECT_FALSE(run.errorLog) << ReadWholeFile((i == 1 ? editor : packed) + "/Game_ErrorLog.txt");
    EXPECT_TRUE(run.frame == ordinary.frame) << "the last frame differs from the ordinary demo's";
  }
}

}  // namespace
