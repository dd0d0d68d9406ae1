// The camera, the scroll command, the shake and the zoom, frame by frame.
#include "tests/engine/map/map_game.h"

namespace map_test {
namespace {

using Scroll = MapGame;

TEST_F(Scroll, ScrollsStepByStepAndInstantly) {
  Start(MakeMapGame(40, 30));
  g_MapState.cameraX = g_MapState.cameraY = 0;
  g_MapState.StartMapScroll(100, 0, 4);  // 32 quarter-pixels a frame
  EXPECT_EQ(g_MapState.scrollStepX, 32);
  EXPECT_EQ(g_MapState.scrollStepY, 1);  // an axis without distance still steps by 1
  std::vector<int> camera;
  for (int i = 0; i < 5; ++i) {
    g_MapState.UpdateMapState();
    camera.push_back(g_MapState.cameraX);
  }
  EXPECT_EQ(camera, (std::vector<int>{32, 64, 96, 100, 100}));
  EXPECT_FALSE(g_MapState.IsMapScrolling());
  g_MapState.StartMapScroll(-50, 700, 8);
  EXPECT_TRUE(g_MapState.IsMapScrolling());
  g_MapState.UpdateMapState();
  EXPECT_EQ(g_MapState.cameraX, 50);
  EXPECT_EQ(g_MapState.cameraY, 700);
  EXPECT_FALSE(g_MapState.IsMapScrolling());
}

TEST_F(Scroll, AScrollOfNoDistanceEndsTheRunningOne) {
  Start(MakeMapGame(40, 30));
  g_MapState.StartMapScroll(1000, 1000, 1);
  g_MapState.UpdateMapState();
  ASSERT_TRUE(g_MapState.IsMapScrolling());
  g_MapState.StartMapScroll(0, 0, 3);
  EXPECT_FALSE(g_MapState.IsMapScrolling());
  EXPECT_EQ(g_MapState.scrollDistanceX, 0);
  EXPECT_EQ(g_MapState.scrollStepX, 1);
}

TEST_F(Scroll, CameraLimitsAndLooping) {
  Start(MakeMapGame(10, 8));  // narrower and lower than the view
  g_MapState.ScrollMapRight(500);
  g_MapState.ScrollMapDown(500);
  EXPECT_EQ(g_MapState.cameraX, 0);
  EXPECT_EQ(g_MapState.cameraY, 0);
  g_MapState.loopX = 1;
  const int32_t span = 10 * 32 * 4;
  g_MapState.ScrollMapRight(span + 10);
  EXPECT_EQ(g_MapState.cameraX, span + 10);  // grows past the map's width
  g_MapState.ScrollMapLeft(20);
  EXPECT_EQ(g_MapState.cameraX, span - 10);
  g_MapState.cameraX = 5;
  g_MapState.ScrollMapLeft(10);
  EXPECT_EQ(g_MapState.cameraX, span - 5);  // wraps back into the map
}

TEST_F(Scroll, ShakesRunOutOrRunForever) {
  Start(MakeMapGame());
  g_MapState.StartMapShake(2, 3, 1, 3);  // power 4, speed 9, x axis, 4 frames
  std::vector<int> offsets;
  for (int i = 0; i < 6; ++i) {
    g_MapState.UpdateMapState();
    offsets.push_back(g_MapState.shake[kShakeOffsetX]);
  }
  // 9 x 4 x 64 / 10 = 230 a frame; past 4 x 128 it turns, and once the frames are used up
  // the offset runs back and stops at 0.
  EXPECT_EQ(offsets, (std::vector<int>{230, 460, 690, 460, 230, 0}));
  EXPECT_EQ(g_MapState.shakePixelX, 0);
  g_MapState.StartMapShake(2, 3, 0, 200000);
  for (int i = 0; i < 1000; ++i) g_MapState.UpdateMapState();
  EXPECT_EQ(g_MapState.shake[kShakeFramesY], 200001);
  EXPECT_NE(g_MapState.shake[kShakeOffsetY], 0);
  g_MapState.StopMapShake();
  int frames = 0;
  while (g_MapState.shake[kShakeOffsetY] != 0 && frames < 100) {
    g_MapState.UpdateMapState();
    ++frames;
  }
  EXPECT_LT(frames, 100);
  g_MapState.UpdateMapState();
  EXPECT_EQ(g_MapState.shake[kShakeOffsetY], 0);
  EXPECT_EQ(g_MapState.shakePixelY, 0);
}

TEST_F(Scroll, ZoomRunsToItsTargetAndContinuesFromWhereItWas) {
  Start(MakeMapGame());
  g_MapState.SetMapZoom(320, 240, 200, 4);
  std::vector<int> pct;
  for (int i = 0; i < 5; ++i) {
    g_MapState.UpdateMapState();
    pct.push_back(g_MapState.zoom[kZoomCurrentPct]);
  }
  EXPECT_EQ(pct, (std::vector<int>{125, 150, 175, 200, 200}));
  EXPECT_EQ(g_MapState.zoom[kZoomCurrentX], 320);
  g_MapState.SetMapZoom(0, 0, 100, 4);
  g_MapState.UpdateMapState();
  g_MapState.UpdateMapState();  // half-way back: 150
  g_MapState.SetMapZoom(100, 100, 300, 2);
  EXPECT_EQ(g_MapState.zoom[kZoomStartPct], 150);
  EXPECT_EQ(g_MapState.zoom[kZoomStartX], 160);
  g_MapState.UpdateMapState();
  EXPECT_EQ(g_MapState.zoom[kZoomCurrentPct], 225);
}

}  // namespace
}  // namespace map_test
