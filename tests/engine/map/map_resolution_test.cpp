// A map frame of a 320 x 240 game shown at twice its size: every pixel of the doubled frame
// is the pixel at half its place in the frame at the game's own size. The games are
// generated: 16-pixel tiles at the game's own size (factor 1), and a custom screen size of
// 320 x 240, which the start-up doubles (factor 2).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/game_screen_state.h"
#include "engine/map/map_draw_set.h"
#include "engine/top/program_main.h"
#include "tests/engine/map/map_draw_game.h"
#include "fixtures/small_screen_game.h"

namespace {

using map_test::MapDrawGame;
using map_test::SetTile;
using map_test::TestGame;

class MapResolutionTest : public MapDrawGame {
 protected:
  void SetUp() override {
    MapDrawGame::SetUp();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
  }
  void TearDown() override {
    MapDrawGame::TearDown();
    EXPECT_EQ(chdir(cwd_), 0);
  }

  // The frame of `game` drawn on the game's own screen at `factor`, the map zoomed to `zoom`
  // percent about the view's centre, its pixels row by row; the screen kept as
  // map_resolution_<zoom>_x<factor>.png.
  std::vector<uint32_t> DrawFrame(TestGame game, int factor, int zoom) {
    ReleaseAllGraphics();
    ZeRad::Graphics_End();
    plavo_test::SetSmallScreenSettings(game, factor);
    game.settings.bytes[kSettingShadows] = 0;
    game.settings.bytes[kSettingCharacterDirections] = 4;
    game.settings.bytes[kSettingWalkPatterns] = 3;
    TempFolder settingsFolder;
    std::string error;
    EXPECT_TRUE(plavo::tools::WriteTestGame(game, settingsFolder.path(), false, &error)) << error;
    EXPECT_TRUE(LoadGameSettings(g_GameSettings, settingsFolder.path() + "/Data/BasicData/Game.dat", false));
    ApplyGameScreenMode(32);
    EXPECT_EQ(WindowScale, factor);
    EXPECT_EQ(ZeRad::Graphics_Start(), 0);
    ZeRad::SetDrawTarget(-2);
    StartDrawn(game, 4, 3);
    const std::string data = DataFolderPath;
    // 16-pixel chips: chip u in a colour of its own with a dark border at its top and left.
    WriteImage(data + "Tiles/base.png", 128, 32, [](int x, int y) -> uint32_t {
      const bool border = x % 16 == 0 || y % 16 == 0;
      return 0xFF000000u | (border ? 0x202020u : map_test::ChipColour((y / 16) * 8 + x / 16));
    });
    WriteImage(data + "Pictures/pano.png", 320, 240, [](int x, int y) -> uint32_t {
      return (x / 8 + y / 8) % 2 ? 0xFFE0A0C0u : 0xFF8040A0u;
    });
    g_ScreenState.panoramaSetting66 = -2;
    g_ScreenState.panoramaFileName = "Pictures/pano.png";
    for (Game_Event& e : g_MapState.events) e.direction = 4;
    g_MapState.zoom[kZoomCurrentPct] = zoom;
    g_MapState.zoom[kZoomCurrentX] = 160;
    g_MapState.zoom[kZoomCurrentY] = 120;
    MapDrawSet set;
    ZeRad::ClearDrawTarget();
    set.tileRenderer->cameraX = g_MapState.cameraX / 4;
    set.tileRenderer->cameraY = g_MapState.cameraY / 4;
    set.DrawMapLayers();
    const int w = 320 * factor, h = 240 * factor;
    if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) {
      WriteImage(std::string(dir) + "/map_resolution_" + std::to_string(zoom) + "_x" + std::to_string(factor) + ".png", w, h,
                 [](int x, int y) { return 0xFF000000u | ScreenPixel(x, y); });
    }
    std::vector<uint32_t> pixels;
    pixels.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) pixels.push_back(ScreenPixel(x, y));
    }
    return pixels;
  }

  char cwd_[4096] = {};
};

// Tiles of several chips, an open corner over the panorama and two characters, one of them
// under a chip above it, unzoomed and zoomed: at factor 2 each pixel is its factor-1 pixel
// doubled.
TEST_F(MapResolutionTest, AMapFrameIsTheFrameAtTheGamesSizeDoubled) {
  TestGame game = MakeDrawGame(30, 20, 128);
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 20; ++y) SetTile(game, 0, x, y, (x + 2 * y) % 7 == 0 ? map_test::kWall : map_test::kFloor);
  }
  for (int x = 0; x < 3; ++x) {
    for (int y = 0; y < 2; ++y) SetTile(game, 0, x, y, map_test::kEmpty);
  }
  SetTile(game, 2, 9, 6, map_test::kFallThrough);
  game.maps[0].events.push_back(map_test::EventAt(0, 6, 5, {map_test::EventPageWith(0, "Characters/hero.png")}));
  game.maps[0].events.push_back(map_test::EventAt(1, 9, 6, {map_test::EventPageWith(0, "Characters/hero.png")}));
  // The panorama, an image with alpha drawn without transparency, is copied as it is at its own
  // size but blended by its alpha of 255 as 255/256 when stretched: a level darker at factor 2.
  const auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    }
    return true;
  };
  for (const int zoom : {100, 150}) {
    const std::vector<uint32_t> one = DrawFrame(game, 1, zoom);
    const std::vector<uint32_t> two = DrawFrame(game, 2, zoom);
    ASSERT_EQ(one.size(), 320u * 240u);
    ASSERT_EQ(two.size(), 640u * 480u);
    // Unzoomed, each pixel is its factor-1 pixel doubled. Zoomed, the edges of a stretched tile
    // fall on other rows at the two sizes: a pixel then matches one of its factor-1 neighbours.
    const int reach = zoom == 100 ? 0 : 1;
    long differ = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        bool matched = false;
        for (int dy = -reach; dy <= reach && !matched; ++dy) {
          for (int dx = -reach; dx <= reach && !matched; ++dx) {
            const int ox = std::clamp(x / 2 + dx, 0, 319), oy = std::clamp(y / 2 + dy, 0, 239);
            matched = near(two[static_cast<size_t>(y) * 640 + x], one[static_cast<size_t>(oy) * 320 + ox]);
          }
        }
        differ += !matched;
      }
    }
    EXPECT_LT(differ, 640 * 480 / 200) << differ << " pixels differ at zoom " << zoom;
    if (zoom == 100) {
      // The frame shows tiles, the panorama and the characters.
      EXPECT_EQ(one[5 * 320 + 5], 0x8040A0u);
      EXPECT_EQ(one[static_cast<size_t>(6 * 16 - 8) * 320 + 6 * 16 + 8], map_test::RowColour(1));
    }
  }
}

}  // namespace
