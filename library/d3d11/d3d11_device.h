// The Direct3D 11 back end's start-up, device set-up and shut-down: the fixed start order, the
// texture format chosen for each of the front end's format kinds, the capability values by
// feature level, the adapter list, the maximum-brightness lookup texture, the screen-mode change
// and device-object release paths, and the end.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d11.h"

namespace ZeRad {

struct D3D11DEPTHFORMAT {
  DXGI_FORMAT texture;
  DXGI_FORMAT shaderView;
  DXGI_FORMAT depthView;
};

inline constexpr int kD3D11FormatKinds = 51;
// The format kind of the mask layer's one-byte image.
inline constexpr int kD3D11MaskAlphaKind = 50;

struct D3D11FORMATTABLE {
  DXGI_FORMAT screen;
  DXGI_FORMAT kinds[kD3D11FormatKinds];  // 0: no usable format
  D3D11DEPTHFORMAT depth16, depth24, depth32;
};
extern D3D11FORMATTABLE Graphics_D3D11_Formats;

// The maximum-brightness lookup texture and the standard vertex buffer.
struct D3D11DEVICEOBJECTS {
  ID3D11Texture3D* vmaxTexture;
  ID3D11ShaderResourceView* vmaxView;
  ID3D11Buffer* standardVertexBuffer;
};
extern D3D11DEVICEOBJECTS Graphics_D3D11_DeviceObjects;

inline constexpr UINT kD3D11StandardVertexBufferBytes = 65536;

int Graphics_D3D11_InitializeTiming0();
int Graphics_D3D11_Start();
int Graphics_D3D11_SetupDevice();
// In full screen with a full-screen resolution mode other than 0: the rectangle of the display
// in use, which places the window and maps positions, is its record in the front end's display
// table, enumerated first when empty. 0, -1 when the table cannot be made.
int Graphics_D3D11_TakeDisplayRect();
int Graphics_D3D11_CreateVMaxVolumeTexture();
int Graphics_D3D11_CreateStandardVertexBuffer();
uint32_t Graphics_D3D11_GetDiffuseColor();
int Graphics_D3D11_ReapplyStateAndName();
int Graphics_D3D11_ReleaseDeviceObjects();
int Graphics_D3D11_RestoreOrChangeScreen(int modeChange, int width, int height, int colorBits,
                                         int refreshRate);
int Graphics_D3D11_Terminate();
int Graphics_D3D11_TerminateBackEnd();

// The "DXGI_FORMAT_..." name of a format, for the log.
const char16_t* Graphics_D3D11_FormatName(DXGI_FORMAT format);
// The shader model of the device's feature level: 200, 400 or 500 (0 without a device).
int Graphics_D3D11_GetShaderModel();
// The name of a feature level, "D3D_FEATURE_LEVEL_11_0".
const char16_t* Graphics_D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level);

// The simple transfer's own blend, sampler, rasterizer and depth-stencil objects: made by the
// first start-up of a device, released by shut-down.
int Graphics_D3D11_SimpleTransfer_Initialize();
int Graphics_D3D11_SimpleTransfer_Terminate();
// Copies a rectangle of a texture onto a rectangle of a render target (null rectangles: the
// whole texture) with the standard transfer shaders or the given ones; a second and a third
// source go to pixel slots 1 and 2; corners, when given, are four records of 21 floats (x, y,
// three unused, eight u, v pairs) for the eight-coordinate transfer.
int Graphics_D3D11_SimpleTransfer(ID3D11Texture2D* source, ID3D11ShaderResourceView* sourceView,
                                  const RECT* sourceRect, ID3D11Texture2D* dest, ID3D11RenderTargetView* destView,
                                  const RECT* destRect, int bilinear, int alphaBlend, ID3D11VertexShader* vertexShader,
                                  ID3D11PixelShader* pixelShader, ID3D11Texture2D* second,
                                  ID3D11ShaderResourceView* secondView, const RECT* secondRect, const float* corners,
                                  ID3D11Texture2D* third, ID3D11ShaderResourceView* thirdView, int thirdWrap);
// Sends every cached pipeline state to the device again (after start-up, a restore and a flip).
int Graphics_D3D11_StateCache_ReapplyAll();
int Graphics_D3D11_StateCache_Initialize();
int Graphics_D3D11_Flip();
// In full screen at a resolution mode other than 0 the screen is drawn into the sub back buffer.
int Graphics_D3D11_SubBackBuffer_EnsureForFullScreen();
int Graphics_D3D11_ReapplyAfterFlip();

}  // namespace ZeRad
