// The Direct3D 11 back end's vertex batch, general buffers, simple transfer and graph copies,
// in this process on a private Xvfb (Mesa's llvmpipe): consecutive draws share one Draw, state
// changes flush what is batched, a full batch flushes before the quad that does not fit.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/hardware_library.h"
#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "library/window/window.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/core/library_state.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "platform/d3d/d3d11.h"

namespace {

namespace fs = std::filesystem;
using namespace ZeRad;

class D3D11BatchTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D11BatchTest() : HardwareLibraryTest("d3d11-batch", 400, 200) {}
  // A solid 16 x 16 graph.
  static int Solid(int r, int g, int b) {
    BASEIMAGE image{};
    if (CreateXRGB8BaseImage(16, 16, &image) != 0) return -1;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) SetBaseImagePixel(&image, x, y, r, g, b, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    return graph;
  }
  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF; }
};

// The count of draw calls is per frame: the present keeps the frame's count and starts again.
TEST_F(D3D11BatchTest, ThePresentTakesTheFramesDrawCallCount) {
  const int red = Solid(255, 0, 0), blue = Solid(0, 0, 255);
  ASSERT_GE(red, 0);
  ASSERT_GE(blue, 0);
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_EQ(GraphSystem.DrawCallCount, 0);
  ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
  ASSERT_EQ(DrawGraphAt(40, 0, blue, 0), 0);
  const int sent = GraphSystem.DrawCallCount;
  EXPECT_EQ(sent, 1);
  ASSERT_EQ(FlipScreen(), 0);
  EXPECT_GE(GraphSystem.FinishedFrameDrawCallCount, sent + 1);
  EXPECT_EQ(GraphSystem.DrawCallCount, 0);
}

TEST_F(D3D11BatchTest, DrawsShareOneBatchUntilSomethingChanges) {
  const int red = Solid(255, 0, 0), blue = Solid(0, 0, 255);
  ASSERT_GE(red, 0);
  ASSERT_GE(blue, 0);
  const D3D11VERTEXBATCH& batch = Graphics_D3D11_VertexBatch;
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  const int calls = GraphSystem.DrawCallCount;
  // Two draws of one texture: twelve vertices, no Draw yet.
  ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
  ASSERT_EQ(DrawGraphAt(20, 0, red, 0), 0);
  EXPECT_EQ(batch.count, 12);
  EXPECT_EQ(GraphSystem.DrawCallCount, calls);
  // Another texture flushes them as one Draw, and starts a batch of its own.
  ASSERT_EQ(DrawGraphAt(40, 0, blue, 0), 0);
  EXPECT_EQ(GraphSystem.DrawCallCount, calls + 1);
  EXPECT_EQ(batch.count, 6);
  // A line after triangles: flushed, and the line starts a line-list batch.
  ASSERT_EQ(DrawLineSegment(0, 30, 50, 30, PackScreenColor(0, 255, 0)), 0);
  EXPECT_EQ(GraphSystem.DrawCallCount, calls + 2);
  EXPECT_EQ(batch.count, 2);
  EXPECT_EQ(batch.topology, D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(25, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(45, 5), 0x0000FFu);
  EXPECT_EQ(Pixel(10, 30), 0x00FF00u);
  EXPECT_EQ(Pixel(50, 30), 0u);  // the line's last point is left out

  // 500 quads of one texture: the batch (2340 vertices) flushes after 389 of them.
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  const int before = GraphSystem.DrawCallCount;
  for (int i = 0; i < 389; ++i) ASSERT_EQ(DrawGraphAt(i % 300, 60, red, 0), 0);
  EXPECT_EQ(batch.count, 2334);
  EXPECT_EQ(GraphSystem.DrawCallCount, before);
  ASSERT_EQ(DrawGraphAt(0, 60, red, 0), 0);
  EXPECT_EQ(GraphSystem.DrawCallCount, before + 1);
  EXPECT_EQ(batch.count, 6);

  // With the skip flag a flush draws nothing and empties the batch.
  ASSERT_EQ(DrawGraphAt(100, 100, blue, 0), 0);
  Graphics_D3D11_VertexBatch.skip = 1;
  const int skipped = GraphSystem.DrawCallCount;
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  Graphics_D3D11_VertexBatch.skip = 0;
  EXPECT_EQ(GraphSystem.DrawCallCount, skipped);
  EXPECT_EQ(batch.count, 0);
  EXPECT_EQ(Pixel(105, 105), 0u);
}

// While the library ends a flush drops what is batched instead of drawing it; once the end is
// called off, draws show again.
TEST_F(D3D11BatchTest, AFlushWhileTheLibraryEndsDropsTheBatch) {
  const int red = Solid(255, 0, 0);
  ASSERT_GE(red, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
  ASSERT_EQ(Graphics_D3D11_VertexBatch.count, 6);
  const int calls = GraphSystem.DrawCallCount;
  MarkEndRequested();
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  ClearEndRequest();
  EXPECT_EQ(GraphSystem.DrawCallCount, calls);
  EXPECT_EQ(Graphics_D3D11_VertexBatch.count, 0);
  EXPECT_EQ(Pixel(5, 5), 0u);
  ASSERT_EQ(DrawGraphAt(20, 0, red, 0), 0);
  EXPECT_EQ(Pixel(25, 5), 0xFF0000u);
}

// Re-applying the cache binds its draw texture again: a device that lost its bindings (here
// taken away behind the cache's back) draws the same graph as before.
TEST_F(D3D11BatchTest, ReapplyingTheCacheBindsTheDrawTextureAgain) {
  const int red = Solid(255, 0, 0);
  ASSERT_GE(red, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  ID3D11ShaderResourceView* none = nullptr;
  DxApi_ID3D11DeviceContext_PSSetShaderResources(0, 1, &none);
  Graphics_D3D11_StateCache_ReapplyAll();
  ASSERT_EQ(DrawGraphAt(40, 0, red, 0), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(45, 5), 0xFF0000u);
}

// Direct3D 11 has no shader-use refresh and no upload pools: both dispatchers answer 0 and
// leave the back end's state as it was.
TEST_F(D3D11BatchTest, TheOperationsDirect3D11LacksAnswerZeroAndChangeNothing) {
  const int red = Solid(255, 0, 0);
  ASSERT_GE(red, 0);
  ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  Graphics_D3D11_StateCache.changed = 0;
  ASSERT_EQ(Graphics_D3D11_StateCache.selectionDirty, 0);
  EXPECT_EQ(Graphics_Platform_RefreshShaderUse(), 0);
  EXPECT_EQ(Graphics_Platform_ReleaseUploadPools(), 0);
  EXPECT_EQ(Graphics_D3D11_StateCache.selectionDirty, 0);
  EXPECT_EQ(Graphics_D3D11_StateCache.changed, 0);
}

// A draw that takes the front end's address modes gives a sampler whose U and V it changes to
// one mode that mode on W too; a draw without them had clamped samplers 0 to 3 on all three.
TEST_F(D3D11BatchTest, DrawsWithTheFrontEndsAddressModesSetWWithEqualUAndV) {
  const int red = Solid(255, 0, 0);
  ASSERT_GE(red, 0);
  ASSERT_EQ(SetTextureAddressModes(D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP, -1), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, red, 0), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  const D3D11_SAMPLER_DESC& sampler = Graphics_D3D11_StateCache.samplerDesc[0];
  ASSERT_EQ(sampler.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
  SCREENVERTEX v[3] = {};
  v[1].x = 10;
  v[2].y = 10;
  for (SCREENVERTEX& p : v) p.rhw = 1, p.r = p.a = 255;
  ASSERT_EQ(DrawVertexList2D(v, 3, 4, red, 0), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(sampler.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(sampler.AddressV, D3D11_TEXTURE_ADDRESS_WRAP);
  EXPECT_EQ(sampler.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
  SetTextureAddressModes(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP, -1);
}

// A model draw held back until the next flush changes the cache under a preparation: it sets the
// blend a model uses and asks the next draw to choose its blend and shader again, as a model
// draw does. When a setter late in the preparation flushes it, the draws after keep asking
// until one preparation has put the 2D state back.
bool g_modelArmed = false;
int HeldBackModelDraw() {
  if (!g_modelArmed) return 0;
  g_modelArmed = false;
  const int32_t params[7] = {};
  Graphics_D3D11_StateCache_SetBlend(2, params, 0);  // adds
  Graphics_D3D11_StateCache.selectionDirty = 1;
  Graphics_D3D11_StateCache.changed = 1;
  return 0;
}
TEST_F(D3D11BatchTest, AStateChangeMadeDuringThePreparationBringsTheNextOne) {
  const GRAPHICS_AREA_HOOKS saved = Graphics_AreaHooks();
  GRAPHICS_AREA_HOOKS hooks = saved;
  hooks.flushModelDraws = &HeldBackModelDraw;
  Graphics_SetAreaHooks(hooks);
  ASSERT_EQ(DrawRectangle(0, 0, 100, 40, 0x404040, 1), 0);
  ASSERT_EQ(DrawRectangle(0, 0, 10, 10, 0xFF0000, 1), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  // The cache's sampler 0 wraps: the next preparation clamps it, last of all, and that setter's
  // flush draws the held-back model.
  ASSERT_EQ(Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_WRAP, 0), 0);
  g_modelArmed = true;
  ASSERT_EQ(DrawRectangle(20, 0, 30, 10, 0xFF0000, 1), 0);
  EXPECT_FALSE(g_modelArmed);
  ASSERT_EQ(DrawRectangle(40, 0, 50, 10, 0xFF0000, 1), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  Graphics_SetAreaHooks(saved);
  EXPECT_EQ(Pixel(5, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(45, 5), 0xFF0000u) << "drawn with the model's blend";
}

// A graph whose texture is gone (with the device, until the restore makes it anew) stays the
// blend image: the draws meanwhile blend with nothing, not with the image set before, and the
// first draw once the texture is back blends with it, with the kind and ratio it was set with,
// also after a real device restore.
TEST_F(D3D11BatchTest, ABlendImageWhoseTextureIsGoneBlendsOnceItIsBack) {
  const int red = Solid(255, 0, 0), blue = Solid(0, 0, 255), green = Solid(0, 255, 0);
  ASSERT_GE(red, 0);
  ASSERT_GE(blue, 0);
  ASSERT_GE(green, 0);
  auto drawn = [&] {
    ClearDrawTarget();
    DrawGraphAt(0, 0, red, 0);
    Graphics_Platform_FlushVertices(0);
    return Pixel(8, 8);
  };
  ASSERT_EQ(SetBlendImageGraph(green, 0, 128), 0);
  const uint32_t withGreen = drawn();
  ASSERT_EQ(SetBlendImageGraph(blue, 0, 128), 0);
  const uint32_t withBlue = drawn();
  ASSERT_NE(withGreen, 0xFF0000u);
  ASSERT_NE(withBlue, withGreen);
  ASSERT_NE(Graphics_D3D11_StateCache.blendTextureView, nullptr);

  GRAPHTEXPIECE* piece = Graphics_Image_GetGraphInfo(green)->drawPieces()[0].texturePiece;
  void* texture = piece->backendTexture;
  piece->backendTexture = nullptr;
  EXPECT_EQ(SetBlendImageGraph(green, 0, 128), 0);
  EXPECT_EQ(DrawSettings.BlendImageGraph, green);
  EXPECT_EQ(Graphics_D3D11_StateCache.blendTextureView, nullptr) << "the blue image is still bound";
  EXPECT_EQ(drawn(), 0xFF0000u) << "blended with the image set before";
  piece->backendTexture = texture;
  EXPECT_EQ(drawn(), withGreen) << "not blended once the texture is back";
  // Over a real restore, which makes every texture anew.
  ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0);
  EXPECT_EQ(DrawSettings.BlendImageGraph, green);
  EXPECT_EQ(drawn(), withGreen) << "after the restore";
  // Released, it is blended no more: its texture is not left bound.
  ASSERT_EQ(ReleaseHandle(green), 0);
  EXPECT_EQ(DrawSettings.BlendImageGraph, -1);
  EXPECT_EQ(Graphics_D3D11_StateCache.blendTextureView, nullptr);
  EXPECT_EQ(drawn(), 0xFF0000u);
}

TEST_F(D3D11BatchTest, GeneralBufferGrowsWithRoomToSpare) {
  // The flips of start-up made one already, of 96 + 16384 bytes.
  ASSERT_EQ(Graphics_D3D11_GeneralVertexBuffer_Setup(1000), 0);
  EXPECT_EQ(Graphics_D3D11_VertexBatch.generalVertexSize, 16480);
  ASSERT_EQ(Graphics_D3D11_GeneralVertexBuffer_Setup(20000), 0);
  EXPECT_EQ(Graphics_D3D11_VertexBatch.generalVertexSize, 36384);
  ID3D11Buffer* first = Graphics_D3D11_VertexBatch.generalVertex;
  ASSERT_EQ(Graphics_D3D11_GeneralVertexBuffer_Setup(36384), 0);
  EXPECT_EQ(Graphics_D3D11_VertexBatch.generalVertex, first);
  ASSERT_EQ(Graphics_D3D11_GeneralVertexBuffer_Setup(36385), 0);
  EXPECT_EQ(Graphics_D3D11_VertexBatch.generalVertexSize, 52784);
}

// The transfer lands on the destination rectangle, leaves the rest, and puts the cached state
// back: a batched draw afterwards goes to the cached target and viewport.
TEST_F(D3D11BatchTest, SimpleTransferCopiesOntoItsRectangleAndRestoresTheState) {
  const int green = Solid(0, 255, 0), red = Solid(255, 0, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(green);
  ASSERT_NE(g, nullptr);
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(g->drawPieces()[0].texturePiece);
  ASSERT_NE(t, nullptr);
  // The screen's picture: the sub back buffer the flips present from.
  const D3D11SUBBACKBUFFER& screen = Graphics_D3D11_SubBackBuffer;
  ASSERT_NE(screen.rtv, nullptr);
  const RECT source{0, 0, 16, 16}, dest{100, 50, 300, 150};
  ASSERT_EQ(Graphics_D3D11_SimpleTransfer(t->texture, t->view, &source, screen.texture, screen.rtv, &dest,
                                          0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, 0),
            0);
  EXPECT_EQ(Pixel(100, 50), 0x00FF00u);
  EXPECT_EQ(Pixel(299, 149), 0x00FF00u);
  EXPECT_EQ(Pixel(99, 50), 0u);
  EXPECT_EQ(Pixel(300, 149), 0u);
  EXPECT_EQ(Pixel(100, 150), 0u);
  // A later batched draw, with the draw area set smaller: the cache is what is bound again.
  ASSERT_EQ(SetDrawClipArea(0, 0, 200, 100), 0);
  ASSERT_EQ(DrawGraphAt(190, 0, red, 0), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  ASSERT_EQ(SetDrawClipArea(0, 0, 400, 200), 0);
  EXPECT_EQ(Pixel(199, 5), 0xFF0000u);
  EXPECT_EQ(Pixel(200, 5), 0u);
}

// Copying the screen into a graph (the engine's screen captures) and drawing the graph back.
TEST_F(D3D11BatchTest, ScreenCopiesIntoAGraph) {
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(FillRectangle(10, 10, 30, 20, PackScreenColor(200, 100, 50)), 0);
  const int capture = CreateDrawableGraph(400, 200, 0);
  ASSERT_GE(capture, 0);
  ASSERT_EQ(CopyDrawTargetToGraph(0, 0, 400, 200, capture), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(100, 100, capture, 0), 0);
  EXPECT_EQ(Pixel(115, 115), 0xC86432u);
  EXPECT_EQ(Pixel(135, 115), 0u);
}

// Clearing a graph that is the draw target clears that graph only: the screen keeps its picture.
TEST_F(D3D11BatchTest, ClearingAGraphTargetLeavesTheScreenAlone) {
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(FillRectangle(10, 10, 30, 20, PackScreenColor(200, 100, 50)), 0);
  const int target = CreateDrawableGraph(64, 32, 0);
  ASSERT_GE(target, 0);
  ASSERT_EQ(SetDrawTarget(target), 0);
  ASSERT_EQ(FillRectangle(0, 0, 64, 32, PackScreenColor(0, 255, 0)), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  EXPECT_EQ(Pixel(15, 15), 0xC86432u);
  ASSERT_EQ(DrawGraphAt(100, 100, target, 0), 0);
  EXPECT_EQ(Pixel(110, 110), 0u) << "the graph itself is cleared";
}

// Copies into drawable graphs are drawn on the device: no staging texture, and the rectangles
// land where the graphs' coordinates say, also for sub-graphs inside their textures. A graph that
// cannot be drawn to still takes the copy through the CPU.
TEST_F(D3D11BatchTest, CopiesIntoDrawableGraphsStayOnTheDevice) {
  const int from = CreateDrawableGraph(64, 32, 0), into = CreateDrawableGraph(64, 32, 0);
  ASSERT_GE(from, 0);
  ASSERT_GE(into, 0);
  const int fromPart = CreateSubGraph(8, 4, 40, 20, from), intoPart = CreateSubGraph(16, 8, 40, 20, into);
  ASSERT_EQ(SetDrawTarget(from), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(FillRectangle(10, 6, 20, 12, PackScreenColor(200, 100, 50)), 0);  // (2, 2) inside fromPart
  ASSERT_EQ(SetDrawTarget(into), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(SetDrawTarget(kDrawTargetBackScreen), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(FillRectangle(0, 0, 4, 4, PackScreenColor(20, 220, 90)), 0);
  const uint64_t before = D3D11StandIn_StagingReadbacks();
  // fromPart (2, 2)-(12, 8) to intoPart (5, 3): into's (21, 11)-(31, 17).
  ASSERT_EQ(Graphics_Image_CopyRectBetweenGraphs(fromPart, 0, 0, 2, 2, 12, 8, 5, 3, intoPart), 0);
  // The screen's (0, 0)-(8, 8) to into (0, 0).
  ASSERT_EQ(Graphics_Image_CopyRectBetweenGraphs(-1, 0, 0, 0, 0, 8, 8, 0, 0, into), 0);
  EXPECT_EQ(D3D11StandIn_StagingReadbacks(), before);

  const int plain = Solid(0, 0, 0);
  ASSERT_GE(plain, 0);
  ASSERT_EQ(Graphics_Image_CopyRectBetweenGraphs(fromPart, 0, 0, 0, 0, 8, 8, 4, 4, plain), 0);

  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(100, 100, into, 0), 0);
  ASSERT_EQ(DrawGraphAt(200, 100, plain, 0), 0);
  EXPECT_EQ(Pixel(121, 111), 0xC86432u);
  EXPECT_EQ(Pixel(130, 116), 0xC86432u);
  EXPECT_EQ(Pixel(131, 116), 0u);
  EXPECT_EQ(Pixel(130, 117), 0u);
  EXPECT_EQ(Pixel(120, 111), 0u);
  EXPECT_EQ(Pixel(103, 103), 0x14DC5Au);
  EXPECT_EQ(Pixel(104, 104), 0u);
  EXPECT_EQ(Pixel(206, 106), 0xC86432u);  // fromPart (2, 2) at plain (6, 6)
  EXPECT_EQ(Pixel(205, 105), 0u);
}

}  // namespace

namespace {

// A window scaled to twice the screen: the flip resizes the swap chain's buffers to the new
// client size and copies the sub back buffer into them scaled.
TEST_F(D3D11BatchTest, FlipScalesTheScreenIntoAResizedWindow) {
  ASSERT_EQ(FillRectangle(0, 0, 200, 100, PackScreenColor(0, 0, 255)), 0);
  ASSERT_EQ(SetWindowScale(2.0, 2.0), 0);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(FillRectangle(0, 0, 200, 100, PackScreenColor(0, 0, 255)), 0);
    ASSERT_EQ(FlipScreen(), 0);
    PumpMessages();
  }
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->backBufferDesc.Width, 800u);
  EXPECT_EQ(main->backBufferDesc.Height, 400u);
  // The back buffer holds the screen at twice its size: blue over the top-left 400 x 200.
  BASEIMAGE image{};
  ID3D11Texture2D* staging = nullptr;
  const RECT probe{0, 0, 800, 400};
  ASSERT_EQ(Graphics_D3D11_Texture_ReadBack(main->backBuffer, 0, 0, &probe, &image, &staging), 0);
  int r = 0, g = 0, b = 0, a = 0;
  GetBaseImagePixel(&image, 390, 190, &r, &g, &b, &a);
  EXPECT_EQ(b, 255);
  GetBaseImagePixel(&image, 410, 210, &r, &g, &b, &a);
  EXPECT_EQ(b, 0);
  // Scaled bilinear, the last blue column meets the black beside it half way.
  GetBaseImagePixel(&image, 399, 100, &r, &g, &b, &a);
  EXPECT_LT(b, 255);
  EXPECT_GT(b, 0);
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(staging, 0, 0);
  DxApi_ID3D11Texture2D_Release(staging);

  // With nearest scaling asked for, the stretch keeps hard edges.
  ASSERT_EQ(SetFullScreenScalingFilter(1, 0), 0);
  ASSERT_EQ(FillRectangle(0, 0, 200, 100, PackScreenColor(0, 0, 255)), 0);
  ASSERT_EQ(FlipScreen(), 0);
  ASSERT_EQ(Graphics_D3D11_Texture_ReadBack(main->backBuffer, 0, 0, &probe, &image, &staging), 0);
  GetBaseImagePixel(&image, 399, 100, &r, &g, &b, &a);
  EXPECT_EQ(b, 255);
  GetBaseImagePixel(&image, 400, 100, &r, &g, &b, &a);
  EXPECT_EQ(b, 0);
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(staging, 0, 0);
  DxApi_ID3D11Texture2D_Release(staging);
  SetFullScreenScalingFilter(0, 0);
}

}  // namespace

namespace {

// Caller-made vertices: a coloured triangle without a texture and a quad list of a graph.
TEST_F(D3D11BatchTest, CallerMadeVerticesAndQuads) {
  ASSERT_EQ(ClearDrawTarget(), 0);
  // Colour bytes blue, green, red, alpha; a triangle list (4) over the pixels near (10, 10).
  const SCREENVERTEX triangle[3] = {{0, 0, 0, 1, 0, 200, 100, 255, 0, 0},
                                    {40, 0, 0, 1, 0, 200, 100, 255, 0, 0},
                                    {0, 40, 0, 1, 0, 200, 100, 255, 0, 0}};
  ASSERT_EQ(DrawVertexList2D(triangle, 3, 4, kVertexListNoGraph, 0), 0);
  EXPECT_EQ(Pixel(10, 10), 0x64C800u);
  EXPECT_EQ(Pixel(30, 30), 0u);
  // Two quads of one graph, each with its own place.
  const int red = Solid(255, 0, 0);
  const QUADLIST_VERTEX quads[8] = {{100, 100, 0, 0}, {110, 100, 1, 0}, {100, 110, 0, 1}, {110, 110, 1, 1},
                                    {150, 100, 0, 0}, {170, 100, 1, 0}, {150, 120, 0, 1}, {170, 120, 1, 1}};
  const QUADLIST_REQUEST request{2, quads, red, 0};
  ASSERT_EQ(DrawGraphQuadList(&request), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(Pixel(105, 105), 0xFF0000u);
  EXPECT_EQ(Pixel(165, 115), 0xFF0000u);
  EXPECT_EQ(Pixel(130, 105), 0u);
}

}  // namespace

namespace {

// A graph filter on a Direct3D 11 graph runs as a shader pass into a work texture and is copied
// back into the graph, where the next draw finds it.
TEST_F(D3D11BatchTest, FiltersWorkOnTextureGraphs) {
  const int graph = Solid(200, 100, 50);
  ASSERT_EQ(ApplyGraphFilter(graph, kFilterInvert), 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(10, 10, graph, 0), 0);
  EXPECT_EQ(Pixel(15, 15), 0x379BCDu);
}

}  // namespace

namespace {

// With asynchronous loading on, the loading threads set graphs up and fill them, but the device
// is used only on the main thread: texture creation, clears, uploads and the flush of what was
// batched before the loads began are handed over to it. Batched quads drawn before the loads
// show, and each loaded graph shows its own colour.
TEST_F(D3D11BatchTest, AsyncLoadsUseTheDeviceOnTheMainThread) {
  const int red = Solid(255, 0, 0);
  ASSERT_GE(red, 0);
  ASSERT_EQ(ClearDrawTarget(), 0);
  ASSERT_EQ(DrawGraphAt(300, 150, red, 0), 0);  // left in the batch
  ASSERT_GT(Graphics_D3D11_VertexBatch.count, 0);

  constexpr int kLoads = 6;
  BASEIMAGE images[kLoads]{};
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_EQ(CreateXRGB8BaseImage(16, 16, &images[i]), 0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) SetBaseImagePixel(&images[i], x, y, 40 * i, 255 - 40 * i, 128, 255);
  }
  SetAsyncLoadFlag(1);
  int graphs[kLoads];
  for (int i = 0; i < kLoads; ++i) graphs[i] = CreateGraphFromBaseImage(&images[i], nullptr);
  const int blank = CreateDrawableGraph(32, 32);
  Graphics_WaitAllAsyncLoads();
  SetAsyncLoadFlag(0);
  for (BASEIMAGE& image : images) FreeBaseImage(&image);

  ASSERT_GE(blank, 0);
  EXPECT_EQ(Graphics_Image_GetGraphInfo(blank) != nullptr, true);
  for (int i = 0; i < kLoads; ++i) {
    ASSERT_GE(graphs[i], 0) << i;
    ASSERT_EQ(DrawGraphAt(20 * i, 100, graphs[i], 0), 0) << i;
  }
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(Pixel(305, 155), 0xFF0000u);
  for (int i = 0; i < kLoads; ++i)
    EXPECT_EQ(Pixel(20 * i + 5, 105), (uint32_t(40 * i) << 16) | (uint32_t(255 - 40 * i) << 8) | 128u) << i;
}

}  // namespace
