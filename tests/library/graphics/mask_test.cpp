// The mask layer in software mode: fills, stamps with clipping, the blue channel of mask images,
// nested brackets, and growing the layer with a larger draw target.
#include <gtest/gtest.h>

#include <filesystem>

#include "library/core/async_load.h"
#include "library/core/library_init.h"
#include "library/core/threads.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/soft/soft_draw.h"
#include "library/image/png_libpng.h"

#include <string>

namespace ZeRad {
namespace {

class MaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    SetDrawTarget(kDrawTargetBackScreen);
    ASSERT_EQ(CreateMaskLayer(), 0);
  }
  void TearDown() override { Graphics_End(); }

  static int MakeMask(int w, int h, uint32_t xrgb) {
    BASEIMAGE image{};
    EXPECT_EQ(CreateXRGB8BaseImage(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
            xrgb;
    const int mask = Mask_CreateFromBaseImage(&image);
    FreeBaseImage(&image);
    return mask;
  }
  static uint8_t LayerByte(int x, int y) { return MaskState.bitmap[y * MaskState.pitch + x]; }
};

TEST_F(MaskTest, FillDecidesWhereDrawingLands) {
  const uint32_t red = PackScreenColor(255, 0, 0);
  FillMaskLayer(1);
  FillRectangle(0, 0, 64, 48, red);
  EXPECT_EQ(ReadDrawTargetPixel(10, 10), 0);
  FillMaskLayer(0);
  FillRectangle(0, 0, 64, 48, red);
  EXPECT_EQ(ReadDrawTargetPixel(10, 10), 0xFF0000);
}

TEST_F(MaskTest, ClearReachesTheRealTargetUnderTheMask) {
  FillRectangle(0, 0, 64, 48, PackScreenColor(255, 0, 0));
  Graphics_BackgroundColor = {1, 0, 0, 255, 0};
  const RECT part{4, 4, 8, 8};
  EXPECT_EQ(ClearDrawTarget(&part), 0);
  EXPECT_EQ(ReadDrawTargetPixel(4, 4), 0x0000FF);
  EXPECT_EQ(ReadDrawTargetPixel(8, 8), 0xFF0000);
  const RECT outside{-1, 0, 2, 2};  // counts as the whole target
  EXPECT_EQ(ClearDrawTarget(&outside), 0);
  EXPECT_EQ(ReadDrawTargetPixel(63, 47), 0x0000FF);
  Graphics_BackgroundColor = BACKGROUND_COLOR{};
}

TEST_F(MaskTest, StampClipsAndReadsTheBlueChannel) {
  FillMaskLayer(1);
  const int blue = MakeMask(8, 8, 0x00000011);
  const int red = MakeMask(8, 8, 0x00FF0000);
  ASSERT_NE(blue, -1);
  ASSERT_EQ(StampMask(-4, -4, blue, 0), 0);  // AND on an all-0xFF layer leaves the image bytes
  EXPECT_EQ(LayerByte(0, 0), 0x11);
  EXPECT_EQ(LayerByte(3, 3), 0x11);
  EXPECT_EQ(LayerByte(4, 4), 0xFF);
  ASSERT_EQ(StampMask(10, 10, red, 2), 0);
  EXPECT_EQ(LayerByte(10, 10), 0);
  EXPECT_EQ(StampMask(0, 0, 12345, 0), -1);
}

TEST_F(MaskTest, NestedBracketsCompositeOnceAndUnmatchedEndsAreHarmless) {
  const RECT all{0, 0, 64, 48};
  Mask_EndDraw(all);
  EXPECT_EQ(MaskState.nesting, 0);
  Mask_BeginDraw(all);
  Mask_BeginDraw(all);
  MemImg_DrawFilledRect(&MaskState.work, &all,
                        PackScreenColor(0, 0, 255));
  Mask_EndDraw(all);
  EXPECT_EQ(ReadDrawTargetPixel(5, 5), 0);  // the inner end copies nothing
  Mask_EndDraw(all);
  EXPECT_EQ(ReadDrawTargetPixel(5, 5), 0x0000FF);
}

TEST_F(MaskTest, LargerTargetGrowsTheLayerAndKeepsItsBytes) {
  FillMaskLayer(1);
  const int canvas = CreateDrawableGraph(100, 20, 0);
  ASSERT_NE(canvas, -1);
  ASSERT_EQ(SetDrawTarget(canvas), 0);
  EXPECT_EQ(MaskState.width, 100);
  EXPECT_EQ(MaskState.height, 48);
  EXPECT_EQ(LayerByte(63, 47), 0xFF);
  EXPECT_EQ(LayerByte(64, 0), 0);
  EXPECT_EQ(Mask_IsActive(), 1);
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

TEST_F(MaskTest, LoadsAMaskFileByItsNarrowPath) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 2, &image), 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
          0x00FF0000u | static_cast<uint32_t>(x * 16);
  const std::string path = ::testing::TempDir() + "mask_load.png";
  const std::u16string wide(path.begin(), path.end());
  ASSERT_EQ(SaveBaseImageToPng(wide.c_str(), &image, 6), 0);
  FreeBaseImage(&image);
  const int mask = LoadMaskFile(path.c_str());
  ASSERT_NE(mask, -1);
  int w = 0, h = 0;
  EXPECT_EQ(GetMaskSize(&w, &h, mask), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  FillMaskLayer(1);
  ASSERT_EQ(StampMask(0, 0, mask, 2), 0);
  EXPECT_EQ(LayerByte(3, 1), 48);  // the blue channel, whatever the red one holds
  EXPECT_EQ(LoadMaskFile("/nonexistent/mask.png"), -1);
  // Asynchronous: the handle comes at once, the size query waits for the load.
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  SetAsyncLoadFlag(1);
  const int later = LoadMaskFile(path.c_str());
  const int missing = LoadMaskFile("/nonexistent/mask.png");
  SetAsyncLoadFlag(0);
  ASSERT_NE(later, -1);
  ASSERT_NE(missing, -1);
  EXPECT_EQ(Handle_IsAsyncLoading(later), 1);
  EXPECT_EQ(GetMaskSize(&w, &h, later), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(GetMaskSize(&w, &h, missing), -1);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace ZeRad
