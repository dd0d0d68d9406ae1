// The draw template's own rules on the software renderer: the table sine, the fast pivoted draw
// against the plain one, the tiled draw's clip handling, the shapes' early returns and
// reductions, and the hardware legs' answers per back end.
#include <gtest/gtest.h>

#include "library/graphics/process_folder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "library/core/base_functions.h"
#include "library/system/library_init.h"
#include "library/core/winapi_table.h"
#include "library/window/window.h"
#include "library/core/log.h"
#include "library/d3d11/d3d11_backend.h"
#include "library/d3d9/d3d9_backend.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"

namespace ZeRad {
namespace {

TEST(FastSinCos, TableEntriesAndTheLibrarySineBeyondTenRadians) {
  InitSineTable();
  float s = -1, c = -1;
  FastSinCos(0.0f, &s, &c);
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(c, 1.0f);
  // A full turn lands on the same table entries as no turn.
  float s2 = -1, c2 = -1;
  FastSinCos(6.2831855f, &s2, &c2);
  EXPECT_EQ(s2, s);
  EXPECT_EQ(c2, c);
  // Negative angles wrap round the table.
  FastSinCos(-1.5707964f, &s, &c);
  EXPECT_NEAR(s, -1.0f, 1e-6f);
  EXPECT_NEAR(c, 0.0f, 1e-4f);
  for (float angle : {11.0f, -11.0f, 1000.5f}) {
    float ls, lc;
    SinCos(angle, &ls, &lc);
    FastSinCos(angle, &s, &c);
    EXPECT_EQ(s, ls) << angle;
    EXPECT_EQ(c, lc) << angle;
  }
  // Within the table the error stays below one table step.
  for (float angle = -10.0f; angle <= 10.0f; angle += 0.37f) {
    FastSinCos(angle, &s, &c);
    EXPECT_NEAR(s, std::sin(angle), 1e-4f) << angle;
    EXPECT_NEAR(c, std::cos(angle), 1e-4f) << angle;
  }
}

class DrawTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_SetOutputEnabled(0);
    InitSineTable();
    RegisterGraphicsAreaHooks();
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(128, 96, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    SetDrawTarget(kDrawTargetBackScreen);
  }
  void TearDown() override {
    Graphics_BackendSelector = kGraphicsBackendSoftware;
    Graphics_End();
  }

  // A graph whose pixels differ per column and row, so misplaced pixels show.
  int MakePattern(int w, int h) {
    BASEIMAGE image{};
    EXPECT_EQ(CreateARGB8BaseImage(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
            0xFF000000u | static_cast<uint32_t>(20 + 10 * x) << 16 |
            static_cast<uint32_t>(20 + 10 * y) << 8;
    const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
    FreeBaseImage(&image);
    return graph;
  }

  std::vector<int> Screen() {
    std::vector<int> pixels;
    for (int y = 0; y < 96; ++y)
      for (int x = 0; x < 128; ++x) pixels.push_back(ReadDrawTargetPixel(x, y));
    return pixels;
  }
  void Clear() {
    SetDrawClipArea(0, 0, 128, 96);
    FillRectangle(0, 0, 128, 96, 0);
  }
};

// The fast pivoted draw lands where the plain one does: exactly for the unrotated forms, within
// the table sine's rounding (a few edge pixels) for the rotated ones.
TEST_F(DrawTemplateTest, FastPivotedDrawMatchesThePlainOne) {
  const int g = MakePattern(8, 6);
  struct Case {
    double scaleX, scaleY, angle;
    int reverseX, reverseY;
    int maxDiffering;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 0, 0},   {1, 1, 0, 1, 1, 0},     {2, 3, 0, 0, 0, 0},
      {2, 1, 0, 1, 0, 0},   {1, 1, 0.7, 0, 0, 4},   {1, 1, 1.5707963, 1, 0, 4},
      {2, 2, 0.7, 0, 0, 8}, {1.5, 2, -2.5, 0, 1, 8}, {2, 2, 11.5, 0, 0, 0},
  };
  for (const Case& k : cases) {
    Clear();
    ASSERT_EQ(DrawGraphRotatedPivot(60, 40, 3, 2, k.scaleX, k.scaleY, k.angle, g, 0, k.reverseX,
                                    k.reverseY),
              0);
    const std::vector<int> plain = Screen();
    Clear();
    ASSERT_EQ(DrawGraphRotatedPivotFast(60, 40, 3, 2, static_cast<float>(k.scaleX),
                                        static_cast<float>(k.scaleY),
                                        static_cast<float>(k.angle), g, 0, k.reverseX,
                                        k.reverseY),
              0);
    const std::vector<int> fast = Screen();
    int drawn = 0, differing = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
      drawn += plain[i] != 0;
      differing += plain[i] != fast[i];
    }
    EXPECT_GT(drawn, 0) << k.angle;
    EXPECT_LE(differing, k.maxDiffering) << k.scaleX << " " << k.angle;
  }
  // Scale 2 without rotation keeps the pivot on (60, 40): the graph spans 54..70 x 36..48.
  Clear();
  ASSERT_EQ(DrawGraphRotatedPivotFast(60, 40, 3, 2, 2.0f, 2.0f, 0.0f, g, 0), 0);
  EXPECT_NE(ReadDrawTargetPixel(54, 36), 0);
  EXPECT_NE(ReadDrawTargetPixel(69, 47), 0);
  EXPECT_EQ(ReadDrawTargetPixel(53, 36), 0);
  EXPECT_EQ(ReadDrawTargetPixel(70, 47), 0);
  EXPECT_EQ(DrawGraphRotatedPivotFast(0, 0, 0, 0, 2.0f, 2.0f, 0.5f, g + 1000, 0), -1);
}

// The table sine is built at library start-up; a program that starts graphics alone draws its
// scaled, turned graphs all the same (the table is built at its first use).
TEST_F(DrawTemplateTest, FastTurnedDrawsWorkBeforeTheLibraryBuildsItsSineTable) {
  const int g = MakePattern(8, 6);
  for (float scale : {1.0f, 2.0f}) {
    std::fill(std::begin(SineTable), std::end(SineTable), 0.0f);
    Clear();
    ASSERT_EQ(DrawGraphRotatedPivotFast(60, 40, 3, 2, scale, scale, 0.7f, g, 0), 0);
    int drawn = 0;
    for (int pixel : Screen()) drawn += pixel != 0;
    EXPECT_GE(drawn, static_cast<int>(8 * 6 * scale * scale * 0.8f)) << scale;
  }
  float s = 0, c = 0;
  FastSinCos(0.5f, &s, &c);
  EXPECT_NEAR(s, std::sin(0.5f), 1e-4f);
  EXPECT_NEAR(c, std::cos(0.5f), 1e-4f);
}

// The tiled draw replaces the clip area by its rectangle, so it draws even under an empty clip
// area, and puts the caller's clip area back.
TEST_F(DrawTemplateTest, TiledDrawIgnoresAndRestoresTheClipArea) {
  const int g = MakePattern(4, 4);
  SetDrawClipArea(10, 10, 10, 10);
  ASSERT_EQ(DrawSettings.DrawNothing, 1);
  EXPECT_EQ(DrawGraphTiled(0, 0, 32, 32, 0, 0, 1.0, 0.0, g, 0), 0);
  EXPECT_NE(ReadDrawTargetPixel(5, 5), 0);
  EXPECT_EQ(ReadDrawTargetPixel(40, 5), 0);
  EXPECT_EQ(DrawSettings.ClipArea.left, 10);
  EXPECT_EQ(DrawSettings.ClipArea.right, 10);
  EXPECT_EQ(DrawSettings.DrawNothing, 1);
  // An empty rectangle answers 0 for a valid graph and -1 for an invalid one.
  EXPECT_EQ(DrawGraphTiled(5, 0, 5, 32, 0, 0, 1.0, 0.0, g, 0), 0);
  EXPECT_EQ(DrawGraphTiled(5, 0, 5, 32, 0, 0, 1.0, 0.0, g + 1000, 0), -1);
  // The other draws return 0 at once under the empty clip area.
  EXPECT_EQ(DrawGraphAt(50, 50, g, 0), 0);
  EXPECT_EQ(DrawGraphRotatedPivotFast(50, 50, 0, 0, 2.0f, 2.0f, 0.5f, g, 0), 0);
  EXPECT_EQ(ReadDrawTargetPixel(51, 51), 0);
}

// Each shape draws exactly the pixels its reduction gives: thick straight lines as rectangles,
// thick rings covering radii around the radius, only fill flag 1 filling triangles.
TEST_F(DrawTemplateTest, ShapesReduceAndReturnAsDrawn) {
  const uint32_t white = 0xFFFFFF;
  struct Case {
    const char* name;
    int (*draw)();
    std::vector<std::pair<int, int>> set, clear;
  };
  static const uint32_t kWhite = white;
  const Case cases[] = {
      {"vertical t3", [] { return DrawLineSegment(10, 0, 10, 40, kWhite, 3); },
       {{9, 20}, {11, 20}}, {{8, 20}, {12, 20}}},
      {"horizontal t3", [] { return DrawLineSegment(0, 10, 40, 10, kWhite, 3); },
       {{20, 9}, {20, 11}}, {{20, 8}, {20, 12}}},
      {"diagonal t4", [] { return DrawLineSegment(10, 10, 40, 40, kWhite, 4); },
       {{25, 25}, {26, 24}}, {{25, 35}}},
      {"t0 is one pixel", [] { return DrawLineSegment(10, 20, 40, 20, kWhite, 0); },
       {{25, 20}}, {{25, 19}, {25, 21}}},
      {"circle r -1", [] { return DrawCircleShape(30, 30, -1, kWhite, 1); }, {}, {{30, 30}}},
      {"oval rx 0", [] { return DrawOvalShape(30, 30, 0, 5, kWhite, 1); }, {}, {{30, 30}}},
      {"ring t2", [] { return DrawCircleShape(50, 50, 10, kWhite, 0, 2); },
       {{39, 50}, {40, 50}, {61, 50}}, {{38, 50}, {41, 50}, {50, 50}}},
      {"ring t3", [] { return DrawCircleShape(50, 50, 10, kWhite, 0, 3); },
       {{39, 50}, {41, 50}, {59, 50}}, {{38, 50}, {42, 50}}},
      {"triangle fill 2", [] { return DrawTriangleShape(10, 10, 50, 10, 10, 50, kWhite, 2); },
       {{10, 10}, {30, 10}}, {{20, 20}}},
      {"triangle fill 1", [] { return DrawTriangleShape(10, 10, 50, 10, 10, 50, kWhite, 1); },
       {{20, 20}}, {{45, 45}}},
  };
  for (const Case& k : cases) {
    Clear();
    EXPECT_EQ(k.draw(), 0) << k.name;
    for (auto [x, y] : k.set) EXPECT_NE(ReadDrawTargetPixel(x, y), 0) << k.name << " " << x;
    for (auto [x, y] : k.clear) EXPECT_EQ(ReadDrawTargetPixel(x, y), 0) << k.name << " " << x;
  }
}

// Under an open mask layer a thick ring lands whole: its pixels beyond the thin outline's box
// reach the target too.
TEST_F(DrawTemplateTest, ThickRingsLandWholeThroughTheMask) {
  ASSERT_EQ(CreateMaskLayer(), 0);
  FillMaskLayer(0);
  Clear();
  ASSERT_EQ(DrawCircleShape(60, 48, 10, 0xFFFFFF, 0, 6), 0);
  EXPECT_NE(ReadDrawTargetPixel(47, 48), 0);  // radius 13
  EXPECT_NE(ReadDrawTargetPixel(60, 61), 0);
  ASSERT_EQ(DrawOvalShape(60, 48, 20, 10, 0xFF0000, 0, 6), 0);
  EXPECT_EQ(ReadDrawTargetPixel(60, 61), 0xFF0000);
  DeleteMaskLayer();
}

// Every hardware draw leg answers 0 in software mode and passes the back end's "no device"
// through when a hardware back end is selected.
TEST_F(DrawTemplateTest, HardwareLegsAnswerPerBackEnd) {
  const int g = MakePattern(4, 4);
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(g);
  ASSERT_NE(info, nullptr);
  auto legs = [&] {
    return std::vector<int>{
        Graphics_Platform_DrawGraph(0, 0, 0, 0, info, nullptr, 1, 1),
        Graphics_Platform_DrawStretched(0, 0, 4, 4, 0, 0, 4, 4, info, nullptr, 1, 1),
        Graphics_Platform_DrawQuad(0, 0, 4, 0, 0, 4, 4, 4, info, nullptr, 1, 0),
        Graphics_Platform_DrawRotated(0, 0, 0, 0, 1.0, 0.5, info, nullptr, 1, 0, 0, 0),
        Graphics_Platform_DrawRotatedFast(0, 0, 0, 0, 1.0f, 0.5f, info, nullptr, 1, 0, 0, 0),
        Graphics_Platform_DrawLine(0, 0, 4, 4, 0xFFFFFF),
        Graphics_Platform_DrawRectOutline(0, 0, 4, 4, 0xFFFFFF),
        Graphics_Platform_DrawCircle(8, 8, 4, 0xFFFFFF, 1, 0, 0),
        Graphics_Platform_DrawCircleThick(8, 8, 4, 0xFFFFFF, 3),
        Graphics_Platform_DrawOval(8, 8, 4, 2, 0xFFFFFF, 1, 0, 0),
        Graphics_Platform_DrawOvalThick(8, 8, 4, 2, 0xFFFFFF, 3),
        Graphics_Platform_DrawTriangle(0, 0, 4, 0, 0, 4, 0xFFFFFF, 1),
        Graphics_Platform_FillQuad(0, 0, 4, 0, 4, 4, 0, 4, 0xFFFFFF, 1),
    };
  };
  for (int result : legs()) EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadDrawTargetPixel(1, 1), 0);  // software mode: the legs draw nothing
  Graphics_RegisterBackend(kGraphicsBackendD3D9, Graphics_D3D9_FillBackend);
  Graphics_RegisterBackend(kGraphicsBackendD3D11, Graphics_D3D11_FillBackend);
  for (int selector : {kGraphicsBackendD3D9, kGraphicsBackendD3D11}) {
    Graphics_BackendSelector = selector;
    for (int result : legs()) EXPECT_EQ(result, -1) << selector;
  }
  // The draw-target check: Direct3D 9 draws into a screen but not into a graph without its
  // render surface; Direct3D 11 and software have no check.
  Graphics_BackendSelector = kGraphicsBackendD3D9;
  EXPECT_EQ(Graphics_Platform_CheckDrawTarget(kDrawTargetBackScreen, nullptr), 0);
  EXPECT_EQ(Graphics_Platform_CheckDrawTarget(g, info), -1);
  Graphics_BackendSelector = kGraphicsBackendD3D11;
  EXPECT_EQ(Graphics_Platform_CheckDrawTarget(g, info), 0);
  EXPECT_EQ(Graphics_Platform_SetMaxAnisotropy(4), 0);
  Graphics_BackendSelector = kGraphicsBackendSoftware;
  EXPECT_EQ(Graphics_Platform_CheckDrawTarget(g, info), 0);
  EXPECT_NE(Graphics_Platform_GetDirectDraw7(), nullptr);
}

// With the library and its window started: every kind of draw waits while the window is
// inactive, pumping messages until the activation arrives, unless the program runs while
// inactive.
class DrawWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = LibraryTestFolder();
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
    ChangeWindowMode(1);
    ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
    ASSERT_EQ(InitializeLibrary(), 0);
  }
  void TearDown() override {
    SetRunWhileInactive(0);
    TerminateLibrary();
    ClearEndRequest();  // the graphics-only tests after this one flip again
    std::filesystem::current_path(previous_);
  }
  std::filesystem::path dir_, previous_;
};

TEST_F(DrawWaitTest, DrawsWaitUntilTheWindowIsActive) {
  const int g = CreateBlankGraph(8, 8, 0);
  ASSERT_NE(g, -1);
  const SCREENVERTEX v[3] = {};
  const std::pair<const char*, std::function<int()>> draws[] = {
      {"graph", [&] { return DrawGraphAt(0, 0, g, 0); }},
      {"tiled", [&] { return DrawGraphTiled(0, 0, 16, 16, 0, 0, 1.0, 0.0, g, 0); }},
      {"vertex list", [&] { return DrawVertexList2D(v, 3, 4, kVertexListNoGraph, 0); }},
      {"shape", [] { return FillRectangle(0, 0, 4, 4, 0xFFFFFF); }},
      {"thick line", [] { return Graphics_Draw_ThickLine(0, 0, 9, 5, 0xFFFFFF, 4); }},
  };
  WINDOW_STATE& window = GetWindowState();
  ASSERT_NE(window.mainWindow, nullptr);
  for (const auto& [name, draw] : draws) {
    window.active = 0;
    ASSERT_NE(WinApiTable.PostMessageW(window.mainWindow, WM_ACTIVATEAPP, 1, 0), 0);
    EXPECT_EQ(draw(), 0) << name;
    EXPECT_EQ(window.active, 1) << name;  // the draw pumped the activation before drawing
  }
  SetRunWhileInactive(1);
  window.active = 0;
  ASSERT_NE(WinApiTable.PostMessageW(window.mainWindow, WM_ACTIVATEAPP, 1, 0), 0);
  EXPECT_EQ(DrawGraphAt(0, 0, g, 0), 0);
  EXPECT_EQ(window.active, 0);
}

}  // namespace
}  // namespace ZeRad
