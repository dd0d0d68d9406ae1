// Blending and texture stages of the Direct3D 9 back end (see d3d9_blend.h).
#include "library/d3d9/d3d9_blend.h"

#include <array>
#include <cstring>

#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

namespace {

// Turns the cached draw settings into Direct3D 9 render states, texture stages and bound textures,
// and sends the device what differs from the cache. Without a description, a draw goes through
// StandardPath, which picks a row of the blend table and a prebuilt stage program, adjusts them
// for the images in use and passes the result to Apply. A caller's own description goes to Apply
// directly. All of it shares D3D9Cache(): the send helpers skip a value equal to the cached one,
// so each state changed on the device must be recorded there too, and Force makes them send
// regardless.
IDirect3DDevice9* BlendDevice() { return Graphics_D3D9_GetDevice(); }

// An argument is a source in the low four bits with modifier bits above it, so COMP and AREP are
// or-ed onto a source. Code below tests the source with a mask of 0xF and can exchange it while
// keeping the modifiers.
constexpr int16_t TEX = D3DTA_TEXTURE, DIF = D3DTA_DIFFUSE, CUR = D3DTA_CURRENT, TF = D3DTA_TFACTOR,
                  SPECULAR = D3DTA_SPECULAR, COMP = D3DTA_COMPLEMENT, AREP = D3DTA_ALPHAREPLICATE;
constexpr int16_t SEL1 = D3DTOP_SELECTARG1, SEL2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE,
                  MOD2 = D3DTOP_MODULATE2X, MOD4 = D3DTOP_MODULATE4X, ADD = D3DTOP_ADD,
                  SUB = D3DTOP_SUBTRACT, OFF = D3DTOP_DISABLE;

// -1 (a dash in the table): the factor is not sent.
constexpr int N = -1;
constexpr int ONE = D3DBLEND_ONE, ZERO = D3DBLEND_ZERO, SA = D3DBLEND_SRCALPHA, ISA = D3DBLEND_INVSRCALPHA,
              SC = D3DBLEND_SRCCOLOR, ISC = D3DBLEND_INVSRCCOLOR, DC = D3DBLEND_DESTCOLOR,
              IDC = D3DBLEND_INVDESTCOLOR, IDA = D3DBLEND_INVDESTALPHA;
// Reverse subtract takes the source away from the destination: target 200 less source 50 leaves
// 150.
constexpr int OADD = D3DBLENDOP_ADD, ORSUB = D3DBLENDOP_REVSUBTRACT;

// Indexed by blend mode, so the order of rows matters. The columns are source factor, destination
// factor and operation for colour, the same three for alpha, then stage kind, blending on,
// separate alpha on and alpha test wanted. Row 1 gives source x alpha + target x (1 - alpha).
// Where separate alpha is 0, the device uses the colour factors for alpha as well.
constexpr D3D9BLENDROW kRows[33] = {
    {N, N, OADD, N, N, OADD, 0, 0, 0, 1},                  // 0
    {SA, ISA, OADD, SA, ISA, OADD, 0, 1, 0, 1},            // 1
    {SA, ONE, OADD, SA, ONE, OADD, 0, 1, 0, 1},            // 2
    {IDC, ZERO, OADD, IDA, ZERO, OADD, 0, 1, 0, 1},        // 3
    {ZERO, SC, OADD, ZERO, SA, OADD, 0, 1, 0, 0},          // 4
    {SA, ONE, OADD, SA, ONE, OADD, 0, 1, 0, 1},            // 5
    {N, N, OADD, N, N, OADD, 0, 0, 0, 1},                  // 6
    {N, N, OADD, N, N, OADD, 0, 0, 0, 1},                  // 7
    {ZERO, ONE, OADD, ZERO, ONE, OADD, 0, 1, 0, 0},        // 8
    {IDC, ZERO, OADD, IDA, ZERO, OADD, 0, 1, 0, 0},        // 9
    {SA, ISA, OADD, SA, ISA, OADD, 2, 1, 0, 1},            // 10
    {ZERO, SC, OADD, ZERO, SA, OADD, 1, 1, 0, 1},          // 11
    {SA, ISA, OADD, SA, ISA, OADD, 3, 1, 0, 1},            // 12
    {SA, ONE, OADD, SA, ONE, OADD, 3, 1, 0, 1},            // 13
    {ONE, ZERO, OADD, ONE, ZERO, OADD, 0, 1, 0, 0},        // 14
    {ONE, ISA, OADD, ONE, ISA, OADD, 0, 1, 0, 0},          // 15
    {SA, ONE, ORSUB, SA, ONE, ORSUB, 0, 1, 0, 1},          // 16
    {ONE, ISA, OADD, ONE, ISA, OADD, 4, 1, 0, 1},          // 17
    {ONE, ONE, OADD, ONE, ONE, OADD, 4, 1, 0, 1},          // 18
    {ONE, ONE, ORSUB, ONE, ONE, ORSUB, 4, 1, 0, 1},        // 19
    {ONE, ISA, OADD, ONE, ISA, OADD, 5, 1, 0, 1},          // 20
    {ONE, ISA, OADD, ONE, ISA, OADD, 6, 1, 0, 1},          // 21
    {ONE, ONE, OADD, ONE, ONE, OADD, 6, 1, 0, 1},          // 22
    {ZERO, ZERO, OADD, ZERO, ZERO, OADD, 0, 1, 0, 0},      // 23
    {ONE, ISA, OADD, ONE, ISA, OADD, 0, 1, 0, 0},          // 24
    {ONE, ONE, OADD, ZERO, ONE, OADD, 0, 1, 0, 0},         // 25
    {DC, ISA, OADD, ZERO, ONE, OADD, 0, 1, 1, 0},          // 26
    {ZERO, ISC, OADD, ZERO, ISA, OADD, 0, 1, 1, 0},        // 27
    {SA, ISA, OADD, ONE, ISA, OADD, 0, 1, 1, 0},           // 28
    {SA, ONE, OADD, ONE, ONE, OADD, 0, 1, 1, 0},           // 29
    {DC, ISA, OADD, ISA, ISA, OADD, 0, 1, 1, 0},           // 30
    {ONE, ISC, OADD, ISC, ISC, OADD, 0, 1, 1, 0},          // 31
    {N, N, N, N, N, N, 0, 0, 0, 0},                        // 32: custom
};

// Texture stays 0 because programs are shared between draws; the real textures travel in a
// separate array beside the description. An operation or argument of -1 is skipped when the stage
// is sent.
D3D9BLENDSTAGE Stage(int16_t colorOp, int16_t c1, int16_t c2, int16_t alphaOp, int16_t a1, int16_t a2, int set) {
  D3D9BLENDSTAGE s{};
  s.Texture = 0;
  s.TexCoordIndex = set;
  s.ResultIsTemp = 0;
  s.ColorOp = colorOp;
  s.ColorArg1 = c1;
  s.ColorArg2 = c2;
  s.AlphaOp = alphaOp;
  s.AlphaArg1 = a1;
  s.AlphaArg2 = a2;
  return s;
}
// A disabled colour operation ends the device's stage cascade. Without this entry, stages left
// over from a longer program would go on working on the result.
D3D9BLENDSTAGE Terminator() { return Stage(OFF, TEX, DIF, OFF, TEX, DIF, 0); }
// Colour current x diffuse alpha, alpha current: premultiplies after the stages before it.
D3D9BLENDSTAGE Premultiply() { return Stage(MOD, CUR, DIF | AREP, SEL1, CUR, DIF, 0); }

// Appends stages in order. A program must fit the stage array; the longest one built below has six
// stages, for a ratio blend of kind 6 with alpha.
struct Builder {
  D3D9STAGEPROGRAM p{};
  void add(const D3D9BLENDSTAGE& s) { p.Stages[p.StageCount++] = s; }
};

// The colour of the stage that samples the draw texture, by stage kind and the two flags.
void DrawTextureColour(int K, int vc, int ac, int16_t* op, int16_t* a1, int16_t* a2) {
  // Kinds 2 and 5 draw the texture inverted, so they read its complement, 1 - colour.
  const int16_t X = (K == 2 || K == 5) ? static_cast<int16_t>(TEX | COMP) : TEX;
  *a2 = DIF;
  // Kinds 0 to 2 multiply by the diffuse colour just when vertex colour is on. Kinds 3 and 6
  // multiply and scale by four whatever the flags. Kinds 4 and 5 with alpha but no vertex colour
  // multiply by the diffuse alpha here; with both flags on, the second argument is taken by the
  // colour, and the caller adds a premultiply stage for the alpha.
  if (K <= 2) {
    *op = vc ? MOD : SEL1;
    *a1 = X;
  } else if (K == 3 || K == 6) {
    *op = MOD4;
    *a1 = TEX;
  } else if (!vc && !ac) {
    *op = SEL1;
    *a1 = X;
  } else if (!vc) {
    *op = MOD;
    *a1 = X;
    *a2 = DIF | AREP;
  } else {
    *op = MOD;
    *a1 = X;
  }
}

// Works out one entry of the program table from its five indices: stage kind, blend-image kind (0
// for none), vertex colour, alpha channel and alpha kind. It reads no draw state, which is what
// lets the table be built once. A combination without a program returns zero stages.
D3D9STAGEPROGRAM BuildProgram(int K, int graphKind, int vc, int ac, int h) {
  Builder b;
  if (graphKind == 0) {
    int16_t cop, c1, c2;
    DrawTextureColour(K, vc, ac, &cop, &c1, &c2);
    // With alpha kind 0 the texture's own alpha is left out and the diffuse alpha stands alone.
    // Otherwise the texture's alpha is used, multiplied by the diffuse alpha if the alpha channel
    // is on.
    if (h == 0) {
      b.add(Stage(cop, c1, c2, SEL2, TEX, DIF, 0));
    } else {
      b.add(Stage(cop, c1, c2, ac ? MOD : SEL1, TEX, DIF, 0));
    }
    // Fades the colour towards the texture factor as alpha falls. The standard path keeps that
    // factor white here, and the rows of this kind multiply the target: alpha 0 gives white, which
    // leaves the target as it was, and full alpha gives the texture's colour.
    if (K == 1) {
      b.add(Stage(D3DTOP_BLENDCURRENTALPHA, CUR, TF, SEL1, CUR, DIF, 1));
    } else if (((K == 4 || K == 5) && vc && ac) || (K == 6 && ac)) {
      b.add(Premultiply());
    }
  } else if (K == 1) {
    // The blend-texture-factor kind has no blend-image programs.
  } else if (graphKind == 1) {
    // Ratio: the blend image on stage 0 (set 0), the draw texture on stages 1 and 3 (set 1).
    if (K == 3 || K == 6) {
      b.add(Stage(SEL1, TEX, DIF, SEL1, TEX, DIF, 0));
      b.add(Stage(SUB, CUR, TEX, SUB, CUR, TEX, 1));
      b.add(Stage(MOD, CUR, TF, MOD, CUR, TF, 0));
      b.add(Stage(ADD, CUR, TEX, ADD, CUR, TEX, 1));
      b.add(Stage(MOD4, CUR, DIF, MOD, CUR, DIF, 0));
      if (K == 6 && ac) b.add(Premultiply());
    } else {
      b.add(Stage(SEL1, TEX, DIF, SEL1, TEX, DIF, 0));
      // Mixes by the texture factor's alpha: blend image x f + draw texture x (1 - f), for colour
      // and alpha alike. A ratio of 64 takes about a quarter of the blend image, and 255 shows it
      // alone.
      b.add(Stage(D3DTOP_BLENDFACTORALPHA, CUR, TEX, D3DTOP_BLENDFACTORALPHA, CUR, TEX, 1));
      if (K == 0) {
        if (vc || ac) b.add(Stage(MOD, CUR, DIF, MOD, CUR, DIF, 0));
      } else if (K == 2) {
        b.add(Stage(MOD, CUR | COMP, DIF, MOD, CUR, DIF, 0));
      } else if (K == 4) {
        if (vc) {
          b.add(Stage(MOD, CUR, DIF, MOD, CUR, DIF, 0));
          if (ac) b.add(Premultiply());
        } else if (ac) {
          b.add(Stage(MOD, CUR, DIF | AREP, MOD, CUR, DIF, 0));
        }
      } else {  // K == 5
        if (ac && !vc) {
          b.add(Stage(MOD, CUR | COMP, DIF | AREP, MOD, CUR, DIF, 0));
        } else {
          b.add(Stage(MOD, CUR | COMP, DIF, MOD, CUR, DIF, 0));
          if (vc && ac) b.add(Premultiply());
        }
      }
    }
  } else if (graphKind == 2) {
    // Border: the blend image's alpha plus the texture factor's alpha on stage 0 (set 0); the
    // draw texture (set 1) on stage 2 for an alpha image, else on stage 1. Adding (not
    // modulating) in every program passes the blend image's alpha to the alpha test.
    b.add(Stage(SEL2, TEX, DIF, ADD, TEX, TF, 0));
    // This extra stage moves the draw texture from stage 1 to stage 2. DrawTextureStageOf and
    // BindStandardTextures count on the same position, so the three must change together.
    if (h == 1) b.add(Stage(SEL1, CUR, DIF, MOD, SPECULAR, CUR, 0));
    int16_t cop, c1, c2;
    DrawTextureColour(K, vc, ac, &cop, &c1, &c2);
    if (h == 0) {
      b.add(Stage(cop, c1, c2, MOD, CUR, DIF, 1));
      if (((K == 4 || K == 5) && vc && ac) || (K == 6 && ac)) b.add(Premultiply());
    } else {
      // Both alpha arguments are taken here by the texture and the border result, so the diffuse
      // alpha has to wait for a further stage.
      b.add(Stage(cop, c1, c2, MOD, TEX, CUR, 1));
      if (ac) {
        const bool premultiply = ((K == 4 || K == 5) && vc) || K == 6;
        b.add(premultiply ? Stage(MOD, CUR, DIF | AREP, MOD, DIF, CUR, 0) : Stage(SEL1, CUR, DIF, MOD, DIF, CUR, 0));
      }
    }
  } else {
    // Blend mode 2: the draw texture on stage 0 (set 1), the blend image's alpha on stage 1 (set 0).
    const D3D9BLENDSTAGE blendAlpha = Stage(SEL1, CUR, DIF, MOD, CUR, TEX, 0);
    if (K == 0 || (K == 4 && !ac)) {
      b.add(Stage(SEL1, TEX, DIF, SEL1, TEX, DIF, 1));
      b.add(blendAlpha);
      if (K == 0 ? (vc || ac) : vc) b.add(Stage(MOD, CUR, DIF, MOD, CUR, DIF, 0));
    } else if (K == 4) {
      // The diffuse alpha is multiplied into the colour at the first stage, because the last stage
      // needs its second argument for the diffuse colour.
      b.add(Stage(MOD, TEX, DIF | AREP, SEL1, TEX, DIF, 1));
      b.add(blendAlpha);
      b.add(Stage(MOD, CUR, DIF, MOD, CUR, DIF, 0));
    } else if (K == 2 || K == 5) {
      b.add(Stage(SEL1, TEX, DIF, SEL1, TEX, DIF, 1));
      b.add(blendAlpha);
      b.add(Stage(MOD, CUR | COMP, DIF, MOD, CUR, DIF, 0));
      if (K == 5 && ac) b.add(Premultiply());
    } else if (!vc && !ac) {  // K 3, 6
      // With no diffuse alpha to apply, the times-four stage can take the blend image's alpha
      // itself, and two stages do the work of three.
      b.add(Stage(SEL1, TEX, DIF, SEL1, TEX, DIF, 1));
      b.add(Stage(MOD4, CUR, DIF, MOD, CUR, TEX, 0));
    } else {
      b.add(Stage(SEL1, TEX, DIF, SEL1, TEX, DIF, 1));
      b.add(blendAlpha);
      b.add(Stage(MOD4, CUR, DIF, MOD, CUR, DIF, 0));
      if (K == 6 && ac) b.add(Premultiply());
    }
  }
  return b.p;
}

// The stage carrying the draw texture in a program of a blend-image kind.
int DrawTextureStageOf(int graphKind, int alphaImage) {
  // Must agree with the positions BuildProgram gives the draw texture. In the ratio kind it is
  // also read on stage 3, which callers bind themselves.
  if (graphKind == 1) return 1;
  if (graphKind == 2) return alphaImage ? 2 : 1;
  return 0;
}

// Gives null for a handle of 0 or below, another handle type, a missing record or a graph without
// draw pieces. For a graph cut into several pieces the texture of the first piece is returned, not
// one for each piece.
IDirect3DBaseTexture9* TextureOfHandle(intptr_t value) {
  const int handle = static_cast<int>(value);
  if (handle <= 0) return nullptr;
  const int type = (handle & kHandleTypeMask) >> kHandleTypeShift;
  if (type == HANDLETYPE_GRAPH) {
    GRAPHINFO* graph = Graphics_Image_GetGraphInfo(handle);
    if (graph == nullptr || graph->drawPieceCount < 1) return nullptr;
    return Graphics_D3D9_PieceTexture(graph->drawPieces()[0].texturePiece);
  }
  if (type == HANDLETYPE_SHADOWMAP) {
    auto* shadow = Handle_GetRecordOfType<SHADOWMAPHANDLEDATA>(handle, HANDLETYPE_SHADOWMAP, 0);
    if (shadow == nullptr || shadow->backend == nullptr) return nullptr;
    return static_cast<IDirect3DBaseTexture9*>(shadow->backend->objects[0]);
  }
  return nullptr;
}

// The stage of the first shadow-map slot; the others follow it.
constexpr int kShadowMapFirstStage = 8;

// A shadow map's sampler: clamped on every axis, with linear filters.
void ShadowMapSampler(int sampler) {
  D3D9STATECACHE& c = D3D9Cache();
  auto send = [&](D3DSAMPLERSTATETYPE state, int32_t value, int32_t& cached) {
    // The cached value is written after the send, so a sampler already set this way costs no
    // device calls on the next draw.
    if (cached == value && !c.Force) return;
    DxApi_IDirect3DDevice9_SetSamplerState(static_cast<DWORD>(sampler), state, static_cast<DWORD>(value));
    cached = value;
  };
  send(D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, c.AddressU[sampler]);
  send(D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP, c.AddressV[sampler]);
  send(D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP, c.AddressW[sampler]);
  send(D3DSAMP_MAGFILTER, D3DTEXF_LINEAR, c.MagFilter[sampler]);
  send(D3DSAMP_MINFILTER, D3DTEXF_LINEAR, c.MinFilter[sampler]);
  send(D3DSAMP_MIPFILTER, D3DTEXF_LINEAR, c.MipFilter[sampler]);
}

void SetTextureOnStage(int stage, IDirect3DBaseTexture9* texture) {
  D3D9STATECACHE& c = D3D9Cache();
  if (c.Stages[stage].Texture == texture && !c.Force) return;
  DxApi_IDirect3DDevice9_SetTexture(static_cast<DWORD>(stage), texture);
  // The first four stages are mirrored to the vertex texture samplers. One cache entry stands for
  // both bindings, so setting either alone elsewhere would leave the cache wrong about the other.
  if (stage < 4) DxApi_IDirect3DDevice9_SetTexture(D3DVERTEXTEXTURESAMPLER0 + static_cast<DWORD>(stage), texture);
  c.Stages[stage].Texture = texture;
}

// The reference must be the cache field, or a copy written back to it, for the same stage and
// state. The value passes through an unsigned 16-bit type so that no sign bits spread into the
// DWORD.
void StageState(int stage, DWORD state, int16_t value, int16_t& cached) {
  if (value == -1) return;
  if (cached == value && !D3D9Cache().Force) return;
  DxApi_IDirect3DDevice9_SetTextureStageState(static_cast<DWORD>(stage), static_cast<D3DTEXTURESTAGESTATETYPE>(state),
                              static_cast<DWORD>(static_cast<uint16_t>(value)));
  cached = value;
}

// Binds the standard path's textures to the stages of the current blend-graph mode.
void BindStandardTextures() {
  // Serves draws where the textures alone have changed. The stage numbers repeat those the full
  // path uses for each blend-image mode; if the two disagreed, the program already on the device
  // would sample the wrong images.
  D3D9STATECACHE& c = D3D9Cache();
  IDirect3DBaseTexture9* draw = c.DrawTexture;
  IDirect3DBaseTexture9* blend = c.BlendTexture;
  if (blend == nullptr) {
    SetTextureOnStage(0, draw);
    return;
  }
  switch (c.BlendGraphMode) {
    case 0:
      SetTextureOnStage(0, blend);
      SetTextureOnStage(1, draw);
      SetTextureOnStage(3, draw);
      break;
    case 1:
      SetTextureOnStage(0, blend);
      SetTextureOnStage(c.AlphaImage ? 2 : 1, draw);
      break;
    default:
      SetTextureOnStage(0, draw);
      SetTextureOnStage(1, blend);
      break;
  }
}

// Takes the cached value by reference and updates it after sending. The device's own answer is not
// looked at, so the cache records what was asked for.
void SendState(DWORD state, int32_t value, int32_t& cached) {
  if (cached == value && !D3D9Cache().Force) return;
  DxApi_IDirect3DDevice9_SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), static_cast<DWORD>(value));
  cached = value;
}

// A blend factor: -1 is skipped; under Force a skipped one re-sends the cached value (above 1).
void SendFactor(DWORD state, int32_t value, int32_t& cached) {
  if (value == -1) {
    if (D3D9Cache().Force && cached > 1) DxApi_IDirect3DDevice9_SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), static_cast<DWORD>(cached));
    return;
  }
  SendState(state, value, cached);
}

// The tail shared by the standard path and described blends.
void Apply(const D3D9BLENDDESC& d, int keepStages, int shaderPath, IDirect3DPixelShader9* shader,
           IDirect3DBaseTexture9* const* textures) {
  D3D9STATECACHE& c = D3D9Cache();
  D3D9APPLIEDBLEND& a = c.AppliedBlend;
  SendState(D3DRS_ALPHAFUNC, d.AlphaFunc, a.AlphaFunc);
  SendState(D3DRS_ALPHAREF, d.AlphaRef, a.AlphaRef);
  SendState(D3DRS_ALPHATESTENABLE, d.AlphaTestEnable, a.AlphaTestEnable);
  SendState(D3DRS_ALPHABLENDENABLE, d.AlphaBlendEnable, a.AlphaBlendEnable);
  // The device's factor is sent on the fixed path alone, so the copy of what it holds is kept
  // there alone: kept on the shader path too, it took a value the device never got, and a
  // fixed-path draw of that value sent nothing (a blend image's ratio 255 after 128 drew at 128
  // once an untextured draw had come between).
  if (!shaderPath) {
    // SendState needs a signed reference, hence the local copy; the bits do not change. SendFactor
    // would not do here, since plain white, 0xFFFFFFFF, equals the -1 it skips.
    int32_t factor = static_cast<int32_t>(a.TextureFactor);
    SendState(D3DRS_TEXTUREFACTOR, static_cast<int32_t>(d.TextureFactor), factor);
    a.TextureFactor = d.TextureFactor;
  }
  float colour[4];
  // Byte 0 of the factor is blue, so the four floats run blue, green, red, alpha. 0x80FFFFFF
  // becomes 1, 1, 1 and about 0.502.
  for (int k = 0; k < 4; ++k) colour[k] = static_cast<float>((d.TextureFactor >> (8 * k)) & 0xFF) / 255.0f;
  // Pixel shaders read the factor from this constant, so it is kept up to date on both paths, with
  // its own copy to compare against.
  if (c.Force || std::memcmp(colour, c.TextureFactorColor, sizeof colour) != 0) {
    std::memcpy(c.TextureFactorColor, colour, sizeof colour);
    Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, 3, 0, 5, colour, 1, 1);
  }
  SendFactor(D3DRS_SRCBLEND, d.SrcBlend, a.SrcBlend);
  SendFactor(D3DRS_DESTBLEND, d.DestBlend, a.DestBlend);
  SendFactor(D3DRS_BLENDOP, d.BlendOp, a.BlendOp);
  SendState(D3DRS_SEPARATEALPHABLENDENABLE, d.SeparateAlphaBlendEnable, a.SeparateAlphaBlendEnable);
  SendFactor(D3DRS_SRCBLENDALPHA, d.SrcBlendAlpha, a.SrcBlendAlpha);
  SendFactor(D3DRS_DESTBLENDALPHA, d.DestBlendAlpha, a.DestBlendAlpha);
  SendFactor(D3DRS_BLENDOPALPHA, d.BlendOpAlpha, a.BlendOpAlpha);

  // Stages from this number up still get their textures, for pixel shaders to sample, but no stage
  // states.
  const int maxStages = Graphics_D3D9_Device.MaxTextureBlendStages;
  const int count = d.StageCount < kD3D9Stages ? d.StageCount : kD3D9Stages;
  // Shadow maps at stages 8-10 are reached whatever the stages before them do.
  bool shadowMaps = false;
  for (int s = kShadowMapFirstStage; s < count && s < kShadowMapFirstStage + kShadowMapSlotCount; ++s)
    shadowMaps = shadowMaps || textures[s] != nullptr;
  // With keepStages the pixel shader and the stage operations stay as they are, and the loop below
  // sends just textures and coordinate sets.
  if (!keepStages) {
    if (shaderPath) {
      Graphics_D3D9_StateCache_SetPixelShader(shader, 1);
    } else if (c.PixelShader != nullptr || c.Force) {
      // Fixed-function stages take effect only with no pixel shader bound, so a shader left by an
      // earlier draw is removed here.
      DxApi_IDirect3DDevice9_SetPixelShader(nullptr);
      c.PixelShader = nullptr;
      c.PixelShaderIsBase = 0;
    }
  }
  int visited = 0;
  for (int s = 0; s < kD3D9Stages; ++s) {
    if (s >= count) break;
    // A stage after one whose alpha operation is disabled is not reached by the device, so the
    // walk stops there. The cache entry tested was brought up to date in the previous turn of this
    // loop. Force, a shader, kept stages or shadow maps make the walk go on up to count.
    if (!c.Force && s >= 2) {
      const bool previousOn = keepStages || shaderPath || shadowMaps || c.Stages[s - 1].AlphaOp != OFF;
      if (!previousOn) break;
    }
    visited = s + 1;
    const D3D9BLENDSTAGE& e = d.Stages[s];
    SetTextureOnStage(s, textures[s]);
    if (s >= maxStages) continue;
    // The vertex stage hands each stage the coordinate set this state names, to a pixel shader
    // as well: a shader drawn after a blend-image program must not read that program's set.
    if (e.TexCoordIndex != -1) {
      // The cached index has another type than StageState's reference, so it goes through a local
      // and is written back afterwards.
      int16_t cached = static_cast<int16_t>(c.Stages[s].TexCoordIndex);
      StageState(s, D3DTSS_TEXCOORDINDEX, static_cast<int16_t>(e.TexCoordIndex), cached);
      c.Stages[s].TexCoordIndex = cached;
    }
    if (keepStages || shaderPath) continue;
    // The result register can be chosen only where the device supports the temporary one;
    // elsewhere the state is not sent at all.
    if (Graphics_D3D9_Device.TextureStageTempSupported) {
      const int16_t result = e.ResultIsTemp ? D3DTA_TEMP : D3DTA_CURRENT;
      int16_t cached = c.Stages[s].ResultIsTemp ? D3DTA_TEMP : D3DTA_CURRENT;
      StageState(s, D3DTSS_RESULTARG, result, cached);
      c.Stages[s].ResultIsTemp = e.ResultIsTemp;
    }
    D3D9STAGESTATE& st = c.Stages[s];
    StageState(s, D3DTSS_ALPHAOP, e.AlphaOp, st.AlphaOp);
    StageState(s, D3DTSS_ALPHAARG1, e.AlphaArg1, st.AlphaArg1);
    StageState(s, D3DTSS_ALPHAARG2, e.AlphaArg2, st.AlphaArg2);
    StageState(s, D3DTSS_COLOROP, e.ColorOp, st.ColorOp);
    StageState(s, D3DTSS_COLORARG1, e.ColorArg1, st.ColorArg1);
    StageState(s, D3DTSS_COLORARG2, e.ColorArg2, st.ColorArg2);
  }
  if (c.Force) {
    // Under Force the stages beyond the description are also put into a known state, so that
    // afterwards the cache describes the whole device and later skipping by comparison is right.
    for (int s = count; s < kD3D9Stages; ++s) {
      SetTextureOnStage(s, nullptr);
      if (shaderPath || s >= maxStages) continue;
      D3D9STAGESTATE& st = c.Stages[s];
      DxApi_IDirect3DDevice9_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, 0);
      st.TexCoordIndex = 0;
      if (Graphics_D3D9_Device.TextureStageTempSupported)
        DxApi_IDirect3DDevice9_SetTextureStageState(static_cast<DWORD>(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
      st.ResultIsTemp = 0;
      StageState(s, D3DTSS_COLOROP, OFF, st.ColorOp);
      StageState(s, D3DTSS_COLORARG1, DIF, st.ColorArg1);
      StageState(s, D3DTSS_COLORARG2, DIF, st.ColorArg2);
      StageState(s, D3DTSS_ALPHAOP, OFF, st.AlphaOp);
      StageState(s, D3DTSS_ALPHAARG1, DIF, st.AlphaArg1);
      StageState(s, D3DTSS_ALPHAARG2, DIF, st.AlphaArg2);
    }
  } else {
    // Starts at visited, not count, so textures of earlier draws are unbound from stages the loop
    // broke off before as well.
    for (int s = visited; s < kD3D9Stages; ++s)
      if (c.Stages[s].Texture != nullptr) SetTextureOnStage(s, nullptr);
  }
}

// Copies a program into a description, with the textures of its stages.
void UseProgram(const D3D9STAGEPROGRAM& program, D3D9BLENDDESC* d) {
  d->StageCount = program.StageCount;
  for (int s = 0; s < program.StageCount; ++s) d->Stages[s] = program.Stages[s];
  // StageCount includes this terminator: a one-stage program gives 2. Code below that walks the
  // stages has to leave the last one alone. A program that fills the array gets none.
  if (d->StageCount < kD3D9Stages) d->Stages[d->StageCount++] = Terminator();
}

// Blend modifier B on a stage: the texture's colour is left out. A stage that takes the texture
// takes the current colour instead; one that modulates the texture by its second argument takes
// that argument alone, so a premultiplied draw keeps the diffuse alpha there.
void ColourFromCurrent(D3D9BLENDSTAGE* s) {
  // The modifiers survive the exchange: an inverted texture becomes the inverted current colour.
  auto swap = [](int16_t& arg) {
    if ((arg & 0xF) == TEX) arg = static_cast<int16_t>((arg & ~0xF) | CUR);
  };
  if (s->ColorOp == MOD && (s->ColorArg1 & 0xF) == TEX) {
    s->ColorOp = SEL2;
    return;
  }
  swap(s->ColorArg1);
  swap(s->ColorArg2);
}

// Has three outcomes. With nothing changed it sends nothing and returns -1; with new textures
// alone it rebinds them; otherwise it rebuilds the whole description and applies it. A non-zero
// pass allows a pixel shader in place of the stages.
int StandardPath(int pass) {
  D3D9STATECACHE& c = D3D9Cache();
  if (!c.Force && !c.StageSettingsDirty) {
    // Here -1 means nothing had to be sent, not that something failed. The short path keeps the
    // program in force, so a change in whether a draw or blend texture is present must also set
    // StageSettingsDirty.
    if (!c.TextureChanged) return -1;
    BindStandardTextures();
    c.TextureChanged = 0;
    c.Changed = 1;
    return 0;
  }
  c.TextureChanged = 0;
  c.StageSettingsDirty = 0;
  c.Changed = 1;
  const bool textured = c.DrawTexture != nullptr;
  const bool blendImage = textured && c.BlendTexture != nullptr;
  int mode = c.BlendMode < 0 || c.BlendMode > 32 ? 0 : c.BlendMode;
  // Mode 0 writes without blending unless the draw needs more. A target with alpha takes row 14,
  // which replaces colour and alpha; otherwise an image with alpha takes row 1. An untextured draw
  // on a target without alpha stays opaque.
  if (mode == 0) {
    if (DrawSettings.TargetHasAlpha) mode = 14;
    if (mode == 0 && textured) {
      if (blendImage) {
        if (c.BlendGraphMode == 1 || c.AlphaTestImage || c.AlphaImage) mode = 1;
      } else if (c.AlphaImage) {
        mode = 1;
      }
    }
  }
  const bool emulatedSubtract = mode == 3 && !Graphics_D3D9_Device.BlendOpSupported;
  // Where the device can subtract, mode 3 uses row 16: target - source x alpha, clamped at 0.
  // Otherwise row 3 stands in, with the add operation.
  if (mode == 3 && Graphics_D3D9_Device.BlendOpSupported) mode = 16;
  const D3D9BLENDROW& row = kRows[mode];
  D3D9BLENDDESC d{};
  if (mode == 32) {
    d.AlphaBlendEnable = c.BlendParams[0] ? TRUE : FALSE;
    d.SrcBlend = Graphics_D3D9_CustomBlendFactor(c.BlendParams[1]);
    d.DestBlend = Graphics_D3D9_CustomBlendFactor(c.BlendParams[2]);
    // Operations share the map used for factors: 0 to 4 become 1 to 5, which are add, subtract,
    // reverse subtract, minimum and maximum.
    d.BlendOp = Graphics_D3D9_CustomBlendFactor(c.BlendParams[3]);
    d.SrcBlendAlpha = Graphics_D3D9_CustomBlendFactor(c.BlendParams[4]);
    d.DestBlendAlpha = Graphics_D3D9_CustomBlendFactor(c.BlendParams[5]);
    d.BlendOpAlpha = Graphics_D3D9_CustomBlendFactor(c.BlendParams[6]);
    d.SeparateAlphaBlendEnable = row.SeparateAlpha;
  } else {
    Graphics_D3D9_BlendDescFromRow(row, &d);
  }
  d.TextureFactor = 0xFFFFFFFF;
  // Reference and function start from what the device already has, so a draw without an alpha test
  // sends no needless change of either.
  d.AlphaRef = c.AppliedBlend.AlphaRef;
  d.AlphaFunc = c.AppliedBlend.AlphaFunc;
  const int K = emulatedSubtract ? 0 : row.StageKind;
  // The order of the tests decides: an alpha image gives 1 even if it is alpha-tested too. With
  // depth on and no blend image the kind is 2, so the program reads the texture's alpha although
  // the image has no alpha flag set.
  const int h = c.AlphaImage ? 1 : c.AlphaTestImage ? 2 : (c.DepthEnable && !blendImage) ? 2 : 0;
  IDirect3DBaseTexture9* textures[kD3D9Stages] = {};
  IDirect3DPixelShader9* shader = nullptr;
  bool shaderPath = false;
  c.BatchBorderFull = 0;
  if (!textured) {
    Graphics_D3D9_VertexBatch_SetType(0);
    if (pass && GraphSystem.ProgrammableShaders) {
      shader = Graphics_D3D9_Shader_GetBasePixelShader(0, K, 0, 0);
      shaderPath = shader != nullptr;
    }
    // On the shader path the description keeps no stages of its own, so unless shadow maps are set
    // Apply visits none and unbinds earlier textures. A null shader falls back to the fixed stages
    // built here.
    if (!shaderPath) {
      Builder b;
      const D3D9BLENDSTAGE plainAlpha = Stage(SEL1, DIF, DIF, SEL1, DIF, DIF, 0);
      D3D9BLENDSTAGE s0 = plainAlpha;
      switch (K) {
        case 1: s0.ColorOp = D3DTOP_BLENDDIFFUSEALPHA; s0.ColorArg1 = DIF; s0.ColorArg2 = TF; break;
        case 2: s0.ColorArg1 = DIF | COMP; break;
        case 3:
        case 6: s0.ColorOp = MOD4; s0.ColorArg1 = DIF; s0.ColorArg2 = TEX; break;
        case 4: s0.ColorOp = MOD; s0.ColorArg1 = DIF; s0.ColorArg2 = DIF | AREP; break;
        case 5: s0.ColorOp = MOD; s0.ColorArg1 = DIF | COMP; s0.ColorArg2 = DIF | AREP; break;
        default: break;
      }
      b.add(s0);
      if (K == 6) b.add(Premultiply());
      UseProgram(b.p, &d);
      // The times-four kinds name the texture as second argument, so an untextured draw needs a
      // white one: a diffuse value of 0.2 x 1 x 4 gives 0.8.
      if (K == 3 || K == 6) {
        GRAPHINFO* white = Graphics_Image_GetGraphInfo(Graphics_Image_GetWhiteGraph());
        if (white != nullptr && white->drawPieceCount > 0)
          textures[0] = Graphics_D3D9_PieceTexture(white->drawPieces()[0].texturePiece);
      }
    }
    d.AlphaTestEnable = FALSE;
  } else if (!blendImage) {
    Graphics_D3D9_VertexBatch_SetType(1);
    if (pass && GraphSystem.ProgrammableShaders) {
      shader = Graphics_D3D9_Shader_GetBasePixelShader(1, K, c.BlendModifierB ? 1 : 0, h == 0 ? 1 : 0);
      shaderPath = shader != nullptr;
    }
    if (shaderPath) {
      d.StageCount = 1;
      // The shader does the colour work, so all operations are -1 and skipped. The single entry is
      // there for the texture and for coordinate set 0, which the shader also receives.
      d.Stages[0] = Stage(-1, -1, -1, -1, -1, -1, 0);
    } else {
      UseProgram(Graphics_D3D9_StageProgram(K, 0, c.VertexColor, c.AlphaChannel, h), &d);
      // The texture factor is white in this branch, so the image's colour drops out while its
      // alpha still shapes the draw. An inverted texture becomes inverted white, which is black.
      if (c.BlendModifierB && (d.Stages[0].ColorArg1 & 0xF) == TEX)
        d.Stages[0].ColorArg1 = static_cast<int16_t>((d.Stages[0].ColorArg1 & ~0xF) | TF);
    }
    if (c.AlphaTestImage) {
      d.AlphaTestEnable = TRUE;
      // Greater than 16 means a pixel is drawn from alpha 17 upwards.
      d.AlphaRef = 16;
      d.AlphaFunc = D3DCMP_GREATER;
    } else if (row.Blending && row.AlphaTest) {
      // The row says which modes leave texels of alpha 0 out; multiplying (mode 4) does not, so
      // it multiplies by a transparent texel's colour too (the software renderer multiplies
      // there too, by a product its alpha weighs: black at 0).
      d.AlphaTestEnable = TRUE;
      d.AlphaRef = 0;
      d.AlphaFunc = D3DCMP_GREATER;
    } else {
      d.AlphaTestEnable = FALSE;
    }
    textures[0] = c.DrawTexture;
  } else {
    Graphics_D3D9_VertexBatch_SetType(2);
    const int graphKind = c.BlendGraphMode + 1;
    UseProgram(Graphics_D3D9_StageProgram(K, graphKind, c.VertexColor, c.AlphaChannel, h), &d);
    const int drawStage = DrawTextureStageOf(graphKind, c.AlphaImage);
    if (c.BlendGraphMode == 0) {
      // The ratio goes into the alpha byte over white: 128 gives 0x80FFFFFF. Only the low eight
      // bits count, so 256 would wrap to 0.
      d.TextureFactor = (static_cast<DWORD>(c.BlendRatio & 0xFF) << 24) | 0xFFFFFF;
      const bool test = c.AlphaTestImage || row.Blending || c.AlphaImage;
      d.AlphaTestEnable = test ? TRUE : FALSE;
      if (test) {
        d.AlphaRef = 0;
        d.AlphaFunc = D3DCMP_GREATER;
      }
      textures[0] = c.BlendTexture;
      textures[1] = c.DrawTexture;
      textures[3] = c.DrawTexture;
      if (c.BlendModifierB && d.StageCount > 1) {
        d.Stages[0].ColorOp = SEL1;
        d.Stages[0].ColorArg1 = DIF;
        // Stage 0 now supplies the diffuse colour, and the next two stages hand it on while their
        // alpha operations keep working. The bound spares the last entry, since turning the
        // terminator into a pass-through would let the cascade run on.
        for (int s = 1; s <= 2 && s < d.StageCount - 1; ++s) {
          d.Stages[s].ColorOp = SEL1;
          d.Stages[s].ColorArg1 = CUR;
        }
      }
    } else if (c.BlendGraphMode == 1) {
      const int P = c.BorderParam < 0 ? 0 : c.BorderParam > 255 ? 255 : c.BorderParam;
      const int R = c.BorderRange;
      c.BatchBorderFull = P == 255 ? 1 : 0;
      // A border this narrow is a hard edge made by the alpha test, with blending off. The
      // factor's alpha is 0, so the first stage adds nothing and, with the other alphas full, P =
      // 128 keeps pixels whose blend-image alpha is 128 or more.
      if (R <= 1) {
        d.AlphaTestEnable = TRUE;
        // At P = 0 every alpha would pass the test, transparent texels included; a reference of 1
        // still leaves those out.
        d.AlphaRef = (P == 0 && (c.AlphaImage || c.AlphaTestImage)) ? 1 : P;
        d.AlphaFunc = D3DCMP_GREATEREQUAL;
        d.AlphaBlendEnable = FALSE;
        d.TextureFactor = 0x00FFFFFF;
      } else {
        d.AlphaTestEnable = FALSE;
        d.AlphaBlendEnable = TRUE;
        // A narrower border needs a steeper edge, so k is the factor alpha is multiplied by. S is
        // T + 256 in each case: T steps during which alpha is subtracted, then 256 during which it
        // is added.
        const int k = R <= 64 ? 4 : R <= 128 ? 2 : 1;
        const int S = k == 4 ? 1280 : k == 2 ? 768 : 512;
        const int T = k == 4 ? 1024 : k == 2 ? 512 : 256;
        const int V = k == 4 ? 64 : k == 2 ? 128 : 255;
        // With R = 64 and P = 128: q is 642, u is 638, and the factor's alpha is 97. Blend-image
        // alpha up to 97 ends at 0, and times four it is full from about 161. At P = 0, u is 1280
        // and 64 is added, which is full everywhere; at P = 255, 255 is subtracted and nothing
        // shows.
        const int q = S * P / 255;
        const int u = S - q;
        int alpha;
        if (u < T) {
          d.Stages[0].AlphaOp = SUB;
          alpha = 255 - 255 * u / T;
        } else {
          d.Stages[0].AlphaOp = ADD;
          alpha = (u - T) * V / 256;
        }
        // Stage 1 carries the multiplier whichever alpha kind is in use. The test skips the empty
        // program, whose one entry is the terminator.
        if (d.StageCount > 1) d.Stages[1].AlphaOp = k == 4 ? MOD4 : k == 2 ? MOD2 : MOD;
        d.TextureFactor = (static_cast<DWORD>(alpha & 0xFF) << 24) | 0xFFFFFF;
      }
      textures[0] = c.BlendTexture;
      textures[drawStage] = c.DrawTexture;
      if (c.BlendModifierB && drawStage < d.StageCount) ColourFromCurrent(&d.Stages[drawStage]);
    } else {
      d.AlphaTestEnable = row.Blending ? TRUE : FALSE;
      if (row.Blending) {
        d.AlphaRef = 0;
        d.AlphaFunc = D3DCMP_GREATER;
      }
      textures[0] = c.DrawTexture;
      textures[1] = c.BlendTexture;
      // Stage 0 samples the draw texture in this mode, so taking the diffuse colour there removes
      // the image's colour and leaves its alpha.
      if (c.BlendModifierB && d.StageCount > 0) d.Stages[0].ColorArg1 = DIF;
    }
  }
  // Common end.
  const int used = d.StageCount;
  // A different number of stages brings in samplers that may not hold the current filters. Force
  // is raised for these two calls, because the cache would otherwise suppress them, and then put
  // back to its former value.
  if (used != c.UsedStageCount) {
    c.UsedStageCount = used;
    const int force = c.Force;
    c.Force = 1;
    // Draw mode 3 names no filters (samplers set one by one, as a model draw leaves them):
    // sending it again is refused and would leave the new stages' samplers with whatever
    // filters they had, so the front end's sampling mode, which this draw asks for, goes instead.
    Graphics_D3D9_StateCache_SetDrawMode(c.DrawMode == 3 ? DrawSettings.SamplingMode : c.DrawMode);
    Graphics_D3D9_StateCache_SetMaxAnisotropy(c.AllSamplersAnisotropy < 1 ? 1 : c.AllSamplersAnisotropy, -1);
    c.Force = force;
  }
  // A test set by the user replaces whatever was chosen above, the hard border's test included; -1
  // means none is set.
  if (c.AlphaTestMode != -1) {
    d.AlphaTestEnable = TRUE;
    d.AlphaFunc = c.AlphaTestMode;
    d.AlphaRef = c.AlphaTestRef;
  }
  // The shadow maps set in the front end go to stages 8-10 with clamped linear samplers; the
  // stages between the program and them are left as they are.
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    IDirect3DBaseTexture9* map = TextureOfHandle(ShadowMapSlots.handles[slot]);
    if (map == nullptr) continue;
    // Slot 0 goes to stage 8. Padding entries of -1 send no stage states, and the stage and
    // texture arrays must be long enough for the last slot's stage. The sampler refresh above has
    // already used the unpadded count.
    const int stage = kShadowMapFirstStage + slot;
    while (d.StageCount <= stage) d.Stages[d.StageCount++] = Stage(-1, -1, -1, -1, -1, -1, -1);
    textures[stage] = map;
    ShadowMapSampler(stage);
  }
  // Source x 0 + target x 1 leaves the target's alpha untouched, whatever the mode does to the
  // colour.
  if (c.BlendModifierA) {
    d.SeparateAlphaBlendEnable = TRUE;
    d.SrcBlendAlpha = D3DBLEND_ZERO;
    d.DestBlendAlpha = D3DBLEND_ONE;
    d.BlendOpAlpha = D3DBLENDOP_ADD;
  }
  Apply(d, 0, shaderPath ? 1 : 0, shader, textures);
  return 0;
}

}  // namespace

// A mode outside 0 to 32 gets row 0, so the reference is valid for any number passed in.
const D3D9BLENDROW& Graphics_D3D9_BlendRow(int mode) { return kRows[mode < 0 || mode > 32 ? 0 : mode]; }

// Fills in the blending fields alone; alpha test, texture factor and stages stay as the caller
// left them. A factor of -1 is copied as it is and skipped later by SendFactor.
void Graphics_D3D9_BlendDescFromRow(const D3D9BLENDROW& row, D3D9BLENDDESC* d) {
  d->AlphaBlendEnable = row.Blending;
  d->SrcBlend = row.SrcBlend;
  d->DestBlend = row.DestBlend;
  d->BlendOp = row.BlendOp;
  d->SrcBlendAlpha = row.SrcBlendAlpha;
  d->DestBlendAlpha = row.DestBlendAlpha;
  d->BlendOpAlpha = row.BlendOpAlpha;
  d->SeparateAlphaBlendEnable = row.SeparateAlpha;
}

int Graphics_D3D9_CustomBlendFactor(int value) {
  // The front end's numbering has destination colour at 6 and 7 and destination alpha at 8 and 9,
  // the other way round from Direct3D, so index 6 gives 9 and index 8 gives 7. Anything outside 0
  // to 10 becomes D3DBLEND_ONE.
  static constexpr int kMap[11] = {1, 2, 3, 4, 5, 6, 9, 10, 7, 8, 11};
  return value >= 0 && value <= 10 ? kMap[value] : D3DBLEND_ONE;
}

// The table is built on the first call and holds 7 x 4 x 2 x 2 x 3 = 336 programs. Kind 4,
// blend-image kind 1, vertex colour on, alpha channel off and alpha kind 2 land at 2 + 3 x 70 =
// 212. The reference stays valid, but the entry is shared, so callers copy it before making
// changes.
const D3D9STAGEPROGRAM& Graphics_D3D9_StageProgram(int stageKind, int graphKind, int vertexColor, int alphaChannel,
                                                    int alphaKind) {
  static const std::array<D3D9STAGEPROGRAM, 336> kPrograms = [] {
    std::array<D3D9STAGEPROGRAM, 336> table{};
    for (int K = 0; K < 7; ++K)
      for (int g = 0; g < 4; ++g)
        for (int vc = 0; vc < 2; ++vc)
          for (int ac = 0; ac < 2; ++ac)
            for (int h = 0; h < 3; ++h) table[h + 3 * (ac + 2 * (vc + 2 * (g + 4 * K)))] = BuildProgram(K, g, vc, ac, h);
    return table;
  }();
  // Out-of-range indices fall back to 0, which keeps the lookup inside the table.
  const int K = stageKind < 0 || stageKind > 6 ? 0 : stageKind;
  const int g = graphKind < 0 || graphKind > 3 ? 0 : graphKind;
  const int h = alphaKind < 0 || alphaKind > 2 ? 0 : alphaKind;
  return kPrograms[h + 3 * ((alphaChannel ? 1 : 0) + 2 * ((vertexColor ? 1 : 0) + 2 * (g + 4 * K)))];
}

// A null description means the standard path, where keepStages and handleFlag play no part;
// otherwise pass plays none. The result is -1 without a device, and also when the standard path
// had nothing to send.
int Graphics_D3D9_ApplyStageBlend(const D3D9BLENDDESC* description, int keepStages, int handleFlag, int pass) {
  if (BlendDevice() == nullptr) return -1;
  if (description == nullptr) return StandardPath(pass);
  IDirect3DBaseTexture9* textures[kD3D9Stages] = {};
  const int count = description->StageCount < kD3D9Stages ? description->StageCount : kD3D9Stages;
  for (int s = 0; s < count; ++s) {
    const intptr_t t = description->Stages[s].Texture;
    // The same field holds either a library handle or a texture pointer, and handleFlag says
    // which. A handle that cannot be resolved gives null and leaves the stage without a texture.
    textures[s] = handleFlag ? TextureOfHandle(t) : reinterpret_cast<IDirect3DBaseTexture9*>(t);
  }
  Apply(*description, keepStages, 0, nullptr, textures);
  return 0;
}

int Graphics_D3D9_StateCache_SetStageBlend(const D3D9BLENDDESC* description, int keepStages, int handleFlag,
                                           int pass) {
  // Vertices still waiting in the batch belong to the old settings, so they have to be drawn
  // before any state changes.
  Graphics_D3D9_StateCache_FlushBeforeChange();
  Graphics_D3D9_ApplyStageBlend(description, keepStages, handleFlag, pass);
  // Apply has replaced the standard program on the device. Without this mark the next standard
  // draw could find nothing changed and run with the caller's stages. The result of the call above
  // is dropped, so a missing device still gives 0 here.
  D3D9Cache().StageSettingsDirty = 1;
  D3D9Cache().TextureChanged = 1;
  D3D9Cache().Changed = 1;
  return 0;
}

}  // namespace ZeRad
