// The back ends' operation tables: the choice at start-up walks the registered tables in order,
// the dispatchers reach the chosen one, an entry a back end leaves alone answers 0, and a
// selector without a registered table is never chosen and behaves as the software renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graph_platform.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_backend.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/screen_flip.h"
#include "tests/library/graphics/graphics_fixture.h"

namespace ZeRad {
namespace {

std::string g_calls;
bool g_d3d11Starts = false;

void FillD3D11(GRAPHICS_BACKEND* t) {
  t->startUp = [] {
    g_calls += "start11 ";
    return g_d3d11Starts ? 0 : -1;
  };
  t->drawLine = [](int x1, int, int, int, uint32_t) {
    g_calls += "line11 ";
    return x1;
  };
}

void FillD3D9(GRAPHICS_BACKEND* t) {
  t->startUp = [] {
    g_calls += "start9 ";
    return 0;
  };
  t->drawLine = [](int x1, int, int, int, uint32_t) {
    g_calls += "line9 ";
    return x1 + 1;
  };
}

class BackendTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_d3d11Starts = false;
    savedHardware_ = GraphSystem.NoHardwareRequest;
    savedNoD3D11_ = Graphics_NoDirect3D11;
    GraphSystem.NoHardwareRequest = 0;
    Graphics_NoDirect3D11 = 0;
  }
  void TearDown() override {
    Graphics_RegisterBackend(kGraphicsBackendD3D11, nullptr);
    Graphics_RegisterBackend(kGraphicsBackendD3D9, nullptr);
    Graphics_BackendSelector = kGraphicsBackendSoftware;
    GraphSystem.NoHardwareRequest = savedHardware_;
    Graphics_NoDirect3D11 = savedNoD3D11_;
  }
  int savedHardware_ = 0;
  int savedNoD3D11_ = 0;
};

TEST_F(BackendTableTest, TheChoiceWalksTheRegisteredTablesInOrder) {
  Graphics_RegisterBackend(kGraphicsBackendD3D11, FillD3D11);
  Graphics_RegisterBackend(kGraphicsBackendD3D9, FillD3D9);
  const struct {
    const char* name;
    bool d3d11Starts, noD3D11, noHardware;
    int selector;
    const char* calls;
  } cases[] = {
      {"Direct3D 11 starts", true, false, false, kGraphicsBackendD3D11, "start11 line11 "},
      {"Direct3D 11 fails", false, false, false, kGraphicsBackendD3D9, "start11 start9 line9 "},
      {"Direct3D 11 refused", true, true, false, kGraphicsBackendD3D9, "start9 line9 "},
      {"software requested", true, false, true, kGraphicsBackendSoftware, ""},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    g_d3d11Starts = c.d3d11Starts;
    Graphics_NoDirect3D11 = c.noD3D11 ? 1 : 0;
    GraphSystem.NoHardwareRequest = c.noHardware ? 1 : 0;
    ASSERT_EQ(Graphics_Platform_SelectAndInitialize(), 0) << c.name;
    EXPECT_EQ(Graphics_BackendSelector, c.selector) << c.name;
    const int line = Graphics_Platform_DrawLine(5, 0, 1, 1, 0);
    EXPECT_EQ(line, c.selector == kGraphicsBackendD3D11 ? 5 : c.selector == kGraphicsBackendD3D9 ? 6 : 0)
        << c.name;
    EXPECT_EQ(g_calls, c.calls) << c.name;
    // What neither fake fills answers 0, as the software renderer's table does.
    EXPECT_EQ(Graphics_Platform_ReadPixel(1, 1), 0) << c.name;
    EXPECT_EQ(Graphics_Platform_ApplyProjection(), 0) << c.name;
    Graphics_Platform_End();
  }
}

TEST_F(BackendTableTest, AnUnregisteredBackEndIsNeverChosenAndActsAsSoftware) {
  Graphics_RegisterBackend(kGraphicsBackendD3D9, FillD3D9);
  Graphics_RegisterBackend(kGraphicsBackendD3D9, nullptr);
  EXPECT_FALSE(Graphics_IsBackendRegistered(kGraphicsBackendD3D9));
  ASSERT_EQ(Graphics_Platform_SelectAndInitialize(), 0);
  EXPECT_EQ(Graphics_BackendSelector, kGraphicsBackendSoftware);
  EXPECT_EQ(g_calls, "");
  Graphics_Platform_End();
  // A selector set by hand without a table, or out of range, reaches the software renderer's.
  for (int selector : {int{kGraphicsBackendD3D11}, 7, -1}) {
    Graphics_BackendSelector = selector;
    EXPECT_EQ(Graphics_Platform_DrawLine(5, 0, 1, 1, 0), 0) << selector;
    EXPECT_EQ(Graphics_Platform_SetLighting(1), 0) << selector;
  }
}

// Clearing the draw target on a hardware back end answers 0 whatever the back end's clear gave.
TEST_F(BackendTableTest, ClearingTheDrawTargetAnswersZeroWhateverTheBackEndGives) {
  Graphics_RegisterBackend(kGraphicsBackendD3D9, [](GRAPHICS_BACKEND* t) {
    FillD3D9(t);
    t->clearDrawTarget = [](const RECT*) {
      g_calls += "clear9 ";
      return -1;
    };
  });
  Graphics_BackendSelector = kGraphicsBackendD3D9;
  const int savedActive = GraphSystem.HardwareActive;
  GraphSystem.HardwareActive = 1;
  const RECT rect{0, 0, 4, 4};
  EXPECT_EQ(ClearDrawTarget(&rect), 0);
  EXPECT_EQ(ClearDrawTarget(nullptr), 0);
  GraphSystem.HardwareActive = savedActive;
  EXPECT_EQ(g_calls, "clear9 clear9 ");
}

// A change of draw target hands the back end the surface index the previous target was drawn
// at, which the front end has already reset for the new one: the back end resolves that face.
int g_oldSurface = -1;
TEST_F(BackendTableTest, ADrawTargetChangeHandsOverTheSurfaceDrawnBefore) {
  Graphics_RegisterBackend(kGraphicsBackendD3D9, [](GRAPHICS_BACKEND* t) {
    FillD3D9(t);
    t->startUp = [] {
      GraphSystem.HardwareActive = 1;
      return 0;
    };
    t->setDrawTarget = [](int, GRAPHINFO*, GRAPHINFO*, int oldSurface) {
      g_oldSurface = oldSurface;
      return 0;
    };
  });
  ASSERT_NO_FATAL_FAILURE(StartGraphicsAlone(1));
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D9);
  ASSERT_EQ(GraphSystem.HardwareActive, 1);
  DrawSettings.DrawTargetSurface[0] = 3;
  EXPECT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(g_oldSurface, 3);
  EXPECT_EQ(DrawSettings.DrawTargetSurface[0], 0);
  Graphics_End();
}

// The tiled draw hands the back end its grid corners as they are, also where the back end's
// pixel centres lie on whole coordinates: a 32 x 32 graph over a 32 x 32 rectangle is a 3 x 3
// grid centred on (16, 16), so the first tile's top-left is (-32, -32).
float g_firstQuad[8];
int g_quads = 0;
TEST_F(BackendTableTest, TiledQuadsReachTheBackEndAtTheirGridCorners) {
  Graphics_RegisterBackend(kGraphicsBackendD3D9, [](GRAPHICS_BACKEND* t) {
    FillD3D9(t);
    t->drawQuad = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                     GRAPHINFO*, GRAPHINFO*, int, int) {
      if (g_quads++ == 0) {
        const float corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
        std::copy(corners, corners + 8, g_firstQuad);
      }
      return 0;
    };
  });
  Graphics_BackendSelector = kGraphicsBackendD3D9;
  const int savedActive = GraphSystem.HardwareActive, savedOffset = GraphSystem.NoHalfPixelOffset;
  GraphSystem.HardwareActive = 1;
  GraphSystem.NoHalfPixelOffset = 0;
  GRAPHINFO graph{};
  graph.width = graph.height = 32;
  g_quads = 0;
  EXPECT_EQ(Graphics_Draw_TiledHardware(0, 0, 32, 32, 0, 0, 1.0, 0.0, &graph, nullptr, 0), 0);
  GraphSystem.HardwareActive = savedActive;
  GraphSystem.NoHalfPixelOffset = savedOffset;
  EXPECT_EQ(g_quads, 9);
  const float expected[8] = {-32, -32, 0, -32, -32, 0, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(g_firstQuad[i], expected[i]) << i;
}

// The software renderer has no device for the camera, the lights or the textures: each of those
// operations has nothing to do there and succeeds, as the others of its table do.
TEST_F(BackendTableTest, TheSoftwareRendererAnswersItsDevicelessOperationsWithZero) {
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendSoftware);
  const MATRIX4 identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  const LIGHT_BLOCK light{};
  GRAPHSOURCE source{};
  GRAPHINFO graph{};
  BASEIMAGE image{};
  const RECT rect{0, 0, 1, 1};
  int convertColor = 1, convertAlpha = 1;
  const struct {
    const char* name;
    int result;
  } cases[] = {
      {"projection", Graphics_Platform_ApplyProjection()},
      {"world matrix", Graphics_Platform_SetWorldMatrix(&identity)},
      {"view matrix", Graphics_Platform_SetViewMatrix(&identity)},
      {"texture transform", Graphics_Platform_SetTextureTransform(1, &identity, -1)},
      {"lighting", Graphics_Platform_SetLighting(1)},
      {"light", Graphics_Platform_SetLight(0, &light)},
      {"light enable", Graphics_Platform_SetLightEnable(0, 1)},
      {"image conversion", Graphics_Platform_ConvertImageForTexture(&source, &image, nullptr, &convertColor,
                                                                    &convertAlpha)},
      {"image upload", Graphics_Platform_UploadImageToTexture(&rect, 0, 0, &graph, &image, nullptr, 0, 0, 0, 0)},
      {"graph copy", Graphics_Platform_CopyGraphRect(-1, 0, 0, 0, 0, 1, 1, 0, 0, &graph)},
      {"movie frame", Graphics_Platform_CopyMovieFrameToGraph(nullptr, &graph)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.name;
  // Nothing was asked to convert.
  EXPECT_EQ(convertColor, 1);
  EXPECT_EQ(convertAlpha, 1);
}

// In software mode the platform fill is one of the draws that do nothing: the front end's
// software leg draws the rectangle itself.
TEST(SoftwareBackendTable, ThePlatformFillDrawsNothing) {
  StartGraphicsAlone(0);
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendSoftware);
  ASSERT_EQ(ClearDrawTarget(), 0);
  EXPECT_EQ(Graphics_Platform_FillRect(0, 0, 8, 8, 0xFFFFFF), 0);
  EXPECT_EQ(ReadDrawTargetPixel(2, 2) & 0xFFFFFF, 0);
  EXPECT_EQ(FillRectangle(0, 0, 8, 8, 0xFFFFFF), 0);
  EXPECT_EQ(ReadDrawTargetPixel(2, 2) & 0xFFFFFF, 0xFFFFFF);
  Graphics_End();
}

}  // namespace
}  // namespace ZeRad
