// Direct3D 9 model mesh drawing: the per-model state, the material and texture stages of the
// fixed-function way, and the normal and toon outline passes of a mesh drawn from the CPU
// vertex arrays. The model shaders of the back end are not there yet, so every triangle list
// takes the fixed-function way (the path a device without shaders takes).
#include <algorithm>
#include <cmath>
#include <cstring>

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
#include "library/graphics/shadow_map.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_system.h"

namespace ZeRad {

namespace {

constexpr float kVisibleAlpha = 1e-7f;
constexpr float kOutlineMinimum = 1e-6f;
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
  if (MV1_FrontEndStandIn.drawingShadowMap) return 0;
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
  d.TextureFactor = (static_cast<DWORD>(static_cast<int>(param * mesh->effective.opacityRate)) << 24) | 0xFFFFFF;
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

}  // namespace

bool MV1_D3D9_SetupMeshRenderState(D3D9BLENDDESC* d, MODEL_MESH* mesh, int* specularOut) {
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
  if (!(diffuse.a > kVisibleAlpha)) return false;
  std::memcpy(MV1_FrontEndStandIn.materialTypeParam, material.typeParam, sizeof material.typeParam);
  MV1_FrontEndStandIn.materialChangedByModel = 1;
  Graphics_D3D9_StateCache.Changed = 1;
  D3DMATERIAL9 m{};
  m.Diffuse = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
  m.Ambient = {ambient.r, ambient.g, ambient.b, ambient.a};
  m.Specular = {specular.r, specular.g, specular.b, specular.a};
  m.Emissive = {emissive.r, emissive.g, emissive.b, emissive.a};
  m.Power = material.power;
  Graphics_D3D9_StateCache_SetMaterial(m, material.typeParam);
  Graphics_D3D9_StateCache_SetCullMode(MV1_FrontEndStandIn.drawingShadowMap ? 0 : base.backCulling);
  SetDrawAdditiveColor(material.drawAddColorR, material.drawAddColorG, material.drawAddColorB);
  Header(*d, mesh);
  const int mode = BlendMode(mesh);
  const int premultiplied = mesh->container->container->usePremultipliedAlpha;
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
  return true;
}

void MV1_D3D9_SetupMeshMaterial(D3D9BLENDDESC* d, MODEL_MESH* mesh, int specular) {
  const MODEL_MATERIAL& material = *mesh->material;
  MODEL_HANDLE_DATA& model = *mesh->container->container;
  MODEL_FRAME& frame = *mesh->container;
  const int type = material.baseData->type;
  const bool toon = type == 1 || type == 2;
  Graphics_D3D9_StateCache_SetSpecularEnable(toon ? 0 : specular);
  // Texture transform of stages 0 to 3.
  float scaleU = 1.0f, scaleV = 1.0f;
  bool scaled = false;
  if (material.diffuseLayerNum > 0) {
    const MODEL_TEXTURE& t = model.texture[material.diffuseLayer[0].texture];
    scaleU = t.scaleU;
    scaleV = t.scaleV;
    scaled = std::fabs(scaleU - 1.0f) > 1e-4f || std::fabs(scaleV - 1.0f) > 1e-4f;
  }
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
    const int index = material.diffuseGradTexture;
    const int graph = index >= 0 ? TextureGraph(model.texture[index]) : FallbackToon(-1);
    const DWORD op = material.diffuseGradBlendType == 2 ? D3DTOP_MODULATE : D3DTOP_BLENDTEXTUREALPHA;
    Stage(d->Stages[count], graph, 1, D3DTA_TEXTURE, op, D3DTA_CURRENT, 0, 0, 0);
    KeepAlpha(d->Stages[count]);
    if (index >= 0)
      Sampler(model.texture[index], count, true);
    else
      Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, count);
    ++count;
    if (type == 2) {
      Stage(d->Stages[count], 0, count, D3DTA_SPECULAR, D3DTOP_ADD, D3DTA_CURRENT, 0, 0, 0);
      KeepAlpha(d->Stages[count]);
      ++count;
    } else {
      // Without the temporary register the specular gradation blends straight into the result.
      const int specIndex = material.specularGradTexture;
      const int specGraph = specIndex >= 0 ? TextureGraph(model.texture[specIndex]) : FallbackToon(specIndex);
      const DWORD op = material.specularGradBlendType == 1 ? D3DTOP_ADD : D3DTOP_BLENDTEXTUREALPHA;
      Stage(d->Stages[count], specGraph, 2, D3DTA_TEXTURE, op, D3DTA_CURRENT, 0, 0, 0);
      KeepAlpha(d->Stages[count]);
      Graphics_D3D9_StateCache_SetTextureAddressUVW(D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP, count);
      ++count;
    }
  }
  CloseStages(*d, count, BlendMode(mesh));
  Graphics_D3D9_StateCache_SetStageBlend(d, 0, 1, 1);
}

void MV1_D3D9_SetupBlankTextureStages(D3D9BLENDDESC* d, MODEL_MESH* mesh) {
  Stage(d->Stages[0], WhiteGraph(), 0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE,
        D3DTA_DIFFUSE);
  CloseStages(*d, 1, BlendMode(mesh));
  Graphics_D3D9_StateCache_SetStageBlend(d, 0, 1, 1);
}

void MV1_D3D9_SetupOutlineMaterial(D3D9BLENDDESC* d, MODEL_MESH* mesh, float width) {
  const MODEL_MATERIAL& material = *mesh->material;
  D3DMATERIAL9 m{};
  m.Diffuse = {material.outLineColor.r, material.outLineColor.g, material.outLineColor.b, 1.0f};
  MV1_FrontEndStandIn.materialChangedByModel = 1;
  Graphics_D3D9_StateCache.Changed = 1;
  Graphics_D3D9_StateCache_SetMaterial(m, material.typeParam);
  const float widths[4] = {width, width, width, width};
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstVertexFloat, 2, 42, widths, 1, 0);
  Graphics_D3D9_StateCache_SetCullMode(2);
  SetDrawAdditiveColor(material.drawAddColorR, material.drawAddColorG, material.drawAddColorB);
  Header(*d, mesh);
  OutlineBlend(*d, BlendMode(mesh));
  d->StageCount = 1;
  Graphics_D3D9_StateCache_SetSpecularEnable(0);
  Graphics_D3D9_StateCache_SetLighting(0);
}

int MV1_D3D9_BeginModelDraw(MODEL_HANDLE_DATA* model) {
  Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, 5);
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
  int r = 0, g = 0, b = 0;
  GetDrawAdditiveColor(&r, &g, &b);
  const float values[4] = {model->usePremultipliedAlpha ? 1.0f : 0.0f, static_cast<float>(r), static_cast<float>(g),
                           static_cast<float>(b)};
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 0, 22, values, 1, 1);
  return 0;
}

namespace {

// The software way of one triangle list (every list on this back end for now).
void DrawSoftware(MODEL_MESH* mesh, int i, bool outline, float width, D3D9BLENDDESC* d, int* setupMode, int specular) {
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
  if (*setupMode != 0) {
    if (outline)
      MV1_D3D9_SetupBlankTextureStages(d, mesh);
    else
      MV1_D3D9_SetupMeshMaterial(d, mesh, specular);
    *setupMode = 0;
  }
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  // A list whose arrays cannot be made is left out.
  if (!MV1_D3D9_SetupMeshVertexArray(&list)) return;
  const uint8_t* shape = baseMesh.shape && mesh->triangleList != nullptr ? mesh->triangleList[i].d3d9ShapeSource : nullptr;
  MV1_D3D9_UpdateCpuPositions(&list, &frame, shape, DrawSettings.MatrixDouble);
  const int type = mesh->material->baseData->type;
  if (!outline && (type == 1 || type == 2)) {
    MV1_D3D9_TOON_INPUTS in;
    MV1_D3D9_ToonInputsFromDevice(&in);
    in.sphereMap = type == 2 && mesh->material->sphereMapTexture >= 0;
    MATRIX4 world;
    Matrix3x4ToMatrix(&world, &frame.localWorldMatrix);
    MV1_D3D9_ComputeVertexColors(&list, 0, list.vertexType == kMV1VertexRigid ? &world : nullptr, in);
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
  int specular = 0;
  if (!MV1_D3D9_SetupMeshRenderState(&d, mesh, &specular)) return;
  MODELBASE_MESH& baseMesh = *mesh->baseData;
  if (!model.skipNormalPass) {
    int setupMode = -1;
    for (int i = 0; i < baseMesh.triangleListNum; ++i) {
      if (filter >= 0 && i != filter) continue;
      if (baseMesh.triangleList[i].vertexType > kMV1VertexFreeBone) continue;
      DrawSoftware(mesh, i, false, 0.0f, &d, &setupMode, specular);
    }
  }
  const MODEL_MATERIAL& material = *mesh->material;
  const int type = material.baseData->type;
  if (model.outlineOff || (type != 1 && type != 2) || MV1_FrontEndStandIn.drawingShadowMap) return;
  if (material.outLineWidth > kOutlineMinimum || material.outLineDotWidth > kOutlineMinimum) {
    // The outline keeps at least its dot width (1.125 without one) in pixels on screen.
    double x, y, z;
    if (DrawSettings.MatrixDouble) {
      x = frame.localWorldMatrixD.m[0][3], y = frame.localWorldMatrixD.m[1][3], z = frame.localWorldMatrixD.m[2][3];
    } else {
      x = frame.localWorldMatrix.m[0][3], y = frame.localWorldMatrix.m[1][3], z = frame.localWorldMatrix.m[2][3];
    }
    float width = material.outLineWidth;
    const VECTOR3_D s0 = ProjectWorldToScreenD(x, y, z);
    const VECTOR3_D s1 = ProjectWorldToScreenD(x + width * Camera.view.m[0][0], y + width * Camera.view.m[1][0],
                                               z + width * Camera.view.m[2][0]);
    const double dist = std::fabs(s0.x - s1.x);
    const double dot = material.outLineDotWidth < 1e-7f ? 1.125 : material.outLineDotWidth;
    if (dot > dist) width = dist < 1e-8 ? width * 1e7f : width * static_cast<float>(dot / dist);
    MV1_D3D9_SetupOutlineMaterial(&d, mesh, width);
    int setupMode = -1;
    for (int i = 0; i < baseMesh.triangleListNum; ++i) {
      if (filter >= 0 && i != filter) continue;
      const MODELBASE_TRIANGLELIST& list = baseMesh.triangleList[i];
      if (list.toonOutlineIndexNum == 0 || list.vertexType > kMV1VertexFreeBone) continue;
      DrawSoftware(mesh, i, true, width, &d, &setupMode, 0);
    }
  }
  SetLightingEnable(LightSystem.lightingDisabled ? 0 : 1);
}

}  // namespace ZeRad
