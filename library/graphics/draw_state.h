// The draw state: the global DRAWSETTINGS record that every draw call obeys (draw target, clip
// area, blend mode and parameter, brightness, sampling, address modes, fog, blend image), its
// setters, the reset at start-up, the snapshot pair, and the subtractive-blend emulation.
#pragma once

#include <cstdint>

#include "library/core/vector_math.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

inline constexpr int kSamplerStages = 16;
inline constexpr int kRenderTargetSlots = 8;

struct DRAWSETTINGS {
  int32_t ZEnable2D, ZWrite2D, ZFunc2D, DepthBias2D;
  int32_t ZEnable3D, ZWrite3D, ZFunc3D, DepthBias3D;
  // The material sources of lit 3D draws: 0 takes the diffuse (specular) colour from the
  // vertices, 1 from the material. No call sets them yet; the hardware back ends follow them.
  int32_t DiffuseFromMaterial, SpecularFromMaterial;
  int32_t SpecularOff;  // 1 switches specular off even for draws that ask for it
  int32_t DrawNothing;
  int32_t FillMode;
  int32_t CullMode;
  int32_t AddressU[kSamplerStages];
  int32_t AddressV[kSamplerStages];
  int32_t AddressW[kSamplerStages];
  int32_t FogEnable;
  int32_t FogMode;
  int32_t FogColor;
  float FogStart, FogEnd;
  float DrawZ;
  int32_t SamplingMode;
  int32_t MaxAnisotropy;
  int32_t ModelSetting;
  int32_t TargetHasAlpha;
  int32_t BlendMode;
  int32_t BlendParam;
  int32_t Blend32[7];
  int32_t BlendImageGraph;
  int32_t BlendImageBorderParam, BlendImageBorderRange;
  int32_t BlendImageExtra[3];
  int32_t AlphaTestMode;
  int32_t AlphaTestRef;
  uint32_t DrawBright;
  float AdditiveColorF[3];
  int32_t AdditiveColor[3];
  int32_t DrawTarget[kRenderTargetSlots];
  int32_t DrawTargetSurface[kRenderTargetSlots];
  int32_t DrawTargetMipLevel[kRenderTargetSlots];
  RECT RequestedClipArea;
  RECT ClipArea;
  float ClipAreaF[4];
  int32_t DrawTargetWidth, DrawTargetHeight;
  float ViewportScale;
  int32_t Is2DMode;
  // Packed 3x4 matrices are held in double precision (zero after every reset).
  int32_t MatrixDouble;
  // What only the hardware back ends follow. The string drawing sets ForceDiffuse while it
  // draws glyphs, so that they always take the draw colour. The two blend modifiers: with
  // KeepTargetAlpha drawing leaves the target's alpha as it was; with ColorFromVertex an image
  // gives only its alpha and the colour is the draw colour (the brightness). BlendParamAsAlpha
  // makes the blend parameter the draw colour's alpha in blend mode 0 too.
  int32_t ForceDiffuse;
  int32_t KeepTargetAlpha, ColorFromVertex;
  int32_t BlendParamAsAlpha;
  // The graph whose depth buffer serves the draw target (-1 none); see SetDepthBufferGraph.
  int32_t DepthBufferGraph;
  // 1 while the draw target is a shadow map: models draw only their depth into it.
  int32_t DrawingShadowMap;
};

struct DRAWSTATE_SNAPSHOT {
  int32_t hardware;
  int32_t zero;
  int32_t background[4];
  int32_t blendMode;
  int32_t blendParam;
  int32_t samplingMode;
  int32_t waitVSync;
  int32_t drawTarget;
  MATRIX4_D view, projection, cameraViewport, world;
  int32_t projectionType;  // 0 perspective, 1 orthographic, 2 explicit matrix
  double fov, orthoSize, nearZ, farZ, aspect;
  MATRIX4_D explicitProjection;
  RECT clipArea;
  int32_t addressU[kSamplerStages];
  int32_t addressV[kSamplerStages];
  int32_t addressW[kSamplerStages];
  int32_t maxAnisotropy;
  int32_t cullMode;
};

extern DRAWSETTINGS DrawSettings;
extern int DrawSettings_Changed;

// The background colour that clearing a target fills with.
struct BACKGROUND_COLOR {
  int32_t set;
  int32_t r, g, b, a;
};
extern BACKGROUND_COLOR Graphics_BackgroundColor;

int SetBlendMode(int mode, int param);
int GetBlendMode(int* mode, int* param);
int SetDrawBrightness(int red, int green, int blue);
int SetDrawFilterMode(int mode);
int SetAlphaTestMode(int mode, int reference);
int EnableFog(int flag);
int SetDepthEnable3D(int flag);
int SetTextureAddressModes(int modeU, int modeV, int stage);
int SetDrawAdditiveColor(int red, int green, int blue);
// The two blend modifiers of the hardware back ends (see DRAWSETTINGS); no effect in software.
int SetDrawBlendModifiers(int keepTargetAlpha, int colorFromVertex);
// Makes the blend parameter the draw colour's alpha in blend mode 0 (hardware back ends).
int SetDrawBlendParamAsAlpha(int flag);
// Lends a drawable graph's depth buffer to the draw targets it is at least as large as (a
// screen, or a graph without a larger one of its own); -1 gives the targets their own back.
// -1 for a handle that is not a drawable graph.
int SetDepthBufferGraph(int graph);
int GetDepthBufferGraph();
int GetDrawAdditiveColor(int* red, int* green, int* blue);
int SetTransparentColor(int red, int green, int blue);
int GetTransparentColor(int* red, int* green, int* blue);
int SetBlendImageGraph(int graph, int type, int param1 = 0, int param2 = 0);
int SetBlendImageGraphWithBorder(int graph, int borderParam, int borderRange);
int Graphics_DrawSetting_ApplyBlendImage(int graph, int type, int param1, int param2);
int SetDrawClipArea(int left, int top, int right, int bottom);
int GetDrawClipArea(RECT* rect);
int SetDrawTarget(int target);
// SetDrawTarget without the pause while the window is inactive, for the library's own resets.
int Graphics_DrawSetting_ChangeTarget(int target);
int GetDrawTarget();
int SetShaderRenderTarget(int index, int graph, int surface, int mipLevel);
int FlushPendingDraws();
// Has the back end re-send the fog switch when its cached value differs (model draws).
int Graphics_DrawSetting_ApplyFogEnable();
int Graphics_DrawSetting_Reset();
int Graphics_DrawSetting_SaveState(DRAWSTATE_SNAPSHOT* snapshot);
int Graphics_DrawSetting_RestoreState(const DRAWSTATE_SNAPSHOT* snapshot);
int Graphics_Draw_SubtractEmulationBegin(const RECT* box);
int Graphics_Draw_SubtractEmulationEnd(const RECT* box);
int SetUseAlphaFile(int flag);
int SetUsePaletteGraph(int flag);
int SetUseTransColor(int flag);
int GetScreenColorBits();
int Utf16Str_Length(const char16_t* text);

// Nonzero when packed 3x4 matrices are held in double precision.
int DrawSettings_GetMatrixDoubleFlag();
// Reads `in` as MATRIX3X4_D when the draw state holds packed matrices in double, else as
// MATRIX3X4.
void Matrix3x4ToMatrix(MATRIX4* out, const void* in);

// Fills a rectangle of the current draw target (the whole target for null, or for a rectangle
// starting at a negative position) with the background colour.
int ClearDrawTarget(const RECT* rect = nullptr);
int ClearWholeDrawTarget();

}  // namespace ZeRad
