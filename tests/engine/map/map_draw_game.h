// A drawing test game for the map scene suites: the map test game with a tileset image, an
// autotile and a character sheet drawn as PNG files into its folder, and graphics started
// headless on the software renderer at 640 x 480. With PLAVO_GOLDEN_DIR set the golden
// pictures are also written there as PNG files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/text_encoding.h"
#include "engine/text/graph_list.h"
#include "library/core/char_code.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "engine/core/software_screen.h"
#include "tests/engine/map/map_game.h"

namespace map_test {

inline uint32_t Pixel(int x, int y) { return ScreenPixel(x, y); }

// Chip colours of the tileset image: 16 chips of 32 x 32, chip u a colour of its own with a
// dark one-pixel border, so that tile edges show.
inline uint32_t ChipColour(int u) {
  static const uint32_t colours[16] = {0x40A040, 0x806040, 0x4080C0, 0xC0A060, 0x60C0C0, 0xE0E0E0, 0xA04040,
                                       0x8080F0, 0xF0C040, 0x404040, 0x800080, 0x008080, 0xFF8000, 0x0000FF,
                                       0xFF00FF, 0x00FF00};
  return colours[u & 15];
}
// Shape colours of the autotile image: shape s (0..4) of frame f.
inline uint32_t ShapeColour(int s, int f) {
  static const uint32_t colours[5] = {0x2040A0, 0x3070E0, 0x60B0F0, 0xA0E0FF, 0x104060};
  return colours[s] + static_cast<uint32_t>(f) * 0x200000;
}
// Row colours of the character sheet (rows down, left, right, up).
inline uint32_t RowColour(int r) {
  static const uint32_t colours[4] = {0xFF4040, 0x40FF40, 0x4040FF, 0xFFFF40};
  return colours[r & 3];
}

class MapDrawGame : public MapGame {
 protected:
  void SetUp() override {
    MapGame::SetUp();
    g_GameSettings.settingBytes[kSettingShadows] = 0;
    ASSERT_NO_FATAL_FAILURE(StartSoftwareScreen());
  }
  void TearDown() override {
    ReleaseAllGraphics();
    ZeRad::Graphics_End();
    MapGame::TearDown();
  }

  // The map game with the tileset image in slot 0 and the autotile in slot 1 (values 2xxxxx).
  static TestGame MakeDrawGame(int width = 20, int height = 15, int tilesetWidth = 256, int autotileFrames = 1) {
    TestGame game = MakeMapGame(width, height);
    game.tilesets[0].imageFiles[0] = "Tiles/base.png";
    game.tilesets[0].imageFiles[1] = "Autotiles/water.png";
    tilesetWidth_ = tilesetWidth;
    autotileFrames_ = autotileFrames;
    return game;
  }

  // Starts the game and draws its images: chips, the autotile (a lighter inner square marks
  // each quarter's own corner) and a 3 x 4 character sheet of 24 x 32 cells whose pattern
  // column shows as 1..3 white bars.
  void StartDrawn(const TestGame& game, int32_t playerX = 2, int32_t playerY = 2) {
    Start(game, playerX, playerY);
    const std::string data = DataFolderPath;
    WriteImage(data + "Tiles/base.png", tilesetWidth_, 64, [](int x, int y) -> uint32_t {
      const int u = (y / 32) * 8 + (x / 32);
      const bool border = x % 32 == 0 || y % 32 == 0;
      return 0xFF000000u | (border ? 0x202020u : ChipColour(u));
    });
    WriteImage(data + "Autotiles/water.png", 32 * autotileFrames_, 160, [](int x, int y) -> uint32_t {
      const int shape = y / 32, frame = x / 32, px = x % 32, py = y % 32;
      const bool corner = (px % 16 >= 4 && px % 16 < 8) && (py % 16 >= 4 && py % 16 < 8);
      return 0xFF000000u | (corner ? 0xFFFFFFu - ShapeColour(shape, frame) : ShapeColour(shape, frame));
    });
    WriteImage(data + "Characters/hero.png", 72, 128, [](int x, int y) -> uint32_t {
      const int column = x / 24, row = y / 32, px = x % 24, py = y % 32;
      if (px < 4 || px >= 20 || py < 6) return 0;  // transparent margin around the figure
      if (py >= 10 && py < 14 && px >= 6 && px < 6 + 4 * (column + 1)) return 0xFFFFFFFFu;
      return 0xFF000000u | RowColour(row);
    });
    ReleaseAllGraphics();
  }

  void Golden(const char* name, uint64_t want) { ExpectScreenHash(name, want); }

  static inline int tilesetWidth_ = 256;
  static inline int autotileFrames_ = 1;
};

}  // namespace map_test
