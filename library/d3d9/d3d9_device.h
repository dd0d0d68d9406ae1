// The Direct3D 9 back end's device record (D3D9DEVICEINFO) and the device set-up: device creation
// with its fall-back screen settings, the probe of every texture, render-target and depth format
// the back end uses (FormatTable, by the front end's image role), the capabilities copied into
// GRAPHSYSTEM, the choice of how the back buffer is read back, the depth buffer, the sub back
// buffer the scaled screen is drawn into, the scene bracket and the dialog-box mode.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d9.h"

struct IDirect3DSurface9;
struct IDirect3DTexture9;
struct IDirect3DVolumeTexture9;

namespace ZeRad {

// Image roles of FormatTable (the front end's image-format numbers).
inline constexpr int kD3D9FormatRoles = 51;
enum : int {
  kD3D9RoleScreen = 0,            // 0, 1: plain colour at the screen depth
  kD3D9RoleScreenAlpha = 2,       // 2, 3: with alpha
  kD3D9RoleScreenAlphaTest = 4,   // 4, 5: alpha-test colour
  kD3D9Role16 = 6,
  kD3D9Role32 = 7,
  kD3D9Role16Alpha = 8,
  kD3D9Role32Alpha = 9,
  kD3D9Role16AlphaTest = 10,
  kD3D9Role32AlphaTest = 11,
  kD3D9RoleDxt1 = 12,             // 12..16: DXT1..DXT5
  kD3D9RoleBc7 = 17,              // 17, 18: BC7 and BC7 sRGB, no Direct3D 9 format
  kD3D9RoleAbgrInt16 = 24,
  kD3D9RoleAbgrFloat16 = 25,
  kD3D9RoleAbgrFloat32 = 26,
  kD3D9RoleOneInt8 = 27,
  kD3D9RoleOneInt16 = 28,
  kD3D9RoleOneFloat16 = 29,
  kD3D9RoleOneFloat32 = 30,
  kD3D9RoleTwoInt8 = 31,
  kD3D9RoleTwoInt16 = 32,
  kD3D9RoleTwoFloat16 = 33,
  kD3D9RoleTwoFloat32 = 34,
  kD3D9RoleDraw16 = 35,           // 35..48: drawable (render-target) roles
  kD3D9RoleDraw32 = 36,
  kD3D9RoleDrawAlpha = 37,
  kD3D9RoleDrawLast = 48,
  kD3D9RoleDrawScreen = 49,       // copy of 36 (32-bit screen) or 35
  kD3D9RoleAlphaTestScreen = 50,  // copy of 11 (32-bit screen) or 10
};

struct D3D9DEVICEINFO {
  IDirect3DVolumeTexture9* MaxBrightnessVolumeTexture;
  // Set when making the extended device failed: the Direct3D object is then made without the
  // extended entry point for the rest of the process.
  int32_t ExDeviceFailed;
  D3DCAPS9 Caps;
  int32_t HardwareVertexProcessing;
  int32_t MaxTextureBlendStages;
  int32_t TextureStageTempSupported;
  int32_t BlendOpSupported;
  int32_t UseBackBufferLock;
  // Added to both ends of the horizontal lines of filled circles and ovals.
  float DrawOffsetX, DrawOffsetY;
  int32_t DrawOffsetZero;
  D3DFORMAT BackBufferFormat;
  D3DFORMAT FormatTable[kD3D9FormatRoles];  // 0: no usable format
  D3DFORMAT DepthFormat16, DepthFormat24, DepthFormat32;
  IDirect3DSurface9* BackBufferSurface;
  int32_t SubBackBufferWidth, SubBackBufferHeight;
  IDirect3DTexture9* SubBackBufferTexture;
  IDirect3DSurface9* SubBackBufferSurface;
  D3DFORMAT SubBackBufferFormat;
  IDirect3DSurface9* DepthSurface;
  int32_t DepthWidth, DepthHeight, DepthBits;
  DWORD AdapterVertexShaderVersion;
  int32_t VertexShader20Usable, PixelShader20Usable;
  int32_t VertexShader30Usable, PixelShader30Usable;
};
extern D3D9DEVICEINFO Graphics_D3D9_Device;
// The short name the folder's files use for it.
inline D3D9DEVICEINFO& D3D9Info() { return Graphics_D3D9_Device; }

// The layered shader-constant cache that follows the device record (its layout belongs to the
// shader layer, d3d9_shader.h); the state cache mirrors fixed-function state into its layer 0.
struct D3D9SHADERCONSTS;
extern D3D9SHADERCONSTS Graphics_D3D9_ShaderConstants;

// Releases a COM object the back end holds and forgets it.
template <typename T>
void Graphics_D3D9_ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// The "D3DFMT_..." name of a format for the log, null for one the back end never names.
const char16_t* Graphics_D3D9_FormatName(D3DFORMAT format);

// 0, -1, or -2 when making the extended device failed: the caller makes a plain Direct3D object
// and calls again.
int Graphics_D3D9_SetupDevice();
// 0 when the depth format works as a depth-stencil surface with that back-buffer format.
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT backBufferFormat, D3DFORMAT depthFormat);
int Graphics_D3D9_SetupDepthBuffer();
int Graphics_D3D9_SubBackBuffer_Setup();
// Opens a scene when the Direct3D object exists and none is open (every draw path calls it).
void Graphics_D3D9_BeginScene();
HRESULT Graphics_D3D9_EndScene();
int Graphics_D3D9_IsInScene();
int Graphics_D3D9_SetDialogBoxMode(int flag);
// Before start-up only: allows hardware drawing, forbids Direct3D 11 and chooses whether the
// extended interface is tried.
int Graphics_D3D9_SelectBackend(int useExtended);

}  // namespace ZeRad
