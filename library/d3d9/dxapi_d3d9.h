// The Direct3D 9 half of the DirectX wrapper layer: it owns "d3d9.dll", the Direct3D 9 object
// (the extended one when its entry point makes it) and the device with its swap chain 0, and
// creates the device with the library's present parameters and its fallbacks (software vertex
// processing, then no extended interface). Every other Direct3D 9 call of the library goes
// through one wrapper per method here, named after the interface and the method; a wrapper
// ending in AnyThread takes an async flag and then runs the call on the main thread.
#pragma once

#include "library/core/main_thread_call.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {

int DxApi_LoadD3D9Dll();
int DxApi_UnloadD3D9Library();
// Creates the Direct3D 9 object, through the extended entry point unless that has failed before.
int DxApi_Direct3DCreate9();
int DxApi_ReleaseDirect3D9();
int DxApi_IsDirect3D9Created();
int DxApi_IsDirect3D9ExCreated();
// 0, -1, or -2: the extended device could not be made; the caller makes the Direct3D 9 object
// again (now without the extended entry point) and retries.
int DxApi_CreateD3D9Device();
int DxApi_IsD3D9DeviceCreated();
int DxApi_ReleaseD3D9Device();
// Lowers the multisample type (unless noReduce) until the colour format and the 16-bit depth
// format both take it, and limits the quality to what both offer: 0 / -1.
int DxApi_D3D9_AdjustMultisample(D3DFORMAT format, int* type, int* quality, int noReduce);
// 1 when the device is lost or not reset, else 0.
int DxApi_IDirect3DDevice9_TestCooperativeLevel();
// Whether the device has vertex and pixel shaders of version 2.0 or higher, and its vertex
// shader version word.
int DxApi_D3D9_IsShaderModel2();
DWORD DxApi_D3D9_GetVertexShaderVersion();
IDirect3DDevice9* DxApi_GetD3D9Device();
IDirect3D9* DxApi_GetDirect3D9();

// What a device wrapper answers while there is no device.
inline constexpr HRESULT kD3D9NoDevice = E_FAIL;

ULONG DxApi_IUnknown_Release_AnyThread(IUnknown* object, int async);
// Releases a held object (when set) and clears the pointer.
template <class T>
void DxApi_D3D9_ReleaseAndClear(T*& object, int async = 0) {
  if (object != nullptr) DxApi_IUnknown_Release_AnyThread(object, async);
  object = nullptr;
}

// The Direct3D 9 object.
HRESULT DxApi_IDirect3D9_CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                D3DFORMAT targetFormat, D3DFORMAT depthFormat);
HRESULT DxApi_IDirect3D9_CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                           D3DRESOURCETYPE resource, D3DFORMAT format);
HRESULT DxApi_IDirect3D9_GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier);
HMONITOR DxApi_IDirect3D9_GetAdapterMonitor(UINT adapter);
HRESULT DxApi_IDirect3D9_GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps);

// The device.
HRESULT DxApi_IDirect3DDevice9_BeginScene();
HRESULT DxApi_IDirect3DDevice9_Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil);
HRESULT DxApi_IDirect3DDevice9_ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour);
HRESULT DxApi_IDirect3DDevice9_ColorFill_AnyThread(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour, int async);
HRESULT DxApi_IDirect3DDevice9_CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** out, HANDLE* shared);
HRESULT DxApi_IDirect3DDevice9_CreateCubeTexture_AnyThread(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** out, HANDLE* shared, int async);
HRESULT DxApi_IDirect3DDevice9_CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared);
HRESULT DxApi_IDirect3DDevice9_CreateDepthStencilSurface_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL discard, IDirect3DSurface9** out, HANDLE* shared, int async);
HRESULT DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out, HANDLE* shared);
HRESULT DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** out, HANDLE* shared, int async);
HRESULT DxApi_IDirect3DDevice9_CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out);
HRESULT DxApi_IDirect3DDevice9_CreatePixelShader_AnyThread(const DWORD* code, IDirect3DPixelShader9** out, int async);
HRESULT DxApi_IDirect3DDevice9_CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared);
HRESULT DxApi_IDirect3DDevice9_CreateRenderTarget_AnyThread(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality, BOOL lockable, IDirect3DSurface9** out, HANDLE* shared, int async);
HRESULT DxApi_IDirect3DDevice9_CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared);
HRESULT DxApi_IDirect3DDevice9_CreateTexture_AnyThread(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** out, HANDLE* shared, int async);
HRESULT DxApi_IDirect3DDevice9_CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out);
HRESULT DxApi_IDirect3DDevice9_CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out);
HRESULT DxApi_IDirect3DDevice9_CreateVertexShader_AnyThread(const DWORD* code, IDirect3DVertexShader9** out, int async);
HRESULT DxApi_IDirect3DDevice9_CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out, HANDLE* shared);
HRESULT DxApi_IDirect3DDevice9_DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount, UINT startIndex, UINT primitiveCount);
HRESULT DxApi_IDirect3DDevice9_DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount, const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);
HRESULT DxApi_IDirect3DDevice9_DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
HRESULT DxApi_IDirect3DDevice9_EndScene();
HRESULT DxApi_IDirect3DDevice9_GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out);
HRESULT DxApi_IDirect3DDevice9_GetDepthStencilSurface(IDirect3DSurface9** out);
HRESULT DxApi_IDirect3DDevice9_GetDeviceCaps(D3DCAPS9* caps);
HRESULT DxApi_IDirect3DDevice9_GetMaterial(D3DMATERIAL9* material);
HRESULT DxApi_IDirect3DDevice9_GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest);
HRESULT DxApi_IDirect3DDevice9_LightEnable(DWORD index, BOOL enable);
HRESULT DxApi_IDirect3DDevice9_SetDepthStencilSurface(IDirect3DSurface9* surface);
HRESULT DxApi_IDirect3DDevice9_SetDialogBoxMode(BOOL enable);
HRESULT DxApi_IDirect3DDevice9_SetFVF(DWORD fvf);
HRESULT DxApi_IDirect3DDevice9_SetIndices(IDirect3DIndexBuffer9* buffer);
HRESULT DxApi_IDirect3DDevice9_SetLight(DWORD index, const D3DLIGHT9* light);
HRESULT DxApi_IDirect3DDevice9_SetMaterial(const D3DMATERIAL9* material);
HRESULT DxApi_IDirect3DDevice9_SetPixelShader(IDirect3DPixelShader9* shader);
HRESULT DxApi_IDirect3DDevice9_SetPixelShaderConstantB(UINT first, const BOOL* values, UINT count);
HRESULT DxApi_IDirect3DDevice9_SetPixelShaderConstantF(UINT first, const float* values, UINT count);
HRESULT DxApi_IDirect3DDevice9_SetPixelShaderConstantI(UINT first, const int* values, UINT count);
HRESULT DxApi_IDirect3DDevice9_SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
HRESULT DxApi_IDirect3DDevice9_SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
HRESULT DxApi_IDirect3DDevice9_SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
HRESULT DxApi_IDirect3DDevice9_SetScissorRect(const RECT* rect);
HRESULT DxApi_IDirect3DDevice9_SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride);
HRESULT DxApi_IDirect3DDevice9_SetTexture(DWORD stage, IDirect3DBaseTexture9* texture);
HRESULT DxApi_IDirect3DDevice9_SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
HRESULT DxApi_IDirect3DDevice9_SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix);
HRESULT DxApi_IDirect3DDevice9_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
HRESULT DxApi_IDirect3DDevice9_SetVertexShader(IDirect3DVertexShader9* shader);
HRESULT DxApi_IDirect3DDevice9_SetVertexShaderConstantB(UINT first, const BOOL* values, UINT count);
HRESULT DxApi_IDirect3DDevice9_SetVertexShaderConstantF(UINT first, const float* values, UINT count);
HRESULT DxApi_IDirect3DDevice9_SetVertexShaderConstantI(UINT first, const int* values, UINT count);
HRESULT DxApi_IDirect3DDevice9_SetViewport(const D3DVIEWPORT9* viewport);
HRESULT DxApi_IDirect3DDevice9_StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const RECT* destRect, D3DTEXTUREFILTERTYPE filter);
HRESULT DxApi_IDirect3DDevice9_UpdateSurface_AnyThread(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest, const POINT* destPoint, int async);
HRESULT DxApi_IDirect3DDevice9_UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest);
HRESULT DxApi_IDirect3DDevice9_UpdateTexture_AnyThread(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest, int async);
HRESULT DxApi_IDirect3DTexture9_GetSurfaceLevel(IDirect3DTexture9* object, UINT level, IDirect3DSurface9** out);
HRESULT DxApi_IDirect3DTexture9_GetSurfaceLevel_AnyThread(IDirect3DTexture9* object, UINT level, IDirect3DSurface9** out, int async);
HRESULT DxApi_IDirect3DTexture9_LockRect_AnyThread(IDirect3DTexture9* object, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async);
HRESULT DxApi_IDirect3DTexture9_UnlockRect_AnyThread(IDirect3DTexture9* object, UINT level, int async);
HRESULT DxApi_IDirect3DCubeTexture9_GetCubeMapSurface_AnyThread(IDirect3DCubeTexture9* object, D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out, int async);
HRESULT DxApi_IDirect3DCubeTexture9_LockRect_AnyThread(IDirect3DCubeTexture9* object, D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async);
HRESULT DxApi_IDirect3DCubeTexture9_UnlockRect_AnyThread(IDirect3DCubeTexture9* object, D3DCUBEMAP_FACES face, UINT level, int async);
HRESULT DxApi_IDirect3DSurface9_LockRect(IDirect3DSurface9* object, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
HRESULT DxApi_IDirect3DSurface9_LockRect_AnyThread(IDirect3DSurface9* object, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, int async);
HRESULT DxApi_IDirect3DSurface9_UnlockRect(IDirect3DSurface9* object);
HRESULT DxApi_IDirect3DSurface9_UnlockRect_AnyThread(IDirect3DSurface9* object, int async);
// 0 when the buffer was made, -1 otherwise (also without a device).
int DxApi_IDirect3DDevice9_CreateVertexBuffer_AnyThread(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                        IDirect3DVertexBuffer9** out, int async);
int DxApi_IDirect3DDevice9_CreateIndexBuffer_AnyThread(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                       IDirect3DIndexBuffer9** out, int async);
HRESULT DxApi_IDirect3DSurface9_GetDesc(IDirect3DSurface9* surface, D3DSURFACE_DESC* desc);
// Vertex and index buffers share one lock and one unlock: both interfaces have the same two.
template <class Buffer>
HRESULT DxApi_D3D9Buffer_Lock(Buffer* buffer, UINT offset, UINT size, void** out, DWORD flags) {
  return buffer->Lock(offset, size, out, flags);
}
template <class Buffer>
HRESULT DxApi_D3D9Buffer_Lock_AnyThread(Buffer* buffer, UINT offset, UINT size, void** out, DWORD flags, int async) {
  return MainThread_Call(async, [&] { return buffer->Lock(offset, size, out, flags); });
}
template <class Buffer>
HRESULT DxApi_D3D9Buffer_Unlock(Buffer* buffer) {
  return buffer->Unlock();
}
template <class Buffer>
HRESULT DxApi_D3D9Buffer_Unlock_AnyThread(Buffer* buffer, int async) {
  return MainThread_Call(async, [&] { return buffer->Unlock(); });
}
// Swap chain 0 (null without a device).
IDirect3DSwapChain9* DxApi_GetD3D9SwapChain();
// With the flag set, arms the front-screen present timer on the main window.
int DxApi_D3D9_SetupPresentTimer(int flag);

}  // namespace ZeRad
