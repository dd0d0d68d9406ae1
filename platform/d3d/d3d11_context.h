// The immediate context of the Direct3D 11 stand-in: it records the pipeline state it is given
// and applies it to OpenGL at each draw.
#pragma once

#include "platform/d3d/d3d11_objects.h"

namespace ZeRad {

// Keeps pipeline state between calls: bindings sit in numbered slots that hold references, next to
// the plain values that go with them. The device creates this object as the last step of its
// start-up, once its OpenGL context exists, and deletes it in its own destructor. Just before that
// delete it calls Unbind with its OpenGL context current, so that objects freed by the unbinding
// can delete their OpenGL names. The hull, domain and compute shader setters do nothing, and those
// stages have no slot here.
class StandInContext final : public ID3D11DeviceContext1 {
 public:
  explicit StandInContext(StandInDevice* device);
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
  void PSSetShaderResources(UINT start, UINT count,
                            ID3D11ShaderResourceView* const* views) override;
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override;
  void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) override;
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override;
  void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
  void Draw(UINT vertexCount, UINT startVertex) override;
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override;
  void Unmap(ID3D11Resource* resource, UINT subresource) override;
  void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) override;
  void IASetInputLayout(ID3D11InputLayout* layout) override;
  void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                          const UINT* strides, const UINT* offsets) override;
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
  void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*, UINT) override;
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                          ID3D11DepthStencilView* depthStencil) override;
  void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                       UINT sampleMask) override;
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
  void RSSetState(ID3D11RasterizerState* state) override;
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
  void CopyResource(ID3D11Resource* dest, ID3D11Resource* source) override;
  void UpdateSubresource(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box,
                         const void* data, UINT rowPitch, UINT depthPitch) override;
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
  // Clears the rectangles of a render-target view (other views are not cleared).
  void ClearView(ID3D11View* view, const FLOAT color[4], const D3D11_RECT* rects, UINT rectCount) override;
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                             BYTE stencil) override;
  void ResolveSubresource(ID3D11Resource* dest, UINT destSubresource, ID3D11Resource* source,
                          UINT sourceSubresource, DXGI_FORMAT format) override;
  void HSSetShader(ID3D11HullShader*, ID3D11ClassInstance* const*, UINT) override {}
  void DSSetShader(ID3D11DomainShader*, ID3D11ClassInstance* const*, UINT) override {}
  void CSSetShader(ID3D11ComputeShader*, ID3D11ClassInstance* const*, UINT) override {}
  void ClearState() override;
  void Flush() override;

  // Drops every binding (the device is going away).
  void Unbind();
  ~StandInContext();

 private:
  // Holds a reference to whatever is bound, like Direct3D does.
  template <class T>
  struct Bound {
    T* p = nullptr;
    Bound() = default;
    // A copy would release the same pointer a second time, so copying is ruled out and the slot
    // arrays below are built in place.
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
    ~Bound() { Set(nullptr); }
    void Set(T* next) {
      if (next == p) return;
      // The new object gains its reference before the old one loses its own. Releasing the old one
      // may destroy it, and with it the last other reference to the new one.
      if (next != nullptr) next->AddRef();
      if (p != nullptr) p->Release();
      p = next;
    }
  };
  bool PrepareDraw();
  void BindFramebuffer();

  // A plain pointer: the device owns and deletes this context, and a counted reference back would
  // keep the two alive in a circle.
  StandInDevice* device_;
  GLuint vertexArray_ = 0;
  GLuint drawFramebuffer_ = 0;
  GLuint defaultSampler_ = 0;
  Bound<ID3D11InputLayout> layout_;
  Bound<ID3D11Buffer> vertexBuffers_[16];
  // Strides and offsets run in step with vertexBuffers_. CreateInputLayout refuses slots of 16 and
  // above, so a layout's slot stays inside these arrays.
  UINT strides_[16] = {};
  UINT offsets_[16] = {};
  Bound<ID3D11Buffer> indexBuffer_;
  DXGI_FORMAT indexFormat_ = DXGI_FORMAT_UNKNOWN;
  UINT indexOffset_ = 0;
  D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  Bound<ID3D11VertexShader> vertexShader_;
  Bound<ID3D11PixelShader> pixelShader_;
  Bound<ID3D11GeometryShader> geometryShader_;
  Bound<ID3D11Buffer> vertexConstants_[14];
  // The two stages share OpenGL's uniform binding points: the device's Program gives vertex slots
  // points 0 to 13 and pixel slots points 14 to 27.
  Bound<ID3D11Buffer> pixelConstants_[14];
  // Slot 3 belongs to the sampler uniform tex3, which Program ties to texture unit 3.
  Bound<ID3D11ShaderResourceView> pixelViews_[16];
  Bound<ID3D11SamplerState> samplers_[16];
  // Eight slots, matching the eight colour attachments and draw buffers that Start demands of the
  // driver.
  Bound<ID3D11RenderTargetView> renderTargets_[8];
  Bound<ID3D11DepthStencilView> depthStencil_;
  Bound<ID3D11BlendState> blend_;
  FLOAT blendFactor_[4] = {1, 1, 1, 1};
  Bound<ID3D11DepthStencilState> depthState_;
  UINT stencilRef_ = 0;
  Bound<ID3D11RasterizerState> rasterizer_;
  D3D11_VIEWPORT viewport_{};
  bool hasViewport_ = false;
};

}  // namespace ZeRad
