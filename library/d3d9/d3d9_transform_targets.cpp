// The Direct3D 9 targets of the front end's transform calls: the projection with the draw-area
// adjustment, the view matrix and texture transform, the shadow maps' constants the shaders read,
// and the copy of a movie's decoded surface into its graph.
#include <cstring>

#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/light.h"
#include "library/graphics/shadow_map.h"
#include "library/movie/movie.h"
#include "library/movie/theora_decoder.h"

namespace ZeRad {

namespace {

using Matrix = float[4][4];

void Multiply(const Matrix& a, const Matrix& b, Matrix& out) {
  Matrix r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  std::memcpy(out, r, sizeof r);
}

D3DMATRIX ToD3DMatrix(const Matrix& m) {
  D3DMATRIX out;
  static_assert(sizeof out == sizeof(Matrix));
  std::memcpy(&out, m, sizeof out);
  return out;
}

// Writes the transpose of m (its columns as rows) into four vertex float registers from first.
void SetTransposed(int first, const Matrix& m) {
  float rows[16];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) rows[4 * r + c] = m[c][r];
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstVertexFloat, 0, first, rows, 4, 1);
}

}  // namespace

int Graphics_D3D9_DrawAreaMatrix(float out[4][4]) {
  const float w = static_cast<float>(DrawSettings.DrawTargetWidth > 0 ? DrawSettings.DrawTargetWidth : 1);
  const float h = static_cast<float>(DrawSettings.DrawTargetHeight > 0 ? DrawSettings.DrawTargetHeight : 1);
  const RECT& a = DrawSettings.ClipArea;
  const float vw = static_cast<float>(a.right > a.left ? a.right - a.left : 1);
  const float vh = static_cast<float>(a.bottom > a.top ? a.bottom - a.top : 1);
  // The target's pixels (y down) to its clip space, then that clip space to the draw area's: the
  // viewport is the draw area, and a scene keeps its place on the target however the area cuts it.
  const Matrix pixels{{2.0f / w, 0, 0, 0}, {0, -2.0f / h, 0, 0}, {0, 0, 1, 0}, {-1, 1, 0, 1}};
  const Matrix area{{w / vw, 0, 0, 0},
                    {0, h / vh, 0, 0},
                    {0, 0, 1, 0},
                    {(w - 2.0f * static_cast<float>(a.left)) / vw - 1.0f,
                     1.0f - h / vh + 2.0f * static_cast<float>(a.top) / vh, 0, 1}};
  Matrix m;
  Multiply(pixels, area, m);
  std::memcpy(out, m, sizeof m);
  return 0;
}

int Graphics_D3D9_Camera_ApplyProjection() {
  // 2D draws come in target pixels; 3D ones through the camera projection and the camera viewport
  // matrix, which ends in target pixels too.
  Matrix m;
  Graphics_D3D9_DrawAreaMatrix(m);
  if (!DrawSettings.Is2DMode) {
    Matrix camera;
    Multiply(Camera.projectionF.m, Camera.cameraViewportF.m, camera);
    Multiply(camera, m, m);
  }
  if (DxApi_IsD3D9DeviceCreated() == 0) return 0;
  Graphics_D3D9_StateCache_SetProjectionMatrix(ToD3DMatrix(m));
  SetTransposed(2, m);
  return 0;
}

int Graphics_D3D9_Camera_SetViewMatrix(const MATRIX4& view) {
  return Graphics_D3D9_StateCache_SetViewMatrix(ToD3DMatrix(view.m));
}

int Graphics_D3D9_SetTextureTransform(int use, const MATRIX4* transform, int stage) {
  static const Matrix kIdentity{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  return Graphics_D3D9_StateCache_SetTextureTransform(use, ToD3DMatrix(transform != nullptr ? transform->m : kIdentity),
                                                      stage);
}

namespace {

SHADOWMAPHANDLEDATA* SlotMap(int slot) {
  const int handle = ShadowMapSlots.handles[slot];
  return handle > 0 ? Graphics_ShadowMap_GetInfo(handle) : nullptr;
}

}  // namespace

int Graphics_D3D9_ShadowMap_SetPixelParams() {
  // Five places per slot over pixel registers 18 to 21: two depth biases, then one per light
  // that says whether the light casts into the slot. Lights carry no slot choice here, so every
  // light casts into every slot and those places stay 1.0.
  static constexpr int kPlaces[kShadowMapSlotCount][5][2] = {
      {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}},
      {{1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}},
      {{2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}},
  };
  float block[4][4] = {};
  for (int i = 0; i < kShadowMapSlotCount; ++i) {
    const auto& p = kPlaces[i];
    for (int k = 2; k < 5; ++k) block[p[k][0]][p[k][1]] = 1.0f;
    const SHADOWMAPHANDLEDATA* map = SlotMap(i);
    block[p[0][0]][p[0][1]] = map != nullptr ? map->depthBias : 1.0f;
    block[p[1][0]][p[1][1]] = map != nullptr ? map->depthBias2 : 0.0f;
  }
  // (3,3) mirrors a shadow switch of the state cache that nothing turns on: 0.0.
  block[3][3] = 0.0f;
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 0, 18, block, 4, 1);
  return 0;
}

int Graphics_D3D9_ShadowMap_SetMatrices() {
  // An empty slot's four registers are rows of (0, 0, 0, -1).
  static const Matrix kEmpty{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {-1, -1, -1, -1}};
  for (int i = 0; i < kShadowMapSlotCount; ++i) {
    const SHADOWMAPHANDLEDATA* map = SlotMap(i);
    SetTransposed(44 + 4 * i, map != nullptr ? map->lightViewProjection.m : kEmpty);
  }
  return 0;
}

void Graphics_D3D9_ApplyShadowMapParams() {
  Graphics_D3D9_ShadowMap_SetPixelParams();
  Graphics_D3D9_ShadowMap_SetMatrices();
}

namespace {

// Releases the object of type T a record's slot holds and empties the slot.
template <class T>
void ReleaseSlot(void*& slot) {
  T* object = static_cast<T*>(slot);
  DxApi_D3D9_ReleaseAndClear(object);
  slot = nullptr;
}

}  // namespace

int Graphics_D3D9_ShadowMap_Release(SHADOWMAPHANDLEDATA* map) {
  if (map == nullptr || map->backend == nullptr) return 0;
  void** objects = map->backend->objects;
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  const bool device = DxApi_IsD3D9DeviceCreated() != 0;
  // Nothing the cache holds may outlive the object: a later object at the same address would
  // pass for it and never be bound.
  for (int s = 0; s < kD3D9Stages; ++s)
    if (objects[0] != nullptr && c.Stages[s].Texture == objects[0]) {
      if (device) DxApi_IDirect3DDevice9_SetTexture(static_cast<DWORD>(s), nullptr);
      c.Stages[s].Texture = nullptr;
    }
  for (IDirect3DSurface9*& target : c.RenderTargets)
    if (objects[1] != nullptr && target == objects[1]) target = nullptr;
  ReleaseSlot<IDirect3DSurface9>(objects[2]);
  ReleaseSlot<IDirect3DSurface9>(objects[1]);
  ReleaseSlot<IDirect3DBaseTexture9>(objects[0]);
  return 0;
}

int Graphics_D3D9_ShadowMap_AfterRelease() { return Graphics_D3D9_RefreshShaderUse(); }

int Graphics_D3D9_SetShadowMapSlot(int, void* shadowMap) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  Graphics_D3D9_Shader_RefreshIndex();
  auto* map = static_cast<SHADOWMAPHANDLEDATA*>(shadowMap);
  return map != nullptr ? Graphics_D3D9_CreateShadowMapTexture(map, 0) : 0;
}

void Graphics_D3D9_ApplyShadowMapTextures() {
  if (DxApi_IsD3D9DeviceCreated() == 0) return;
  Graphics_D3D9_ShadowMap_AfterRelease();
}

int Graphics_D3D9_ReleaseShadowMap(void* shadowMap) {
  Graphics_D3D9_ShadowMap_Release(static_cast<SHADOWMAPHANDLEDATA*>(shadowMap));
  return Graphics_D3D9_ShadowMap_AfterRelease();
}

int Graphics_D3D9_Movie_CopyFrameToGraph(MOVIE_HANDLE_DATA* movie, GRAPHINFO* graph) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  if (movie == nullptr || movie->decoder == nullptr || graph == nullptr || graph->source == nullptr ||
      graph->source->pieceCount <= 0)
    return -1;
  auto* from = static_cast<IDirect3DSurface9*>(Theora_GetYuvSurface(movie->decoder));
  const GRAPHTEXPIECE& piece = graph->source->pieces[0];
  IDirect3DTexture9* texture = Graphics_D3D9_PieceTexture(&piece);
  if (from == nullptr || texture == nullptr) return -1;
  IDirect3DSurface9* level = nullptr;
  if (texture->GetSurfaceLevel(0, &level) == S_OK && level != nullptr) {
    const RECT to{0, 0, piece.usedWidth, piece.usedHeight};
    DxApi_IDirect3DDevice9_StretchRect(from, nullptr, level, &to, D3DTEXF_NONE);
    level->Release();
  }
  return 0;
}

}  // namespace ZeRad
