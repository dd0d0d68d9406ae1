// Blending and texture stages of the Direct3D 9 back end: the front end's blend modes as device
// blend states (one table row per mode), the alpha test, the texture factor, the textures of the
// stages and, on the fixed-function path, the colour and alpha operations of every stage from a
// table of stage programs; with programmable shaders a base pixel shader instead. The standard 2D
// path works from the draw-settings section of the state cache; other callers pass a complete
// description.
#pragma once

#include <cstdint>

#include "library/d3d9/d3d9_state_cache.h"

namespace ZeRad {

struct GRAPHTEXPIECE;

// One row of the blend table; -1 factors are not sent.
struct D3D9BLENDROW {
  int32_t SrcBlend, DestBlend, BlendOp, SrcBlendAlpha, DestBlendAlpha, BlendOpAlpha;
  int32_t StageKind;
  int32_t Blending, SeparateAlpha, AlphaTest;
};
const D3D9BLENDROW& Graphics_D3D9_BlendRow(int mode);
// Copies a row's factors, operations, blend enable and separate-alpha enable into a description.
void Graphics_D3D9_BlendDescFromRow(const D3D9BLENDROW& row, D3D9BLENDDESC* description);
// The custom blend factor map: 0..10 to D3DBLEND_ / D3DBLENDOP_ values.
int Graphics_D3D9_CustomBlendFactor(int value);

// A stage program: its stages (a disabled terminator follows the used ones).
struct D3D9STAGEPROGRAM {
  int32_t StageCount;
  D3D9BLENDSTAGE Stages[kD3D9Stages];
};
// graphKind: 0 none, 1 ratio, 2 border, 3 blend mode 2; alphaKind 0..2.
const D3D9STAGEPROGRAM& Graphics_D3D9_StageProgram(int stageKind, int graphKind, int vertexColor,
                                                    int alphaChannel, int alphaKind);

// The texture object of a graph's texture piece (null without one).
IDirect3DTexture9* Graphics_D3D9_PieceTexture(const GRAPHTEXPIECE* piece);

int Graphics_D3D9_ApplyStageBlend(const D3D9BLENDDESC* description, int keepStages,
                                  int handleFlag, int pass);
int Graphics_D3D9_StateCache_SetStageBlend(const D3D9BLENDDESC* description, int keepStages,
                                           int handleFlag, int pass);

}  // namespace ZeRad
