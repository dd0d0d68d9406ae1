// A fog drawn multiplied (the game's fog blend setting 3, the library's blend mode 4), as a game
// darkens its map with a coloured mist: the demo's town at 640 x 480 under a fog image of the
// screen's size that stands still, in blocks of five colours and six alphas (transparent,
// half-transparent, opaque and between). Played by the player in a window on a private Xvfb
// display with each renderer; each renderer's fogged frame is its own town frame multiplied by
// the fog by its own formula: the hardware back ends by the texel's colour whatever its alpha,
// the software renderer by the colour weighted by the alpha (black under a transparent texel).
// The pictures are copied to a folder of the system's temporary folder after a failure or with
// PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/game_settings.h"
#include "fixtures/last_frame_game.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "tools/test_game_writer.h"

namespace {

namespace fs = std::filesystem;
using plavo::tools::TestCommand;

constexpr int kFogColours[][3] = {{255, 255, 255}, {220, 120, 60}, {40, 170, 250}, {0, 0, 0}, {128, 128, 128}};
constexpr int kFogAlphas[] = {0, 255, 128, 1, 200, 64};
constexpr int kTownShownFrames = 10;

// The fog's texel under screen pixel (x, y), as 0xAARRGGBB: blocks of 80 x 80.
uint32_t FogTexel(int x, int y) {
  const int* c = kFogColours[x / 80 % 5];
  return uint32_t(kFogAlphas[y / 80 % 6]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
}

bool WriteFog(const std::string& path) {
  ZeRad::BASEIMAGE image{};
  if (ZeRad::CreateARGB8BaseImage(640, 480, &image) != 0) return false;
  for (int y = 0; y < 480; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + int64_t{y} * image.Pitch);
    for (int x = 0; x < 640; ++x) row[x] = FogTexel(x, y);
  }
  const bool ok = ZeRad::SaveBaseImageToPng(fs::path(path).u16string().c_str(), &image, 1) == 0;
  ZeRad::FreeBaseImage(&image);
  return ok;
}

TestCommand FogCommand(std::vector<int32_t> arguments) {
  TestCommand c;
  c.arguments = std::move(arguments);
  return c;
}

// The town shown for a few frames, then the fog: system values 64 (its blend, 3 multiplies), 65
// (its opacity) and 61 (its number, the demo's mist, made to stand still over the whole screen).
plavo::tools::TestGame MultiplyFogGame() {
  plavo::tools::TestGame game = plavo::tools::MakeDemoGame();
  game.settings.bytes[kSettingBootFade] = 0;
  for (plavo::tools::TestDbType& type : game.system.types)
    if (type.name == "遠景・フォグ") type.ints[1] = {0, 0, 0};
  constexpr int32_t kLiteralOperands = 0x4 | 0x8;
  plavo::tools::TestCommonEvent scene;
  scene.name = "Fog";
  scene.condition = 0x21;  // automatic start while the first variable is 0
  scene.conditionVariable = 2000000;
  scene.conditionValue = 0;
  scene.commands = {FogCommand({180, kTownShownFrames}),
                    FogCommand({121, 9000064, 3, 0, kLiteralOperands}),
                    FogCommand({121, 9000065, 255, 0, kLiteralOperands}),
                    FogCommand({121, 9000061, 1, 0, kLiteralOperands}),
                    FogCommand({180, 100000}),
                    TestCommand{}};
  game.commonEvents = {scene};
  // No drifting sky and a townsperson who stands: the town frame and the fogged one match.
  game.system.types[0].ints[0][3] = -1;
  game.maps[0].events[0].pages[0].route.moveType = 0;
  return game;
}

// One channel multiplied: the hardware back ends blend in floats, d x s / 255; the software
// renderer multiplies over 256, weighted by the alpha over 256 below an alpha of 255 (the fog is
// drawn with transparency).
int Multiplied(bool software, int d, int s, int a) {
  if (!software) return int(std::lround(d * s / 255.0));
  return a == 255 ? d * s / 256 : d * s * a / 65536;
}

class MultiplyFogFrameTest : public plavo_test::LastFrameGameTest {
 protected:
  MultiplyFogFrameTest() : LastFrameGameTest("plavo-multiply-fog", MultiplyFogGame) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LastFrameGameTest::SetUp());
    if (IsSkipped()) return;
    ASSERT_TRUE(WriteFog(game_ + "/Data/Pictures/fog.png"));
  }
};

// The pond's water tiles animate, so between the town frame and the fogged one they may stand
// at another step (under a thousand pixels); a fog left out under its transparent texels, or
// weighted where it is not, shows over a sixth of the screen and more.
TEST_F(MultiplyFogFrameTest, EachRendererMultipliesTheTownByTheFogByItsOwnFormula) {
  std::string log;
  for (const char* graphics : {"software", "d3d9", "d3d11"}) {
    const plavo_test::LastFrame town = Run(graphics, kTownShownFrames - 4, &log);
    const plavo_test::LastFrame fogged = Run(graphics, kTownShownFrames + 10, &log);
    ASSERT_EQ(town.width, 640) << graphics;
    ASSERT_EQ(town.height, 480) << graphics;
    ASSERT_EQ(fogged.width, 640) << graphics;
    ASSERT_EQ(fogged.height, 480) << graphics;
    const bool software = std::string(graphics) == "software";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const size_t i = size_t(y) * 640 + x;
        const uint32_t fog = FogTexel(x, y);
        uint32_t want = 0;
        for (int shift : {0, 8, 16})
          want |= uint32_t(Multiplied(software, int(town.rgb[i] >> shift & 0xFF), int(fog >> shift & 0xFF),
                                      int(fog >> 24)))
                  << shift;
        if (plavo_test::ChannelDifference(fogged.rgb[i], want) > 1 && ++wrong <= 3) {
          char line[96];
          std::snprintf(line, sizeof line, " (%d, %d): %06x for %06x, fog %08x;", x, y, unsigned(fogged.rgb[i]),
                        unsigned(want), unsigned(fog));
          first += line;
        }
      }
    EXPECT_LT(wrong, 640 * 480 / 200) << graphics << ":" << first;
  }
}

}  // namespace
