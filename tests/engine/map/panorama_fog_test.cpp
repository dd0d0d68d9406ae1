// Panorama and fog: the scroll per tick by FrameStep (the fog divides where the panorama
// multiplies), the parallax against the camera, offsets that stay inside the image for any
// camera, the text forms, the missing-image box shown once, and a golden picture of a
// scrolled panorama under an additive fog.
#include <gtest/gtest.h>

#include "engine/map/panorama_fog.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "tests/engine/map/map_draw_game.h"

namespace {

using map_test::MapDrawGame;
using map_test::Pixel;

class LayerTest : public MapDrawGame {
 protected:
  void Begin() {
    StartDrawn(MakeDrawGame());
    const std::string data = DataFolderPath;
    // 640 x 480: a colour per quadrant of 320 x 240, so a shift shows where the seams go.
    WriteImage(data + "Pictures/quads.png", 640, 480, [](int x, int y) -> uint32_t {
      static const uint32_t colours[4] = {0xFFC03030u, 0xFF30C030u, 0xFF3030C0u, 0xFFC0C030u};
      return colours[(x >= 320 ? 1 : 0) + (y >= 240 ? 2 : 0)];
    });
    WriteImage(data + "Pictures/small.png", 100, 100, [](int, int) { return 0xFF808080u; });
    WriteImage(data + "Pictures/mist.png", 640, 480, [](int x, int) -> uint32_t {
      return x < 64 ? 0xFF404040u : 0u;
    });
  }
  // A new text for the layer, as a system string sets it: the layer reads it at its next draw.
  static void UseText(bool fog, const std::string& text) {
    (fog ? g_ScreenState.fogFileName : g_ScreenState.panoramaFileName) = text;
    (fog ? g_GameRuntime.fogTextChanged : g_GameRuntime.panoramaTextChanged) = 1;
  }
};

TEST_F(LayerTest, ScrollSpeedsParallaxAndOffsets) {
  Begin();
  const struct Case {
    bool fog;
    int frameStep;
    int32_t speed;
    int64_t eighthsPerFrame;
  } cases[] = {
      {false, 1, 8, 8},   // one pixel a tick
      {false, 2, 8, 16},  // two pixels a frame at 30 frames a second
      {true, 2, 8, 4},    // the fog divides: half a pixel
      {false, 1, -8, -8},
  };
  for (const Case& c : cases) {
    FrameStep = c.frameStep;
    UseText(c.fog, "Pictures/quads.png\n" + std::to_string(c.speed) + "\n0\n0");
    PanoramaLayer panorama;
    FogLayer fog;
    MapScrollLayer& layer = c.fog ? static_cast<MapScrollLayer&>(fog) : panorama;
    layer.ChangeLayerFromText();
    layer.UpdateLayerScroll();
    const int64_t before = layer.offsetX;
    layer.UpdateLayerScroll();
    const int64_t w8 = 8 * 640;
    EXPECT_EQ(((layer.offsetX - before) % w8 + w8) % w8, (c.eighthsPerFrame % w8 + w8) % w8)
        << c.fog << " " << c.frameStep << " " << c.speed;
  }
  FrameStep = 1;
  // Parallax 2: the camera 16 pixels to the right moves the panorama 8 pixels to the left.
  UseText(false, "Pictures/quads.png\n0\n0\n2");
  PanoramaLayer panorama;
  panorama.ChangeLayerFromText();
  panorama.UpdateLayerScroll();
  const int64_t before = panorama.offsetX;
  g_MapState.cameraX += 4 * 16;
  panorama.UpdateLayerScroll();
  EXPECT_EQ((before - panorama.offsetX + 8 * 640) % (8 * 640), 8 * 8);
  // Far negative cameras and shakes keep the offsets inside the image.
  for (int32_t camera : {-4 * 100000, -7, 4 * 12345}) {
    g_MapState.cameraX = camera;
    g_MapState.cameraY = camera;
    g_MapState.shakePixelX = -3;
    panorama.UpdateLayerScroll();
    EXPECT_GE(panorama.offsetX, 0);
    EXPECT_LT(panorama.offsetX, 8 * 640);
    EXPECT_GE(panorama.offsetY, 0);
    EXPECT_LT(panorama.offsetY, 8 * 480);
  }
}

TEST_F(LayerTest, TextFormsAndMissingImages) {
  Begin();
  Game_ScreenState& s = g_ScreenState;
  s.panoramaSetting67 = 5;
  s.panoramaSetting68 = 6;
  s.panoramaState = 3;
  // One line names only the file and keeps the speeds and the divisor.
  UseText(false, "Pictures/quads.png");
  s.panoramaSetting66 = -1;
  PanoramaLayer panorama;
  panorama.DrawPanorama();
  EXPECT_GE(panorama.image, 0);
  EXPECT_EQ(panorama.shownIndex, -2);
  EXPECT_EQ(s.panoramaSetting67, 5);
  EXPECT_EQ(s.panoramaState, 3);
  // Four lines: the speeds and a divisor held to 999; the text keeps only the file name.
  UseText(false, "Pictures/quads.png\r\n-4\r\n7\r\n5000");
  panorama.DrawPanorama();
  EXPECT_EQ(s.panoramaSetting67, -4);
  EXPECT_EQ(s.panoramaSetting68, 7);
  EXPECT_EQ(s.panoramaState, 999);
  EXPECT_EQ(s.panoramaFileName, "Pictures/quads.png");
  EXPECT_EQ(g_GameRuntime.panoramaTextChanged, 0);
  // An image smaller than the view warns and is used; an empty name clears the layer.
  long boxes = g_ErrorBoxCount;
  UseText(true, "Pictures/small.png");
  FogLayer fog;
  fog.DrawFog();
  EXPECT_EQ(g_ErrorBoxCount, boxes + 1);
  EXPECT_GE(fog.image, 0);
  UseText(true, "");
  fog.DrawFog();
  EXPECT_EQ(s.fogSetting61, -1);
  // A missing image by number: its boxes once, not again every frame.
  s.fogSetting61 = 0;
  FogLayer missing;
  missing.DrawFog();
  boxes = g_ErrorBoxCount;
  for (int frame = 0; frame < 3; ++frame) missing.DrawFog();
  EXPECT_EQ(g_ErrorBoxCount, boxes);
  EXPECT_EQ(missing.image, -1);
}

TEST_F(LayerTest, GoldenScrolledPanoramaUnderAdditiveFog) {
  Begin();
  UseText(false, "Pictures/quads.png\n0\n0\n0");
  UseText(true, "Pictures/mist.png\n0\n0\n0");
  g_ScreenState.fogSetting64 = 1;  // add
  g_ScreenState.fogSetting65 = 255;
  PanoramaLayer panorama;
  FogLayer fog;
  panorama.DrawPanorama();
  fog.DrawFog();
  // Shift the panorama by (100, 60) pixels: its four parts must still cover the screen.
  panorama.offsetX = 8 * 100;
  panorama.offsetY = 8 * 60;
  ZeRad::ClearDrawTarget();
  panorama.DrawPanorama();
  fog.DrawFog();
  Golden("map_panorama_fog", 0x9c1148227dd84383ull);
  EXPECT_EQ(Pixel(100, 60), 0xC03030u);   // the image's corner
  EXPECT_EQ(Pixel(99, 59), 0xC0C030u);    // its opposite corner wrapped round to meet it
  EXPECT_EQ(Pixel(639, 479), 0xC0C030u);  // the screen covered to its edge
  EXPECT_EQ(Pixel(10, 10), 0xFFFF70u);    // the fog's strip added on top
}

// Under zoom only an offset below one pixel (4..7 eighths) is raised to a whole pixel, so that
// the wrapped column shows; larger offsets keep their half pixel. Zoom 200 about (0, 0): the
// image's first column starts at 2 x (offset in pixels), whole pixel plus the eighths.
TEST_F(LayerTest, ZoomedPanoramaRaisesOnlyOffsetsBelowOnePixel) {
  Begin();
  // The first column red, the last green, blue between.
  WriteImage(std::string(DataFolderPath) + "Pictures/edges.png", 640, 480, [](int x, int) -> uint32_t {
    return x == 0 ? 0xFFFF0000u : x == 639 ? 0xFF00FF00u : 0xFF0000FFu;
  });
  g_MapState.SetMapZoom(0, 0, 200, 0);
  g_MapState.UpdateMapZoom();
  const struct { int32_t speed, redAt; } cases[] = {{5, 2}, {12, 2}, {16, 4}};
  for (const auto& c : cases) {
    UseText(false, "Pictures/edges.png\n" + std::to_string(c.speed) + "\n0\n0");
    g_ScreenState.panoramaSetting66 = -1;  // the text names the image, as for a new game
    PanoramaLayer panorama;
    panorama.DrawPanorama();  // reads the text: offsets 0
    panorama.UpdatePanoramaScroll();  // the next frame's scroll: offset x = speed eighths
    ZeRad::ClearDrawTarget();
    panorama.DrawPanorama();
    // The stretch may round a channel by one step.
    EXPECT_EQ(Pixel(c.redAt, 100) & 0xF0F0F0u, 0xF00000u) << c.speed;
    EXPECT_EQ(Pixel(c.redAt - 1, 100) & 0xF0F0F0u, 0x00F000u) << c.speed;  // the wrapped last column
  }
}

}  // namespace
