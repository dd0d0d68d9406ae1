// The Direct3D 11 stand-in's objects: the device with its OpenGL context, resources over
// OpenGL textures and buffers, views, states, shaders and the input layout. Shared by the
// device, context and DXGI files; nothing outside platform/d3d sees these classes.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/d3d11.h"
#include "platform/d3d/d3d11_formats.h"
#include "platform/gl/gl_context.h"

namespace ZeRad {

class StandInDevice;
class StandInContext;

// A stage pair's program is cached under the serials of its stages.
struct StandInProgramKey {
  uint64_t vertex, pixel, geometry;
  bool operator<(const StandInProgramKey& o) const {
    if (vertex != o.vertex) return vertex < o.vertex;
    if (pixel != o.pixel) return pixel < o.pixel;
    return geometry < o.geometry;
  }
};

// The device's OpenGL context and what lives in it beside the objects: owned jointly by the
// device and every object holding OpenGL names, so that an object let go after its device
// still frees its names in that context, and the context goes with the last of them. Every
// object frees its names inside a GlContextScope of this context: whichever context was
// current (another device's, a probe's, none) stays so, and the release needs no window but
// the context's own hidden one, so it works when the windows presented into are gone.
struct StandInCore {
  GL_CONTEXT gl{};
  GLuint copyFramebuffers[2] = {0, 0};
  std::map<StandInProgramKey, GLuint> programs;
  StandInCore() = default;
  StandInCore(const StandInCore&) = delete;
  StandInCore& operator=(const StandInCore&) = delete;
  ~StandInCore();
  // Deletes the programs linked with a stage that goes; the context must be current.
  void ForgetShader(uint64_t serial);
};

// The common reference counting of the stand-in's objects.
#define PLAVO_STANDIN_REFCOUNT                                        \
  ULONG AddRef() override { return refs_.Add(); }                     \
  ULONG Release() override {                                          \
    const ULONG left = refs_.Sub();                                   \
    if (left == 0) delete this;                                       \
    return left;                                                      \
  }

// A resource: a buffer, a 2D texture (plain, multisample or cube) or a 3D texture. Staging
// resources live only in memory; every other one lives in OpenGL, and buffers keep a memory
// copy too (mapping and constant buffers read it).
class StandInResource {
 public:
  virtual ~StandInResource();
  std::shared_ptr<StandInCore> core;  // null for staging resources, which live in memory
  D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
  D3D11_USAGE usage = D3D11_USAGE_DEFAULT;
  UINT bindFlags = 0;
  const GL_FORMAT_INFO* format = nullptr;  // textures
  UINT width = 0, height = 0, depth = 1, mipLevels = 1, arraySize = 1, samples = 1;
  GLenum target = 0;  // GL_TEXTURE_2D, GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_CUBE_MAP, ...
  GLuint name = 0;  // the OpenGL texture or buffer
  std::vector<uint8_t> memory;  // staging contents, buffer copy, or the open map of a texture
  std::vector<size_t> offsets;  // subresource offsets into memory (staging textures)
  bool dirty = false;  // buffer memory newer than the OpenGL buffer
  int mapped = -1;  // the mapped subresource, -1 none
  D3D11_MAP mapType = D3D11_MAP_READ;

  bool Staging() const { return usage == D3D11_USAGE_STAGING; }
  UINT SubresourceCount() const { return mipLevels * arraySize; }
  UINT MipWidth(UINT mip) const { return std::max<UINT>(1, width >> mip); }
  UINT MipHeight(UINT mip) const { return std::max<UINT>(1, height >> mip); }
  UINT MipDepth(UINT mip) const { return std::max<UINT>(1, depth >> mip); }
  size_t SubresourceBytes(UINT subresource) const;
  // Moves the buffer's memory copy into OpenGL when it changed.
  void SyncBuffer();
};

StandInResource* StandIn_Resource(ID3D11Resource* resource);

class StandInBuffer final : public ID3D11Buffer, public StandInResource {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_STANDIN_REFCOUNT
  void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = D3D11_RESOURCE_DIMENSION_BUFFER; }
  void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = desc_; }
  D3D11_BUFFER_DESC desc_{};

 private:
  RefCount refs_;
};

class StandInTexture2D final : public ID3D11Texture2D, public StandInResource {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_STANDIN_REFCOUNT
  void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = D3D11_RESOURCE_DIMENSION_TEXTURE2D; }
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = desc_; }
  D3D11_TEXTURE2D_DESC desc_{};

 private:
  RefCount refs_;
};

class StandInTexture3D final : public ID3D11Texture3D, public StandInResource {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_STANDIN_REFCOUNT
  void GetType(D3D11_RESOURCE_DIMENSION* d) override { *d = D3D11_RESOURCE_DIMENSION_TEXTURE3D; }
  void GetDesc(D3D11_TEXTURE3D_DESC* desc) override { *desc = desc_; }
  D3D11_TEXTURE3D_DESC desc_{};

 private:
  RefCount refs_;
};

// What a view looks at: the resource (referenced) and the part of it.
struct StandInViewTarget {
  ID3D11Resource* resource = nullptr;
  StandInResource* data = nullptr;
  UINT firstMip = 0, mipCount = 1, firstSlice = 0, sliceCount = 1;
  const GL_FORMAT_INFO* format = nullptr;
};

template <class Interface, class Desc>
class StandInView final : public Interface {
 public:
  StandInView(const StandInViewTarget& target, const Desc& desc) : target_(target), desc_(desc) {
    target_.resource->AddRef();
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  PLAVO_STANDIN_REFCOUNT
  void GetResource(ID3D11Resource** resource) override {
    *resource = target_.resource;
    target_.resource->AddRef();
  }
  void GetDesc(Desc* desc) override { *desc = desc_; }
  const StandInViewTarget& Target() const { return target_; }

 private:
  ~StandInView() { target_.resource->Release(); }
  StandInViewTarget target_;
  Desc desc_;
  RefCount refs_;
};

using StandInShaderResourceView =
    StandInView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using StandInRenderTargetView = StandInView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
using StandInDepthStencilView = StandInView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;

// A state object: its description, and for samplers the OpenGL sampler object.
template <class Interface, class Desc>
class StandInState final : public Interface {
 public:
  explicit StandInState(const Desc& desc) : desc_(desc) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  PLAVO_STANDIN_REFCOUNT
  void GetDesc(Desc* desc) override { *desc = desc_; }
  const Desc& Desc_() const { return desc_; }
  GLuint sampler = 0;
  std::shared_ptr<StandInCore> core;  // with a sampler

 private:
  ~StandInState() {
    if (sampler == 0) return;
    GlContextScope scope(core != nullptr ? &core->gl : nullptr);
    if (scope.Current()) glDeleteSamplers(1, &sampler);
  }
  Desc desc_;
  RefCount refs_;
};

using StandInBlendState = StandInState<ID3D11BlendState, D3D11_BLEND_DESC>;
using StandInDepthStencilState = StandInState<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>;
using StandInRasterizerState = StandInState<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>;
using StandInSamplerState = StandInState<ID3D11SamplerState, D3D11_SAMPLER_DESC>;

// A compiled shader stage. The device links programs from pairs of them and forgets a
// program when one of its stages goes, also when the stage outlives the device.
template <class Interface>
class StandInShader final : public Interface {
 public:
  StandInShader(std::shared_ptr<StandInCore> core, GLuint shader, uint64_t serial)
      : core_(std::move(core)), shader_(shader), serial_(serial) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  PLAVO_STANDIN_REFCOUNT
  GLuint Shader() const { return shader_; }
  uint64_t Serial() const { return serial_; }

 private:
  ~StandInShader();
  std::shared_ptr<StandInCore> core_;
  GLuint shader_;
  uint64_t serial_;
  RefCount refs_;
};

using StandInVertexShader = StandInShader<ID3D11VertexShader>;
using StandInPixelShader = StandInShader<ID3D11PixelShader>;
using StandInGeometryShader = StandInShader<ID3D11GeometryShader>;

struct StandInInputElement {
  std::string attribute;  // semantic name and index, "TEXCOORD0"
  const GL_FORMAT_INFO* format;
  UINT slot, offset;
  bool perInstance;
  UINT stepRate;
};

class StandInInputLayout final : public ID3D11InputLayout {
 public:
  explicit StandInInputLayout(std::vector<StandInInputElement> elements)
      : elements_(std::move(elements)) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid == IID_IUnknown) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  PLAVO_STANDIN_REFCOUNT
  const std::vector<StandInInputElement>& Elements() const { return elements_; }

 private:
  ~StandInInputLayout() = default;
  std::vector<StandInInputElement> elements_;
  RefCount refs_;
};

// The id through which DXGI finds the device behind an IUnknown.
inline constexpr IID IID_PlavoStandInDevice = PlavoInterfaceId(0x7F);

class StandInDevice final : public ID3D11Device, public IDXGIDevice1 {
 public:
  StandInDevice();
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return refs_.Add(); }
  ULONG Release() override;

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                       ID3D11Buffer** buffer) override;
  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture2D** texture) override;
  HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Texture3D** texture) override;
  HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                   const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                   ID3D11ShaderResourceView** view) override;
  HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** view) override;
  HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                 const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override;
  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                            const void* shaderBytecode, SIZE_T bytecodeLength,
                            ID3D11InputLayout** layout) override;
  HRESULT CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                             ID3D11VertexShader** shader) override;
  HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                               ID3D11GeometryShader** shader) override;
  HRESULT CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage,
                            ID3D11PixelShader** shader) override;
  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override;
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                  ID3D11DepthStencilState** state) override;
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                ID3D11RasterizerState** state) override;
  HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) override;
  HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
  HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount,
                                        UINT* levels) override;
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return D3D_FEATURE_LEVEL_11_0; }
  HRESULT SetMaximumFrameLatency(UINT) override { return S_OK; }

  // Start-up: the OpenGL context and the immediate context. -1 with the reason.
  int Start(std::string* why);
  GL_CONTEXT& Gl() { return core_->gl; }
  StandInContext* Immediate() { return immediate_; }
  // Makes the device's context current when another one or none is (a call of this device
  // after another device's or a probe's context was made current): every call that reaches
  // OpenGL begins with it.
  void Use();
  // The program of a stage pair, linked once and cached; 0 when they do not link.
  GLuint Program(GLuint vertex, uint64_t vertexSerial, GLuint pixel, uint64_t pixelSerial,
                 GLuint geometry, uint64_t geometrySerial);
  // The framebuffer used for copies and reads.
  GLuint CopyFramebuffer(int which) const { return core_->copyFramebuffers[which]; }
  // The device that made a swap chain's textures, from what DXGI was handed.
  static StandInDevice* From(IUnknown* unknown);

 private:
  ~StandInDevice();
  HRESULT MakeShader(const void* bytecode, SIZE_T length, uint32_t stage, GLuint* shader,
                     uint64_t* serial);
  // A shader object of the given interface from a package of the given stage.
  template <class Interface>
  HRESULT MakeShaderObject(const void* bytecode, SIZE_T length, uint32_t stage, Interface** out);
  bool Renderable(const GL_FORMAT_INFO& info);
  std::shared_ptr<StandInCore> core_ = std::make_shared<StandInCore>();
  StandInContext* immediate_ = nullptr;
  std::map<DXGI_FORMAT, bool> renderable_;
  uint64_t nextSerial_ = 1;
  RefCount refs_;
};

template <class Interface>
StandInShader<Interface>::~StandInShader() {
  GlContextScope scope(&core_->gl);
  if (!scope.Current()) return;
  core_->ForgetShader(serial_);
  glDeleteShader(shader_);
}

// The OpenGL comparison of a depth, stencil or sampler comparison function.
GLenum StandIn_CompareFunc(D3D11_COMPARISON_FUNC func);
// Attaches one subresource of a texture to the bound framebuffer's attachment point.
void StandIn_AttachTexture(GLenum framebuffer, GLenum attachment, const StandInResource& texture,
                           UINT mip, UINT slice);
// Reads one subresource of an OpenGL texture into memory (tight rows).
void StandIn_ReadTexture(StandInDevice& device, const StandInResource& texture, UINT mip,
                         UINT slice, uint8_t* out);
// Writes a box of one subresource from memory rows with the given pitches.
void StandIn_WriteTexture(const StandInResource& texture, UINT mip, UINT slice,
                          const D3D11_BOX& box, const uint8_t* data, UINT rowPitch,
                          UINT depthPitch);

// PLAVO_GRAPHICS: "software" refuses every device, "d3d11" and "d3d9" only the other one.
// kind: 11 or 9. 1 when the device may be made.
int StandIn_DeviceAllowed(int kind);
// Both stand-ins make hardware devices, and a CPU rasterizer is no hardware: there a map frame
// draws slower than the software renderer does. 1 when the device of this kind must be refused
// on this renderer, that is, on a CPU rasterizer unless PLAVO_GRAPHICS names the device.
int StandIn_RefusedOnRenderer(int kind, const std::string& renderer);

}  // namespace ZeRad
