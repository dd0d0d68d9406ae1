// The simple transfer's fixed objects: two blend states, three samplers, a rasterizer and a
// depth-stencil state, made once at start-up and kept until the device goes.
#include <cfloat>

#include "library/core/log.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/dxapi_d3d11.h"

namespace ZeRad {

namespace {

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

D3D11_BLEND_DESC BlendDesc(D3D11_BLEND src, D3D11_BLEND dest, D3D11_BLEND srcAlpha,
                           D3D11_BLEND destAlpha) {
  D3D11_BLEND_DESC desc{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& rt : desc.RenderTarget)
    rt = {TRUE, src, dest, D3D11_BLEND_OP_ADD, srcAlpha, destAlpha, D3D11_BLEND_OP_ADD,
          D3D11_COLOR_WRITE_ENABLE_ALL};
  return desc;
}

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

template <class T, class R>
void ReleaseWith(T*& object, R release) {
  if (object == nullptr) return;
  release(object);
  object = nullptr;
}

}  // namespace

int Graphics_D3D11_SimpleTransfer_Initialize() {
  AppendLogUtf16(u"画像の単純転送処理の初期化... ");
  TransferObjects& t = g_transfer;
  if (t.plainBlend == nullptr) {
    const D3D11_BLEND_DESC plain = BlendDesc(D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_ONE, D3D11_BLEND_ZERO);
    if (DxApi_ID3D11Device_CreateBlendState(&plain, &t.plainBlend) < 0) {
      t.plainBlend = nullptr;
      AppendLogUtf16(u"単純転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
  if (t.alphaBlend == nullptr) {
    const D3D11_BLEND_DESC alpha = BlendDesc(D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA,
                                             D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA);
    if (DxApi_ID3D11Device_CreateBlendState(&alpha, &t.alphaBlend) < 0) {
      t.alphaBlend = nullptr;
      AppendLogUtf16(u"単純アルファブレンド転送用の ID3D11BlendState の作成に失敗しました\n");
      return -1;
    }
  }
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

}  // namespace ZeRad
