// A rule-image transition, as a game draws it when the player is moved with a transition after
// the transition kind names a rule image: the demo's town at 640 x 480 and a common event that
// starts by itself, waits while the town is shown, sets the rule (a ramp whose red and green
// run from 0 at the left to 255 at the right and whose blue runs the other way: a rule image
// weighs by its red) and moves the player with the transition. The moved player's frames draw
// only the transition over the cleared screen, so the town is wiped away to black from the
// left. A frame in the middle of the wipe is kept from each renderer, played by the player in a
// window on a private Xvfb display: the wipe stands where each renderer's formula puts it, and
// at the same place on all three. The pictures are copied to a folder of the system's temporary
// folder after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// The rule's value in screen column x.
int RuleValue(int x) { return x * 255 / 639; }

bool WriteRamp(const std::string& path) {
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateXRGB8BaseImage(640, 480, &image) != 0) return false;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int v = RuleValue(x);
      ZeRad::SetBaseImagePixel(&image, x, y, v, v, 255 - v, 255);
    }
  const bool ok = ZeRad::SaveBaseImageToPng(fs::path(path).u16string().c_str(), &image, 1) == 0;
  ZeRad::FreeBaseImage(&image);
  return ok;
}

// Channel s of the town as renderer `software` (or a hardware one) draws it through the wipe at
// rule value v and border p, range 64, over black: the software renderer weighs by its border
// table (the weight over 256), the hardware back ends by their factor, the value less or plus
// the border's offset times 4, in floats.
int WipedChannel(bool software, int s, int v, int p) {
  if (software) {
    const int shift = (65536 / 65 + 256) * p / 256;
    return s * std::clamp(v * 256 / 65 + 256 - shift, 0, 255) / 256;
  }
  const int u = 1280 - 1280 * p / 255;
  const int added = u < 1024 ? -(255 - 255 * u / 1024) : (u - 1024) * 64 / 256;
  return int(std::lround(s * std::clamp(4 * std::clamp((v + added) / 255.0, 0.0, 1.0), 0.0, 1.0)));
}

// The pixels of FRAME that differ by more than 3 in a channel from TOWN wiped at border p.
int WipeMisses(const plavo_test::LastFrame& frame, const plavo_test::LastFrame& town, bool software, int p) {
  int misses = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const size_t i = size_t(y) * frame.width + x;
      uint32_t want = 0;
      for (int shift : {0, 8, 16})
        want |= uint32_t(WipedChannel(software, int(town.rgb[i] >> shift & 0xFF), RuleValue(x), p)) << shift;
      misses += plavo_test::ChannelDifference(frame.rgb[i], want) > 3;
    }
  return misses;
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

// Half way through the wipe (the kept frame draws countdown 29 of 60, border 132) its border
// stands at about the middle of the ramp. Each renderer's frame is its own town frame (kept
// before the transition starts) wiped by its own formula; the hardware back ends weigh by floats
// where the software renderer looks its weights up in a table, a few levels apart on the wipe's
// ramp (5 at most here), so the hardware frames also stand within the software one's; a wipe
// that lagged behind, did not run or ran from the other side differs by far more over half the
// screen and more.
TEST_F(RuleTransitionFrameTest, TheWipeStandsAtTheSamePlaceOnEachRenderer) {
  constexpr int kFrames = kTownFrames + kWipeFrames / 2;
  constexpr int kBorder = 255 - (kWipeFrames / 2 - 1) * 255 / kWipeFrames;
  std::string log;
  plavo_test::LastFrame software;
  for (const char* graphics : {"software", "d3d9", "d3d11"}) {
    const plavo_test::LastFrame town = Run(graphics, kTownFrames - 5, &log);
    const plavo_test::LastFrame frame = Run(graphics, kFrames, &log);
    ASSERT_EQ(town.width, 640) << graphics;
    ASSERT_EQ(town.height, 480) << graphics;
    ASSERT_EQ(frame.width, 640) << graphics;
    ASSERT_EQ(frame.height, 480) << graphics;
    const bool isSoftware = std::string(graphics) == "software";
    EXPECT_LT(WipeMisses(frame, town, isSoftware, kBorder), 640 * 480 / 1000) << graphics << " against its formula";
    if (isSoftware) {
      software = frame;
      continue;
    }
    int differ = 0;
    for (size_t i = 0; i < frame.rgb.size(); ++i) differ += plavo_test::ChannelDifference(frame.rgb[i], software.rgb[i]) > 12;
    EXPECT_LT(differ, 640 * 480 / 200) << graphics << " against the software renderer";
  }
}

}  // namespace
