// A rule-image transition, as a game draws it when the player is moved with a transition after
// the transition kind names a rule image: the demo's town at 640 x 480 and a common event that
// starts by itself, waits while the town is shown, sets the rule (a ramp from black at the left
// to white at the right) and moves the player with the transition. The moved player's frames
// draw only the transition over the cleared screen, so the town is wiped away to black from the
// left. A frame in the middle of the wipe is kept from each renderer, played by the player in a
// window on a private Xvfb display: the wipe stands at the same place on all three. The
// pictures are copied to a folder of the system's temporary folder after a failure or with
// PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/game_settings.h"
#include "fixtures/last_frame_game.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "tools/test_game_writer.h"

namespace {

namespace fs = std::filesystem;
using plavo::tools::TestCommand;

TestCommand RuleCommand(std::vector<int32_t> arguments) {
  TestCommand c;
  c.arguments = std::move(arguments);
  return c;
}

constexpr int kTownFrames = 20, kWipeFrames = 60;

plavo::tools::TestGame RuleTransitionGame() {
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  game.settings.bytes[kSettingBootFade] = 0;
  // System database type 11 names the rule images; entry 1 is the ramp.
  game.system.types[11] = plavo::tools::TestDbType{"Rules", "", -2, 0, {{"画像", 2000, 0}}, {"", "Ramp"},
                                                   {{}, {}}, {{""}, {"Pictures/rule.png"}}};
  plavo::tools::TestCommonEvent scene;
  scene.name = "Wipe";
  scene.condition = 0x21;  // automatic start while the first variable is 0
  scene.conditionVariable = 2000000;
  scene.conditionValue = 0;
  scene.commands = {RuleCommand({180, kTownFrames}),                // the town shown
                    RuleCommand({160, 1, kWipeFrames}),               // rule 1
                    RuleCommand({130, -1, 4, 4, 0, 0x10}),            // move with the transition
                    RuleCommand({180, 100000}), TestCommand{}};
  game.commonEvents = {scene};
  // No drifting sky over the town and a townsperson who stands: the three runs draw alike.
  game.system.types[0].ints[0][3] = -1;
  game.maps[0].events[0].pages[0].route.moveType = 0;
  return game;
}

bool WriteRamp(const std::string& path) {
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateXRGB8BaseImage(640, 480, &image) != 0) return false;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int v = x * 255 / 639;
      ZeRad::SetBaseImagePixel(&image, x, y, v, v, v, 255);
    }
  const bool ok = ZeRad::SaveBaseImageToPng(fs::path(path).u16string().c_str(), &image, 1) == 0;
  ZeRad::FreeBaseImage(&image);
  return ok;
}

class RuleTransitionFrameTest : public plavo_test::LastFrameGameTest {
 protected:
  RuleTransitionFrameTest() : LastFrameGameTest("plavo-rule-transition", RuleTransitionGame) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LastFrameGameTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_TRUE(WriteRamp(game_ + "/Data/Pictures/rule.png"));
  }
};

// Half way through the wipe its border stands at about the middle of the ramp. The hardware back
// ends weigh by floats where the software renderer looks its weights up in a table, a few
// levels apart on the wipe's ramp (5 at most here); a wipe that lagged behind or did not run
// differs by far more over half the screen and more.
TEST_F(RuleTransitionFrameTest, TheWipeStandsAtTheSamePlaceOnEachRenderer) {
  constexpr int kFrames = kTownFrames + kWipeFrames / 2;
  std::string log;
  const plavo_test::LastFrame software = Run("software", kFrames, &log);
  ASSERT_EQ(software.width, 640);
  ASSERT_EQ(software.height, 480);
  for (const char* graphics : {"d3d9", "d3d11"}) {
    const plavo_test::LastFrame frame = Run(graphics, kFrames, &log);
    ASSERT_EQ(frame.width, 640) << graphics;
    ASSERT_EQ(frame.height, 480) << graphics;
    int differ = 0;
    for (size_t i = 0; i < frame.rgb.size(); ++i) differ += plavo_test::ChannelDifference(frame.rgb[i], software.rgb[i]) > 12;
    EXPECT_LT(differ, 640 * 480 / 200) << graphics << " against the software renderer";
  }
}

}  // namespace
