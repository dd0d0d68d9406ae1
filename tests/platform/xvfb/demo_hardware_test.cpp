// The demo game drawn through the Direct3D 11 and the Direct3D 9 back ends (our stand-ins over
// OpenGL, on Mesa's llvmpipe under a private Xvfb) against the software renderer: the player runs
// its first frames in test play with each renderer and keeps the last frame as a picture. The log
// names the back end's start-up; the pictures agree but for the edges of the translucent shapes
// (the rasterizers' edge rules) and the blended rims of the text. With a failure the pictures
// stay in the work folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "engine/core/temp_folder.h"
#include "fixtures/demo_build.h"
#include "fixtures/last_frame_game.h"
#include "fixtures/xvfb_display.h"

namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the demo with the software renderer and with `graphics`, whose start-up writes logLine.
void CompareFirstFrames(const std::string& graphics, const std::string& logLine) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* player = std::getenv("PLAVO_PLAYER");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  if (tool == nullptr || player == nullptr || source == nullptr) GTEST_SKIP() << "run through ctest";
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  plavo_test::XvfbDisplay server(800, 600);
  ASSERT_EQ(server.problem(), "");
  TempFolder folder;
  const std::string game = folder.path() + "/demo";
  ASSERT_NO_FATAL_FAILURE(BuildDemoGame({tool, player, source}, game));
  auto run = [&](const std::string& renderer) {
    fs::remove(game + "/Log.txt");
    const std::string command = "cd " + game + " && DISPLAY=" + server.display() +
                                " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 PLAVO_GRAPHICS=" +
                                renderer + " PLAVO_EXIT_AFTER_FRAMES=90 PLAVO_LAST_FRAME_PNG=" + folder.path() + "/" +
                                renderer + ".png ./Plavo Test_Of_Main > " + folder.path() + "/" + renderer +
                                ".txt 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << renderer;
    return ReadText(game + "/Log.txt");
  };
  const std::string softwareLog = run("software");
  const std::string hardwareLog = run(graphics);
  EXPECT_EQ(softwareLog.find(logLine), std::string::npos);
  ASSERT_NE(hardwareLog.find(logLine), std::string::npos) << "the player did not draw through " << graphics;

  plavo_test::LastFrame want, got;
  ASSERT_TRUE(plavo_test::LoadLastFrame(folder.path() + "/software.png", &want));
  ASSERT_TRUE(plavo_test::LoadLastFrame(folder.path() + "/" + graphics + ".png", &got));
  ASSERT_EQ(want.width, got.width);
  ASSERT_EQ(want.height, got.height);
  // Pixels beyond 24 steps in a channel: the edges of the translucent circles and the text's rims
  int beyond = 0;
  for (size_t i = 0; i < want.rgb.size(); ++i) beyond += plavo_test::ChannelDifference(want.rgb[i], got.rgb[i]) > 24;
  EXPECT_LT(beyond, want.width * want.height / 50);
  if (::testing::Test::HasFailure()) {
    const fs::path kept = fs::temp_directory_path() / ("plavo-demo-" + graphics + "-" + std::to_string(getpid()));
    fs::create_directories(kept);
    for (const std::string& name : {std::string("software.png"), graphics + ".png"})
      fs::copy_file(folder.path() + "/" + name, kept / name);
    ADD_FAILURE() << "the pictures are in " << kept;
  }
}

TEST(DemoD3D11Test, FirstFramesMatchTheSoftwareRenderer) { CompareFirstFrames("d3d11", "IDXGIDevice1 を取得します.... 成功"); }

TEST(DemoD3D9Test, FirstFramesMatchTheSoftwareRenderer) { CompareFirstFrames("d3d9", "画面のフォーマットは"); }

}  // namespace
