// The Direct3D 11 pipeline state cache on a real device (the suite's Xvfb, Mesa's llvmpipe):
// binding the objects of Shader handles, the start values and what the start leaves behind, the
// material's colour block, the setters that flush and those that do not, the alpha-test
// reference's range, the alpha test of the standard choice on a target with alpha, the pixel
// stage's constant-buffer binding and a vertex buffer's range update; beside them the front
// end's refused shader render target and the refused oversized drawable graph.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "fixtures/library_log.h"
#include "library/core/handle_manager.h"
#include "library/core/memory.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_draw_target.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/graphics/buffer.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/light.h"
#include "library/graphics/shader.h"
#include "library/image/base_image.h"
#include "platform/d3d/d3d11_shader_package.h"

namespace {

using namespace ZeRad;

class D3D11StateCacheTest : public plavo_test::HardwareLibraryTest {
 protected:
  // The folder of the suite's other fixture: the log keeps the folder of its first write in the
  // process, so both write and read their log there.
  D3D11StateCacheTest() : HardwareLibraryTest("d3d11-start", 320, 240) {}
  // A solid 16 x 16 graph without alpha.
  static int SolidGraph(int r, int g, int b) {
    BASEIMAGE image{};
    if (CreateXRGB8BaseImage(16, 16, &image) != 0) return -1;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) SetBaseImagePixel(&image, x, y, r, g, b, 255);
    const int graph = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    return graph;
  }
  static float PixelBaseFloat(int offset) {
    float v;
    std::memcpy(&v, Graphics_D3D11_ConstantBuffers.pixelBase->image + offset, 4);
    return v;
  }
};

// A Shader handle binds its object as a non-base shader of its own kind only; a handle of the
// other kind, a graph handle or no handle is refused and leaves the bound shader.
TEST_F(D3D11StateCacheTest, ShaderHandlesBindTheirObjectsByKind) {
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  const std::vector<uint8_t> pixelCode =
      GlslPackage_Make(kGlslStagePixel, "layout(location = 0) out vec4 outColor;\nvoid main() { outColor = vec4(1.0); }\n");
  const std::vector<uint8_t> vertexCode =
      GlslPackage_Make(kGlslStageVertex, "void main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n");
  const int pixel = Graphics_Shader_CreateHandle(kShaderKindPixel, pixelCode.data(), int(pixelCode.size()), 0, 0, nullptr);
  const int vertex =
      Graphics_Shader_CreateHandle(kShaderKindVertex, vertexCode.data(), int(vertexCode.size()), 0, 0, nullptr);
  ASSERT_GE(pixel, 0);
  ASSERT_GE(vertex, 0);
  void* pixelObject = Graphics_Shader_GetInfo(pixel)->backend->objects[0];
  void* vertexObject = Graphics_Shader_GetInfo(vertex)->backend->objects[0];
  ASSERT_NE(pixelObject, nullptr);
  ASSERT_NE(vertexObject, nullptr);

  c.changed = 0;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPixelShaderByHandle(pixel), 0);
  EXPECT_EQ(c.pixelShader, pixelObject);
  EXPECT_EQ(c.pixelShaderBase, 0);
  EXPECT_EQ(c.changed, 1);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetVertexShaderByHandle(vertex), 0);
  EXPECT_EQ(c.vertexShader, vertexObject);
  EXPECT_EQ(c.vertexShaderBase, 0);

  const int graph = SolidGraph(0, 0, 0);
  for (const int wrong : {vertex, graph, -1, 0}) {
    EXPECT_EQ(Graphics_D3D11_StateCache_SetPixelShaderByHandle(wrong), -1) << wrong;
    EXPECT_EQ(Graphics_D3D11_StateCache_SetGeometryShaderByHandle(wrong), -1) << wrong;
  }
  EXPECT_EQ(Graphics_D3D11_StateCache_SetVertexShaderByHandle(pixel), -1);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetGeometryShaderByHandle(pixel), -1);
  EXPECT_EQ(c.pixelShader, pixelObject);
  EXPECT_EQ(c.vertexShader, vertexObject);
  EXPECT_EQ(c.geometryShader, nullptr);

  const std::vector<uint8_t> geometryCode = GlslPackage_Make(
      kGlslStageGeometry,
      "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
      "void main() { for (int i = 0; i < 3; ++i) { gl_Position = gl_in[i].gl_Position; EmitVertex(); } EndPrimitive(); }\n");
  const int geometry =
      Graphics_Shader_CreateHandle(kShaderKindGeometry, geometryCode.data(), int(geometryCode.size()), 0, 0, nullptr);
  ASSERT_GE(geometry, 0);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetPixelShaderByHandle(geometry), -1);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetGeometryShaderByHandle(geometry), 0);
  EXPECT_NE(c.geometryShader, nullptr);
  EXPECT_EQ(c.geometryShader, Graphics_Shader_GetInfo(geometry)->backend->objects[0]);
  ASSERT_EQ(Graphics_D3D11_StateCache_ClearGeometryShader(), 0);
  ReleaseHandle(geometry);

  // A handle still loading on the loading thread is waited for, then bound.
  SetAsyncLoadFlag(1);
  const int later = Graphics_Shader_CreateHandle(kShaderKindPixel, pixelCode.data(), int(pixelCode.size()), 0, 1, nullptr);
  SetAsyncLoadFlag(0);
  ASSERT_GE(later, 0);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetPixelShaderByHandle(later), 0);
  EXPECT_EQ(Handle_IsAsyncLoading(later), 0);
  EXPECT_EQ(c.pixelShader, Graphics_Shader_GetInfo(later)->backend->objects[0]);
  EXPECT_NE(c.pixelShader, nullptr);

  // The standard draws take their own shaders back.
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(c.pixelShaderBase, 1);
  ReleaseHandle(later);
  ReleaseHandle(pixel);
  ReleaseHandle(vertex);
}

// The start values: the front end's cached alpha-test mode goes back to the default, the draw
// texture and the pixel-stage switches it owns are cleared, and the vertex batch starts empty and
// mapped; the next draw sends the front end's settings again.
TEST_F(D3D11StateCacheTest, StartValuesForgetTheFrontEndsDrawSettings) {
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  const int graph = SolidGraph(255, 0, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(SetAlphaTestMode(7, 100), 0);
  ASSERT_EQ(SetDrawBlendModifiers(0, 1), 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  ASSERT_EQ(c.drawAlphaTestMode, 7);
  ASSERT_EQ(c.drawAlphaTestRef, 100);
  ASSERT_EQ(c.pixelColorSwitch, 1);
  ASSERT_EQ(PixelBaseFloat(48), 1.0f);
  ASSERT_NE(c.drawTextureView, nullptr);

  ASSERT_EQ(Graphics_D3D11_StateCache_Initialize(), 0);
  EXPECT_EQ(c.drawAlphaTestMode, -1);
  EXPECT_EQ(c.drawAlphaTestRef, 0);
  EXPECT_EQ(c.drawTextureView, nullptr);
  EXPECT_EQ(c.pixelColorSwitch, 0);
  for (const int offset : {48, 52, 56, 60}) EXPECT_EQ(PixelBaseFloat(offset), 0.0f) << offset;
  EXPECT_EQ(c.changed, 1);
  EXPECT_EQ(c.selectionDirty, 1);
  const D3D11VERTEXBATCH& batch = Graphics_D3D11_VertexBatch;
  EXPECT_EQ(batch.count, 0);
  EXPECT_NE(batch.mapped, nullptr);
  EXPECT_EQ(batch.cursor, batch.mapped);

  ASSERT_EQ(DrawGraphAt(20, 0, graph, 0), 0);
  EXPECT_EQ(c.drawAlphaTestMode, 7);
  EXPECT_EQ(c.drawAlphaTestRef, 100);
  EXPECT_EQ(c.pixelColorSwitch, 1);
  EXPECT_NE(c.drawTextureView, nullptr);
  SetAlphaTestMode(-1, 0);
  SetDrawBlendModifiers(0, 0);
}

// The material's common-buffer entry carries the first three words of the front end's material
// colour block, also when only those words change.
TEST_F(D3D11StateCacheTest, MaterialCarriesTheColourBlock) {
  const float saved[4] = {Material.typeParam[0], Material.typeParam[1], Material.typeParam[2], Material.typeParam[3]};
  MATERIAL_BLOCK block{};
  block.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  block.power = 7.0f;
  const float first[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(Material.typeParam, first, sizeof first);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(block), 0);
  float words[3];
  std::memcpy(words, Graphics_D3D11_ConstantBuffers.common->image + 724, sizeof words);
  EXPECT_EQ(words[0], 0.25f);
  EXPECT_EQ(words[1], 0.5f);
  EXPECT_EQ(words[2], 0.75f);
  float power;
  std::memcpy(&power, Graphics_D3D11_ConstantBuffers.common->image + 720, 4);
  EXPECT_EQ(power, 7.0f);
  const float second[4] = {2.0f, 3.0f, 4.0f, 5.0f};
  std::memcpy(Material.typeParam, second, sizeof second);
  ASSERT_EQ(Graphics_D3D11_StateCache_SetMaterial(block), 0);
  std::memcpy(words, Graphics_D3D11_ConstantBuffers.common->image + 724, sizeof words);
  EXPECT_EQ(words[0], 2.0f);
  EXPECT_EQ(words[2], 4.0f);
  std::memcpy(Material.typeParam, saved, sizeof saved);
}

// The screen matrix goes to the vertex-base buffer without drawing what is batched (the front
// end flushes before it changes the projection); the viewport, a bound state, flushes first.
TEST_F(D3D11StateCacheTest, ScreenMatrixLeavesTheBatchAlone) {
  const int graph = SolidGraph(0, 255, 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  ASSERT_EQ(DrawGraphAt(0, 0, graph, 0), 0);
  ASSERT_EQ(Graphics_D3D11_VertexBatch.count, 6);
  const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  ASSERT_EQ(Graphics_D3D11_StateCache_SetScreenMatrix(matrix), 0);
  EXPECT_EQ(Graphics_D3D11_VertexBatch.count, 6);
  float first;
  std::memcpy(&first, Graphics_D3D11_ConstantBuffers.vertexBase->image + 64, 4);
  EXPECT_EQ(first, 2.0f);
  D3D11_VIEWPORT viewport = Graphics_D3D11_StateCache.viewport;
  viewport.Width -= 1.0f;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetViewport(viewport), 0);
  EXPECT_EQ(Graphics_D3D11_VertexBatch.count, 0);
  viewport.Width += 1.0f;
  Graphics_D3D11_StateCache_SetViewport(viewport);
  ASSERT_EQ(Graphics_D3D11_UpdateScreenMatrix(), 0);
}

// The alpha-test reference takes 0..255 and -1 (no test); anything else is refused and changes
// nothing.
TEST_F(D3D11StateCacheTest, AlphaTestReferenceRange) {
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  ASSERT_EQ(Graphics_D3D11_StateCache_SetAlphaTestRef(51), 0);
  EXPECT_FLOAT_EQ(PixelBaseFloat(20), 0.2f);
  for (const int bad : {256, -2, 1000}) {
    EXPECT_EQ(Graphics_D3D11_StateCache_SetAlphaTestRef(bad), -1) << bad;
    EXPECT_EQ(c.alphaTestRef, 51);
    EXPECT_FLOAT_EQ(PixelBaseFloat(20), 0.2f);
  }
  EXPECT_EQ(Graphics_D3D11_StateCache_SetAlphaTestRef(255), 0);
  EXPECT_EQ(PixelBaseFloat(20), 1.0f);
  EXPECT_EQ(Graphics_D3D11_StateCache_SetAlphaTestRef(-1), 0);
  EXPECT_EQ(c.alphaTestRef, -1);
}

// Blend mode 0 with a blend image (kinds 0 and 2) of a graph without alpha, drawn into a graph
// with alpha: no alpha test, as for the same draw into the screen. The target's alpha makes the
// blend state replace (one, zero) instead of switching blending off, which must not bring the
// test of a blending mode with it.
TEST_F(D3D11StateCacheTest, ReplacingBlendOnATargetWithAlphaAddsNoAlphaTest) {
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  const int image = SolidGraph(255, 255, 255), blend = SolidGraph(128, 128, 128);
  const int target = CreateDrawableGraph(32, 32, 1);
  ASSERT_GE(target, 0);
  for (const int kind : {0, 2}) {
    for (const int into : {-2, target}) {
      ASSERT_EQ(SetDrawTarget(into), 0);
      ASSERT_EQ(SetBlendImageGraph(blend, kind, 128), 0);
      ASSERT_EQ(SetBlendMode(0, 255), 0);
      ASSERT_EQ(DrawGraphAt(0, 0, image, 0), 0);
      EXPECT_EQ(c.alphaTestRef, -1) << "kind " << kind << " target " << into;
      EXPECT_EQ(c.blendMode, into == target ? 14 : 0) << "kind " << kind;
      Graphics_D3D11_FlushVertexBatch(-1, 0);
      SetBlendImageGraph(-1, 0);
    }
  }
  SetDrawTarget(-2);
}

// The filters bind their constant buffers to pixel-stage slots through the buffers' records.
TEST_F(D3D11StateCacheTest, ConstantBuffersBindToPixelSlots) {
  D3D11CONSTBUFFER* a = Graphics_D3D11_ConstantBuffer_Create(32, 0);
  D3D11CONSTBUFFER* b = Graphics_D3D11_ConstantBuffer_Create(48, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  D3D11CONSTBUFFER* const both[2] = {a, b};
  ASSERT_EQ(Graphics_D3D11_ConstantBuffer_SetPS(5, 2, both), 0);
  EXPECT_EQ(Graphics_D3D11_StateCache.psConstants[5], a->buffer);
  EXPECT_EQ(Graphics_D3D11_StateCache.psConstants[6], b->buffer);
  EXPECT_EQ(Graphics_D3D11_ConstantBuffer_SetPS(13, 2, both), -1);
  Graphics_D3D11_ConstantBuffer_Delete(a);
  Graphics_D3D11_ConstantBuffer_Delete(b);
}

// A vertex buffer whose device buffer could not be made again (a failed restore) still takes
// its range: the system copy holds it and the update answers 0, as for any validated range.
TEST_F(D3D11StateCacheTest, RangeUpdateOfABufferWithoutItsDeviceObject) {
  const int vb = Handle_Allocate(HANDLETYPE_VERTEXBUFFER, 0, -1);
  VERTEXBUFFERHANDLEDATA* buffer = Graphics_VertexBuffer_GetInfo(vb);
  ASSERT_NE(buffer, nullptr);
  buffer->elementSize = 4;
  buffer->elementCount = 4;
  buffer->systemCopy = ZERAD_ALLOC(16);
  ASSERT_EQ(buffer->backend->objects[0], nullptr);
  const uint32_t values[2] = {7, 9};
  EXPECT_EQ(UpdateVertexBufferData(1, values, 2, vb), 0);
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(buffer->systemCopy) + 4, values, sizeof values), 0);
  ReleaseHandle(vb);
}

// A shader render target the back end refuses (a mip level or face the graph does not have)
// leaves the draw target's size as it was.
TEST_F(D3D11StateCacheTest, RefusedShaderRenderTargetKeepsTheTargetSize) {
  const int graph = CreateDrawableGraph(64, 64, 0);
  ASSERT_GE(graph, 0);
  ASSERT_EQ(DrawSettings.DrawTargetWidth, 320);
  const int target = DrawSettings.DrawTarget[0];
  const struct {
    int surface, mip;
  } refused[] = {{0, 3}, {2, 0}};
  for (const auto& r : refused) {
    EXPECT_EQ(SetShaderRenderTarget(0, graph, r.surface, r.mip), -1) << r.surface << " " << r.mip;
    EXPECT_EQ(DrawSettings.DrawTargetWidth, 320);
    EXPECT_EQ(DrawSettings.DrawTargetHeight, 240);
    EXPECT_EQ(DrawSettings.DrawTarget[0], target);
  }
}

// A drawable graph must fit one texture: a larger one is refused with a line in the log.
TEST_F(D3D11StateCacheTest, OversizedDrawableGraphIsRefusedWithALogLine) {
  const int saved = Graphics_TextureCaps.maxSize;
  Graphics_TextureCaps.maxSize = 64;
  const int graph = CreateDrawableGraph(100, 16, 0);
  Graphics_TextureCaps.maxSize = saved;
  EXPECT_EQ(graph, -1);
  EXPECT_NE(plavo_test::ReadLibraryLog().find("100 x 16 の描画可能なグラフィックは一辺 64 ピクセル以下のテクスチャ１枚に収まらないため作成できません"),
            std::string::npos)
      << plavo_test::ReadLibraryLog();
}

}  // namespace
