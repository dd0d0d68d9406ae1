// The hardware filter framework without a device: the file names of the filter shader table's
// slots (including the formed channel-mix names), and the pool of work textures by power-of-two
// size, index and format kind, remade after a release and refused beyond the largest size.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter_test_support.h"
#include "library/core/log.h"
#include "library/filter/filter_hardware.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {
namespace {

using FilterHardwareTest = GraphicsAloneTest;

TEST(FilterHardwareNames, SlotsNameTheirShaderFiles) {
  struct Case {
    int slot;
    int selector;
    const char* name;  // null: the slot has no file
  };
  const Case cases[] = {
      {0, kGraphicsBackendD3D11, "Gauss_08Pixel_PS.pso"},
      {10, kGraphicsBackendD3D11, "BrightClipFillGreater_PMA.pso"},
      {16, kGraphicsBackendD3D11, "Hsb_HSB_BASE.pso"},
      {18, kGraphicsBackendD3D11, "Hsb_HSB_HLOCK.pso"},
      {20, kGraphicsBackendD3D11, nullptr},
      {16, kGraphicsBackendD3D9, "Hsb_RGB_TO_HSB.pso"},
      {21, kGraphicsBackendD3D9, "Hsb_HSB_HLOCK_PMA.pso"},
      {27, kGraphicsBackendD3D11, nullptr},  // the Level lookup graph, not a shader
      {45, kGraphicsBackendD3D11, "SSAO.pso"},
      {45, kGraphicsBackendD3D9, nullptr},   // no occlusion passes on Direct3D 9
      {49, kGraphicsBackendD3D11, "FloatColorScale.pso"},
      {50, kGraphicsBackendD3D11, "BasBF_Normal.pso"},
      {51, kGraphicsBackendD3D11, nullptr},  // the channel mix has no function shader
      {66, kGraphicsBackendD3D9, "BasBF_Multiple_AOnly.pso"},
      {67, kGraphicsBackendD3D9, "BasBF_Normal_PMA.pso"},
      {83, kGraphicsBackendD3D11, "BasBF_Multiple_AOnly_PMA.pso"},
      {85, kGraphicsBackendD3D11, "RGBAMix_Base_PMA.pso"},
      // Source colour with the second graph's alpha: (4, 5, 6, 3) exchanges the graphs.
      {92, kGraphicsBackendD3D11, "RGBAMix_SRSGSBBA.pso"},
      {87, kGraphicsBackendD3D11, "RGBAMix_SRSGSBBR_PMA.pso"},
      // One colour channel three times: 86 + PMA + 2 x (A + 4 x R).
      {86 + 2 * (5 + 4 * 2), kGraphicsBackendD3D11, "RGBAMix_SBSBSBBG.pso"},
      {86 + 1 + 2 * (7 + 4 * 0), kGraphicsBackendD3D11, "RGBAMix_SRSRSRBA_PMA.pso"},
      {124, kGraphicsBackendD3D11, nullptr},
      {468, kGraphicsBackendD3D11, nullptr},  // precompiled, taken by number
  };
  for (const Case& c : cases) {
    const char* got = GraphFilter_ShaderFileName(c.slot, c.selector);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << c.slot;
    } else {
      ASSERT_NE(got, nullptr) << c.slot;
      EXPECT_STREQ(got, c.name) << c.slot;
    }
  }
}

TEST_F(FilterHardwareTest, WorkTexturesArePooledByPowerOfTwoSize) {
  EXPECT_EQ(GraphFilter_WorkSizeExponent(0), 0);
  EXPECT_EQ(GraphFilter_WorkSizeExponent(1), 0);
  EXPECT_EQ(GraphFilter_WorkSizeExponent(300), 9);
  EXPECT_EQ(GraphFilter_WorkSizeExponent(131072), 17);

  const int a = GraphFilter_WorkGraph(0, 0, 0, 300, 200, 0);
  ASSERT_GE(a, 0);
  int w = 0, h = 0;
  ASSERT_EQ(GetGraphDimensions(a, &w, &h), 0);
  EXPECT_EQ(w, 512);
  EXPECT_EQ(h, 256);
  EXPECT_EQ(GraphFilter_WorkGraph(0, 0, 0, 257, 129, 0), a);  // same powers of two
  const int b = GraphFilter_WorkGraph(0, 0, 0, 300, 200, 1);
  EXPECT_GE(b, 0);
  EXPECT_NE(b, a);
  // A released work graph is made again on the next request.
  ReleaseHandle(a);
  const int again = GraphFilter_WorkGraph(0, 0, 0, 300, 200, 0);
  EXPECT_GE(again, 0);
  EXPECT_NE(Graphics_Image_GetGraphInfo(again), nullptr);
  // Beyond 2^17 there is no slot: refused with the size it would have had.
  EXPECT_EQ(GraphFilter_WorkGraph(0, 0, 0, 131073, 4, 0), -1);
  EXPECT_EQ(GraphFilter_WorkGraph(4, 0, 0, 4, 4, 0), -1);
}

}  // namespace
}  // namespace ZeRad
