// The mask layer in software mode: fills, stamps with clipping, the blue channel of mask images,
// nested brackets, and growing the layer with a larger draw target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "library/core/async_load.h"
#include "library/system/library_init.h"
#include "library/core/threads.h"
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
#include "library/image/color_pack.h"
#include "library/soft/soft_draw.h"
#include "library/image/png_libpng.h"

#include <string>

namespace ZeRad {
namespace {

// Drives the mask layer through the public draw calls on a 64 x 48 software screen and reads the
// result back pixel by pixel. For each test the fixture starts graphics, targets the back screen
// and creates the layer; the end of graphics closes it. Tests then fill or stamp the layer's
// bytes, or choose a mask graph, before they draw. A byte of 0 lets drawing land and 0xFF holds it
// back, until the reverse setting swaps the two.
class MaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGraphicsAreaHooks();
    // Both settings must precede Graphics_Start, as they are refused with -1 while graphics runs.
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    SetDrawTarget(kDrawTargetBackScreen);
    ASSERT_EQ(CreateMaskLayer(), 0);
  }
  void TearDown() override { Graphics_End(); }

  // Makes a mask whose pixels all hold one colour. The image is only a source and is freed here;
  // the caller gets the handle, or -1. EXPECT is used because ASSERT would need a function
  // returning void.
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
  // Reads through the live MaskState, so it follows a new pitch after the layer has grown. The
  // coordinates are not checked and must lie inside the layer.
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

// Under the mask, the part draw gives the clip area back through the setter, the stretched part
// draw copies it back as it was: the area the caller asked for (larger than the screen) stays.
TEST_F(MaskTest, PartDrawsGiveTheClipAreaBack) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &image), 0);
  const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
  FreeBaseImage(&image);
  ASSERT_NE(graph, -1);
  // ClipArea is the request cut to the 64 x 48 target, while RequestedClipArea keeps the numbers
  // as asked: right is 64 in the one and 100 in the other.
  ASSERT_EQ(SetDrawClipArea(-10, -10, 100, 100), 0);
  EXPECT_EQ(DrawGraphPartStretched(20, 10, 4, 2, 2, 2, 4, 4, graph, 0), 0);
  EXPECT_EQ(DrawSettings.ClipArea.right, 64);
  EXPECT_EQ(DrawSettings.RequestedClipArea.left, -10);
  EXPECT_EQ(DrawSettings.RequestedClipArea.right, 100);
  // Must come after the stretched draw: the setter receives the already cut area, so the requested
  // right edge drops from 100 to 64 for good.
  EXPECT_EQ(DrawGraphPart(4, 2, 2, 2, 4, 4, graph, 0, 0, 0), 0);
  EXPECT_EQ(DrawSettings.ClipArea.right, 64);
  EXPECT_EQ(DrawSettings.RequestedClipArea.right, 64);
}

TEST_F(MaskTest, ClearReachesTheRealTargetUnderTheMask) {
  FillRectangle(0, 0, 64, 48, PackScreenColor(255, 0, 0));
  Graphics_BackgroundColor = {1, 0, 0, 255, 0};
  const RECT part{4, 4, 8, 8};
  EXPECT_EQ(ClearDrawTarget(&part), 0);
  EXPECT_EQ(ReadDrawTargetPixel(4, 4), 0x0000FF);
  // The right and bottom edges are exclusive, so (8, 8) is the first pixel left red.
  EXPECT_EQ(ReadDrawTargetPixel(8, 8), 0xFF0000);
  const RECT outside{-1, 0, 2, 2};  // counts as the whole target
  EXPECT_EQ(ClearDrawTarget(&outside), 0);
  EXPECT_EQ(ReadDrawTargetPixel(63, 47), 0x0000FF);
  // The background colour is a global that TearDown does not restore.
  Graphics_BackgroundColor = BACKGROUND_COLOR{};
}

TEST_F(MaskTest, StampClipsAndReadsTheBlueChannel) {
  FillMaskLayer(1);
  const int blue = MakeMask(8, 8, 0x00000011);
  const int red = MakeMask(8, 8, 0x00FF0000);
  ASSERT_NE(blue, -1);
  // At (-4, -4) only the image's lower right 4 x 4 pixels reach the layer, at 0 to 3 on both axes;
  // 0xFF AND 0x11 gives 0x11.
  ASSERT_EQ(StampMask(-4, -4, blue, 0), 0);  // AND on an all-0xFF layer leaves the image bytes
  EXPECT_EQ(LayerByte(0, 0), 0x11);
  EXPECT_EQ(LayerByte(3, 3), 0x11);
  EXPECT_EQ(LayerByte(4, 4), 0xFF);
  // Mode 2 puts the image's byte in place of the old one. Pure red has a blue channel of 0, hence
  // the 0 expected below.
  ASSERT_EQ(StampMask(10, 10, red, 2), 0);
  EXPECT_EQ(LayerByte(10, 10), 0);
  EXPECT_EQ(StampMask(0, 0, 12345, 0), -1);
}

TEST_F(MaskTest, NestedBracketsCompositeOnceAndUnmatchedEndsAreHarmless) {
  const RECT all{0, 0, 64, 48};
  // An end without a begin must leave the count at 0; a negative count would upset the pairs that
  // follow.
  Mask_EndDraw(all);
  EXPECT_EQ(MaskState.nesting, 0);
  Mask_BeginDraw(all);
  Mask_BeginDraw(all);
  // Paints the work image directly, so the target can change only when the outermost end
  // composites it.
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
  // Each side grows on its own to the larger size: max(64, 100) by max(48, 20). The added columns
  // start at 0 and so let drawing land.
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
  // Widening byte by byte is right only for an ASCII path.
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
  // The missing file still gets a handle, as the failure shows only once the load runs; the
  // synchronous call above returned -1 at once.
  const int missing = LoadMaskFile("/nonexistent/mask.png");
  // The flag is cleared before the assertions, so a failing one cannot leave it set for later
  // tests.
  SetAsyncLoadFlag(0);
  ASSERT_NE(later, -1);
  ASSERT_NE(missing, -1);
  EXPECT_EQ(Handle_IsAsyncLoading(later), 1);
  EXPECT_EQ(GetMaskSize(&w, &h, later), 0);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(GetMaskSize(&w, &h, missing), -1);
  // Removed only after the size queries, since the queued load reads the file when it runs.
  std::filesystem::remove(path);
}

// An image whose every pixel comes from f(x, y) as 0xAARRGGBB, made a graph.
template <class F>
int GraphOf(int w, int h, F f, bool alpha) {
  BASEIMAGE image{};
  EXPECT_EQ(alpha ? CreateARGB8BaseImage(w, h, &image) : CreateXRGB8BaseImage(w, h, &image), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] = f(x, y);
  const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
  FreeBaseImage(&image);
  return graph;
}

// Within 64 x 48 no channel exceeds 255 (at most 189, 235 and 200), so none spills into its
// neighbour.
uint32_t Ground(int x, int y) {
  return 0xFF000000u | uint32_t(x * 3) << 16 | uint32_t(y * 5) << 8 | uint32_t(200 - x);
}
// The mask graph: each channel runs its own way, so a wrong channel shows.
uint32_t MaskPixel(int x, int y) {
  // For example (10, 20) gives alpha 40, red 100, green 80 and blue 55.
  return uint32_t((x * 4) & 0xFF) << 24 | uint32_t((y * 5) & 0xFF) << 16 | uint32_t((x * 2 + y * 3) & 0xFF) << 8 |
         uint32_t(255 - ((x * y) & 0xFF));
}

TEST_F(MaskTest, AMaskGraphChannelWeighsTheDrawAgainstTheTarget) {
  const int ground = GraphOf(64, 48, Ground, false);
  ASSERT_EQ(DrawGraphAt(0, 0, ground, 0), 0);
  // Smaller than the screen: beyond it the nearest edge pixel's value holds.
  const int mask = GraphOf(40, 30, MaskPixel, true);
  ASSERT_NE(mask, -1);
  const uint32_t drawn[3] = {250, 20, 130};
  struct Case {
    int channel, reverse, shift;  // shift: where the channel lies in MaskPixel's value
  } cases[] = {{0, 0, 24}, {1, 0, 16}, {2, 0, 8}, {3, 0, 0}, {0, 1, 24}, {3, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " reverse " << c.reverse);
    // Graph and reverse are both reset before the ground is redrawn. Otherwise the last case's
    // mask, or the reversed zero bitmap, would keep the ground from landing whole.
    ASSERT_EQ(SetMaskGraph(0, 0), 0);
    ASSERT_EQ(SetMaskReverse(0), 0);
    ASSERT_EQ(DrawGraphAt(0, 0, ground, 0), 0);
    ASSERT_EQ(SetMaskGraph(mask, c.channel), 0);
    ASSERT_EQ(SetMaskReverse(c.reverse), 0);
    ASSERT_EQ(FillRectangle(0, 0, 64, 48, PackScreenColor(drawn[0], drawn[1], drawn[2])), 0);
    int wrong = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t v = (MaskPixel(std::min(x, 39), std::min(y, 29)) >> c.shift) & 0xFF;
        // A mask value of 0 lets the drawn colour through in full, unless reversed.
        const uint32_t w = c.reverse ? v : 255 - v;
        const uint32_t t = Ground(x, y);
        const uint32_t kept[3] = {(t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF};
        uint32_t want = 0;
        // Adding 127 rounds to nearest. At (10, 20) with channel 0, w is 215 and red becomes (250
        // * 215 + 30 * 40 + 127) / 255 = 215.
        for (int i = 0; i < 3; ++i) want = want << 8 | (drawn[i] * w + kept[i] * (255 - w) + 127) / 255;
        const uint32_t got = static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF;
        // Every mismatch is counted, but only the first three are printed.
        if (got != want && wrong++ < 3) ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " != " << want;
      }
    EXPECT_EQ(wrong, 0);
  }
  for (int bad : {-2, 4}) EXPECT_EQ(SetMaskGraph(mask, bad), -1);
  EXPECT_EQ(SetMaskGraph(0x7FFFFFF0, 0), -1);
}

TEST_F(MaskTest, ReversedBitmapLetsDrawingLandWhereItHolds) {
  FillMaskLayer(0);
  const int hole = MakeMask(8, 8, 0x000000FF);
  ASSERT_EQ(StampMask(10, 10, hole, 2), 0);
  // Reversed, the 0xFF square at 10 to 17 is the only place open. Switched back below, the same
  // square is the only place shut, so its green survives the red fill.
  ASSERT_EQ(SetMaskReverse(1), 0);
  FillRectangle(0, 0, 64, 48, PackScreenColor(0, 255, 0));
  EXPECT_EQ(ReadDrawTargetPixel(12, 12), 0x00FF00);
  EXPECT_EQ(ReadDrawTargetPixel(30, 30), 0);
  EXPECT_EQ(SetMaskReverse(0), 0);
  FillRectangle(0, 0, 64, 48, PackScreenColor(255, 0, 0));
  EXPECT_EQ(ReadDrawTargetPixel(12, 12), 0x00FF00);
  EXPECT_EQ(ReadDrawTargetPixel(30, 30), 0xFF0000);
}

TEST_F(MaskTest, ADeletedMaskGraphIsForgottenAtTheNextMaskedDraw) {
  FillMaskLayer(1);  // the bitmap holds everything back
  const int open = GraphOf(64, 48, [](int, int) { return 0x00FFFFFFu; }, true);  // alpha 0: all lands
  // A chosen graph takes precedence over the bitmap, which alone would block this fill.
  ASSERT_EQ(SetMaskGraph(open, 0), 0);
  FillRectangle(0, 0, 64, 48, PackScreenColor(0, 0, 255));
  EXPECT_EQ(ReadDrawTargetPixel(5, 5), 0x0000FF);
  ASSERT_EQ(ReleaseHandle(open), 0);
  // Releasing the handle does not touch the mask state. The next masked draw finds the graph gone,
  // sets the field to 0 and falls back on the bitmap.
  EXPECT_EQ(MaskState.graph, open);
  FillRectangle(0, 0, 64, 48, PackScreenColor(255, 0, 0));
  EXPECT_EQ(ReadDrawTargetPixel(5, 5), 0x0000FF);  // the bitmap decided
  EXPECT_EQ(MaskState.graph, 0);
}

}  // namespace
}  // namespace ZeRad
