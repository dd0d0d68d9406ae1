// The picture suites' fixture: the graphics started headless on the software renderer at
// 320 x 240, a temporary game folder with a few generated images, frame step 1, and fresh
// live objects (picture list, graphic cache, screen state, screen mask) for every test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/byte_stream.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/temp_folder.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/map/game_map_state.h"
#include "engine/text/font_table.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/picture_cache.h"
#include "engine/picture/screen_mask.h"
#include "engine/core/error_box.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/soft_image_handle.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"
#include "fixtures/quick_vertical_blanks.h"

namespace picture_test {

constexpr int kScreenW = 320, kScreenH = 240;

// Writes a generated ARGB image as a PNG file. Kinds: "sheet" (16 x 16 cells, each its own
// colour with a white corner mark), "sprite" (a disc with a soft edge on transparency),
// "gradient" (a dim ground), "frame" (a window skin: a bright border, a checkered inside), "solid" (one colour).
inline void WriteImage(const std::string& path, const std::string& kind, int w, int h, uint32_t colour = 0xFF4080C0) {
  ZeRad::BASEIMAGE image{};
  ASSERT_EQ(ZeRad::CreateARGB8BaseImage(w, h, &image), 0);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < w; ++x) {
      uint32_t a = 255, r = 0, g = 0, b = 0;
      if (kind == "sheet") {
        const int cell = (y / 16) * 64 + (x / 16);
        r = (cell * 53) % 256;
        g = (cell * 97 + 80) % 256;
        b = (cell * 151 + 160) % 256;
        if (x % 16 < 4 && y % 16 < 4) r = g = b = 255;
      } else if (kind == "sprite") {
        const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
        const double d = std::sqrt(dx * dx + dy * dy), radius = std::min(w, h) / 2.0 - 1;
        a = d <= radius - 2 ? 255 : d <= radius ? 128 : 0;
        r = 255;
        g = static_cast<uint32_t>(y * 255 / std::max(h - 1, 1));
        b = 64;
      } else if (kind == "gradient") {
        // A dim ground: dark blue to dark teal across, a little lighter downwards.
        r = 20 + static_cast<uint32_t>(y * 40 / std::max(h - 1, 1));
        g = 30 + static_cast<uint32_t>(x * 90 / std::max(w - 1, 1));
        b = 90;
      } else if (kind == "frame") {
        const bool border = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
        const bool on = ((x / 4) + (y / 4)) % 2 == 0;
        r = border ? 250 : on ? 40 : 70;
        g = border ? 220 : on ? 60 : 90;
        b = border ? 120 : on ? 140 : 170;
      } else {
        row[x] = colour;
        continue;
      }
      row[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  const std::u16string wide = ConvertUtf8ToWide(path);
  ASSERT_EQ(ZeRad::SaveBaseImageToPng(wide.c_str(), &image, 1), 0);
  ZeRad::FreeBaseImage(&image);
}

// 64-bit FNV-1a of the back screen's pixels.
inline uint64_t ScreenHash() {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const uint32_t p = static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)) & 0xFFFFFF;
      for (int i = 0; i < 3; ++i) {
        h ^= (p >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
      }
    }
  }
  return h;
}

// The RGB of a back-screen pixel as 0xRRGGBB.
inline uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)) & 0xFFFFFF; }

// A game in `folder` (its Pictures folder made) at frame step 1 and scale 1 on the 320 x 240
// screen, with fresh live objects: picture list, graphic cache, screen state, screen mask, map.
inline void FreshPictureGame(const std::string& folder) {
  DataFolderPath = folder + "/";
  std::filesystem::create_directories(DataFolderPath + "Pictures");
  FrameStep = 1;
  WindowScale = 1;
  ScreenWidth = kScreenW;
  ScreenHeight = kScreenH;
  TestPlayFlag = 0;
  g_GameSettings.values.assign(kValueDataVersion + 1, 0);
  g_GameSettings.values[kValueDataVersion] = kPlayerDataVersion;
  g_PictureGraphicCache = PictureGraphicCache();
  g_PictureList = Game_PictureList();
  g_ScreenState = Game_ScreenState();
  g_ScreenMask = ScreenMask();
  g_MapState = Game_MapState();
  // String pictures draw with the font table's fonts, which ended with the last test's graphics.
  g_FontTable.ClearFontCache();
  // Error boxes count only while a game runs (not during a title restart).
  g_GameRuntime.sceneNumber = 1;
  g_GameRuntime.stateReplaced = 0;
}

class PictureTest : public ::testing::Test {
 protected:
  plavo_test::QuickVerticalBlanks quickBlanks_;
  void SetUp() override {
    ZeRad::RegisterGraphicsAreaHooks();
    ZeRad::SetUseHardwareRendering(0);
    ASSERT_EQ(ZeRad::SetScreenMode(kScreenW, kScreenH, 32, 60), 0);
    ASSERT_EQ(ZeRad::Graphics_Start(), 0);
    // The captures keep their pixels in soft images, which the library start-up registers.
    ZeRad::SoftImage_InitializeManage();
    ZeRad::SetDrawTarget(-2);
    savedDataFolder_ = DataFolderPath;
    FreshPictureGame(folder_.path());
    boxesBefore_ = g_ErrorBoxCount;
  }
  void TearDown() override {
    g_PictureList.ClearPictureList(true);
    g_ScreenState = Game_ScreenState();
    ZeRad::Graphics_End();
    DataFolderPath = savedDataFolder_;
  }
  long Boxes() const { return g_ErrorBoxCount - boxesBefore_; }
  std::string Image(const std::string& name, const std::string& kind, int w, int h, uint32_t colour = 0xFF4080C0) {
    WriteImage(DataFolderPath + "Pictures/" + name, kind, w, h, colour);
    return "Pictures/" + name;
  }
  // Shows one picture from a file with the common arguments.
  void Show(int32_t number, const std::string& name, int32_t x, int32_t y, int32_t duration = 0, int32_t opacity = 255,
            int32_t columns = 1, int32_t rows = 1, int32_t anchor = 0, int32_t flags = 0, int32_t zoom = 100,
            int32_t angle = 0, int32_t colour = kNeutralPackedColour, int32_t pattern = 1) {
    g_PictureList.ShowPicturesInRange(number, number, name, columns, rows, x, y, pattern, opacity, flags, duration, zoom,
                                      zoom, angle, anchor, colour, 0, false, false);
  }
  Game_PictureObject& Pic(int32_t number) {
    Game_PictureObject* p = g_PictureList.FindPicture(number);
    EXPECT_NE(p, nullptr) << number;
    static Game_PictureObject none;
    return p ? *p : none;
  }
  // One frame: the update, then the layers drawn over a cleared screen.
  void Frame() {
    g_ScreenState.UpdateScreenStateTimers();
    g_PictureList.UpdatePictureList();
    DrawLayers();
  }
  void DrawLayers() {
    ZeRad::SetDrawTarget(-2);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::ClearDrawTarget();
    for (int layer : {-2, -1, 0, 1}) g_PictureList.DrawPictureLayer(layer);
  }
  // Writes the back screen to PLAVO_GOLDEN_DIR/<name>.png when that is set, for looking at.
  void KeepGolden(const std::string& name) {
    const char* dir = std::getenv("PLAVO_GOLDEN_DIR");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    const std::u16string path = ConvertUtf8ToWide(std::string(dir) + "/" + name + ".png");
    ZeRad::SaveDrawTargetRect(0, 0, kScreenW, kScreenH, path.c_str(), 2, 0, 0, 6);
  }

  TempFolder folder_;
  std::string savedDataFolder_;
  long boxesBefore_ = 0;
};

}  // namespace picture_test
