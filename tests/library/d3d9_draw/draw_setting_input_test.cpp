// The draw settings that only the hardware back ends follow, set through the front end and seen
// in the pixels of both back ends (this process's private Xvfb, Mesa's llvmpipe): the two blend
// modifiers, the blend parameter as the alpha of blend mode 0, the depth buffer a graph lends to
// other targets, and the string drawing's own colour rule.
#include <gtest/gtest.h>

#include <map>

#include "fixtures/hardware_library.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/font/font.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/screen_flip.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"

namespace {

using namespace ZeRad;

class DrawSettingInputTest : public plavo_test::HardwareLibraryTest,
                             public ::testing::WithParamInterface<const char*> {
 protected:
  DrawSettingInputTest() : HardwareLibraryTest(std::string("draw-input-") + GetParam(), 64, 64) {}
  std::string Graphics() const override { return GetParam(); }

  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF; }

  // The alpha of a pixel of the current draw target.
  static int Alpha(int x, int y) {
    Graphics_Platform_FlushVertices(0);
    BASEIMAGE image{};
    if (CreateARGB8BaseImage(1, 1, &image) != 0) return -1;
    int r = 0, g = 0, b = 0, a = -1;
    if (GetDrawTargetImage(x, y, x + 1, y + 1, &image) == 0) GetBaseImagePixel(&image, 0, 0, &r, &g, &b, &a);
    FreeBaseImage(&image);
    return a;
  }

  // A 16 x 16 graph of one colour; with alpha its pixels carry that alpha.
  static int SolidGraph(int r, int g, int b, int a, bool withAlpha) {
    BASEIMAGE image{};
    if ((withAlpha ? CreateARGB8BaseImage(16, 16, &image) : CreateXRGB8BaseImage(16, 16, &image)) != 0) return -1;
    FillBaseImage(&image, r, g, b, a);
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    return graph;
  }
};

// Blend modifier A keeps the target's alpha under an alpha-blended draw; B draws an image in the
// draw colour, keeping only its shape.
TEST_P(DrawSettingInputTest, BlendModifiersKeepTheTargetAlphaAndTakeTheDrawColour) {
  const int target = CreateDrawableGraph(32, 16, 1);
  ASSERT_GE(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetBlendMode(1, 255), 0);
  ASSERT_EQ(FillRectangle(0, 0, 16, 16, PackScreenColor(200, 100, 50)), 0);
  ASSERT_EQ(SetDrawBlendModifiers(1, 0), 0);
  ASSERT_EQ(FillRectangle(16, 0, 32, 16, PackScreenColor(200, 100, 50)), 0);
  EXPECT_EQ(Alpha(5, 5), 255);
  EXPECT_EQ(Alpha(21, 5), 0) << "the target's alpha stays";
  EXPECT_EQ(Pixel(21, 5), 0xC86432u) << "the colour is drawn all the same";

  ASSERT_EQ(SetDrawBlendModifiers(0, 0), 0);
  ASSERT_EQ(SetBlendMode(0, 255), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  const int image = SolidGraph(100, 0, 200, 255, false);
  ASSERT_GE(image, 0);
  ASSERT_EQ(SetDrawBrightness(255, 128, 0), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, image, 0), 0);
  ASSERT_EQ(SetDrawBlendModifiers(0, 1), 0);
  ASSERT_EQ(DrawGraphAt(20, 0, image, 0), 0);
  ASSERT_EQ(SetDrawBrightness(255, 255, 255), 0);
  ASSERT_EQ(DrawGraphAt(40, 0, image, 0), 0);
  ASSERT_EQ(SetDrawBlendModifiers(0, 0), 0);
  ASSERT_EQ(DrawGraphAt(40, 20, image, 0), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(Pixel(5, 5), 0x640000u) << "the image times the draw colour";
  EXPECT_EQ(Pixel(25, 5), 0xFF8000u) << "the draw colour alone";
  EXPECT_EQ(Pixel(45, 5), 0xFFFFFFu);
  EXPECT_EQ(Pixel(45, 25), 0x6400C8u) << "the image's own colour once the modifier is off";
}

// Blend mode 0 draws at full strength; with the blend parameter as alpha, an image with an
// alpha channel is blended by the parameter.
TEST_P(DrawSettingInputTest, BlendParameterIsTheAlphaOfBlendModeZeroWhenAsked) {
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  const int image = SolidGraph(200, 100, 0, 255, true);
  ASSERT_GE(image, 0);
  ASSERT_EQ(SetBlendMode(0, 128), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, image, 1), 0);
  ASSERT_EQ(SetDrawBlendParamAsAlpha(1), 0);
  ASSERT_EQ(DrawGraphAt(20, 0, image, 1), 0);
  ASSERT_EQ(SetDrawBlendParamAsAlpha(0), 0);
  ASSERT_EQ(DrawGraphAt(40, 0, image, 1), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(Pixel(5, 5), 0xC86400u);
  const uint32_t half = Pixel(25, 5);
  EXPECT_NEAR(static_cast<int>(half >> 16), 100, 2) << std::hex << half;
  EXPECT_NEAR(static_cast<int>(half >> 8 & 0xFF), 50, 2) << std::hex << half;
  EXPECT_EQ(Pixel(45, 5), 0xC86400u);
}

// The depth buffer bound for the draw target: a depth graph at least the target's size lends its
// own; a smaller one is passed over; deleting it gives the target its own buffer back.
TEST_P(DrawSettingInputTest, ADepthGraphLendsItsBufferToTargetsNoLargerThanItself) {
  const bool d3d9 = std::string(GetParam()) == "d3d9";
  auto depthOf = [&](int graph) -> const void* {
    const GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
    if (info == nullptr) return nullptr;
    if (d3d9) return Graphics_D3D9_PieceRecord(&info->source->pieces[0])->depthSurface;
    return Graphics_D3D11_PieceTexture(&info->source->pieces[0])->depthTexture;
  };
  auto bound = [&]() -> const void* {
    if (!d3d9) return Graphics_D3D11_StateCache.depthTexture;
    IDirect3DSurface9* surface = nullptr;
    DxApi_IDirect3DDevice9_GetDepthStencilSurface(&surface);
    const void* bound = surface;
    DxApi_D3D9_ReleaseAndClear(surface);
    return bound;
  };
  const int target = CreateDrawableGraph(32, 32);
  const int large = CreateDrawableGraph(48, 40);
  const int small = CreateDrawableGraph(16, 16);
  ASSERT_GE(target, 0);
  ASSERT_GE(large, 0);
  ASSERT_GE(small, 0);
  ASSERT_NE(depthOf(target), nullptr);
  ASSERT_EQ(SetDrawTarget(target), 0);
  EXPECT_EQ(bound(), depthOf(target));
  ASSERT_EQ(SetDepthBufferGraph(large), 0);
  EXPECT_EQ(bound(), depthOf(large));
  ASSERT_EQ(SetDepthBufferGraph(small), 0);
  EXPECT_EQ(bound(), depthOf(target)) << "a depth graph smaller than the target";
  ASSERT_EQ(SetDepthBufferGraph(large), 0);
  ASSERT_EQ(ReleaseHandle(large), 0);
  EXPECT_EQ(GetDepthBufferGraph(), -1);
  EXPECT_EQ(bound(), depthOf(target));
  const int image = SolidGraph(1, 2, 3, 255, false);
  EXPECT_EQ(SetDepthBufferGraph(image), -1) << "not drawable";
  EXPECT_EQ(GetDepthBufferGraph(), -1);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, DrawSettingInputTest, ::testing::Values("d3d11", "d3d9"),
                         [](const auto& info) { return std::string(info.param); });

class D3D9StringColourTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D9StringColourTest() : HardwareLibraryTest("d3d9-string-colour", 64, 32) {}
  std::string Graphics() const override { return "d3d9"; }
  // The colours of the lit pixels of a rectangle of the screen, with how many pixels have each.
  static std::map<uint32_t, int> LitColours(int x1, int y1, int x2, int y2) {
    Graphics_Platform_FlushVertices(0);
    std::map<uint32_t, int> colours;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) {
        const uint32_t p = static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF;
        if (p != 0) ++colours[p];
      }
    return colours;
  }
};

// The string drawing has its glyphs take the string's colour (times the draw brightness), a
// white one too, and gives the other draws back the brightness and its rule once it ends.
TEST_F(D3D9StringColourTest, GlyphsAlwaysTakeTheDrawColour) {
  struct Case {
    int bright;
    uint32_t colour;
  };
  for (const Case c : {Case{255, 0xFFFFFFu}, Case{255, 0x40C020u}, Case{128, 0xFFFFFFu}, Case{128, 0x40C020u}}) {
    SCOPED_TRACE(std::to_string(c.bright) + " " + std::to_string(c.colour));
    ASSERT_EQ(SetDrawBrightness(c.bright, c.bright, c.bright), 0);
    ClearDrawTarget();
    ASSERT_EQ(DrawStringDefaultFont(0, 0, "AB", c.colour, 0), 0);
    uint32_t want = 0;
    for (int shift : {16, 8, 0}) want |= (((c.colour >> shift) & 0xFF) * uint32_t(c.bright) / 255) << shift;
    // The default font's glyphs are whole pixels drawn one to one: every lit pixel is the colour.
    const std::map<uint32_t, int> lit = LitColours(0, 0, 64, 32);
    ASSERT_FALSE(lit.empty()) << "the string drew nothing";
    EXPECT_EQ(lit.size(), 1u) << "first of " << lit.size() << ": " << std::hex << lit.begin()->first;
    EXPECT_EQ(lit.begin()->first, want);
    EXPECT_GE(lit.begin()->second, 20);
    // White glyphs in a white texture look the same with or without the draw colour: that the
    // glyphs' draw took it shows only in the state it left.
    EXPECT_EQ(Graphics_D3D9_StateCache.VertexColor, 1) << "the glyphs' draw";
  }
  EXPECT_EQ(DrawSettings.ForceDiffuse, 0);
  EXPECT_EQ(DrawSettings.DrawBright & 0xFFFFFF, 0x808080u) << "the brightness set before the string";
  // An image drawn after it takes the brightness again, the white brightness included.
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &image), 0);
  FillBaseImage(&image, 200, 100, 40, 255);
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ClearDrawTarget();
  ASSERT_EQ(DrawGraphAt(40, 0, graph, 0), 0);
  const uint32_t dimmed = static_cast<uint32_t>(ReadDrawTargetPixel(44, 4)) & 0xFFFFFF;
  EXPECT_NEAR(int(dimmed >> 16), 100, 1);
  EXPECT_NEAR(int(dimmed >> 8 & 0xFF), 50, 1);
  EXPECT_NEAR(int(dimmed & 0xFF), 20, 1);
  // With the white brightness, after a string in another colour.
  ASSERT_EQ(SetDrawBrightness(255, 255, 255), 0);
  ASSERT_EQ(DrawStringDefaultFont(0, 0, "AB", 0x40C020, 0), 0);
  ASSERT_EQ(DrawGraphAt(40, 8, graph, 0), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(static_cast<uint32_t>(ReadDrawTargetPixel(44, 12)) & 0xFFFFFF, 0xC86428u) << "the image in its own colour";
  EXPECT_EQ(Graphics_D3D9_StateCache.VertexColor, 0) << "a white image draw after the string";
  ReleaseHandle(graph);
}

}  // namespace
