// Direct3D 11 model mesh drawing: the per-model state, the normal and toon outline passes of a
// mesh with its material, textures and matrices, and pack drawing of instances.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/shadow_map.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_system.h"

namespace ZeRad {

namespace {

// Draws a model mesh through the Direct3D 11 state cache, which gathers state that is committed
// just before each draw call. The per-model state is set first by MV1_D3D11_BeginModelDraw, and
// MV1_D3D11_EndModelDraw puts the camera's world matrix back afterwards. In between,
// MV1_D3D11_DrawMesh sends material and textures once and runs DrawPass over the triangle lists, a
// second time for the outline of toon materials. DrawPass picks shaders, binds buffers and writes
// matrices into the shared constant-buffer images for each list. Models with pack drawing go
// through PackDraw instead, which puts several copies into one call.
constexpr float kVisibleAlpha = 1e-7f;
constexpr float kOutlineMinimum = 1e-6f;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

D3D11CONSTBUFFER* VertexBase() { return Graphics_D3D11_ConstantBuffers.vertexBase; }
D3D11CONSTBUFFER* Bones() { return Graphics_D3D11_ConstantBuffers.modelMatrix; }

// Changes only the CPU image and marks it dirty, so the new rows count for a draw only if they are
// written before the commit that precedes it. The offset is in bytes, and a missing buffer is
// ignored.
void WriteRows(D3D11CONSTBUFFER* buffer, int offset, const MATRIX3X4& m) {
  if (buffer == nullptr) return;
  std::memcpy(buffer->image + offset, m.m, sizeof m.m);
  buffer->dirty = 1;
}

// The draws of this code all pass through here so that DrawCallCount stays right. A pack batch
// counts as one call however many copies it holds.
void CountDraw(UINT indexCount, UINT start, INT baseVertex) {
  DxApi_ID3D11DeviceContext_DrawIndexed(indexCount, start, baseVertex);
  GraphSystem.DrawCallCount += 1;
}

// Mode 0 is point and mode 2 anisotropic; every other value, known or not, falls back to linear.
D3D11_FILTER FilterOf(int mode) {
  return mode == 0 ? D3D11_FILTER_MIN_MAG_MIP_POINT
         : mode == 2 ? D3D11_FILTER_ANISOTROPIC
                     : D3D11_FILTER_MIN_MAG_MIP_LINEAR;
}

// Only U and V come from the model. W is fixed to clamp because the model texture carries no mode
// for it.
void BindSampler(const MODEL_TEXTURE& t, int slot) {
  Graphics_D3D11_StateCache_SetTextureAddressUVW(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(t.addressModeU),
                                                 static_cast<D3D11_TEXTURE_ADDRESS_MODE>(t.addressModeV),
                                                 D3D11_TEXTURE_ADDRESS_CLAMP, slot);
  Graphics_D3D11_StateCache_SetSamplerFilter(FilterOf(t.filterMode), slot);
}

// For views that have no MODEL_TEXTURE to supply sampler settings: the slot 6 view and the shadow
// maps. Setting the slot explicitly keeps an earlier sampler choice from leaking in.
void ClampedLinear(int slot) {
  Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP,
                                                 D3D11_TEXTURE_ADDRESS_CLAMP, slot);
  Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_LINEAR, slot);
}

// Factor colour, additive colour and blend: shared by the material and the outline.
void SetBlendState(MODEL_MESH* mesh) {
  const MODEL_MATERIAL& material = *mesh->material;
  const MODEL_HANDLE_DATA& model = *mesh->container->container;
  // A value of -1 on the mesh means "no override", so the material's own value applies. The blend
  // mode below follows the same rule.
  const int param = mesh->drawBlendParam != -1 ? mesh->drawBlendParam : material.drawBlendParam;
  // Opacity travels in the factor alpha, not in the material colour. A parameter of 128 with an
  // opacity rate of 0.5 gives 64 / 255, about 0.25.
  const float factor[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(param) * mesh->effective.opacityRate / 255.0f};
  Graphics_D3D11_StateCache_SetFactorColor(factor);
  SetDrawAdditiveColor(material.drawAddColorR, material.drawAddColorG, material.drawAddColorB);
  int mode = mesh->drawBlendMode != -1 ? mesh->drawBlendMode : material.drawBlendMode;
  // A shadow map draw takes mode 0 whatever the mesh or material asks for.
  if (DrawSettings.DrawingShadowMap) mode = 0;
  const int sent = MV1_D3D11_BlendModeFor(mode, model.usePremultipliedAlpha);
  // A mode without a mapping keeps the blend already in the cache, while the factor and additive
  // colours above have been replaced by then.
  if (sent < 0) return;
  const int32_t params[7] = {1, 0, 0, 1, 0, 0, 0};
  Graphics_D3D11_StateCache_SetBlend(sent, params, 0);
}

// The type parameters go straight into the global Material instead of the block, bypassing the
// cache's setters. That is why the two changed flags are raised by hand: without them the cache
// would have no sign that these values are new.
void SendMaterial(const COLOR_F& diffuse, const COLOR_F& ambient, const COLOR_F& specular, const COLOR_F& emissive,
                  float power, const float typeParam[4]) {
  std::memcpy(Material.typeParam, typeParam, sizeof(float) * 4);
  Material.changedByModel = 1;
  Graphics_D3D11_StateCache.changed = 1;
  MATERIAL_BLOCK block{};
  block.diffuse = {diffuse.r, diffuse.g, diffuse.b, diffuse.a};
  block.ambient = {ambient.r, ambient.g, ambient.b, ambient.a};
  block.specular = {specular.r, specular.g, specular.b, specular.a};
  block.emissive = {emissive.r, emissive.g, emissive.b, emissive.a};
  block.power = power;
  Graphics_D3D11_StateCache_SetMaterial(block);
}

}  // namespace

// Computes b times a with an implied last row of 0 0 0 1, so a point goes through a first and then
// b. If a moves x by 5 and b scales by 2, out->m[0][3] is 2 * 5 + 0 = 10. The result is written
// while both inputs are still being read, so out must not be the same matrix as a or b.
MATRIX3X4_D* MultiplyMatrix3x4Double(MATRIX3X4_D* out, const MATRIX3X4_D* a, const MATRIX3X4_D* b) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      out->m[i][j] = b->m[i][0] * a->m[0][j] + b->m[i][1] * a->m[1][j] + b->m[i][2] * a->m[2][j];
    out->m[i][3] = b->m[i][0] * a->m[0][3] + b->m[i][1] * a->m[1][3] + b->m[i][2] * a->m[2][3] + b->m[i][3];
  }
  return out;
}

// Translates a draw blend mode into the one the state cache takes. Premultiplied alpha changes
// only modes 1 and 2, which become 17 and 18; mode 3 is 16 either way. Callers must check for -1,
// which stands for an unsupported mode.
int MV1_D3D11_BlendModeFor(int mode, int premultiplied) {
  switch (mode) {
    case 0: case 4: case 10: case 11: case 14: return mode;
    case 1: return premultiplied ? 17 : 1;
    case 2: return premultiplied ? 18 : 2;
    case 3: return 16;
    default: return -1;
  }
}

// Only the first piece of the graph is used, so an image split into several pieces would show just
// that one. Each missing link on the way yields null instead of a failure.
ID3D11ShaderResourceView* MV1_D3D11_GetGraphView(int graph) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  if (g == nullptr || g->source == nullptr || g->source->pieces == nullptr || g->source->pieceCount < 1) return nullptr;
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&g->source->pieces[0]);
  return t != nullptr ? t->view : nullptr;
}

// A negative handle means the built-in textures have not been made yet, so they are created on
// first use.
ID3D11ShaderResourceView* MV1_D3D11_GetWhiteTextureView() {
  if (MV1Man.texNullWhiteGraph < 0) MV1_CreateBuiltInTextures();
  return MV1_D3D11_GetGraphView(MV1Man.texNullWhiteGraph);
}

// The sources are tried in a fixed order: the user's graph, the replacement, the alpha version,
// then the plain one. A set flag decides alone, so a user graph without a view gives null and does
// not fall through to the next source.
ID3D11ShaderResourceView* MV1_D3D11_GetTextureView(const MODEL_TEXTURE* t) {
  const int graph = t->useUserGraph ? t->userGraph
                    : t->useReplaceGraph ? t->replaceGraph
                    : t->baseData->useAlphaGraph ? t->baseData->alphaGraphHandle
                                                 : t->baseData->graphHandle;
  return MV1_D3D11_GetGraphView(graph);
}

int MV1_D3D11_BeginModelDraw(MODEL_HANDLE_DATA* model) {
  // Under an active mask the model draws into the mask screen like every other draw: the bracket
  // stays open until the front end closes it.
  if (MaskState.active && !MaskState.pending) {
    // Setting pending here makes this happen once per bracket: the next model drawn under the same
    // mask finds it set and skips the call.
    Mask_BeginDraw(DrawSettings.ClipArea);
    MaskState.pending = 1;
  }
  // Has to precede the setters below, or draws still waiting from before would go out with this
  // model's depth, fog and fill state.
  FlushPendingDraws();
  Graphics_Light_ApplySettings();
  MV1Man.identityWorldSent = 0;
  Graphics_D3D11_StateCache_SetDepthEnable(model->zEnable);
  Graphics_D3D11_StateCache_SetDepthWriteEnable(model->zWriteEnable);
  Graphics_D3D11_StateCache_SetDepthFunc(static_cast<D3D11_COMPARISON_FUNC>(model->zFunc));
  Graphics_D3D11_StateCache_SetDepthBias(model->zBias);
  Graphics_DrawSetting_ApplyFogEnable();
  for (int s = 0; s < 3; ++s) Graphics_D3D11_StateCache_SetMaxAnisotropy(model->maxAnisotropy, s);
  Graphics_D3D11_StateCache_SetFillMode(model->wireFrame == 0 ? D3D11_FILL_SOLID : D3D11_FILL_WIREFRAME);
  // The common 3D state is restored first if something else had replaced it. It is then marked
  // invalid at once, because the mesh draws overwrite world and view, and later code must not take
  // them for the camera's own.
  if (!Camera.State3DValid) Graphics_DrawSetting_Restore3D(0);
  Camera.WorldSent = 0;
  Camera.State3DValid = 0;
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  // These fields are written directly and not through setters, so changed and selectionDirty have
  // to be raised here as well.
  c.drawMode = 3;
  c.alphaTestFunc = -1;
  c.alphaTestRef = 0;
  c.changed = 1;
  c.selectionDirty = 1;
  Graphics_D3D11_StateCache_SetPixelSwitch(model->usePremultipliedAlpha);
  return 0;
}

// Drawing the lists leaves the last frame's or an identity world matrix behind. This sends the
// camera's matrix again so that the next draw does not inherit it.
int MV1_D3D11_EndModelDraw() {
  float world[16];
  std::memcpy(world, &Camera.worldF, sizeof world);
  Graphics_D3D11_StateCache_SetWorldMatrix(world);
  return 0;
}

// Works on copies of the material colours, so the mesh's colour scale never alters the material
// itself. Returns false before anything is sent when the mesh is invisible, and MV1_D3D11_DrawMesh
// then skips both the normal and the outline pass.
bool MV1_D3D11_SetupMeshMaterial(MODEL_MESH* mesh) {
  const MODEL_MATERIAL& material = *mesh->material;
  const MODELBASE_MESH& base = *mesh->baseData;
  COLOR_F diffuse = material.diffuse, ambient = material.ambient, specular = material.specular,
          emissive = material.emissive;
  const MV1_DRAW_MATERIAL& e = mesh->effective;
  if (e.useColorScale) {
    auto scale = [](COLOR_F& c, const COLOR_F& s) { c = {c.r * s.r, c.g * s.g, c.b * s.b, c.a * s.a}; };
    scale(diffuse, e.diffuseScale);
    scale(ambient, e.ambientScale);
    scale(specular, e.specularScale);
    scale(emissive, e.emissiveScale);
  }
  // Tested after scaling, so a material alpha of 1 with a scale of 0 counts as invisible. The
  // negated comparison also turns away a NaN alpha.
  if (!(diffuse.a > kVisibleAlpha)) return false;
  SendMaterial(diffuse, ambient, specular, emissive, material.power, material.typeParam);
  Graphics_D3D11_StateCache_SetCullMode(DrawSettings.DrawingShadowMap ? 0 : base.backCulling);
  SetBlendState(mesh);
  // Specular is worth its cost only if the vertices bring their own specular colour or some scaled
  // component exceeds 1e-5. Alpha is not looked at.
  Graphics_D3D11_StateCache_SetSpecularEnable(base.useVertexSpecularColor || specular.r > 1e-5f ||
                                                      specular.g > 1e-5f || specular.b > 1e-5f
                                                  ? 1
                                                  : 0);
  Graphics_D3D11_StateCache_SetVertexSwitch1(base.useVertexDiffuseColor ? 1 : 0);
  Graphics_D3D11_StateCache_SetVertexSwitch2(base.useVertexSpecularColor ? 1 : 0);
  return true;
}

// Replaces the material, cull mode, blend and specular switch of the normal pass, so it must run
// after that pass is finished. The line colour goes in as diffuse with alpha 1, and opacity still
// acts through the factor colour that SetBlendState sends.
void MV1_D3D11_SetupOutlineMaterial(MODEL_MESH* mesh, float width) {
  const MODEL_MATERIAL& material = *mesh->material;
  const COLOR_F outline{material.outLineColor.r, material.outLineColor.g, material.outLineColor.b, 1.0f};
  const COLOR_F zero{0, 0, 0, 0};
  SendMaterial(outline, zero, zero, zero, 0.0f, material.typeParam);
  Graphics_D3D11_StateCache_SetVertexFloat4(width);
  Graphics_D3D11_StateCache_SetCullMode(2);
  SetBlendState(mesh);
  Graphics_D3D11_StateCache_SetSpecularEnable(0);
}

// Fills eleven slots: 0 diffuse, 1 normal map, 2 specular, 3 and 4 the toon gradients, 5 the
// sphere map, 6 a shared device view, 7 the second diffuse layer and 8 to 10 the shadow maps.
// Slots that stay unused are bound as null, which clears whatever the previous mesh had there.
void MV1_D3D11_SetupMeshTextures(MODEL_MESH* mesh) {
  const MODEL_MATERIAL& material = *mesh->material;
  MODEL_HANDLE_DATA& model = *mesh->container->container;
  MODEL_FRAME& frame = *mesh->container;
  ID3D11ShaderResourceView* views[11] = {};
  auto texture = [&](int index) -> const MODEL_TEXTURE& { return model.texture[index]; };
  auto bind = [&](int slot, int index) {
    views[slot] = MV1_D3D11_GetTextureView(&texture(index));
    BindSampler(texture(index), slot);
  };
  // The texture transform comes first.
  bool scaled = false;
  // The scale of the first diffuse layer stands for the whole mesh, since only one texture matrix
  // is sent.
  float scaleU = 1.0f, scaleV = 1.0f;
  if (material.diffuseLayerNum > 0) {
    scaleU = texture(material.diffuseLayer[0].texture).scaleU;
    scaleV = texture(material.diffuseLayer[0].texture).scaleV;
    scaled = std::fabs(scaleU - 1.0f) > 1e-4f || std::fabs(scaleV - 1.0f) > 1e-4f;
  }
  // The frame's matrix is the starting point in both cases, even if only the texture scale asks
  // for a transform.
  if (frame.textureTransformOn || scaled) {
    // Tells the camera side that its own texture transform is no longer the one in effect and has
    // to be sent again.
    Camera.TextureTransformSent = 0;
    float m[16];
    std::memcpy(m, &frame.textureMatrix, sizeof m);
    if (scaled) {
      // Only the two diagonal entries are multiplied. With an identity frame matrix and scaleU 2,
      // m[0] becomes 2 and the offsets keep their values.
      m[0] *= scaleU;
      m[5] *= scaleV;
    }
    Graphics_D3D11_StateCache_SetTextureMatrix(1, m);
  } else if (Camera.useTextureTransform) {
    Camera.TextureTransformSent = 0;
    Graphics_D3D11_StateCache_SetTextureMatrix(0, nullptr);
  }
  if (material.diffuseLayerNum > 0)
    bind(0, material.diffuseLayer[0].texture);
  else
    views[0] = MV1_D3D11_GetWhiteTextureView();
  if (material.baseData->normalLayerNum != 0) bind(1, material.baseData->normalLayer);
  if (material.specularLayerNum != 0)
    bind(2, material.specularLayer);
  else
    views[2] = MV1_D3D11_GetWhiteTextureView();
  const int type = material.baseData->type;
  if (type == 1 || type == 2) {
    // A negative index means no gradient texture. For type 1 that negative value is handed on to
    // choose the fallback toon graph, whereas type 2 gets plain white.
    if (material.diffuseGradTexture >= 0)
      bind(3, material.diffuseGradTexture);
    else
      views[3] = type == 1 ? MV1_D3D11_GetGraphView(MV1_FallbackToonGraph(material.diffuseGradTexture))
                           : MV1_D3D11_GetWhiteTextureView();
    if (material.specularGradTexture >= 0)
      bind(4, material.specularGradTexture);
    else
      views[4] = MV1_D3D11_GetGraphView(MV1_FallbackToonGraph(material.specularGradTexture));
    // The choice is repeated here and not left to MV1_D3D11_GetTextureView because sphere maps
    // have two extra rules: a replacement can be ignored, and a texture without an image gets a
    // built-in one, white for blend type 2 and black otherwise.
    if (material.sphereMapTexture >= 0) {
      const MODEL_TEXTURE& t = texture(material.sphereMapTexture);
      int graph;
      if (t.useUserGraph)
        graph = t.userGraph;
      else if (t.useReplaceGraph && !t.ignoreSphereReplace)
        graph = t.replaceGraph;
      else if (t.baseData->useAlphaGraph)
        graph = t.baseData->alphaGraphHandle;
      else if (!t.baseData->noImage)
        graph = t.baseData->graphHandle;
      else {
        if (MV1Man.texNullWhiteGraph < 0) MV1_CreateBuiltInTextures();
        graph = material.sphereMapBlendType == 2 ? MV1Man.texNullWhiteGraph : MV1Man.texNullBlackGraph;
      }
      views[5] = MV1_D3D11_GetGraphView(graph);
      BindSampler(t, 5);
    }
    views[6] = Graphics_D3D11_DeviceObjects.vmaxView;
    ClampedLinear(6);
  }
  if (material.diffuseLayerNum > 1) bind(7, material.diffuseLayer[1].texture);
  for (int i = 0; i < 3; ++i) {
    // A handle of zero or less is an empty shadow slot, whose view stays null.
    if (ShadowMapSlots.handles[i] <= 0) continue;
    // The map's texture holds the depth its shadow draw wrote.
    views[8 + i] = Graphics_D3D11_ShadowMapView(ShadowMapSlots.handles[i]);
    ClampedLinear(8 + i);
  }
  Graphics_D3D11_StateCache_SetPixelShaderResources(0, 11, views);
}

// Used for rigid lists. The matrix goes to byte 176 of the vertex base buffer's image. When
// MV1_StageMatrix reports that the view is already multiplied in, the separate view matrix becomes
// identity, or the view would apply twice; DrawPass puts the real one back after the draw.
void MV1_D3D11_SetMeshWorldMatrix(const void* localWorld, int shadow) {
  bool viewFolded = false;
  WriteRows(VertexBase(), 176, MV1_StageMatrix(localWorld, shadow, &viewFolded));
  if (viewFolded) Graphics_D3D11_StateCache_SetViewMatrix(kIdentity);
}

namespace {

// Refuses a list whose bones do not fit the bone buffer before anything is written.
bool BonesFit(const MODELBASE_TRIANGLELIST& list) { return list.useBoneNum <= kMV1BoneBufferMatrices; }

}  // namespace

// Lays the list's bones out in list order, 48 bytes each, so bone 3 starts at byte 144. A bone
// without a matrix gets the zero one, which overwrites the entry an earlier list left in that
// position.
void MV1_D3D11_SetSkinMatrices(MODEL_FRAME* frame, MODELBASE_TRIANGLELIST* list, int shadow) {
  if (!BonesFit(*list) || Bones() == nullptr) return;
  bool viewFolded = false;
  for (int b = 0; b < list->useBoneNum; ++b) {
    const MATRIX3X4_D* bone = MV1_ListBoneMatrix(*frame, *list, b);
    WriteRows(Bones(), b * 48, MV1_StageMatrix(bone != nullptr ? bone : &kMV1ZeroBone, shadow, &viewFolded));
  }
  if (viewFolded) Graphics_D3D11_StateCache_SetViewMatrix(kIdentity);
}

namespace {

// Draws all copies of one list in batches. The index buffer must hold the copies back to back,
// since a batch of n draws n times indexCount from the same start. The matrices are taken as
// stored, without MV1_StageMatrix, so no view matrix has to be put back afterwards.
void PackDraw(MODEL_MESH* mesh, MODELBASE_TRIANGLELIST& list, UINT indexCount, UINT start, INT baseVertex) {
  MODEL_FRAME& frame = *mesh->container;
  MODEL_HANDLE_DATA& model = *frame.container;
  MODELBASE_HANDLE_DATA& base = *model.baseData;
  const bool rigid = list.vertexType == kMV1VertexRigid;
  // A rigid copy needs one matrix, a skinned copy one per bone. With 10 bones, room for 50
  // matrices and packDrawMaxNum 8, the batch is min(8, 5) = 5, and 12 copies go out as 5, 5 and 2.
  // A list with no bones gives 0 and is not drawn.
  const int perCopy = rigid ? 1 : list.useBoneNum;
  // A batch never holds more matrices than the bone buffer.
  const int batch = perCopy > 0 ? std::min(list.packDrawMaxNum, kMV1BoneBufferMatrices / perCopy) : 0;
  if (batch <= 0 || Bones() == nullptr || model.packDrawMatrix == nullptr) return;
  const MATRIX3X4* source = model.packDrawMatrix;
  // Each copy owns a run of packDrawMatrixUnitNum matrices. The skin bones are indexed from its
  // start and the frame matrices from packDrawFrameMatrixIndex, so a rigid list moves to its own
  // frame once and then steps by whole runs.
  if (rigid) source += (&frame - model.frame) + base.packDrawFrameMatrixIndex;
  int remaining = model.packDrawNum;
  while (remaining > 0) {
    const int n = std::min(remaining, batch);
    int slot = 0;
    for (int i = 0; i < n; ++i) {
      if (rigid) {
        WriteRows(Bones(), slot++ * 48, *source);
      } else {
        for (int b = 0; b < list.useBoneNum; ++b) {
          const MATRIX3X4_D* bone = MV1_ListBoneMatrix(frame, list, b);
          WriteRows(Bones(), slot++ * 48, bone != nullptr ? source[bone - model.skinBoneMatrix] : MATRIX3X4{});
        }
      }
      source += base.packDrawMatrixUnitNum;
    }
    // Each batch refills the bone slots from 0, so it has to be committed and drawn before the
    // next one overwrites them.
    Graphics_D3D11_StateCache_Commit();
    CountDraw(indexCount * static_cast<UINT>(n), start, baseVertex);
    remaining -= n;
  }
}

// Runs one pass over the mesh's lists. A filter of zero or more picks a single list by index, and
// a negative one draws them all. A list that cannot be drawn is skipped without stopping the
// others.
void DrawPass(MODEL_MESH* mesh, int filter, bool outline, int shadow) {
  MODEL_FRAME& frame = *mesh->container;
  MODEL_HANDLE_DATA& model = *frame.container;
  MODELBASE_HANDLE_DATA& base = *model.baseData;
  MODELBASE_MESH& baseMesh = *mesh->baseData;
  for (int i = 0; i < baseMesh.triangleListNum; ++i) {
    if (filter >= 0 && i != filter) continue;
    MODELBASE_TRIANGLELIST& list = baseMesh.triangleList[i];
    // A list without buffers (they failed to build, or its kind has none) has nothing to draw.
    MODELBASE_VERTEXBUFFER_D3D11* record = list.vertexBufferD3D11;
    if (record == nullptr || list.vertexType > kMV1VertexFreeBone) continue;
    if (outline && list.toonOutlineIndexNum == 0) continue;
    // Skipped here because MV1_D3D11_SetSkinMatrices would write nothing for such a list, and the
    // draw would then use another list's bones. Packed lists are exempt, as PackDraw sizes its
    // batches to the buffer itself.
    if (list.vertexType != kMV1VertexFreeBone && !base.usePackDraw && !BonesFit(list)) continue;
    // A packed rigid list takes its matrix from the bone buffer, so it needs the shader and layout
    // of kind 1 and not those of a plain rigid list.
    const int kind = list.vertexType == kMV1VertexRigid && base.usePackDraw ? 1 : list.vertexType;
    if (MV1_D3D11_ShaderSetup(mesh, kind, outline ? 1 : 0) == 0) continue;
    Graphics_D3D11_StateCache_SetIndexBuffer(record->pair.index, DXGI_FORMAT_R16_UINT);
    // A mesh may have a vertex buffer of its own for this list. It is addressed from vertex 0,
    // while the base model's buffer needs the list's start vertex. The index buffer is the base
    // model's in both cases.
    ID3D11Buffer* own = mesh->triangleList != nullptr ? mesh->triangleList[i].d3d11.vertex : nullptr;
    Graphics_D3D11_StateCache_SetVertexBuffer(own != nullptr ? own : record->pair.vertex,
                                              static_cast<UINT>(record->stride));
    const INT baseVertex = own != nullptr ? 0 : list.vBufStartVertex;
    const UINT count = outline ? list.toonOutlineIndexNum : list.indexNum;
    const UINT start = static_cast<UINT>(outline ? list.vBufStartOutlineIndex : list.vBufStartIndex);
    if (base.usePackDraw && list.vertexType != kMV1VertexFreeBone) {
      PackDraw(mesh, list, count, start, baseVertex);
      continue;
    }
    switch (list.vertexType) {
      case kMV1VertexRigid:
        MV1_D3D11_SetMeshWorldMatrix(&frame.localWorldMatrix, shadow);
        break;
      case kMV1VertexSkin4:
      case kMV1VertexSkin8:
        MV1_D3D11_SetSkinMatrices(&frame, &list, shadow);
        break;
      default:
        // The free-bone vertices are updated with the frame's data before the draw, so the world
        // matrix must add nothing to them.
        Graphics_D3D11_StateCache_SetWorldMatrix(kIdentity);
        MV1_D3D11_UpdateFreeBoneVertices(frame.baseData, &list, &frame,
                                         mesh->triangleList != nullptr ? &mesh->triangleList[i] : nullptr);
        break;
    }
    Graphics_D3D11_StateCache_Commit();
    CountDraw(count, start, baseVertex);
    // In double precision the matrix setup may have replaced the view with identity. The camera's
    // view is sent again so that the next list, perhaps a free-bone one that relies on it, starts
    // from the right state.
    if (list.vertexType != kMV1VertexFreeBone && DrawSettings.MatrixDouble && !shadow) {
      float view[16];
      std::memcpy(view, &Camera.viewF, sizeof view);
      Graphics_D3D11_StateCache_SetViewMatrix(view);
    }
  }
}

}  // namespace

// Order matters: the material check can cancel the whole mesh, the normal pass needs the full
// material and textures, and the outline then overwrites part of both.
void MV1_D3D11_DrawMesh(MODEL_MESH* mesh, int filter) {
  MODEL_FRAME& frame = *mesh->container;
  MODEL_HANDLE_DATA& model = *frame.container;
  const int shadow = MV1_DoublePrecisionShadowFlag();
  if (Graphics_Platform_HasDevice() == 0) return;
  Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (!MV1_D3D11_SetupMeshMaterial(mesh)) return;
  MV1_D3D11_SetupMeshTextures(mesh);
  // Cleared once for the mesh and not between the passes, so a mark set during the normal pass is
  // still there in the outline pass.
  for (int i = 0; i < mesh->baseData->triangleListNum; ++i) mesh->baseData->triangleList[i].updatedThisDraw = 0;
  if (!model.skipNormalPass) DrawPass(mesh, filter, false, shadow);
  const MODEL_MATERIAL& material = *mesh->material;
  const int type = material.baseData->type;
  // Only material types 1 and 2 have outlines, and a shadow map draw leaves them out.
  if (model.outlineOff || (type != 1 && type != 2) || DrawSettings.DrawingShadowMap) return;
  // Either width being above the minimum is enough; the width actually sent is worked out by
  // MV1_OutlineWidth.
  if (!(material.outLineWidth > kOutlineMinimum || material.outLineDotWidth > kOutlineMinimum)) return;
  MV1_D3D11_SetupOutlineMaterial(mesh, MV1_OutlineWidth(frame, material));
  // Creation is tried at most twice, so a lasting failure cannot hang the draw.
  for (int tries = 0; tries < 2 && MV1Man.texNullWhiteGraph < 0; ++tries) MV1_CreateBuiltInTextures();
  ID3D11ShaderResourceView* white = MV1_D3D11_GetGraphView(MV1Man.texNullWhiteGraph);
  // Only slot 0 changes, to white, so the diffuse image does not tint the line colour. The other
  // slots keep the normal pass's views.
  Graphics_D3D11_StateCache_SetPixelShaderResources(0, 1, &white);
  DrawPass(mesh, filter, true, shadow);
}

}  // namespace ZeRad
