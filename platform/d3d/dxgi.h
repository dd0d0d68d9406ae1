// The DXGI stand-in's interface: formats, the swap-chain, adapter and output records, and the
// factory, adapter, output, device and swap-chain interfaces with the methods the Direct3D 11
// back end calls. Implemented over OpenGL in dxgi_*.cpp; one adapter (the OpenGL driver) with
// one output (the desktop).
#pragma once

#include "platform/d3d/d3d_com.h"

// Declares the types through which a caller reaches the display and puts frames on it; the
// interfaces are abstract and no behaviour lives here. A CreateDXGIFactory export gives a factory,
// which enumerates adapters, which in turn enumerate outputs. The factory also builds a swap chain
// from a device and a description; its GetBuffer hands out the surface to draw on and Present
// shows it. Description records travel both ways, filled by the caller for creation and by GetDesc
// for queries. Objects follow COM counting, so a reference obtained is one to release.
enum DXGI_FORMAT : UINT {
  DXGI_FORMAT_UNKNOWN = 0,
  DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
  DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
  DXGI_FORMAT_R32G32B32_FLOAT = 6,
  DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
  DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
  DXGI_FORMAT_R16G16B16A16_UNORM = 11,
  DXGI_FORMAT_R32G32_FLOAT = 16,
  DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
  DXGI_FORMAT_R8G8B8A8_UNORM = 28,
  DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
  DXGI_FORMAT_R8G8B8A8_UINT = 30,
  DXGI_FORMAT_R16G16_FLOAT = 34,
  DXGI_FORMAT_R16G16_UNORM = 35,
  DXGI_FORMAT_R32_TYPELESS = 39,
  DXGI_FORMAT_D32_FLOAT = 40,
  DXGI_FORMAT_R32_FLOAT = 41,
  DXGI_FORMAT_R32_UINT = 42,
  // A typeless format fixes only the bit layout, so one texture can have views of different kinds:
  // created as 44, it can be written as depth and stencil through 45 and its depth read in a
  // shader through 46.
  DXGI_FORMAT_R24G8_TYPELESS = 44,
  DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
  DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
  DXGI_FORMAT_R8G8_UNORM = 49,
  DXGI_FORMAT_R16_TYPELESS = 53,
  DXGI_FORMAT_R16_FLOAT = 54,
  DXGI_FORMAT_D16_UNORM = 55,
  DXGI_FORMAT_R16_UNORM = 56,
  DXGI_FORMAT_R16_UINT = 57,
  DXGI_FORMAT_R8_UNORM = 61,
  DXGI_FORMAT_A8_UNORM = 65,
  // Block-compressed data is stored in 4x4 texel blocks, 8 bytes each for BC1 and 16 for BC2, BC3
  // and BC7, so sizes round up to whole blocks: a BC1 row 5 texels wide needs 2 blocks, 16 bytes.
  DXGI_FORMAT_BC1_UNORM = 71,
  DXGI_FORMAT_BC2_UNORM = 74,
  DXGI_FORMAT_BC3_UNORM = 77,
  // Packed names list the channels from the lowest bit up: blue in bits 0-4, green in 5-10, red in
  // 11-15, so pure red is 0xF800.
  DXGI_FORMAT_B5G6R5_UNORM = 85,
  DXGI_FORMAT_B5G5R5A1_UNORM = 86,
  DXGI_FORMAT_B8G8R8A8_UNORM = 87,
  DXGI_FORMAT_B8G8R8X8_UNORM = 88,
  DXGI_FORMAT_BC7_UNORM = 98,
  DXGI_FORMAT_BC7_UNORM_SRGB = 99,
  DXGI_FORMAT_B4G4R4A4_UNORM = 115,
};

using DXGI_USAGE = UINT;
// Usage values are bits to be ORed: a buffer that is both drawn to and sampled has 0x30.
inline constexpr DXGI_USAGE DXGI_USAGE_SHADER_INPUT = 0x10;
inline constexpr DXGI_USAGE DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20;

enum DXGI_SWAP_EFFECT : UINT { DXGI_SWAP_EFFECT_DISCARD = 0, DXGI_SWAP_EFFECT_SEQUENTIAL = 1 };
enum DXGI_MODE_SCANLINE_ORDER : UINT { DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0 };
enum DXGI_MODE_SCALING : UINT { DXGI_MODE_SCALING_UNSPECIFIED = 0 };
enum DXGI_SCALING : UINT { DXGI_SCALING_STRETCH = 0 };
enum DXGI_ALPHA_MODE : UINT { DXGI_ALPHA_MODE_UNSPECIFIED = 0 };
enum DXGI_MODE_ROTATION : UINT { DXGI_MODE_ROTATION_UNSPECIFIED = 0, DXGI_MODE_ROTATION_IDENTITY = 1 };
enum DXGI_GPU_PREFERENCE : UINT {
  DXGI_GPU_PREFERENCE_UNSPECIFIED = 0,
  DXGI_GPU_PREFERENCE_MINIMUM_POWER = 1,
  DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2,
};

inline constexpr UINT DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2;
inline constexpr UINT DXGI_MWA_NO_WINDOW_CHANGES = 1;
inline constexpr UINT DXGI_MWA_NO_ALT_ENTER = 2;

// A ratio keeps rates exact: 60000 / 1001 is about 59.94 Hz, which a whole number cannot hold.
// Check Denominator for zero before dividing.
struct DXGI_RATIONAL {
  UINT Numerator;
  UINT Denominator;
};

struct DXGI_MODE_DESC {
  UINT Width;
  UINT Height;
  DXGI_RATIONAL RefreshRate;
  DXGI_FORMAT Format;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
};

struct DXGI_SAMPLE_DESC {
  UINT Count;
  UINT Quality;
};

struct DXGI_SWAP_CHAIN_DESC {
  DXGI_MODE_DESC BufferDesc;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  HWND OutputWindow;
  BOOL Windowed;
  DXGI_SWAP_EFFECT SwapEffect;
  UINT Flags;
};

// Unlike DXGI_SWAP_CHAIN_DESC, this holds neither the window nor the windowed state: the window is
// an argument of CreateSwapChainForHwnd, and the windowed state and refresh rate come in
// DXGI_SWAP_CHAIN_FULLSCREEN_DESC.
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  UINT BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  UINT Flags;
};

struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC {
  DXGI_RATIONAL RefreshRate;
  DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
  DXGI_MODE_SCALING Scaling;
  BOOL Windowed;
};

// One 64-bit id in two halves; two adapters are the same only when both halves match.
struct LUID {
  DWORD LowPart;
  LONG HighPart;
};

struct DXGI_ADAPTER_DESC {
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  LUID AdapterLuid;
};

struct DXGI_OUTPUT_DESC {
  WCHAR DeviceName[32];
  RECT DesktopCoordinates;
  BOOL AttachedToDesktop;
  DXGI_MODE_ROTATION Rotation;
  HMONITOR Monitor;
};

// Each id needs its own last byte, since interfaces are told apart by equality alone. The run
// skips 0x17, the place of IDXGIOutput1, whose id is written out in full.
inline constexpr IID IID_IDXGIObject = PlavoInterfaceId(0x10);
inline constexpr IID IID_IDXGIAdapter = PlavoInterfaceId(0x11);
inline constexpr IID IID_IDXGIAdapter1 = PlavoInterfaceId(0x12);
inline constexpr IID IID_IDXGIAdapter2 = PlavoInterfaceId(0x13);
inline constexpr IID IID_IDXGIAdapter3 = PlavoInterfaceId(0x14);
inline constexpr IID IID_IDXGIAdapter4 = PlavoInterfaceId(0x15);
inline constexpr IID IID_IDXGIOutput = PlavoInterfaceId(0x16);
// The id the library itself names for the output's second interface.
inline constexpr IID IID_IDXGIOutput1 = {0x00CDDEA8u, 0x939B, 0x4B83,
                                         {0xA3, 0x40, 0xA6, 0x85, 0x22, 0x66, 0x66, 0xCC}};
inline constexpr IID IID_IDXGIFactory = PlavoInterfaceId(0x18);
inline constexpr IID IID_IDXGIFactory1 = PlavoInterfaceId(0x19);
inline constexpr IID IID_IDXGIFactory2 = PlavoInterfaceId(0x1A);
inline constexpr IID IID_IDXGIFactory6 = PlavoInterfaceId(0x1B);
inline constexpr IID IID_IDXGISwapChain = PlavoInterfaceId(0x1C);
inline constexpr IID IID_IDXGISwapChain1 = PlavoInterfaceId(0x1D);
inline constexpr IID IID_IDXGIDevice = PlavoInterfaceId(0x1E);
inline constexpr IID IID_IDXGIDevice1 = PlavoInterfaceId(0x1F);

struct IDXGIObject : IUnknown {};

struct IDXGIOutput : IDXGIObject {
  virtual HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) = 0;
  virtual HRESULT WaitForVBlank() = 0;
};
struct IDXGIOutput1 : IDXGIOutput {};

struct IDXGIAdapter : IDXGIObject {
  virtual HRESULT EnumOutputs(UINT output, IDXGIOutput** out) = 0;
  virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

struct IDXGIDevice : IDXGIObject {};
struct IDXGIDevice1 : IDXGIDevice {
  virtual HRESULT SetMaximumFrameLatency(UINT maxLatency) = 0;
};

struct IDXGISwapChain : IDXGIObject {
  virtual HRESULT Present(UINT syncInterval, UINT flags) = 0;
  virtual HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) = 0;
  virtual HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  // By DXGI's rules the caller drops its references to the back buffers before this call and
  // fetches them again with GetBuffer afterwards.
  virtual HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format,
                                UINT flags) = 0;
  virtual HRESULT GetContainingOutput(IDXGIOutput** output) = 0;
};
struct IDXGISwapChain1 : IDXGISwapChain {};

struct IDXGIFactory : IDXGIObject {
  // By DXGI's convention callers count the index up from 0 until the answer is
  // DXGI_ERROR_NOT_FOUND.
  virtual HRESULT EnumAdapters(UINT adapter, IDXGIAdapter** out) = 0;
  virtual HRESULT MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                  IDXGISwapChain** swapChain) = 0;
};
struct IDXGIFactory1 : IDXGIFactory {};
struct IDXGIFactory2 : IDXGIFactory1 {
  virtual HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window,
                                         const DXGI_SWAP_CHAIN_DESC1* desc,
                                         const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreenDesc,
                                         IDXGIOutput* restrictToOutput,
                                         IDXGISwapChain1** swapChain) = 0;
};
struct IDXGIFactory6 : IDXGIFactory2 {
  // The interface returned is the one riid names, so out is untyped and must point to a pointer of
  // exactly that type.
  virtual HRESULT EnumAdapterByGpuPreference(UINT adapter, DXGI_GPU_PREFERENCE preference,
                                             REFIID riid, void** out) = 0;
};

// The exports of the stand-in's dxgi.dll.
HRESULT CreateDXGIFactory(REFIID riid, void** factory);
HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
HRESULT CreateDXGIFactory2(UINT flags, REFIID riid, void** factory);
