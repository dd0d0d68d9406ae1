// The Direct3D 9 interfaces the library's Direct3D 9 wrapper layer calls, as far as they are
// written so far: the Direct3D object with its adapter queries and device creation, the device's
// creation-time calls and its swap chain. This platform has no "d3d9.dll" yet, so the creation
// fails and the back-end choice goes on; tests add a recording module (Win32Loader_AddModule) to
// drive the wrapper layer. Values of the formats and flags are those the library's texts and
// tables use.
#pragma once

#include "platform/d3d/d3d_com.h"

using D3DFORMAT = DWORD;
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;

using D3DDEVTYPE = DWORD;
inline constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
using D3DMULTISAMPLE_TYPE = DWORD;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;

inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr DWORD D3DSWAPEFFECT_DISCARD = 1;
inline constexpr DWORD D3DSWAPEFFECT_COPY = 3;
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x1;
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DRS_ZENABLE = 7;
inline constexpr DWORD D3DSCANLINEORDERING_PROGRESSIVE = 1;

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

struct D3DDISPLAYMODEEX {
  UINT Size;
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
  DWORD ScanLineOrdering;
};
static_assert(sizeof(D3DDISPLAYMODEEX) == 24);

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  DWORD SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

// The capabilities the library reads.
struct D3DCAPS9 {
  DWORD Caps;
  DWORD StretchRectFilterCaps;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD MaxPrimitiveCount;
  DWORD MaxVertexIndex;
  DWORD NumSimultaneousRTs;
  DWORD VertexShaderVersion;  // 0xFFFE0000 | major << 8 | minor
  DWORD PixelShaderVersion;   // 0xFFFF0000 | major << 8 | minor
};

struct IDirect3DSwapChain9 : IUnknown {
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion,
                          DWORD flags) = 0;
};

struct IDirect3DDevice9 : IUnknown {
  virtual HRESULT TestCooperativeLevel() = 0;
  virtual HRESULT SetRenderState(DWORD state, DWORD value) = 0;
  virtual HRESULT Clear(DWORD count, const void* rects, DWORD flags, DWORD colour, float z, DWORD stencil) = 0;
  virtual HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion) = 0;
  virtual HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) = 0;
};

struct IDirect3DDevice9Ex : IDirect3DDevice9 {
  virtual HRESULT SetMaximumFrameLatency(UINT frames) = 0;
};

struct IDirect3D9 : IUnknown {
  virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
  virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL windowed,
                                             D3DMULTISAMPLE_TYPE samples, DWORD* qualityLevels) = 0;
  virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) = 0;
  virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                               D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device) = 0;
};

struct IDirect3D9Ex : IDirect3D9 {
  virtual HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
                                 D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX* fullScreenMode,
                                 IDirect3DDevice9Ex** device) = 0;
};

using Direct3DCreate9Fn = IDirect3D9* (*)(UINT sdkVersion);
using Direct3DCreate9ExFn = HRESULT (*)(UINT sdkVersion, IDirect3D9Ex** object);
