// Direct3D 9 model mesh drawing: the per-model state, the material, the model shader codes and the
// texture stages of both ways, and the normal and toon outline passes of a mesh. A triangle list
// with a place in its model base's shared buffers is drawn by the model shaders (skinned on the
// device); one without (free bones, buffers not made, no programmable shaders) from its CPU vertex
// arrays through the fixed-function stages.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/shadow_map.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_system.h"

namespace ZeRad {

namespace {

constexpr float kVisibleAlpha9 = 1e-7f;
constexpr float kOutlineMinimum9 = 1e-6f;
// The device's blend factors while blending is off.
constexpr int kDefaultSrcBlend = D3DBLEND_ONE;
constexpr int kDefaultDestBlend = D3DBLEND_ZERO;

// The effective graph of a texture, and of one used as a sphere map.
int TextureGraph(const MODEL_TEXTURE& t) {
  return t.useUserGraph ? t.userGraph
         : t.useReplaceGraph ? t.replaceGraph
         : t.baseData->useAlphaGraph ? t.baseData->alphaGraphHandle
                                     : t.baseData->graphHandle;
}

int SphereGraph(const MODEL_TEXTURE& t, int blendType) {
  if (t.useUserGraph) return t.userGraph;
  if (t.useReplaceGraph && !t.ignoreSphereReplace) return t.replaceGraph;
  if (t.baseData->useAlphaGraph) return t.baseData->alphaGraphHandle;
  if (!t.baseData->noImage) return t.baseData->graphHandle;
  if (MV1Man.texNullWhiteGraph < 0) MV1_CreateBuiltInTextures();
  return blendType == 2 ? MV1Man.texNullWhiteGraph : MV1Man.texNullBlackGraph;
}

int WhiteGraph() {
  if (MV1Man.texNullWhiteGraph < 0) {
    MV1_CreateBuiltInTextures();
    Graphics_D3D9_BeginScene();
  }
  return MV1Man.texNullWhiteGraph;
}

int FallbackToon(int index) {
  const int graph = MV1_FallbackToonGraph(index);
  Graphics_D3D9_BeginScene();
  return graph;
}

void Sampler(const MODEL_TEXTURE& t, int stage, bool clampAll) {
  static constexpr int kFilters[3][3] = {{D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
                                         {D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
                                         {D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, D3DTEXF_LINEAR}};
  const int mode = std::clamp(t.filterMode, 0, 2);
  if (clampAll)
    Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, stage);
  else
    Graphics_D3D9_StateCache_SetTextureAddressUVW(t.addressModeU, t.addressModeV, D3DTADDRESS_CLAMP, stage);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 17, kFilters[mode][0]);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 16, kFilters[mode][1]);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 18, kFilters[mode][2]);
}

void Stage(D3D9BLENDSTAGE& s, int graph, int set, DWORD colourArg1, DWORD colourOp, DWORD colourArg2, DWORD alphaArg1,
           DWORD alphaOp, DWORD alphaArg2) {
  s = D3D9BLENDSTAGE{};
  s.Texture = graph > 0 ? graph : 0;
  s.TexCoordIndex = set;
  s.ColorArg1 = static_cast<int16_t>(colourArg1);
  s.ColorOp = static_cast<int16_t>(colourOp);
  s.ColorArg2 = static_cast<int16_t>(colourArg2);
  s.AlphaArg1 = static_cast<int16_t>(alphaArg1);
  s.AlphaOp = static_cast<int16_t>(alphaOp);
  s.AlphaArg2 = static_cast<int16_t>(alphaArg2);
}

// "Keep" in the alpha column: the current alpha passes through.
void KeepAlpha(D3D9BLENDSTAGE& s) {
  s.AlphaArg1 = D3DTA_CURRENT;
  s.AlphaOp = D3DTOP_SELECTARG1;
  s.AlphaArg2 = D3DTA_CURRENT;
}

int BlendMode(const MODEL_MESH* mesh) {
  if (DrawSettings.DrawingShadowMap) return 0;
  return mesh->drawBlendMode != -1 ? mesh->drawBlendMode : mesh->material->drawBlendMode;
}

// The opacity stage (when the factor's alpha is below 255) and the closing stage.
int CloseStages(D3D9BLENDDESC& d, int count, int mode) {
  if (d.TextureFactor != 0xFFFFFFFFu) {
    if (mode == 11)
      Stage(d.Stages[count], 0, 0, D3DTA_CURRENT, D3DTOP_BLENDFACTORALPHA, D3DTA_TFACTOR, D3DTA_CURRENT,
            D3DTOP_SELECTARG1, D3DTA_CURRENT);
    else
      Stage(d.Stages[count], 0, 0, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_MODULATE,
            D3DTA_TFACTOR);
    ++count;
  }
  Stage(d.Stages[count], 0, 0, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_DISABLE,
        D3DTA_DIFFUSE);
  d.StageCount = count + 1;
  return count + 1;
}

void Header(D3D9BLENDDESC& d, const MODEL_MESH* mesh) {
  const MODEL_MATERIAL& m = *mesh->material;
  d.AlphaTestEnable = m.useAlphaTest;
  d.AlphaFunc = m.alphaFunc;
  d.AlphaRef = m.alphaRef;
  d.SeparateAlphaBlendEnable = 0;
  d.SrcBlendAlpha = d.DestBlendAlpha = d.BlendOpAlpha = -1;
  const int param = mesh->drawBlendParam != -1 ? mesh->drawBlendParam : m.drawBlendParam;
  // The opacity is the model's own value times the front end's, unchecked: the alpha byte ends at
  // the nearer bound, and at 0 for a value that is not a number.
  const float alpha = static_cast<float>(param) * mesh->effective.opacityRate;
  const DWORD alphaByte = alpha > 0.0f ? static_cast<DWORD>(std::min(alpha, 255.0f)) : 0;
  d.TextureFactor = alphaByte << 24 | 0xFFFFFF;
}

// Blend fields of the outline: the modes its table names; the mesh's own for the others.
void OutlineBlend(D3D9BLENDDESC& d, int mode) {
  auto set = [&](int enable, int src, int dest) {
    d.AlphaBlendEnable = enable;
    d.SrcBlend = src;
    d.DestBlend = dest;
    d.BlendOp = D3DBLENDOP_ADD;
  };
  switch (mode) {
    case 0: set(0, kDefaultSrcBlend, kDefaultDestBlend); break;
    case 1: case 10: set(1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); break;
    case 2: set(1, D3DBLEND_SRCALPHA, D3DBLEND_ONE); break;
    case 4: case 11: set(1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR); break;
    default: break;
  }
}

// Pixel register 22: the model's premultiplying switch and the front end's additive colour in the
// shader's 0 to 1. The front end's own write of the colour clears the switch, so a model that sets
// its materials' colour writes the register again.
void WriteAdditiveColour(int premultiplied) {
  const float values[4] = {premultiplied ? 1.0f : 0.0f, DrawSettings.AdditiveColorF[0], DrawSettings.AdditiveColorF[1],
                           DrawSettings.AdditiveColorF[2]};
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 0, 22, values, 1, 1);
}

}  // namespace

void MV1_D3D9_AddMaterialDigits(MV1_D3D9_SHADERCODES* c, const MODEL_MATERIAL& material, int specular) {
  auto drop = [](int& code, int weight, int radix) { code -= code / weight % radix * weight; };
  const int type = material.baseData->type;
  if (type >= 3 && type <= 8) {
    drop(c->pixel2, 2, 84);
    drop(c->pixel, 2, 10);
    for (const auto& [weight, radix] : {std::pair{3840, 3}, {2, 20}, {40, 4}, {160, 2}, {1, 2}}) drop(c->vertex, weight, radix);
    c->pixel += type * 230400;
  } else if (type == 1) {
    c->pixel += 1920;
    c->pixel2 += 161280;
    if (material.diffuseGradBlendType == 2) c->pixel += 160, c->pixel2 += 1344;
    if (material.specularGradBlendType == 1 && specular) c->pixel += 80, c->pixel2 += 672;
  } else if (type == 2) {
    c->pixel += 2880;
    c->pixel2 += 169344;
    if (material.sphereMapTexture >= 0 && material.sphereMapBlendType == 2) c->pixel += 320, c->pixel2 += 2688;
    if (material.sphereMapTexture >= 0 && material.sphereMapBlendType == 1) c->pixel += 640, c->pixel2 += 5376;
  }
  if (material.diffuseLayerNum > 1) {
    const int layer = std::clamp(material.diffuseLayer[1].blendType + 1, 1, 4);
    c->pixel += 3840 * layer;
    c->pixel2 += 16128 * layer;
  }
  if (material.baseData->normalLayerNum > 0) {
    c->vertex += 160;
    c->pixel += 20;
    c->vertexTable += 4;
    c->pixel2 += 168;
  }
  if (specular) c->vertex += 1, c->pixel += 1, c->pixel2 += 1;
  if (material.specularLayerNum > 0) c->pixel += 40, c->pixel2 += 336;
}

bool MV1_D3D9_SetupMeshRenderState(MV1_D3D9_SHADERCODES* codes, D3D9BLENDDESC* d, MODEL_MESH* mesh,
                                    int* specularOut) {
  const MODEL_MATERIAL& material = *mesh->material;
  const MODELBASE_MESH& base = *mesh->baseData;
  COLOR_F diffuse = material.diffuse, ambient = material.ambient, specular = material.specular,
          emissive = material.emissive;
  if (mesh->effective.useColorScale) {
    auto scale = [](COLOR_F& c, const COLOR_F& s) { c = {c.r * s.r, c.g * s.g, c.b * s.b, c.a * s.a}; };
    scale(diffuse, mesh->effective.diffuseScale);
    scale(ambient, mesh->effective.ambientScale);
    scale(specular, mesh->effective.specularScale);
    scale(emissive, mesh->effective.emissiveScale);
  }
  if (!(diffuse.a > kVisibleAlpha9)) return false;
  std::memcpy(Material.typeParam, material.typeParam, sizeof material.typeParam);
  Material.changedByModel = 1;
  Graphics_D3D9_StateCache.Changed = 1;
  D3DMATERIAL9 m{};
  m.Diffuse = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
  m.Ambient = {ambient.r, ambient.g, ambient.b, ambient.a};
  m.Specular = {specular.r, specular.g, specular.b, specular.a};
  m.Emissive = {emissive.r, emissive.g, emissive.b, emissive.a};
  m.Power = material.power;
  Graphics_D3D9_StateCache_SetMaterial(m, material.typeParam);
  Graphics_D3D9_StateCache_SetCullMode(DrawSettings.DrawingShadowMap ? 0 : base.backCulling);
  SetDrawAdditiveColor(material.drawAddColorR, material.drawAddColorG, material.drawAddColorB);
  const int premultiplied = mesh->container->container->usePremultipliedAlpha;
  WriteAdditiveColour(premultiplied);
  Header(*d, mesh);
  const int mode = BlendMode(mesh);
  const int source = premultiplied ? D3DBLEND_ONE : D3DBLEND_SRCALPHA;
  auto set = [&](int enable, int src, int dest, int op) {
    d->AlphaBlendEnable = enable;
    d->SrcBlend = src;
    d->DestBlend = dest;
    d->BlendOp = op;
  };
  switch (mode) {
    case 0: set(0, kDefaultSrcBlend, kDefaultDestBlend, D3DBLENDOP_ADD); break;
    case 1: set(1, source, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 2: set(1, source, D3DBLEND_ONE, D3DBLENDOP_ADD); break;
    case 3: set(1, source, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT); break;
    case 4: case 11: set(1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD); break;
    case 10: set(1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD); break;
    case 14: set(1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD); break;
    // The other modes set no blend: the previous description's fields stay.
    default: break;
  }
  const int type = material.baseData->type;
  const bool toon = type == 1 || type == 2;
  int specularOn = base.useVertexSpecularColor || specular.r > 1e-5f || specular.g > 1e-5f || specular.b > 1e-5f ? 1 : 0;
  if (toon && !GraphSystem.ProgrammableShaders) specularOn = 0;
  Graphics_D3D9_StateCache_SetSpecularEnable(specularOn);
  *specularOut = specularOn;
  if (toon && !GraphSystem.ProgrammableShaders) {
    Graphics_D3D9_StateCache_SetDiffuseFromVertex(1);
    Graphics_D3D9_StateCache_SetSpecularFromVertex(1);
  } else {
    Graphics_D3D9_StateCache_SetDiffuseFromVertex(base.useVertexDiffuseColor ? 1 : 0);
    Graphics_D3D9_StateCache_SetSpecularFromVertex(base.useVertexSpecularColor ? 1 : 0);
  }
  if (type != 0)
    Graphics_D3D9_StateCache_SetLighting(0);
  else
    SetLightingEnable(LightSystem.lightingDisabled ? 0 : 1);
  MV1_D3D9_AddMaterialDigits(codes, material, specularOn);
  return true;
}

namespace {

// Binds a graph to a stage of the shader way: the stage's sampler and coordinate set are its own
// number, the shaders do the blending.
void Bind(D3D9BLENDDESC& d, int stage, int graph) {
  d.Stages[stage].Texture = graph > 0 ? graph : 0;
  d.Stages[stage].TexCoordIndex = stage;
}

void ClampedLinearSampler(int stage) {
  Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, stage);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 16, D3DTEXF_LINEAR);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 17, D3DTEXF_LINEAR);
  Graphics_D3D9_StateCache_SetSamplerFilter(stage, 18, D3DTEXF_LINEAR);
}

// The UV scale of the first diffuse layer's texture; false when it is 1 (within 1e-4).
bool LayerScale(const MODEL_MATERIAL& material, const MODEL_HANDLE_DATA& model, float* u, float* v) {
  *u = *v = 1.0f;
  if (material.diffuseLayerNum <= 0) return false;
  const MODEL_TEXTURE& t = model.texture[material.diffuseLayer[0].texture];
  *u = t.scaleU;
  *v = t.scaleV;
  return std::fabs(*u - 1.0f) > 1e-4f || std::fabs(*v - 1.0f) > 1e-4f;
}

void ShaderWayStages(D3D9BLENDDESC* d, MODEL_MESH* mesh) {
  const MODEL_MATERIAL& material = *mesh->material;
  MODEL_HANDLE_DATA& model = *mesh->container->container;
  const MODEL_FRAME& frame = *mesh->container;
  const int type = material.baseData->type;
  const bool toon = type == 1 || type == 2;
  // The texture-coordinate transform of the first set: two rows over (u, v, 1, 1).
  float scaleU, scaleV;
  const bool scaled = LayerScale(material, model, &scaleU, &scaleV);
  // A scale alone scales the frame's own matrix, as on Direct3D 11.
  float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};
  if (frame.textureTransformOn || scaled) {
    const MATRIX4& m = frame.textureMatrix;
    for (int r = 0; r < 2; ++r)
      for (int k = 0; k < 4; ++k) rows[r][k] = m.m[k][r];
    rows[0][0] *= scaleU;
    rows[1][1] *= scaleV;
  }
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstVertexFloat, 2, 88, rows, 2, 0);
  for (int stage = 0; stage < 12; ++stage) d->Stages[stage] = D3D9BLENDSTAGE{0, stage, 0, -1, -1, -1, -1, -1, -1};
  // Every texture of this way samples with its own U and V address modes, the gradations and the
  // sphere map included.
  auto texture = [&](int stage, int index) {
    const MODEL_TEXTURE& t = model.texture[index];
    Bind(*d, stage, TextureGraph(t));
    Sampler(t, stage, false);
  };
  if (material.diffuseLayerNum > 0)
    texture(0, material.diffuseLayer[0].texture);
  else
    Bind(*d, 0, WhiteGraph());
  if (material.baseData->normalLayerNum > 0) texture(1, material.baseData->normalLayer);
  if (material.specularLayerNum > 0)
    texture(2, material.specularLayer);
  else if (toon)
    Bind(*d, 2, WhiteGraph());
  if (toon) {
    if (material.diffuseGradTexture >= 0)
      texture(3, material.diffuseGradTexture);
    else
      Bind(*d, 3, type == 1 ? FallbackToon(material.diffuseGradTexture) : WhiteGraph());
    if (material.specularGradTexture >= 0)
      texture(4, material.specularGradTexture);
    else
      Bind(*d, 4, FallbackToon(material.specularGradTexture));
    if (material.sphereMapTexture >= 0) {
      const MODEL_TEXTURE& t = model.texture[material.sphereMapTexture];
      Bind(*d, 5, SphereGraph(t, material.sphereMapBlendType));
      Sampler(t, 5, false);
    }
    ClampedLinearSampler(6);
    const float outline[2][4] = {
        {material.outLineColor.r, material.outLineColor.g, material.outLineColor.b, material.outLineColor.a},
        {1.0f / material.outLineWidth, 1.0f / material.outLineWidth, 1.0f / material.outLineWidth,
         1.0f / material.outLineWidth}};
    Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 2, 6, outline, 2, 0);
  }
  if (material.diffuseLayerNum > 1) texture(7, material.diffuseLayer[1].texture);
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot) {
    const int handle = ShadowMapSlots.handles[slot];
    if (handle <= 0) continue;
    d->Stages[8 + slot].Texture = handle;
    ClampedLinearSampler(8 + slot);
  }
  d->StageCount = 11;
  Graphics_D3D9_StateCache_SetStageBlend(d, 1, 1, 1);
  // Toon type 1 reads its brightest-colour table from sampler 6 when nothing else is there.
  IDirect3DVolumeTexture9* brightest = Graphics_D3D9_Device.MaxBrightnessVolumeTexture;
  if (type == 1 && d->Stages[6].Texture == 0 && brightest != nullptr) {
    DxApi_IDirect3DDevice9_SetTexture(6, brightest);
    Graphics_D3D9_StateCache.Stages[6].Texture = brightest;
  }
  Graphics_D3D9_StateCache_ResetTexCoordIndex();
}

void FixedWayStages(D3D9BLENDDESC* d, MODEL_MESH* mesh) {
  const MODEL_MATERIAL& material = *mesh->material;
  MODEL_HANDLE_DATA& model = *mesh->container->container;
  MODEL_FRAME& frame = *mesh->container;
  const int type = material.baseData->type;
  const bool toon = type == 1 || type == 2;
  // Texture transform of stages 0 to 3. Unlike the shader way, a scale alone scales the identity
  // here, not the frame's matrix while its flag is clear.
  float scaleU, scaleV;
  const bool scaled = LayerScale(material, model, &scaleU, &scaleV);
  MATRIX4 transform = frame.textureTransformOn ? frame.textureMatrix : kIdentityMatrix;
  if (scaled) {
    transform.m[0][0] *= scaleU;
    transform.m[1][1] *= scaleV;
  }
  for (int stage = 0; stage < 4; ++stage)
    SetTextureTransform(scaled || frame.textureTransformOn ? 1 : 0, transform, stage);
  int count = 0;
  if (material.diffuseLayerNum > 0) {
    const MODEL_TEXTURE& t = model.texture[material.diffuseLayer[0].texture];
    Stage(d->Stages[0], TextureGraph(t), 0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE,
          D3DTOP_MODULATE, D3DTA_DIFFUSE);
    Sampler(t, 0, false);
  } else {
    Stage(d->Stages[0], WhiteGraph(), 0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE,
          D3DTOP_MODULATE, D3DTA_DIFFUSE);
  }
  count = 1;
  if (!toon && material.diffuseLayerNum >= 2) {
    const MODEL_TEXTURE& t = model.texture[material.diffuseLayer[1].texture];
    const int blend = material.diffuseLayer[1].blendType;
    const DWORD op = blend == 1 ? D3DTOP_ADD : blend == 2 ? D3DTOP_MODULATE : blend == 3 ? D3DTOP_MODULATE2X
                                                                                     : D3DTOP_BLENDTEXTUREALPHA;
    Stage(d->Stages[count], TextureGraph(t), 1, D3DTA_TEXTURE, op, D3DTA_CURRENT, 0, 0, 0);
    KeepAlpha(d->Stages[count]);
    Sampler(t, count, false);
    ++count;
  }
  if (type == 2 && material.sphereMapTexture >= 0 && material.sphereMapBlendType != 3) {
    const MODEL_TEXTURE& t = model.texture[material.sphereMapTexture];
    const DWORD op = material.sphereMapBlendType == 1 ? D3DTOP_ADD : D3DTOP_MODULATE;
    Stage(d->Stages[count], SphereGraph(t, material.sphereMapBlendType), 2, D3DTA_TEXTURE, op, D3DTA_CURRENT, 0, 0, 0);
    KeepAlpha(d->Stages[count]);
    Sampler(t, count, true);
    ++count;
  }
  if (toon) {
    // With the temporary register, toon type 1 keeps the diffuse result aside while the specular
    // gradation is weighted by the specular colour, then puts the two together.
    const bool temp = type == 1 && Graphics_D3D9_Device.TextureStageTempSupported;
    const int index = material.diffuseGradTexture;
    const int graph = index >= 0 ? TextureGraph(model.texture[index]) : FallbackToon(-1);
    const DWORD op = material.diffuseGradBlendType == 2 ? D3DTOP_MODULATE : D3DTOP_BLENDTEXTUREALPHA;
    Stage(d->Stages[count], graph, 1, D3DTA_TEXTURE, op, D3DTA_CURRENT, 0, 0, 0);
    KeepAlpha(d->Stages[count]);
    d->Stages[count].ResultIsTemp = temp ? 1 : 0;
    if (index >= 0)
      Sampler(model.texture[index], count, true);
    else
      Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, count);
    ++count;
    if (type == 2) {
      Stage(d->Stages[count], 0, count, D3DTA_SPECULAR, D3DTOP_ADD, D3DTA_CURRENT, 0, 0, 0);
      d->Stages[count].TexCoordIndex = -1;  // left as it is
      KeepAlpha(d->Stages[count]);
      ++count;
    } else {
      const int specIndex = material.specularGradTexture;
      const int blend = material.specularGradBlendType;
      // Without the temporary register an added gradation cannot be weighted: the fallback
      // gradation (none for a texture of the model's own) serves.
      const bool fallback = specIndex == -1 || (!temp && blend == 1);
      const int specGraph = fallback ? FallbackToon(specIndex) : TextureGraph(model.texture[specIndex]);
      if (temp) {
        Stage(d->Stages[count], specGraph, 2, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_SPECULAR, 0, 0, 0);
      } else {
        const DWORD specOp = blend == 1 ? D3DTOP_ADD : D3DTOP_BLENDTEXTUREALPHA;
        Stage(d->Stages[count], specGraph, 2, D3DTA_TEXTURE, specOp, D3DTA_CURRENT, 0, 0, 0);
      }
      KeepAlpha(d->Stages[count]);
      if (!fallback && specIndex >= 0)
        Sampler(model.texture[specIndex], count, true);
      else
        Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, count);
      ++count;
      if (temp) {
        if (blend == 1)
          Stage(d->Stages[count], 0, 0, D3DTA_TEMP, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEMP, D3DTOP_SELECTARG1, D3DTA_TEMP);
        else
          Stage(d->Stages[count], 0, 0, D3DTA_CURRENT, D3DTOP_BLENDCURRENTALPHA, D3DTA_TEMP, D3DTA_TEMP,
                D3DTOP_SELECTARG1, D3DTA_TEMP);
        ++count;
      }
    }
  }
  CloseStages(*d, count, BlendMode(mesh));
  Graphics_D3D9_StateCache_SetStageBlend(d, 0, 1, 1);
}

}  // namespace

void MV1_D3D9_SetupMeshMaterial(D3D9BLENDDESC* d, MODEL_MESH* mesh, int shaderWay, int specular) {
  const int type = mesh->material->baseData->type;
  // Toon materials light through their gradations, not the device's specular.
  Graphics_D3D9_StateCache_SetSpecularEnable(!shaderWay && (type == 1 || type == 2) ? 0 : specular);
  if (shaderWay)
    ShaderWayStages(d, mesh);
  else
    FixedWayStages(d, mesh);
}

void MV1_D3D9_SetupBlankTextureStages(D3D9BLENDDESC* d, MODEL_MESH* mesh, int shaderWay) {
  const int white = WhiteGraph();
  if (shaderWay) {
    d->StageCount = 3;
    Bind(*d, 0, white);
    Graphics_D3D9_StateCache_SetStageBlend(d, 1, 1, 1);
    Graphics_D3D9_StateCache_ResetTexCoordIndex();
    return;
  }
  Stage(d->Stages[0], white, 0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE,
        D3DTA_DIFFUSE);
  CloseStages(*d, 1, BlendMode(mesh));
  Graphics_D3D9_StateCache_SetStageBlend(d, 0, 1, 1);
}

void MV1_D3D9_SetupOutlineMaterial(D3D9BLENDDESC* d, MODEL_MESH* mesh, float width) {
  const MODEL_MATERIAL& material = *mesh->material;
  D3DMATERIAL9 m{};
  m.Diffuse = {material.outLineColor.r, material.outLineColor.g, material.outLineColor.b, 1.0f};
  Material.changedByModel = 1;
  Graphics_D3D9_StateCache.Changed = 1;
  Graphics_D3D9_StateCache_SetMaterial(m, material.typeParam);
  const float widths[4] = {width, width, width, width};
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstVertexFloat, 2, 42, widths, 1, 0);
  Graphics_D3D9_StateCache_SetCullMode(2);
  SetDrawAdditiveColor(material.drawAddColorR, material.drawAddColorG, material.drawAddColorB);
  WriteAdditiveColour(mesh->container->container->usePremultipliedAlpha);
  Header(*d, mesh);
  OutlineBlend(*d, BlendMode(mesh));
  d->StageCount = 1;
  Graphics_D3D9_StateCache_SetSpecularEnable(0);
  Graphics_D3D9_StateCache_SetLighting(0);
}

int MV1_D3D9_BeginModelDraw(MODEL_HANDLE_DATA* model) {
  Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, 5);
  // Under an active mask the model draws into the mask screen like every other draw: the bracket
  // stays open until the front end closes it.
  if (MaskState.active && !MaskState.pending) {
    Mask_BeginDraw(DrawSettings.ClipArea);
    MaskState.pending = 1;
  }
  FlushPendingDraws();
  Graphics_Light_ApplySettings();
  MV1Man.identityWorldSent = 0;
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_StateCache_SetDepthEnable(model->zEnable);
  Graphics_D3D9_StateCache_SetDepthWriteEnable(model->zWriteEnable);
  Graphics_D3D9_StateCache_SetDepthFunc(model->zFunc);
  Graphics_D3D9_StateCache_SetDepthBias(model->zBias);
  Graphics_D3D9_StateCache_SetShadeMode(2);
  Graphics_DrawSetting_ApplyFogEnable();
  for (int s = 0; s < 3; ++s) Graphics_D3D9_StateCache_SetMaxAnisotropy(model->maxAnisotropy, s);
  Graphics_D3D9_StateCache_SetFillMode(model->wireFrame ? 2 : 3);
  if (!Camera.State3DValid && GraphSystem.HardwareActive) Graphics_DrawSetting_Restore3D(0);
  Camera.WorldSent = 0;
  Camera.State3DValid = 0;
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  c.DrawMode = 3;
  c.AlphaTestMode = -1;
  c.AlphaTestRef = 0;
  c.Changed = 1;
  WriteAdditiveColour(model->usePremultipliedAlpha);
  return 0;
}

namespace {

// One pass over a mesh's triangle lists: the normal pass, or the toon outline pass with its
// width. Each pass keeps which way (shaders 1, fixed-function 0, none yet -1) set its stages last.
struct Pass {
  MODEL_MESH* mesh;
  bool outline;
  float width;
  D3D9BLENDDESC* description;
  MV1_D3D9_SHADERCODES codes;
  int specular;
  int setupMode = -1;
};

void SetupStages(Pass& p, int way) {
  if (p.setupMode == way) return;
  if (p.outline)
    MV1_D3D9_SetupBlankTextureStages(p.description, p.mesh, way);
  else
    MV1_D3D9_SetupMeshMaterial(p.description, p.mesh, way, p.specular);
  p.setupMode = way;
}

void SendMatrices(const MATRIX3X4* matrices, int count) {
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstVertexFloat, 0, 94, matrices,
                                        3 * count, 0);
}

void DrawIndexed(INT baseVertex, UINT vertices, UINT start, UINT primitives) {
  DxApi_IDirect3DDevice9_DrawIndexedPrimitive(D3DPT_TRIANGLELIST, baseVertex, 0, vertices, start, primitives);
  GraphSystem.DrawCallCount += 1;
}

// The hardware way of one triangle list; false when the list has to take the software way.
bool DrawHardware(Pass& p, int i) {
  MODEL_FRAME& frame = *p.mesh->container;
  MODEL_HANDLE_DATA& model = *frame.container;
  const MODELBASE_HANDLE_DATA& base = *model.baseData;
  MODELBASE_TRIANGLELIST& list = p.mesh->baseData->triangleList[i];
  const MODELBASE_VERTEXBUFFER_D3D9* record = list.vertexBufferD3D9;
  if (list.vertexType == kMV1VertexFreeBone || record == nullptr || record->triple.vertex == nullptr ||
      record->triple.index == nullptr)
    return false;
  const bool pack = base.usePackDraw != 0;
  MV1_D3D9_SHADERCODES c = p.codes;
  if (list.vertexType == kMV1VertexSkin8) {
    c.vertex += 640;
    c.vertexTable += 16;
  } else if (list.vertexType == kMV1VertexSkin4 || pack) {
    c.vertex += 320;
    c.vertexTable += 8;
  }
  if (Graphics_D3D9_SelectModelShaders(c.vertex, c.vertexTable, c.pixel, c.pixel2) == 0) return false;
  Graphics_D3D9_StateCache_SetVertexDeclarationByType(c.vertex / 160 % 2, c.vertex / 320 % 3, p.outline ? 1 : 2);
  IDirect3DVertexBuffer9* own = p.mesh->triangleList != nullptr ? p.mesh->triangleList[i].d3d9Vertex : nullptr;
  Graphics_D3D9_StateCache_SetVertexBuffer(own != nullptr ? own : record->triple.vertex,
                                           static_cast<UINT>(record->stride));
  SetupStages(p, 1);
  Graphics_D3D9_StateCache_SetIndexBuffer(record->triple.index);
  const INT baseVertex = own != nullptr ? 0 : list.vBufStartVertex;
  const UINT start = static_cast<UINT>(p.outline ? list.vBufStartOutlineIndex : list.vBufStartIndex);
  const UINT triangles = (p.outline ? list.toonOutlineIndexNum : list.indexNum) / 3u;
  const UINT vertices = static_cast<UINT>(list.vertexNum);
  MATRIX3X4 matrices[kMV1BoneBufferMatrices];
  if (pack) {
    // One block of matrices per instance: the frame's for a rigid list, the list's bones'
    // otherwise, each at its place in the block. They are floats already.
    const bool rigid = list.vertexType == kMV1VertexRigid;
    const int perCopy = rigid ? 1 : list.useBoneNum;
    const int batch = perCopy > 0 ? std::min(list.packDrawMaxNum, kMV1BoneBufferMatrices / perCopy) : 0;
    if (batch <= 0 || model.packDrawMatrix == nullptr) return true;
    const MATRIX3X4* source = model.packDrawMatrix;
    if (rigid) source += (&frame - model.frame) + base.packDrawFrameMatrixIndex;
    for (int remaining = model.packDrawNum; remaining > 0;) {
      const int n = std::min(remaining, batch);
      int slot = 0;
      for (int k = 0; k < n; ++k, source += base.packDrawMatrixUnitNum) {
        if (rigid) {
          matrices[slot++] = *source;
          continue;
        }
        for (int b = 0; b < list.useBoneNum; ++b) {
          const MATRIX3X4_D* bone = MV1_ListBoneMatrix(frame, list, b);
          matrices[slot++] = bone != nullptr ? source[bone - model.skinBoneMatrix] : MATRIX3X4{};
        }
      }
      SendMatrices(matrices, slot);
      DrawIndexed(baseVertex, vertices * static_cast<UINT>(n), start, triangles * static_cast<UINT>(n));
      remaining -= n;
    }
    return true;
  }
  // The bone limit is checked before anything is written: a list over it is left out.
  if (list.vertexType != kMV1VertexRigid && list.useBoneNum > kMV1BoneBufferMatrices) return true;
  const int shadow = MV1_DoublePrecisionShadowFlag();
  bool viewFolded = false;
  int count = 0;
  if (list.vertexType == kMV1VertexRigid) {
    matrices[count++] = MV1_StageMatrix(&frame.localWorldMatrix, shadow, &viewFolded);
  } else {
    for (int b = 0; b < list.useBoneNum; ++b) {
      const MATRIX3X4_D* bone = MV1_ListBoneMatrix(frame, list, b);
      matrices[count++] = MV1_StageMatrix(bone != nullptr ? bone : &kMV1ZeroBone, shadow, &viewFolded);
    }
  }
  SendMatrices(matrices, count);
  // The matrices hold the view already (computed in double precision): the device's is the
  // identity for the draw.
  auto setView = [](const MATRIX4& m) {
    D3DMATRIX view;
    std::memcpy(&view, &m, sizeof view);
    Graphics_D3D9_StateCache_SetViewMatrix(view);
  };
  if (viewFolded) setView(kIdentityMatrix);
  DrawIndexed(baseVertex, vertices, start, triangles);
  if (viewFolded) setView(Camera.viewF);
  return true;
}

// Whether an axis of a frame or bone matrix has a squared length outside 0.999 to 1.001: the
// normals it carries then need making unit length again before the toon lighting.
bool ScalesNormals(const void* matrix) {
  if (matrix == nullptr) return false;
  for (int axis = 0; axis < 3; ++axis) {
    double squared = 0.0;
    for (int r = 0; r < 3; ++r) {
      const double v = DrawSettings.MatrixDouble ? static_cast<const MATRIX3X4_D*>(matrix)->m[r][axis]
                                                 : static_cast<const MATRIX3X4*>(matrix)->m[r][axis];
      squared += v * v;
    }
    if (squared < 0.999 || squared > 1.001) return true;
  }
  return false;
}

// The matrices a list's CPU vertices went through: the frame's for a rigid list, the list's
// bones for up to 4 or 8 bones, every skin bone of the frame for free bones.
bool ListScalesNormals(const MODELBASE_TRIANGLELIST& list, const MODEL_FRAME& frame) {
  if (list.vertexType == kMV1VertexRigid) return ScalesNormals(&frame.localWorldMatrix);
  const bool freeBones = list.vertexType == kMV1VertexFreeBone;
  const int count = freeBones ? frame.baseData->skinBoneNum : list.useBoneNum;
  for (int b = 0; b < count; ++b)
    if (ScalesNormals(freeBones ? frame.skinBoneMatrix[b] : MV1_ListBoneMatrix(frame, list, b))) return true;
  return false;
}

// The software way of one triangle list: its CPU vertex arrays through the fixed-function stages.
void DrawSoftware(Pass& p, int i) {
  MODEL_MESH* mesh = p.mesh;
  const bool outline = p.outline;
  const float width = p.width;
  MODEL_FRAME& frame = *mesh->container;
  MODELBASE_MESH& baseMesh = *mesh->baseData;
  MODELBASE_TRIANGLELIST& list = baseMesh.triangleList[i];
  if (list.vertexType == kMV1VertexRigid) {
    MATRIX4 world;
    Matrix3x4ToMatrix(&world, &frame.localWorldMatrix);
    Graphics_DrawSetting_SetTempWorldMatrix(world);
    MV1Man.identityWorldSent = 0;
  } else if (!MV1Man.identityWorldSent) {
    // The CPU skinning produces world positions.
    Graphics_DrawSetting_SetTempWorldMatrix(kIdentityMatrix);
    MV1Man.identityWorldSent = 1;
  }
  SetupStages(p, 0);
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  // A list whose arrays cannot be made is left out.
  if (!MV1_D3D9_SetupMeshVertexArray(&list)) return;
  // The outline pass draws from the positions the normal pass of this draw computed.
  if (!list.updatedThisDraw) {
    const uint8_t* shape = baseMesh.shape && mesh->triangleList != nullptr ? mesh->triangleList[i].d3d9ShapeSource : nullptr;
    MV1_D3D9_UpdateCpuPositions(&list, &frame, shape, DrawSettings.MatrixDouble);
    list.updatedThisDraw = 1;
  }
  const int type = mesh->material->baseData->type;
  if (!outline && (type == 1 || type == 2)) {
    MV1_D3D9_TOON_INPUTS in;
    MV1_D3D9_ToonInputsFromDevice(&in);
    in.sphereMap = type == 2 && mesh->material->sphereMapTexture >= 0;
    MATRIX4 world;
    Matrix3x4ToMatrix(&world, &frame.localWorldMatrix);
    MV1_D3D9_ComputeVertexColors(&list, ListScalesNormals(list, frame) ? 1 : 0,
                                 list.vertexType == kMV1VertexRigid ? &world : nullptr, in);
  }
  Graphics_D3D9_StateCache_SetVertexShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetPixelShader(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  if (outline) {
    if (!MV1_D3D9_SetupOutlineVertexArray(&list)) return;
    MV1_D3D9_WriteOutlineVertices(&list, width, mesh->material->outLineColor);
    Graphics_D3D9_StateCache_SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    DxApi_IDirect3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexNum),
                                                  list.toonOutlineIndexNum / 3u, list.toonOutlineIndex, D3DFMT_INDEX16,
                                                  MV1_D3D9_OutlineVertices(&list), 16);
  } else {
    // Within the format's eight texture-coordinate sets: at most six of the mesh's and two more.
    const int sets = MV1_D3D9_CpuVertexUVSets(baseMesh) + 2;
    DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (static_cast<DWORD>(sets) << 8);
    for (int k = 0; k < sets; ++k) fvf |= D3DFVF_TEXCOORDSIZE4(k);
    Graphics_D3D9_StateCache_SetFVF(fvf);
    DxApi_IDirect3DDevice9_DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(list.vertexNum),
                                                  list.indexNum / 3u, list.index, D3DFMT_INDEX16, list.d3d9CpuVertex,
                                                  list.d3d9CpuVertexStride);
  }
  GraphSystem.DrawCallCount += 1;
}

}  // namespace

void MV1_D3D9_DrawMesh(MODEL_MESH* mesh, int filter) {
  if (Graphics_Platform_HasDevice() == 0) return;
  MODEL_FRAME& frame = *mesh->container;
  MODEL_HANDLE_DATA& model = *frame.container;
  D3D9BLENDDESC d{};
  MV1_D3D9_SHADERCODES codes{Graphics_D3D9_ShaderIndex[0], Graphics_D3D9_ShaderIndex[2], Graphics_D3D9_ShaderIndex[1],
                             Graphics_D3D9_ShaderIndex[3]};
  int specular = 0;
  if (!MV1_D3D9_SetupMeshRenderState(&codes, &d, mesh, &specular)) return;
  MODELBASE_MESH& baseMesh = *mesh->baseData;
  for (int i = 0; i < baseMesh.triangleListNum; ++i) baseMesh.triangleList[i].updatedThisDraw = 0;
  auto run = [&](Pass& pass) {
    for (int i = 0; i < baseMesh.triangleListNum; ++i) {
      if (filter >= 0 && i != filter) continue;
      const MODELBASE_TRIANGLELIST& list = baseMesh.triangleList[i];
      if (list.vertexType > kMV1VertexFreeBone || (pass.outline && list.toonOutlineIndexNum == 0)) continue;
      if (!DrawHardware(pass, i)) DrawSoftware(pass, i);
    }
  };
  if (!model.skipNormalPass) {
    Pass normal{mesh, false, 0.0f, &d, codes, specular};
    run(normal);
  }
  const MODEL_MATERIAL& material = *mesh->material;
  const int type = material.baseData->type;
  if (model.outlineOff || (type != 1 && type != 2) || DrawSettings.DrawingShadowMap) return;
  if (material.outLineWidth > kOutlineMinimum9 || material.outLineDotWidth > kOutlineMinimum9) {
    const float width = MV1_OutlineWidth(frame, material);
    // The outline family without lights, with the fog of the normal pass; the normal-map digit
    // keeps the vertex declaration in step with the mesh's buffer format.
    const D3D9STATECACHE& cache = Graphics_D3D9_StateCache;
    MV1_D3D9_SHADERCODES outline{7680 + 40 * (cache.FogEnable ? cache.FogVertexMode : 0), 0, 0, 0};
    if (material.baseData->normalLayerNum > 0) outline.vertex += 160;
    MV1_D3D9_SetupOutlineMaterial(&d, mesh, width);
    Pass pass{mesh, true, width, &d, outline, 0};
    run(pass);
  }
  SetLightingEnable(LightSystem.lightingDisabled ? 0 : 1);
}

}  // namespace ZeRad
