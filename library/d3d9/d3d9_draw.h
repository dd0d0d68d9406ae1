// Draw preparation of the Direct3D 9 back end: before a draw, the state cache is brought in line
// with the front end's draw settings (shaders, lighting, specular, depth, fill, fog, blending and
// alpha test, sampling, culling, texture transform and addressing) from a set of draw flags
// chosen by the caller; and the setters of the cache's draw-settings section (draw and blend
// texture, blend-graph mode, blend mode, alpha test and the blend-related flags).
#pragma once

#include <cstdint>

#include "platform/d3d/d3d9.h"

namespace ZeRad {

// Draw flags.
enum : uint32_t {
  kD3D9DrawTrans = 0x1,
  kD3D9DrawInteger = 0x2,
  kD3D9DrawGouraud = 0x8,
  kD3D9DrawVertexColor = 0x20,
  kD3D9DrawAlphaChannel = 0x40,
  kD3D9DrawFog = 0x80,
  kD3D9DrawKeepBlend = 0x100,
  kD3D9DrawLighting = 0x200,
  kD3D9DrawSpecular = 0x400,
  kD3D9DrawDepth3D = 0x800,
  kD3D9DrawAddressModes = 0x1000,
  kD3D9DrawKeepShaders = 0x2000,
  kD3D9DrawCull = 0x4000,
  kD3D9DrawImage = 0x8000,
  kD3D9DrawImageAlpha = 0x10000,
  kD3D9DrawImageAlphaTest = 0x20000,
};

// Recomputes the diffuse word of the draws from the blend parameter and the brightness.
int Graphics_D3D9_ApplyDrawColor();

void Graphics_D3D9_PrepareDraw(uint32_t flags);
// PrepareDraw when the front end's settings or the cache changed, or the flags differ.
void Graphics_D3D9_PrepareDrawIfNeeded(uint32_t flags);
int Graphics_D3D9_PrepareDrawForUserShader(uint32_t flags, int declaration, int transformed,
                                           int layerChoice);

int Graphics_D3D9_StateCache_SetDrawTexture(IDirect3DTexture9* texture);
int Graphics_D3D9_StateCache_SetBlendTexture(IDirect3DTexture9* texture, int width, int height);
// Mode 0 takes the blend ratio, mode 1 the border parameter and range, mode 2 nothing.
int Graphics_D3D9_StateCache_SetBlendGraphMode(int mode, int value1, int value2);
int Graphics_D3D9_StateCache_SetAlphaTest(int mode, int reference);
int Graphics_D3D9_StateCache_SetBlendMode(int mode, const int32_t params[7], int alphaTestImage,
                                          int alphaImage);
int Graphics_D3D9_StateCache_SetVertexColorFlag(int flag);
// Sends every cached state again, the blend mode and the draw preparation with it; -1 without
// a device.
int Graphics_D3D9_ReapplyDeviceState();
int Graphics_D3D9_StateCache_SetAlphaChannelFlag(int flag);
int Graphics_D3D9_StateCache_SetBlendModifierA(int value);
int Graphics_D3D9_StateCache_SetBlendModifierB(int value);

}  // namespace ZeRad
