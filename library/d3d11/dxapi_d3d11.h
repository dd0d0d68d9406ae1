// The Direct3D 11 and DXGI wrapper layer: one thin function per interface method the library
// calls (DxApi_ + interface + _ + method), the module loading, the DXGI factory, the adapter
// choice and device creation, the live-object counters dumped at shut-down, and the any-thread
// forms that hand a loading thread's call to the main thread and wait for its result.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d11.h"

namespace ZeRad {

// The live-object counters, in this order.
enum D3D11_OBJECT_KIND : int {
  // The first enumerator is 0 and none is given a value, so each one doubles as its index into
  // DxApi_D3D11ObjectCount. A new kind must go before kD3D11CountKinds, or its index falls outside
  // the array.
  kD3D11CountBuffer,
  kD3D11CountTexture2D,
  kD3D11CountTexture3D,
  kD3D11CountShaderResourceView,
  kD3D11CountRenderTargetView,
  kD3D11CountDepthStencilView,
  kD3D11CountInputLayout,
  kD3D11CountVertexShader,
  kD3D11CountGeometryShader,
  kD3D11CountPixelShader,
  kD3D11CountBlendState,
  kD3D11CountDepthStencilState,
  kD3D11CountRasterizerState,
  kD3D11CountSamplerState,
  // The number of kinds rather than a kind: with the entries above running from 0 to 13 it is 14,
  // which sizes the counter array.
  kD3D11CountKinds
};
// The entries are plain integers, not atomics, so changes made from several threads at once could
// lose counts.
extern int32_t DxApi_D3D11ObjectCount[kD3D11CountKinds];

// The layer's objects (null until made).
IDXGIFactory* DxApi_GetDXGIFactory();
// This interface arrived with DXGI 1.2 and can be absent where the base factory exists, so test
// this pointer itself before use.
IDXGIFactory2* DxApi_GetDXGIFactory2();
// This one needs DXGI 1.6; a non-null IDXGIFactory2 does not imply it.
IDXGIFactory6* DxApi_GetDXGIFactory6();
ID3D11Device* DxApi_GetD3D11Device();
// Direct3D 11 does not let several threads use a device context at the same time, which is why
// context calls need any-thread forms.
ID3D11DeviceContext* DxApi_GetD3D11DeviceContext();
// The enumeration's values rise with capability, so levels can be compared with < and >=.
D3D_FEATURE_LEVEL DxApi_GetD3D11FeatureLevel();
int DxApi_GetD3D11AdapterIndex();

// Module, factory and device operations: 0 or -1.
int DxApi_LoadD3D11Dll();
// The code behind every Direct3D 11 object lives in this module, so the device and its objects
// have to be released before it is unloaded.
int DxApi_FreeD3D11Dll();
int DxApi_LoadDXGIDll(int logFlag);
// The factory must be released first for the same reason: its methods live in the DXGI module.
int DxApi_FreeDXGIDll(int logFlag);
int DxApi_IsD3D11DllLoaded();
int DxApi_CreateDXGIFactory(int logFlag);
int DxApi_ReleaseDXGIFactory();
int DxApi_IsDXGIFactoryCreated();
int DxApi_IsDXGIFactory6Created();
int DxApi_D3D11CreateDevice();
// Non-zero means there is a device, the reverse of the operations around it, where 0 is success.
int DxApi_IsD3D11DeviceCreated();
// Whether the back end has no device to call (between a loss and the next creation).
inline bool DxApi_NoD3D11Device() { return DxApi_IsD3D11DeviceCreated() == 0; }
// Every buffer, view, shader and state object holds a reference on its device, so the device is
// really destroyed only once those are released too.
int DxApi_ReleaseD3D11Device();
// The count and quality go in and out by address, so use the values left there, not the ones
// requested. Direct3D 11 accepts a sample count for a format only if it reports at least one
// quality level, and the quality must be below that number: with 4 levels, 0 to 3 are valid.
int DxApi_D3D11_AdjustMultisample(DXGI_FORMAT format, int* count, int* quality, int noReduce);
// Both pointers must stay valid until the main thread has finished the call, because it works on
// the caller's variables.
int DxApi_D3D11_AdjustMultisample_AnyThread(DXGI_FORMAT format, int* count, int* quality,
                                            int noReduce, int async);
int DxApi_DumpD3D11ObjectCounts();

// Releases an object through its release call and forgets it; a null one is left alone.
template <class T, class R>
void ReleaseWith(T*& object, R release) {
  // Clearing the pointer below makes a second call do nothing, and the release call need not cope
  // with null.
  if (object == nullptr) return;
  // Passing the matching wrapper, as in ReleaseWith(buffer, DxApi_ID3D11Buffer_Release), goes
  // through the counted release; calling the object's own Release would bypass it. The returned
  // reference count is dropped. The any-thread releases take a second argument, so they need a
  // small lambda here.
  release(object);
  // The pointer came by reference, so the caller's own variable is cleared. Other copies of it are
  // not, and may now dangle.
  object = nullptr;
}

// The adapter choice of device creation, pure (for tests): the index to use among the
// adapters' outputs for a window rectangle, starting from the current index.
struct DXAPI_ADAPTER_OUTPUTS {
  // The length of both arrays below; it can be 0, since an adapter may have no display connected.
  int outputCount;
  // Virtual-desktop coordinates, with right and bottom exclusive. They can be negative: a
  // 1920-wide monitor left of the primary one spans -1920 to 0.
  const RECT* desktop;           // each output's desktop rectangle
  // Parallel to the rectangles: entry i describes the same output as desktop[i].
  const BOOL* attachedToDesktop;  // each output's flag
};
// The window and the output rectangles must share one coordinate space. A window from x 2000 to
// 2800, for example, lies within an output spanning 1920 to 3840. Everything it needs comes in as
// arguments, so a test can describe adapters that the machine does not have.
int DxApi_ChooseAdapterIndex(const DXAPI_ADAPTER_OUTPUTS* adapters, int adapterCount,
                             const RECT& window, int current);

// ---- the immediate context ----
void DxApi_ID3D11DeviceContext_CSSetShader(ID3D11ComputeShader* shader,
                                           ID3D11ClassInstance* const* instances, UINT count);
// The flags choose depth, stencil or both. The clear covers the whole view, whatever viewport or
// scissor rectangle is set.
void DxApi_ID3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags,
                                                     FLOAT depth, BYTE stencil);
int DxApi_ID3D11DeviceContext_ClearDepthStencilView_AnyThread(ID3D11DepthStencilView* view,
                                                              UINT flags, FLOAT depth,
                                                              BYTE stencil, int async);
void DxApi_ID3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView* view,
                                                     const FLOAT color[4]);
// The four colour floats are passed by pointer and must stay readable until the main thread has
// made the clear.
int DxApi_ID3D11DeviceContext_ClearRenderTargetView_AnyThread(ID3D11RenderTargetView* view,
                                                              const FLOAT color[4], int async);
// Clears rectangles of a render-target view through the context's later revision; -1 when the
// context has none.
int DxApi_ID3D11DeviceContext1_ClearView(ID3D11View* view, const FLOAT color[4], const D3D11_RECT* rects,
                                         UINT rectCount);
// The destination comes first. The two must be different resources of the same type and size with
// compatible formats; the copy neither stretches nor converts.
void DxApi_ID3D11DeviceContext_CopyResource(ID3D11Resource* dest, ID3D11Resource* source);
void DxApi_ID3D11DeviceContext_DSSetShader(ID3D11DomainShader* shader,
                                           ID3D11ClassInstance* const* instances, UINT count);
void DxApi_ID3D11DeviceContext_Draw(UINT vertexCount, UINT startVertex);
// The count is in indices, so two listed triangles take 6. The base is signed and added to each
// index after it is read: index 5 with base 100 fetches vertex 105.
void DxApi_ID3D11DeviceContext_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
void DxApi_ID3D11DeviceContext_GSSetShader(ID3D11GeometryShader* shader,
                                           ID3D11ClassInstance* const* instances, UINT count);
void DxApi_ID3D11DeviceContext_HSSetShader(ID3D11HullShader* shader,
                                           ID3D11ClassInstance* const* instances, UINT count);
// The offset is in bytes: starting at index 30 of a 16-bit buffer means 60.
void DxApi_ID3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format,
                                                UINT offset);
void DxApi_ID3D11DeviceContext_IASetInputLayout(ID3D11InputLayout* layout);
void DxApi_ID3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
// Each array holds count entries, for slots start to start + count - 1; strides and offsets are in
// bytes.
void DxApi_ID3D11DeviceContext_IASetVertexBuffers(UINT start, UINT count,
                                                  ID3D11Buffer* const* buffers,
                                                  const UINT* strides, const UINT* offsets);
// A subresource is mip + slice * mipLevels, so mip 2 of slice 1 in a 10-mip texture is 12. Rows
// may be padded, so step by the returned RowPitch rather than the width. A successful map must be
// matched by an unmap before the GPU uses the resource.
HRESULT DxApi_ID3D11DeviceContext_Map(ID3D11Resource* resource, UINT subresource,
                                      D3D11_MAP type, UINT flags,
                                      D3D11_MAPPED_SUBRESOURCE* mapped);
HRESULT DxApi_ID3D11DeviceContext_Map_AnyThread(ID3D11Resource* resource, UINT subresource,
                                                D3D11_MAP type, UINT flags,
                                                D3D11_MAPPED_SUBRESOURCE* mapped, int async);
// A null state restores the default blending and a null factor means four ones. The mask has one
// bit per sample, so 0 writes nothing.
void DxApi_ID3D11DeviceContext_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4],
                                               UINT sampleMask);
void DxApi_ID3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState* state,
                                                      UINT stencilRef);
// Replaces the whole set: targets beyond count are unbound, as is the depth view when null is
// passed.
void DxApi_ID3D11DeviceContext_OMSetRenderTargets(UINT count,
                                                  ID3D11RenderTargetView* const* views,
                                                  ID3D11DepthStencilView* depthStencil);
void DxApi_ID3D11DeviceContext_PSSetConstantBuffers(UINT start, UINT count,
                                                    ID3D11Buffer* const* buffers);
void DxApi_ID3D11DeviceContext_PSSetSamplers(UINT start, UINT count,
                                             ID3D11SamplerState* const* samplers);
void DxApi_ID3D11DeviceContext_PSSetShader(ID3D11PixelShader* shader,
                                           ID3D11ClassInstance* const* instances, UINT count);
// A resource cannot be read and rendered to at once; bind null in its slot before making it a
// target.
void DxApi_ID3D11DeviceContext_PSSetShaderResources(UINT start, UINT count,
                                                    ID3D11ShaderResourceView* const* views);
void DxApi_ID3D11DeviceContext_RSSetState(ID3D11RasterizerState* state);
// Viewports not given in this call are disabled, so pass the full set each time.
void DxApi_ID3D11DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
// The source is multisampled and the destination single-sampled. The format must be a typed one
// even when both resources are typeless.
void DxApi_ID3D11DeviceContext_ResolveSubresource(ID3D11Resource* dest, UINT destSubresource,
                                                  ID3D11Resource* source,
                                                  UINT sourceSubresource, DXGI_FORMAT format);
// The pointer from the map is invalid afterwards, so finish all writes first and pass the same
// subresource.
int DxApi_ID3D11DeviceContext_Unmap_AnyThread(ID3D11Resource* resource, UINT subresource,
                                              int async);
// A null box means the whole subresource; right, bottom and back are exclusive. For
// block-compressed data the row pitch covers a row of blocks: 256 BC1 pixels are 64 blocks of 8
// bytes, or 512.
void DxApi_ID3D11DeviceContext_UpdateSubresource(ID3D11Resource* dest, UINT subresource,
                                                 const D3D11_BOX* box, const void* data,
                                                 UINT rowPitch, UINT depthPitch);
// The source memory and the box must survive until the main thread has made the copy; Direct3D
// keeps no pointer to them after that.
int DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(ID3D11Resource* dest,
                                                          UINT subresource, const D3D11_BOX* box,
                                                          const void* data, UINT rowPitch,
                                                          UINT depthPitch, int async);
void DxApi_ID3D11DeviceContext_VSSetConstantBuffers(UINT start, UINT count,
                                                    ID3D11Buffer* const* buffers);
void DxApi_ID3D11DeviceContext_VSSetShader(ID3D11VertexShader* shader,
                                           ID3D11ClassInstance* const* instances, UINT count);

// ---- the device ----
HRESULT DxApi_ID3D11Device_CheckFormatSupport(DXGI_FORMAT format, UINT* support);
// Direct3D 11 returns the existing object when an identical state was already made, adding a
// reference. Each successful create therefore still needs its own release.
HRESULT DxApi_ID3D11Device_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out);
// The data may be null unless the buffer is immutable. A constant buffer's size must be a multiple
// of 16, so 20 bytes need 32.
HRESULT DxApi_ID3D11Device_CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                        const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out);
HRESULT DxApi_ID3D11Device_CreateBuffer_AnyThread(const D3D11_BUFFER_DESC* desc,
                                                  const D3D11_SUBRESOURCE_DATA* data,
                                                  ID3D11Buffer** out, int async);
HRESULT DxApi_ID3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                   ID3D11DepthStencilState** out);
// The view holds a reference on its resource, whose memory stays until the view goes too. A
// typeless resource needs a description naming a typed format.
HRESULT DxApi_ID3D11Device_CreateDepthStencilView(ID3D11Resource* resource,
                                                  const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** out);
HRESULT DxApi_ID3D11Device_CreateDepthStencilView_AnyThread(
    ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
    ID3D11DepthStencilView** out, int async);
HRESULT DxApi_ID3D11Device_CreateGeometryShader(const void* code, SIZE_T size,
                                                ID3D11ClassLinkage* linkage,
                                                ID3D11GeometryShader** out);
HRESULT DxApi_ID3D11Device_CreateGeometryShader_AnyThread(const void* code, SIZE_T size,
                                                          ID3D11ClassLinkage* linkage,
                                                          ID3D11GeometryShader** out, int async);
// The code is vertex shader bytecode, used to check the elements against its input signature; the
// layout then works with any shader of the same signature.
HRESULT DxApi_ID3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements,
                                             UINT count, const void* code, SIZE_T size,
                                             ID3D11InputLayout** out);
HRESULT DxApi_ID3D11Device_CreatePixelShader(const void* code, SIZE_T size,
                                             ID3D11ClassLinkage* linkage,
                                             ID3D11PixelShader** out);
HRESULT DxApi_ID3D11Device_CreatePixelShader_AnyThread(const void* code, SIZE_T size,
                                                       ID3D11ClassLinkage* linkage,
                                                       ID3D11PixelShader** out, int async);
HRESULT DxApi_ID3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                 ID3D11RasterizerState** out);
HRESULT DxApi_ID3D11Device_CreateRenderTargetView(ID3D11Resource* resource,
                                                  const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  ID3D11RenderTargetView** out);
HRESULT DxApi_ID3D11Device_CreateRenderTargetView_AnyThread(
    ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
    ID3D11RenderTargetView** out, int async);
HRESULT DxApi_ID3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                              ID3D11SamplerState** out);
HRESULT DxApi_ID3D11Device_CreateShaderResourceView(ID3D11Resource* resource,
                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    ID3D11ShaderResourceView** out);
HRESULT DxApi_ID3D11Device_CreateShaderResourceView_AnyThread(
    ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
    ID3D11ShaderResourceView** out, int async);
// Initial data is an array with one entry per subresource, mips times slices: a cube map with 10
// mips needs 60.
HRESULT DxApi_ID3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                           const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Texture2D** out);
HRESULT DxApi_ID3D11Device_CreateTexture2D_AnyThread(const D3D11_TEXTURE2D_DESC* desc,
                                                     const D3D11_SUBRESOURCE_DATA* data,
                                                     ID3D11Texture2D** out, int async);
// A volume has no array slices, so its initial data has one entry per mip, and the slice pitch
// matters as well as the row pitch.
HRESULT DxApi_ID3D11Device_CreateTexture3D_AnyThread(const D3D11_TEXTURE3D_DESC* desc,
                                                     const D3D11_SUBRESOURCE_DATA* data,
                                                     ID3D11Texture3D** out, int async);
HRESULT DxApi_ID3D11Device_CreateVertexShader(const void* code, SIZE_T size,
                                              ID3D11ClassLinkage* linkage,
                                              ID3D11VertexShader** out);
HRESULT DxApi_ID3D11Device_CreateVertexShader_AnyThread(const void* code, SIZE_T size,
                                                        ID3D11ClassLinkage* linkage,
                                                        ID3D11VertexShader** out, int async);

// ---- releases (counted, except IUnknown) ----
ULONG DxApi_ID3D11BlendState_Release(ID3D11BlendState* object);
ULONG DxApi_ID3D11Buffer_Release(ID3D11Buffer* object);
int DxApi_ID3D11Buffer_Release_AnyThread(ID3D11Buffer* object, int async);
ULONG DxApi_ID3D11DepthStencilState_Release(ID3D11DepthStencilState* object);
ULONG DxApi_ID3D11DepthStencilView_Release(ID3D11DepthStencilView* object);
int DxApi_ID3D11DepthStencilView_Release_AnyThread(ID3D11DepthStencilView* object, int async);
ULONG DxApi_ID3D11GeometryShader_Release(ID3D11GeometryShader* object);
ULONG DxApi_ID3D11InputLayout_Release(ID3D11InputLayout* object);
ULONG DxApi_ID3D11PixelShader_Release(ID3D11PixelShader* object);
int DxApi_ID3D11PixelShader_Release_AnyThread(ID3D11PixelShader* object, int async);
ULONG DxApi_ID3D11RasterizerState_Release(ID3D11RasterizerState* object);
ULONG DxApi_ID3D11RenderTargetView_Release(ID3D11RenderTargetView* object);
ULONG DxApi_ID3D11SamplerState_Release(ID3D11SamplerState* object);
ULONG DxApi_ID3D11ShaderResourceView_Release(ID3D11ShaderResourceView* object);
ULONG DxApi_ID3D11Texture2D_Release(ID3D11Texture2D* object);
int DxApi_ID3D11Texture2D_Release_AnyThread(ID3D11Texture2D* object, int async);
ULONG DxApi_ID3D11Texture3D_Release(ID3D11Texture3D* object);
int DxApi_ID3D11Texture3D_Release_AnyThread(ID3D11Texture3D* object, int async);
ULONG DxApi_ID3D11VertexShader_Release(ID3D11VertexShader* object);
int DxApi_ID3D11VertexShader_Release_AnyThread(ID3D11VertexShader* object, int async);
// A counted object released through here leaves its counter too high, so use its own wrapper.
ULONG DxApi_IUnknown_Release(IUnknown* object);

// ---- object methods ----
HRESULT DxApi_IDXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc);
void DxApi_ID3D11RenderTargetView_GetDesc(ID3D11RenderTargetView* view,
                                          D3D11_RENDER_TARGET_VIEW_DESC* desc);
void DxApi_ID3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc);
HRESULT DxApi_IDXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc);
// The returned resource carries a new reference that the caller must release.
void DxApi_ID3D11View_GetResource(ID3D11View* view, ID3D11Resource** resource);
// Count up from 0 until DXGI_ERROR_NOT_FOUND, which marks the end of the list and not a failure.
// Each output returned must be released.
HRESULT DxApi_IDXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out);
// Blocks the calling thread until the output's next vertical blank.
HRESULT DxApi_IDXGIOutput_WaitForVBlank(IDXGIOutput* output);

// ---- swap chains and the factory ----
HRESULT DxApi_IDXGISwapChain_GetBuffer(IDXGISwapChain* chain, UINT buffer, REFIID riid,
                                       void** surface);
HRESULT DxApi_IDXGISwapChain_GetContainingOutput(IDXGISwapChain* chain, IDXGIOutput** output);
// GetDesc on a swap chain (kind 0) or a Direct3D 9 surface (kind 1).
HRESULT DxApi_SwapChainOrSurface_GetDesc(void* object, int kind, void* desc);
// An occluded window gives DXGI_STATUS_OCCLUDED, a success code that a FAILED test misses. A
// removed or reset device is reported here as an error and calls for a new device.
HRESULT DxApi_IDXGISwapChain_Present(IDXGISwapChain* chain, UINT syncInterval, UINT flags);
// Fails while any reference to a back buffer remains, including those held by views, so release
// them first and fetch the buffers again afterwards. Zero for count, width or height keeps the
// count or takes the window's client size.
HRESULT DxApi_IDXGISwapChain_ResizeBuffers(IDXGISwapChain* chain, UINT count, UINT width,
                                           UINT height, DXGI_FORMAT format, UINT flags);
// The target must be null when leaving full screen. A chain must be back in windowed mode before
// its final release.
HRESULT DxApi_IDXGISwapChain_SetFullscreenState(IDXGISwapChain* chain, BOOL fullscreen,
                                                IDXGIOutput* target);
HRESULT DxApi_IDXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out);
HRESULT DxApi_IDXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** out);
HRESULT DxApi_IDXGIFactory_MakeWindowAssociation(HWND window, UINT flags);
// Needs the DXGI 1.2 factory. A null full-screen description makes a windowed chain, and a null
// output leaves it unrestricted.
HRESULT DxApi_IDXGIFactory2_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* full,
                                                   IDXGIOutput* restrictTo, IDXGISwapChain1** out);
// The index is a rank in the preference order, so it need not match the same adapter's index in
// DxApi_IDXGIFactory_EnumAdapters.
HRESULT DxApi_IDXGIFactory6_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference,
                                                       REFIID riid, void** out);

}  // namespace ZeRad
