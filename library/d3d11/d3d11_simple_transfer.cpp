// The simple transfer: one textured quad from a rectangle of a texture onto a rectangle of a
// render target, with the transfer's own fixed objects (two blend states, three samplers, a
// rasterizer and a depth-stencil state, made once at start-up and kept until the device goes),
// set directly on the context and put back from the state cache afterwards.
#include <cfloat>
#include <cstring>

#include "library/core/log.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

namespace {

// A null slot means not made yet. Initialize fills just the null slots, and the transfer binds
// them without testing, so Initialize must have succeeded before the first transfer.
struct TransferObjects {
  ID3D11BlendState* plainBlend;
  ID3D11BlendState* alphaBlend;
  ID3D11SamplerState* pointSampler;
  ID3D11SamplerState* bilinearSampler;
  ID3D11SamplerState* pointWrapSampler;
  ID3D11RasterizerState* rasterizer;
  ID3D11DepthStencilState* depthStencil;
};
TransferObjects g_transfer{};

// Gives all eight render target entries the same additive equation and full colour write.
// IndependentBlendEnable stays FALSE from the zeroed description, so Direct3D reads entry 0 alone.
D3D11_BLEND_DESC BlendDesc(D3D11_BLEND src, D3D11_BLEND dest, D3D11_BLEND srcAlpha,
                           D3D11_BLEND destAlpha) {
  D3D11_BLEND_DESC desc{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& rt : desc.RenderTarget)
    rt = {TRUE, src, dest, D3D11_BLEND_OP_ADD, srcAlpha, destAlpha, D3D11_BLEND_OP_ADD,
          D3D11_COLOR_WRITE_ENABLE_ALL};
  return desc;
}

// The LOD limits span the whole float range, so they never restrict which mip level is read.
// MaxAnisotropy and ComparisonFunc have no effect with the point and linear filters used here.
D3D11_SAMPLER_DESC SamplerDesc(D3D11_FILTER filter, D3D11_TEXTURE_ADDRESS_MODE address) {
  D3D11_SAMPLER_DESC desc{};
  desc.Filter = filter;
  desc.AddressU = desc.AddressV = desc.AddressW = address;
  desc.MipLODBias = 0.0f;
  desc.MaxAnisotropy = 16;
  desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  desc.MinLOD = -FLT_MAX;
  desc.MaxLOD = FLT_MAX;
  return desc;
}


}  // namespace

// Creates each object only where its slot is null and stops with -1 at the first failure. What was
// made before the failure stays in its slot, so a later call carries on from there and Terminate
// can still release it.
int Graphics_D3D11_SimpleTransfer_Initialize() {
  AppendLogUtf16(u"画像の単純転送処理の初期化... ");
  TransferObjects& t = g_transfer;
  if (t.plainBlend == nullptr) {
    // Source times one plus destination times zero: the source replaces the target, alpha
    // included.
    const D3D11_BLEND_DESC plain = BlendDesc(D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_ONE, D3D11_BLEND_ZERO);
    if (DxApi_ID3D11Device_CreateBlendState(&plain, &t.plainBlend) < 0) {
      t.plainBlend = nullptr;
      AppendLogUtf16(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
  if (t.alphaBlend == nullptr) {
    // With source alpha 0.25, a colour of 0.8 over 0.4 becomes 0.8 * 0.25 + 0.4 * 0.75 = 0.5.
    // Alpha is weighted the same way: 0.5 over 1.0 leaves 0.5 * 0.5 + 1.0 * 0.5 = 0.75 in the
    // target.
    const D3D11_BLEND_DESC alpha = BlendDesc(D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA,
                                             D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA);
    if (DxApi_ID3D11Device_CreateBlendState(&alpha, &t.alphaBlend) < 0) {
      t.alphaBlend = nullptr;
      AppendLogUtf16(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
  // Each row ties a slot to its filter, address mode and log text, so one loop serves all three
  // samplers.
  const struct {
    ID3D11SamplerState** slot;
    D3D11_FILTER filter;
    D3D11_TEXTURE_ADDRESS_MODE address;
    const char16_t* failure;
  } samplers[] = {
      {&t.pointSampler, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
       u"最近点サンプリング単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&t.bilinearSampler, D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_CLAMP,
       u"バイリニア補間単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
      {&t.pointWrapSampler, D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_WRAP,
       u"最近点サンプリング及びWRAP単純転送用の ID3D11SamplerState の作成に失敗しました\n"},
  };
  for (const auto& s : samplers) {
    if (*s.slot != nullptr) continue;
    const D3D11_SAMPLER_DESC desc = SamplerDesc(s.filter, s.address);
    if (DxApi_ID3D11Device_CreateSamplerState(&desc, s.slot) < 0) {
      *s.slot = nullptr;
      AppendLogUtf16(s.failure);
      return -1;
    }
  }
  if (t.rasterizer == nullptr) {
    // Back faces are culled and clockwise counts as front, so the quad's corners must run
    // clockwise on the target. The scissor test is off, so a scissor rectangle left on the context
    // does not cut the transfer.
    const D3D11_RASTERIZER_DESC desc{D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f,
                                     TRUE, FALSE, FALSE, FALSE};
    if (DxApi_ID3D11Device_CreateRasterizerState(&desc, &t.rasterizer) < 0) {
      t.rasterizer = nullptr;
      AppendLogUtf16(u"単純転送用の ID3D11RasterizerState の作成に失敗しました\n");
      return -1;
    }
  }
  if (t.depthStencil == nullptr) {
    const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    // Depth and stencil are both disabled, so the quad is drawn whatever the depth buffer holds
    // and leaves it untouched.
    const D3D11_DEPTH_STENCIL_DESC desc{FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS,
                                       FALSE, 255, 255, keep, keep};
    if (DxApi_ID3D11Device_CreateDepthStencilState(&desc, &t.depthStencil) < 0) {
      t.depthStencil = nullptr;
      AppendLogUtf16(u"単純転送用の ID3D11DepthStencilState の作成に失敗しました\n");
      return -1;
    }
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

// Initialize passes over any slot that is not null, so the slots have to be empty again before it
// can make a set for a new device.
int Graphics_D3D11_SimpleTransfer_Terminate() {
  TransferObjects& t = g_transfer;
  ReleaseWith(t.pointSampler, DxApi_ID3D11SamplerState_Release);
  ReleaseWith(t.bilinearSampler, DxApi_ID3D11SamplerState_Release);
  ReleaseWith(t.pointWrapSampler, DxApi_ID3D11SamplerState_Release);
  ReleaseWith(t.rasterizer, DxApi_ID3D11RasterizerState_Release);
  ReleaseWith(t.depthStencil, DxApi_ID3D11DepthStencilState_Release);
  ReleaseWith(t.plainBlend, DxApi_ID3D11BlendState_Release);
  ReleaseWith(t.alphaBlend, DxApi_ID3D11BlendState_Release);
  return 0;
}

// Draws in three stages: build four vertices, bind the transfer's objects, then put the cached
// state back. Each return of -1 comes before the first binding changes, so a failure needs no
// restoring. A null rectangle means the whole texture, and a null shader means the standard
// transfer shader. Non-null corners switch to the larger vertex format, and the three rectangles
// are then not used.
int Graphics_D3D11_SimpleTransfer(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView,
                                  const RECT* sourceRect, ID3D11Texture2D* dest, ID3D11RenderTargetView* destView,
                                  const RECT* destRect, int bilinear, int alphaBlend, ID3D11VertexShader* vertexShader,
                                  ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
                                  ID3D11ShaderResourceView* secondView, const RECT* secondRect, const float* corners,
                                  ID3D11Texture2D* third, ID3D11ShaderResourceView* thirdView, int thirdWrap) {
  // Both textures' sizes place the draw: without a device or either texture there is nothing to
  // read them from, and the transfer answers -1 instead of drawing.
  if (DxApi_IsD3D11DeviceCreated() == 0 || source == nullptr || dest == nullptr) return -1;
  // Waiting vertices belong to earlier drawing and to the cached state, so they must go out before
  // this function rebinds anything.
  Graphics_Platform_FlushVertices(0);
  TransferObjects& t = g_transfer;
  const D3D11STANDARDSHADERS& shaders = Graphics_D3D11_Shaders;
  D3D11_TEXTURE2D_DESC sd{}, dd{}, td{};
  DxApi_ID3D11Texture2D_GetDesc(source, &sd);
  DxApi_ID3D11Texture2D_GetDesc(dest, &dd);
  if (second != nullptr) DxApi_ID3D11Texture2D_GetDesc(second, &td);
  const RECT whole{0, 0, static_cast<LONG>(sd.Width), static_cast<LONG>(sd.Height)};
  const RECT& sr = sourceRect != nullptr ? *sourceRect : whole;
  const RECT destWhole{0, 0, static_cast<LONG>(dd.Width), static_cast<LONG>(dd.Height)};
  const RECT& dr = destRect != nullptr ? *destRect : destWhole;
  const RECT secondWhole{0, 0, static_cast<LONG>(td.Width), static_cast<LONG>(td.Height)};
  const RECT& tr = secondRect != nullptr ? *secondRect : secondWhole;
  const float dw = static_cast<float>(dd.Width), dh = static_cast<float>(dd.Height);
  // Target pixels to clip space: on a target 640 wide, 0 gives -1, 320 gives 0 and 640 gives 1.
  auto ndcX = [&](float x) { return x / dw * 2.0f - 1.0f; };
  // Negated because pixel rows count downwards while clip space points up: on a target 480 high,
  // row 0 gives 1 and row 480 gives -1.
  auto ndcY = [&](float y) { return -(y / dh * 2.0f - 1.0f); };
  // Four vertices top-left, top-right, bottom-left, bottom-right, drawn as a strip.
  float vertices[4 * 18] = {};
  // 24 bytes are six floats per vertex and 72 are eighteen; the array is sized for the larger
  // format and the smaller one fills its front part.
  UINT stride = kD3D11TransferStride;
  if (corners == nullptr) {
    const float sw = static_cast<float>(sd.Width), sh = static_cast<float>(sd.Height);
    // Without a second texture td is all zero; the divisor of 1 keeps the scale finite.
    const float tw = td.Width != 0 ? static_cast<float>(td.Width) : 1.0f;
    const float th = td.Height != 0 ? static_cast<float>(td.Height) : 1.0f;
    const LONG xs[4] = {dr.left, dr.right, dr.left, dr.right}, ys[4] = {dr.top, dr.top, dr.bottom, dr.bottom};
    // Texel positions become fractions of the texture below: a left edge of 64 in a source 256
    // wide gives u = 0.25.
    const LONG us[4] = {sr.left, sr.right, sr.left, sr.right}, vs[4] = {sr.top, sr.top, sr.bottom, sr.bottom};
    const LONG us2[4] = {tr.left, tr.right, tr.left, tr.right}, vs2[4] = {tr.top, tr.top, tr.bottom, tr.bottom};
    for (int i = 0; i < 4; ++i) {
      // Vertices are packed six floats apart to match the 24-byte stride; spacing them by 18 here
      // would make the input layout read the wrong floats.
      float* v = vertices + i * 6;
      v[0] = ndcX(static_cast<float>(xs[i]));
      v[1] = ndcY(static_cast<float>(ys[i]));
      v[2] = static_cast<float>(us[i]) / sw;
      v[3] = static_cast<float>(vs[i]) / sh;
      v[4] = second != nullptr ? static_cast<float>(us2[i]) / tw : 0.0f;
      v[5] = second != nullptr ? static_cast<float>(vs2[i]) / th : 0.0f;
    }
  } else {
    stride = kD3D11Transfer8Stride;
    for (int i = 0; i < 4; ++i) {
      // The caller supplies 4 * 21 = 84 floats. In each corner, floats 0 and 1 are the position in
      // target pixels, 2 to 4 are skipped, and 5 to 20 are copied.
      const float* c = corners + i * 21;
      float* v = vertices + i * 18;
      v[0] = ndcX(c[0]);
      v[1] = ndcY(c[1]);
      // These 16 floats go through unscaled, so the caller must already have put them in the form
      // the shader expects.
      std::memcpy(v + 2, c + 5, 16 * sizeof(float));
    }
  }
  D3D11VERTEXBATCH& batch = Graphics_D3D11_VertexBatch;
  // Asks for 4 * 24 = 96 or 4 * 72 = 288 bytes. This comes before batch.generalVertex is used,
  // since the buffer must be able to hold the quad.
  if (Graphics_D3D11_GeneralVertexBuffer_Setup(static_cast<int>(stride * 4)) != 0) return -1;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Discard gives up the buffer's old contents, so draws still queued on it are not disturbed; all
  // the vertices drawn must therefore be written anew.
  if (DxApi_ID3D11DeviceContext_Map(batch.generalVertex, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) < 0) return -1;
  std::memcpy(mapped.pData, vertices, stride * 4);
  DxApi_ID3D11DeviceContext_Unmap_AnyThread(batch.generalVertex, 0, 0);

  // The target is set before the source views. If the source was the render target until now,
  // Direct3D would refuse to bind it as a shader input while it was still bound for output.
  DxApi_ID3D11DeviceContext_OMSetRenderTargets(1, &destView, nullptr);
  DxApi_ID3D11DeviceContext_PSSetShaderResources(0, 1, &sourceView);
  if (second != nullptr) DxApi_ID3D11DeviceContext_PSSetShaderResources(1, 1, &secondView);
  if (thirdView != nullptr) DxApi_ID3D11DeviceContext_PSSetShaderResources(2, 1, &thirdView);
  // Covers the whole target, which is the size ndcX and ndcY divide by; a smaller viewport would
  // shift and shrink the quad.
  const D3D11_VIEWPORT viewport{0.0f, 0.0f, dw, dh, 0.0f, 1.0f};
  DxApi_ID3D11DeviceContext_RSSetViewports(1, &viewport);
  ID3D11SamplerState* sampler = bilinear ? t.bilinearSampler : t.pointSampler;
  DxApi_ID3D11DeviceContext_PSSetSamplers(0, 1, &sampler);
  if (second != nullptr) DxApi_ID3D11DeviceContext_PSSetSamplers(1, 1, &sampler);
  if (third != nullptr) {
    // The wrapping sampler always uses point filtering, even when bilinear was asked for;
    // otherwise the third texture shares the sampler of the other two.
    ID3D11SamplerState* wrap = thirdWrap ? t.pointWrapSampler : sampler;
    DxApi_ID3D11DeviceContext_PSSetSamplers(2, 1, &wrap);
  }
  DxApi_ID3D11DeviceContext_RSSetState(t.rasterizer);
  DxApi_ID3D11DeviceContext_OMSetDepthStencilState(t.depthStencil, 0);
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  // Neither blend state reads the blend factor; passing the cached one keeps the context's value
  // unchanged.
  DxApi_ID3D11DeviceContext_OMSetBlendState(alphaBlend ? t.alphaBlend : t.plainBlend, c.blendFactor, 0xFFFFFFFFu);
  DxApi_ID3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The layout follows corners alone, so a vertex shader passed by the caller must accept the
  // inputs of whichever of the two formats is in use.
  DxApi_ID3D11DeviceContext_IASetInputLayout(corners != nullptr ? shaders.transfer8Layout : shaders.transferLayout);
  DxApi_ID3D11DeviceContext_PSSetShader(pixelShader != nullptr ? pixelShader : shaders.transferPixel, nullptr, 0);
  DxApi_ID3D11DeviceContext_VSSetShader(
      vertexShader != nullptr ? vertexShader : (corners != nullptr ? shaders.transfer8Vertex : shaders.transferVertex),
      nullptr, 0);
  const UINT offset = 0;
  DxApi_ID3D11DeviceContext_IASetVertexBuffers(0, 1, &batch.generalVertex, &stride, &offset);
  DxApi_ID3D11DeviceContext_Draw(4, 0);
  ++GraphSystem.DrawCallCount;

  // Back to what the cache says is bound.
  DxApi_ID3D11DeviceContext_IASetVertexBuffers(0, 1, &c.vertexBuffer, &c.vertexStride, &offset);
  // The transfer never writes to the cache, so it still describes the state from before the draw.
  // Any binding added above needs its counterpart here, or later drawing would trust a cache that
  // no longer matches the context.
  DxApi_ID3D11DeviceContext_VSSetShader(c.vertexShader, nullptr, 0);
  DxApi_ID3D11DeviceContext_PSSetShader(c.pixelShader, nullptr, 0);
  DxApi_ID3D11DeviceContext_IASetInputLayout(c.inputLayout);
  DxApi_ID3D11DeviceContext_IASetPrimitiveTopology(c.topology);
  DxApi_ID3D11DeviceContext_OMSetBlendState(c.blend, c.blendFactor, 0xFFFFFFFFu);
  DxApi_ID3D11DeviceContext_OMSetDepthStencilState(c.depthStencil, 0);
  DxApi_ID3D11DeviceContext_RSSetState(c.rasterizer);
  DxApi_ID3D11DeviceContext_PSSetSamplers(0, 1, &c.sampler[0]);
  // Slots 1 and 2 are restored under the same conditions that set them, so an untouched slot costs
  // no call.
  if (second != nullptr) DxApi_ID3D11DeviceContext_PSSetSamplers(1, 1, &c.sampler[1]);
  if (third != nullptr) DxApi_ID3D11DeviceContext_PSSetSamplers(2, 1, &c.sampler[2]);
  // All eight targets are bound again because setting the single transfer target cleared the other
  // seven. This also has to precede the cached shader views: one of them may show the texture just
  // drawn to, which cannot be bound as an input while it is still the target.
  DxApi_ID3D11DeviceContext_OMSetRenderTargets(8, c.renderTargetView, c.depthView);
  Graphics_D3D11_StateCache_CommitRenderTargets();
  DxApi_ID3D11DeviceContext_RSSetViewports(1, &c.viewport);
  DxApi_ID3D11DeviceContext_PSSetShaderResources(0, 1, &c.psViews[0]);
  if (second != nullptr) DxApi_ID3D11DeviceContext_PSSetShaderResources(1, 1, &c.psViews[1]);
  if (thirdView != nullptr) DxApi_ID3D11DeviceContext_PSSetShaderResources(2, 1, &c.psViews[2]);
  return 0;
}

}  // namespace ZeRad
