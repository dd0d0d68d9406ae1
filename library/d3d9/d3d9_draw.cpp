// Draw preparation of the Direct3D 9 back end (see d3d9_draw.h).
#include "library/d3d9/d3d9_draw.h"

#include <cstring>

#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/shader.h"

namespace ZeRad {

namespace {

// True when no Direct3D device exists. The setters below test this first and return -1 with the
// cache unchanged. PrepareDraw tests it after clearing its change marks.
bool NoDevice() { return Graphics_D3D9_GetDevice() == nullptr; }
// While Force is set, nothing counts as unchanged, so a setter carries on even when the cache
// already holds the value.
bool Unchanged(bool equal) { return equal && !D3D9Cache().Force; }
// Callers run this before they overwrite a cached value, so the flush still sees the old state. It
// is skipped while Force is set, as ReapplyDeviceState does.
void FlushUnlessForced() {
  if (!D3D9Cache().Force) Graphics_D3D9_StateCache_FlushBeforeChange();
}

// The common end of the draw-setting setters.
int Store(int32_t& field, int value) {
  if (NoDevice()) return -1;
  if (Unchanged(field == value)) return 0;
  FlushUnlessForced();
  field = value;
  D3D9Cache().Changed = 1;
  D3D9Cache().StageSettingsDirty = 1;
  return 0;
}

// Copies the bytes as they stand, so MATRIX4 must have the element order of D3DMATRIX and be at
// least as large.
D3DMATRIX ToD3D(const MATRIX4& m) {
  D3DMATRIX out;
  std::memcpy(&out, &m, sizeof out);
  return out;
}

}  // namespace

// Only records the texture and raises marks. PrepareDraw passes the change on through
// ApplyStageBlend. TextureChanged is raised even when the same pointer is set again.
int Graphics_D3D9_StateCache_SetDrawTexture(IDirect3DTexture9* texture) {
  if (NoDevice()) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (c.DrawTexture != texture) {
    FlushUnlessForced();
    // The stage settings depend on whether there is a texture, not on which one. Going from null
    // to a texture marks them dirty, while swapping one texture for another leaves that mark as it
    // was.
    if ((c.DrawTexture == nullptr) != (texture == nullptr)) c.StageSettingsDirty = 1;
  }
  c.DrawTexture = texture;
  c.TextureChanged = 1;
  c.Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetBlendTexture(IDirect3DTexture9* texture, int width, int height) {
  if (NoDevice()) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (c.BlendTexture != texture) {
    FlushUnlessForced();
    if ((c.BlendTexture == nullptr) != (texture == nullptr)) c.StageSettingsDirty = 1;
  }
  c.BlendTexture = texture;
  // With a null texture, the four size fields keep the values of the last real one.
  if (texture != nullptr) {
    c.BlendTextureWidth = static_cast<float>(width);
    c.BlendTextureHeight = static_cast<float>(height);
    // A width of 256 stores 0.00390625. A zero size stores 0 instead of dividing by zero.
    c.BlendTextureInvWidth = width != 0 ? 1.0f / static_cast<float>(width) : 0.0f;
    c.BlendTextureInvHeight = height != 0 ? 1.0f / static_cast<float>(height) : 0.0f;
  }
  c.TextureChanged = 1;
  c.Changed = 1;
  return 0;
}

// The meaning of the two values depends on the mode: mode 0 takes value1 as the ratio and ignores
// value2, mode 1 takes the border position and range, and other modes ignore both.
int Graphics_D3D9_StateCache_SetBlendGraphMode(int mode, int value1, int value2) {
  if (NoDevice()) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  switch (mode) {
    case 0:
      if (Unchanged(c.BlendGraphMode == 0 && c.BlendRatio == value1)) return 0;
      FlushUnlessForced();
      c.BlendRatio = value1;
      break;
    case 1:
      if (Unchanged(c.BlendGraphMode == 1 && c.BorderParam == value1 && c.BorderRange == value2)) return 0;
      FlushUnlessForced();
      c.BorderParam = value1;
      c.BorderRange = value2;
      break;
    default:
      // Other modes have no early return, so the marks below are raised even when the mode stays
      // the same. Only the flush is skipped then.
      if (c.BlendGraphMode != mode) FlushUnlessForced();
      break;
  }
  c.BlendGraphMode = mode;
  c.StageSettingsDirty = 1;
  c.Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetAlphaTest(int mode, int reference) {
  if (NoDevice()) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(c.AlphaTestMode == mode && c.AlphaTestRef == reference)) return 0;
  FlushUnlessForced();
  c.AlphaTestMode = mode;
  c.AlphaTestRef = reference;
  c.Changed = 1;
  c.StageSettingsDirty = 1;
  return 0;
}

// params must hold as many entries as BlendParams and must not point into it, because the copy
// below is a memcpy. Note the argument order: alphaTestImage comes before alphaImage.
int Graphics_D3D9_StateCache_SetBlendMode(int mode, const int32_t params[7], int alphaTestImage, int alphaImage) {
  if (NoDevice()) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(c.BlendMode == mode && std::memcmp(c.BlendParams, params, sizeof c.BlendParams) == 0 &&
                c.AlphaTestImage == alphaTestImage && c.AlphaImage == alphaImage))
    return 0;
  FlushUnlessForced();
  c.BlendMode = mode;
  std::memcpy(c.BlendParams, params, sizeof c.BlendParams);
  c.AlphaTestImage = alphaTestImage;
  c.AlphaImage = alphaImage;
  c.Changed = 1;
  c.StageSettingsDirty = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexColorFlag(int flag) { return Store(D3D9Cache().VertexColor, flag); }

// Refreshes the state cache, then runs the blend setter and a full PrepareDraw with Force raised,
// so values equal to the cached ones are not dropped by the setters' unchanged test.
int Graphics_D3D9_ReapplyDeviceState() {
  if (NoDevice()) return -1;
  Graphics_D3D9_StateCache_Refresh();
  D3D9STATECACHE& c = D3D9Cache();
  c.Force = 1;
  // A local copy is needed because SetBlendMode copies its argument into c.BlendParams, and memcpy
  // must not be given overlapping memory.
  const int32_t params[7] = {c.BlendParams[0], c.BlendParams[1], c.BlendParams[2], c.BlendParams[3],
                             c.BlendParams[4], c.BlendParams[5], c.BlendParams[6]};
  Graphics_D3D9_StateCache_SetBlendMode(c.BlendMode, params, c.AlphaTestImage, c.AlphaImage);
  // This leaves PreparedDrawFlags at 0, so the next PrepareDrawIfNeeded with other flags prepares
  // again.
  Graphics_D3D9_PrepareDraw(0);
  c.Force = 0;
  return 0;
}
int Graphics_D3D9_StateCache_SetAlphaChannelFlag(int flag) { return Store(D3D9Cache().AlphaChannel, flag); }
int Graphics_D3D9_StateCache_SetBlendModifierA(int value) { return Store(D3D9Cache().BlendModifierA, value); }
int Graphics_D3D9_StateCache_SetBlendModifierB(int value) { return Store(D3D9Cache().BlendModifierB, value); }

// Brings the cached device state in line with DrawSettings, the lights, the material and the
// camera. Each step compares the wanted value with the cached one and calls a setter only on a
// difference. The flags say which groups of settings this draw uses.
void Graphics_D3D9_PrepareDraw(uint32_t flags) {
  D3D9STATECACHE& c = D3D9Cache();
  // Both marks are cleared before the setters run, so a setter called further down can raise
  // Changed again. They are cleared even without a device.
  c.Changed = 0;
  DrawSettings_Changed = 0;
  if (NoDevice()) return;
  const bool shaders = GraphSystem.ProgrammableShaders != 0;
  // 2. Shaders.
  if ((flags & kD3D9DrawKeepShaders) == 0) {
    Graphics_D3D9_StateCache_ResetVertexShader(1);
    Graphics_D3D9_StateCache_ResetPixelShader(1);
  }
  if (c.UserShaderMarkers || c.Force) c.UserShaderMarkers = 0;
  // 3. Lighting.
  if ((flags & kD3D9DrawLighting) != 0 && !LightSystem.lightingDisabled) {
    // Changed lights go through the light module's own apply call. Otherwise lighting only needs
    // switching on if the last draw left it off.
    if (LightSystem.lightsChanged) {
      Graphics_Light_ApplySettings();
    } else if (!c.Lighting) {
      Graphics_D3D9_StateCache_SetLighting(1);
    }
    if (Material.changed) {
      D3DMATERIAL9 m;
      // The material is copied as raw bytes, so the build must stop if the two layouts ever differ
      // in size.
      static_assert(sizeof m == sizeof Material.block);
      std::memcpy(&m, &Material.block, sizeof m);
      Graphics_D3D9_StateCache_SetMaterial(m, c.MaterialParams);
      Material.changed = 0;
    }
    const int diffuseFromVertex = DrawSettings.DiffuseFromMaterial == 0 ? 1 : 0;
    if (c.DiffuseFromVertex != diffuseFromVertex) Graphics_D3D9_StateCache_SetDiffuseFromVertex(diffuseFromVertex);
    const int specularFromVertex = DrawSettings.SpecularFromMaterial == 0 ? 1 : 0;
    if (c.SpecularFromVertex != specularFromVertex) Graphics_D3D9_StateCache_SetSpecularFromVertex(specularFromVertex);
  } else if (c.Lighting) {
    Graphics_D3D9_StateCache_SetLighting(0);
  }
  // 4. Specular.
  const int specular = (flags & kD3D9DrawSpecular) != 0 && !DrawSettings.SpecularOff ? 1 : 0;
  if (c.SpecularEnable != specular) Graphics_D3D9_StateCache_SetSpecularEnable(specular);
  // 5. Depth.
  const bool threeD = (flags & kD3D9DrawDepth3D) != 0;
  // 2D and 3D draws keep separate depth settings, and the flag picks the set that is read here and
  // below.
  const int enable = threeD ? DrawSettings.ZEnable3D : DrawSettings.ZEnable2D;
  if (enable) {
    if (c.DepthEnable != 1) Graphics_D3D9_StateCache_SetDepthEnable(1);
    const int write = threeD ? DrawSettings.ZWrite3D : DrawSettings.ZWrite2D;
    if (c.DepthWrite != write) Graphics_D3D9_StateCache_SetDepthWriteEnable(write);
    // 0 is no compare function: the settings hold it only before their first reset, and the
    // device is left with the one it has rather than given a value it does not know.
    const int func = threeD ? DrawSettings.ZFunc3D : DrawSettings.ZFunc2D;
    if (func != 0 && c.DepthFunc != func) Graphics_D3D9_StateCache_SetDepthFunc(func);
    const int bias = threeD ? DrawSettings.DepthBias3D : DrawSettings.DepthBias2D;
    if (c.DepthBias != bias) Graphics_D3D9_StateCache_SetDepthBias(bias);
  } else {
    if (c.DepthEnable != 0) Graphics_D3D9_StateCache_SetDepthEnable(0);
    // With depth off, only a 2D draw also turns depth writing off. A 3D draw leaves the cached
    // write state alone.
    if (!threeD && c.DepthWrite != 0) Graphics_D3D9_StateCache_SetDepthWriteEnable(0);
  }
  // 6. Fill mode and fog.
  // 0 is no fill mode either (the settings before their first reset): solid, the device's own.
  const int fill = DrawSettings.FillMode != 0 ? DrawSettings.FillMode : D3DFILL_SOLID;
  if (c.FillMode != fill) Graphics_D3D9_StateCache_SetFillMode(fill);
  const int fog = (flags & kD3D9DrawFog) != 0 ? DrawSettings.FogEnable : 0;
  if (c.FogEnable != fog) Graphics_D3D9_StateCache_SetFogEnable(fog);
  // 7. Blending.
  const bool specular3D = threeD && specular;
  // True when the shader path is on and PixelShaderIsBase equals specular3D, which means the
  // current pixel shader is the wrong kind: the base one is wanted exactly when there is no 3D
  // specular. For example, with both false, ApplyStageBlend is called with a last argument of 1.
  const bool markerRule =
      shaders && ((!c.PixelShaderIsBase && !specular3D) || (c.PixelShaderIsBase && specular3D));
  if ((flags & kD3D9DrawKeepBlend) == 0) {
    int alphaImage = 0, alphaTestImage = 0;
    if ((flags & (kD3D9DrawImage | kD3D9DrawTrans)) == (kD3D9DrawImage | kD3D9DrawTrans) &&
        (flags & (kD3D9DrawImageAlpha | kD3D9DrawImageAlphaTest)) != 0) {
      const int mode = DrawSettings.BlendMode;
      // An alpha-test image is handled as an alpha image here. With blend mode 1 it gives
      // alphaImage 1 and alphaTestImage 0. With mode 0 and the integer flag it keeps alphaImage 0
      // and alphaTestImage 1.
      if ((mode != 0 && mode != 8) || ((flags & kD3D9DrawInteger) == 0 && DrawSettings.SamplingMode == 1)) {
        alphaImage = 1;
      } else {
        alphaImage = (flags & kD3D9DrawImageAlpha) != 0;
        alphaTestImage = (flags & kD3D9DrawImageAlphaTest) != 0;
      }
    }
    // The top byte of DrawBright is masked off, so 0xFFFFFFFF needs no vertex colour while
    // 0xFF808080 does.
    const int vertexColor = (flags & kD3D9DrawVertexColor) != 0 || (DrawSettings.DrawBright & 0xFFFFFF) != 0xFFFFFF ||
                            DrawSettings.ForceDiffuse != 0;
    const int alphaChannel =
        (flags & kD3D9DrawAlphaChannel) != 0 || DrawSettings.BlendMode != 0 || DrawSettings.BlendParamAsAlpha != 0;
    if (c.VertexColor != vertexColor) Graphics_D3D9_StateCache_SetVertexColorFlag(vertexColor);
    if (c.AlphaChannel != alphaChannel) Graphics_D3D9_StateCache_SetAlphaChannelFlag(alphaChannel);
    if (c.BlendModifierB != DrawSettings.ColorFromVertex)
      Graphics_D3D9_StateCache_SetBlendModifierB(DrawSettings.ColorFromVertex);
    if (c.BlendModifierA != DrawSettings.KeepTargetAlpha)
      Graphics_D3D9_StateCache_SetBlendModifierA(DrawSettings.KeepTargetAlpha);
    if (c.BlendMode != DrawSettings.BlendMode ||
        std::memcmp(c.BlendParams, DrawSettings.Blend32, sizeof c.BlendParams) != 0 ||
        c.AlphaImage != alphaImage || c.AlphaTestImage != alphaTestImage)
      Graphics_D3D9_StateCache_SetBlendMode(DrawSettings.BlendMode, DrawSettings.Blend32, alphaTestImage, alphaImage);
    if (c.AlphaTestMode != DrawSettings.AlphaTestMode || c.AlphaTestRef != DrawSettings.AlphaTestRef)
      Graphics_D3D9_StateCache_SetAlphaTest(DrawSettings.AlphaTestMode, DrawSettings.AlphaTestRef);
    // Must follow the setters above, since they raise StageSettingsDirty when a blend or
    // alpha-test value changes.
    if (c.StageSettingsDirty || c.TextureChanged || markerRule)
      Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, specular3D ? 0 : 1);
  } else if (markerRule) {
    Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, specular3D ? 0 : 1);
  }
  // 8. Shade mode and sampling.
  const int shade = (flags & kD3D9DrawGouraud) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT;
  if (c.ShadeMode != shade) Graphics_D3D9_StateCache_SetShadeMode(shade);
  if (c.DrawMode != DrawSettings.SamplingMode) Graphics_D3D9_StateCache_SetDrawMode(DrawSettings.SamplingMode);
  // Compared as the setter stores it, raised to 1; else a value below 1 would reach the setter
  // at every draw, only to be found unchanged there.
  const int anisotropy = DrawSettings.MaxAnisotropy < 1 ? 1 : DrawSettings.MaxAnisotropy;
  if (c.AllSamplersAnisotropy != anisotropy) Graphics_D3D9_StateCache_SetMaxAnisotropy(anisotropy, -1);
  // 9. Culling.
  if ((flags & kD3D9DrawCull) != 0) {
    if (c.CullMode != DrawSettings.CullMode) Graphics_D3D9_StateCache_SetCullMode(DrawSettings.CullMode);
  } else if (c.CullMode != 0) {
    // This path sets the render state directly, so it has to do the flush, the cache update and
    // the Changed mark itself.
    FlushUnlessForced();
    DxApi_IDirect3DDevice9_SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    c.CullMode = 0;
    c.Changed = 1;
  }
  // 10. Texture-coordinate transform.
  if (!Camera.TextureTransformSent) {
    Graphics_D3D9_StateCache_SetTextureTransform(Camera.useTextureTransform, ToD3D(Camera.textureTransform), -1);
    Camera.TextureTransformSent = 1;
  }
  // 11. Texture addressing.
  if ((flags & kD3D9DrawAddressModes) != 0) {
    for (int s = 0; s < 8; ++s) {
      if (c.AddressU[s] != DrawSettings.AddressU[s]) Graphics_D3D9_StateCache_SetTextureAddressU(DrawSettings.AddressU[s], s);
      if (c.AddressV[s] != DrawSettings.AddressV[s]) Graphics_D3D9_StateCache_SetTextureAddressV(DrawSettings.AddressV[s], s);
    }
  } else {
    // Without the address flag only stages 0 to 3 are put back to clamp. Stages 4 to 7 keep the
    // modes they have.
    for (int s = 0; s < 4; ++s) {
      if (c.AddressU[s] == D3DTADDRESS_CLAMP && c.AddressV[s] == D3DTADDRESS_CLAMP) continue;
      Graphics_D3D9_StateCache_SetTextureAddressU(D3DTADDRESS_CLAMP, s);
      Graphics_D3D9_StateCache_SetTextureAddressV(D3DTADDRESS_CLAMP, s);
    }
  }
  // 12.
  c.PreparedDrawFlags = flags;
}

// Two draws in a row with the same flags and nothing changed between them cost only these three
// tests.
void Graphics_D3D9_PrepareDrawIfNeeded(uint32_t flags) {
  const D3D9STATECACHE& c = D3D9Cache();
  if (DrawSettings_Changed || c.Changed || c.PreparedDrawFlags != flags) Graphics_D3D9_PrepareDraw(flags);
}

// Prepares a draw with the user's shaders. The ordinary preparation runs first, then its blend,
// texture-stage and vertex-format choices are replaced by ones built from UserShaders and the
// current blend mode.
int Graphics_D3D9_PrepareDrawForUserShader(uint32_t flags, int declaration, int transformed, int layerChoice) {
  if (NoDevice()) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (c.DrawTexture != nullptr) {
    FlushUnlessForced();
    c.DrawTexture = nullptr;
    c.StageSettingsDirty = 1;
    c.TextureChanged = 1;
  }
  // Added before the comparison, so PreparedDrawFlags holds the widened value and a repeated call
  // with the same flags still matches.
  flags |= 0x7500;
  Graphics_D3D9_PrepareDrawIfNeeded(flags);
  Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, layerChoice ? 3 : 9);
  if (c.VertexDeclaration != nullptr) {
    DxApi_IDirect3DDevice9_SetVertexDeclaration(nullptr);
    c.VertexDeclaration = nullptr;
  }
  c.FVF = 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  D3D9BLENDDESC d{};
  // For mode -1, the test passes alpha above 0, so only fully transparent pixels are dropped.
  if (DrawSettings.AlphaTestMode == -1) {
    d.AlphaTestEnable = TRUE;
    d.AlphaFunc = D3DCMP_GREATER;
    d.AlphaRef = 0;
  } else {
    d.AlphaTestEnable = TRUE;
    d.AlphaFunc = DrawSettings.AlphaTestMode;
    d.AlphaRef = DrawSettings.AlphaTestRef;
  }
  // Keeps the row index within 0 to 32. Both -1 and 33 use row 0.
  const int mode = DrawSettings.BlendMode < 0 || DrawSettings.BlendMode > 32 ? 0 : DrawSettings.BlendMode;
  const D3D9BLENDROW& row = Graphics_D3D9_BlendRow(mode);
  Graphics_D3D9_BlendDescFromRow(row, &d);
  // Overrides the row just loaded, so it must come after it. The result is target minus source
  // times alpha: target 0.8, source 0.5 and alpha 0.4 give 0.6. Without blend-operation support
  // the row stands as it is.
  if (mode == 3 && Graphics_D3D9_Device.BlendOpSupported) {
    d.SrcBlend = D3DBLEND_SRCALPHA;
    d.DestBlend = D3DBLEND_ONE;
    d.BlendOp = D3DBLENDOP_REVSUBTRACT;
  }
  d.TextureFactor = 0xFFFFFFFF;
  int count = 0;
  for (int s = 0; s < kShaderTextureSlots && s < kD3D9Stages; ++s) {
    d.Stages[s] = D3D9BLENDSTAGE{UserShaders.textures[s], -1, 0, -1, -1, -1, -1, -1, -1};
    // The count reaches the highest used slot, gaps included: textures in slots 0 and 2 give 3.
    // With no textures it stays 0.
    if (UserShaders.textures[s] != 0) count = s + 1;
  }
  d.StageCount = count;
  Graphics_D3D9_ApplyStageBlend(&d, 1, 1, 1);
  // The stages now hold the user-shader description instead of the DrawSettings one. These marks
  // make the next ordinary PrepareDraw that sets blending apply its own again.
  c.StageSettingsDirty = 1;
  c.TextureChanged = 1;
  D3DCAPS9& caps = Graphics_D3D9_Device.Caps;
  // Makes each stage read the texture-coordinate set of its own number, within the device's limit
  // and the size of the cached stage array.
  for (DWORD s = 0; s < caps.MaxSimultaneousTextures && s < static_cast<DWORD>(kD3D9Stages); ++s) {
    if (c.Stages[s].TexCoordIndex == static_cast<int>(s)) continue;
    DxApi_IDirect3DDevice9_SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    c.Stages[s].TexCoordIndex = static_cast<int>(s);
  }
  // Declarations 0 and 1 use the user's vertex shader. Other values fall back to a vertex format:
  // screen-space positions without a normal when transformed, otherwise positions with a normal.
  if (declaration >= 0 && declaration < 2) {
    Graphics_D3D9_StateCache_SetVertexDeclaration(c.UserShaderDeclarations[declaration]);
    Graphics_D3D9_StateCache_SetVertexShaderByHandle(UserShaders.vertexShader);
  } else {
    Graphics_D3D9_StateCache_ResetVertexShader(1);
    Graphics_D3D9_StateCache_SetFVF(transformed ? D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2
                                                : D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR |
                                                      D3DFVF_TEX2);
  }
  // Only the pixel shader's result reaches the caller. The results of the calls before it are not
  // checked.
  return Graphics_D3D9_StateCache_SetPixelShaderByHandle(UserShaders.pixelShader);
}

}  // namespace ZeRad
