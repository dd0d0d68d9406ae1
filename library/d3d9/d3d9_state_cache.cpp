// The Direct3D 9 back end's state cache (see d3d9_state_cache.h).
#include "library/d3d9/d3d9_state_cache.h"

#include <cmath>
#include <cstring>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/d3d9/d3d9_blend.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"

namespace ZeRad {

// Filters state changes on their way to the Direct3D 9 device. Setters compare a request with the
// cached value and, when it differs, draw pending geometry under the old state, send the change
// and store it. Many of them also mirror the value into shader-constant registers, so
// fixed-function and shader drawing see the same fog, lights and material. Force, set during a
// bulk re-send, turns the comparison off, so a setter given its own cached value still reaches the
// device. Initialize puts the device and the cache into one known state; ReapplyAll sends the
// cached state and the camera matrices again, and both finish through Refresh. Setters need a
// device and return early without one.
D3D9STATECACHE Graphics_D3D9_StateCache{};

namespace {

IDirect3DDevice9* StateDevice() { return DxApi_GetD3D9Device(); }

// Shader-constant kinds.
constexpr int kVF = 0;
constexpr int kVB = 2;
constexpr int kPF = 3;

HRESULT RS(DWORD state, DWORD value) { return DxApi_IDirect3DDevice9_SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value); }
HRESULT SS(DWORD sampler, DWORD state, DWORD value) {
  return DxApi_IDirect3DDevice9_SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(state), value);
}
HRESULT TSS(DWORD stage, DWORD state, DWORD value) {
  return DxApi_IDirect3DDevice9_SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(state), value);
}
// Render states travel as DWORDs, so a float-valued state needs its bit pattern rather than its
// numeric value. 0.5f becomes 0x3F000000 here, where a plain cast would send 0.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// The count is in registers: a float register takes four floats, a boolean register one BOOL. The
// caller's array must be long enough for that, as in 28 floats for a count of 7.
void SetConst(int kind, int first, const void* values, int count) {
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kind, 0, first, values, count, 1);
}
void SetVF4(int reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  SetConst(kVF, reg, v, 1);
}
void SetPF4(int reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  SetConst(kPF, reg, v, 1);
}
void SetVB(int reg, int flag) {
  const BOOL b = flag ? TRUE : FALSE;
  SetConst(kVB, reg, &b, 1);
}

// The standard rule's first two steps: 1 when the setter has nothing to do.
bool Unchanged(bool equal) { return equal && !D3D9Cache().Force; }
// While Force is set, pending geometry is left alone. ReapplyAll empties the batch before it
// starts its re-send, so nothing queued is waiting there.
void FlushUnlessForced() {
  if (!D3D9Cache().Force) Graphics_D3D9_StateCache_FlushBeforeChange();
}

// Register 10 holds the linear fog factor (end - d) / (end - start) in the form x + d * y, then
// the density and the number e. With start 100 and end 300, inv is 0.005, x is 1.5 and y is
// -0.005, so distance 200 gives 0.5. An empty range makes inv 0 instead of dividing by zero. The
// register is written whole, so a change to one fog value sends the others again from the cache.
void FogConstants() {
  D3D9STATECACHE& c = D3D9Cache();
  const float range = c.FogEnd - c.FogStart;
  const float inv = range != 0.0f ? 1.0f / range : 0.0f;
  SetVF4(10, c.FogEnd * inv, -inv, c.FogDensity, 2.7182817f);
}

DWORD SamplerAddressState(int which) { return which == 0 ? D3DSAMP_ADDRESSU : which == 1 ? D3DSAMP_ADDRESSV : D3DSAMP_ADDRESSW; }
// The index 0, 1 or 2 picks U, V or W here and in SamplerAddressState. The two must agree, or a
// mode would be stored under a different axis from the one it was sent to.
int32_t* AddressArray(int which) { return which == 0 ? D3D9Cache().AddressU : which == 1 ? D3D9Cache().AddressV : D3D9Cache().AddressW; }

// A negative sampler means all samplers; one past the end gives -1. The cache takes the mode even
// when the device call fails, so the same mode is not sent again until it differs or Force is set.
int SetAddressOne(int which, int mode, int sampler) {
  if (StateDevice() == nullptr) return 0;
  int32_t* cached = AddressArray(which);
  if (sampler >= 0) {
    if (sampler >= kD3D9Samplers) return -1;
    if (Unchanged(cached[sampler] == mode)) return 0;
    FlushUnlessForced();
    const HRESULT hr = SS(static_cast<DWORD>(sampler), SamplerAddressState(which), static_cast<DWORD>(mode));
    cached[sampler] = mode;
    D3D9Cache().Changed = 1;
    return FAILED(hr) ? -1 : 0;
  }
  // The scan stops at the first sampler that differs. One difference is enough to send the mode to
  // all of them, after a single flush.
  bool differs = D3D9Cache().Force != 0;
  for (int s = 0; s < kD3D9Samplers && !differs; ++s) differs = cached[s] != mode;
  if (!differs) return 0;
  FlushUnlessForced();
  HRESULT hr = S_OK;
  for (int s = 0; s < kD3D9Samplers; ++s) {
    if (FAILED(SS(static_cast<DWORD>(s), SamplerAddressState(which), static_cast<DWORD>(mode)))) hr = E_FAIL;
    cached[s] = mode;
  }
  D3D9Cache().Changed = 1;
  return FAILED(hr) ? -1 : 0;
}

// Light block registers 0 and 1 (view-space position and direction) from the view matrix.
void LightPositionRegisters(const D3DLIGHT9& l, const MATRIX4& v, float out[8]) {
  // This is a row vector times the matrix, so the translation sits in the fourth row. A position
  // takes it (w = 1) and a direction does not (w = 0). With a view that moves z by 10, position
  // (1, 2, 3) becomes (1, 2, 13), while direction (0, 0, 1) stays as it is.
  const float px = l.Position.x, py = l.Position.y, pz = l.Position.z;
  out[0] = px * v.m[0][0] + py * v.m[1][0] + pz * v.m[2][0] + v.m[3][0];
  out[1] = px * v.m[0][1] + py * v.m[1][1] + pz * v.m[2][1] + v.m[3][1];
  out[2] = px * v.m[0][2] + py * v.m[1][2] + pz * v.m[2][2] + v.m[3][2];
  out[3] = 1.0f;
  const float dx = l.Direction.x, dy = l.Direction.y, dz = l.Direction.z;
  out[4] = dx * v.m[0][0] + dy * v.m[1][0] + dz * v.m[2][0];
  out[5] = dx * v.m[0][1] + dy * v.m[1][1] + dz * v.m[2][1];
  out[6] = dx * v.m[0][2] + dy * v.m[1][2] + dz * v.m[2][2];
  out[7] = 0.0f;
}

// A light fills a block of seven registers. Six lights have one in the pixel constants from 32 + 7
// * index, and the first four also have one in the vertex constants from 14 + 7 * index. Light 1
// takes pixel registers 39 to 45 and vertex registers 21 to 27. Higher lights get no constants,
// and the caller must keep negative indices out.
void LightConstants(int index, const D3DLIGHT9& l) {
  if (index >= 6) return;
  float block[28];
  LightPositionRegisters(l, Camera.viewF, block);
  // Registers 2, 3 and 4 of the block are diffuse, specular and ambient. The ambient put here is
  // the light's own colour; UpdateLightingConstants overwrites it with the product of light and
  // material, so it has to run afterwards.
  const D3DCOLORVALUE* colours[3] = {&l.Diffuse, &l.Specular, &l.Ambient};
  for (int k = 0; k < 3; ++k) {
    block[8 + 4 * k] = colours[k]->r;
    block[9 + 4 * k] = colours[k]->g;
    block[10 + 4 * k] = colours[k]->b;
    block[11 + 4 * k] = colours[k]->a;
  }
  // The range goes out squared: 50 is sent as 2500.
  block[20] = l.Range * l.Range;
  block[21] = l.Falloff;
  block[22] = l.Attenuation0;
  block[23] = l.Attenuation1;
  // Phi and Theta are the full angles of the outer and inner cone, so each is halved before its
  // cosine is taken. Then (cos(angle) - cosPhi) * block[26] runs from 0 at the outer edge to 1 at
  // the inner one. For Theta 60 and Phi 120 degrees the cosines are 0.866 and 0.5, and the factor
  // is about 2.73.
  const float cosPhi = std::cos(l.Phi * 0.5f);
  const float diff = std::cos(l.Theta * 0.5f) - cosPhi;
  block[24] = l.Attenuation2;
  block[25] = cosPhi;
  // Equal cone angles would divide by zero. The large factor gives a practically hard edge
  // instead.
  block[26] = std::fabs(diff) < 1e-7f ? 100000.0f : 1.0f / diff;
  block[27] = 0.0f;
  SetConst(kPF, 32 + 7 * index, block, 7);
  if (index < 4) {
    SetConst(kVF, 14 + 7 * index, block, 7);
    // The first four lights have their three colours a second time, in pixel registers 9 + 3 *
    // index onwards. Eight floats are skipped to step over position and direction.
    SetConst(kPF, 9 + 3 * index, block + 8, 3);
    // The first flag separates lights that have a position from directional ones, and the second
    // marks spot lights. A point light gives TRUE, FALSE and a directional light FALSE, FALSE.
    // They follow the light's enable flag, which SetLightEnable writes to register 4 + 3 * index.
    const BOOL bools[2] = {l.Type == D3DLIGHT_POINT || l.Type == D3DLIGHT_SPOT ? TRUE : FALSE,
                           l.Type == D3DLIGHT_SPOT ? TRUE : FALSE};
    SetConst(kVB, 5 + 3 * index, bools, 2);
  }
}

// Vertex registers 11 to 13 and pixel registers 2 to 4 get the same three values. The material's
// ambient and emissive colours are absent because they reach the shaders already multiplied and
// added, through UpdateLightingConstants; a material change therefore needs both functions.
void MaterialConstants() {
  const D3DMATERIAL9& m = D3D9Cache().Material;
  const float diffuse[4] = {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a};
  const float specular[4] = {m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a};
  float power[4] = {m.Power, 0, 0, 0};
  // The specular power shares its register with the first three material parameters. The fourth
  // parameter is compared and cached but not sent here.
  std::memcpy(&power[1], D3D9Cache().MaterialParams, 3 * sizeof(float));
  SetConst(kVF, 11, diffuse, 1);
  SetConst(kVF, 12, specular, 1);
  SetConst(kVF, 13, power, 1);
  SetConst(kPF, 2, diffuse, 1);
  SetConst(kPF, 3, specular, 1);
  SetConst(kPF, 4, power, 1);
}

// Each of the three filters is compared on its own, so a sampler that differs in one costs one
// call. Nothing is flushed here; SetDrawMode does that before its loop.
void SendFilters(int sampler, int mag, int min, int mip) {
  D3D9STATECACHE& c = D3D9Cache();
  if (c.Force || c.MagFilter[sampler] != mag) SS(static_cast<DWORD>(sampler), D3DSAMP_MAGFILTER, static_cast<DWORD>(mag));
  if (c.Force || c.MinFilter[sampler] != min) SS(static_cast<DWORD>(sampler), D3DSAMP_MINFILTER, static_cast<DWORD>(min));
  if (c.Force || c.MipFilter[sampler] != mip) SS(static_cast<DWORD>(sampler), D3DSAMP_MIPFILTER, static_cast<DWORD>(mip));
  c.MagFilter[sampler] = mag;
  c.MinFilter[sampler] = min;
  c.MipFilter[sampler] = mip;
}

// Modes outside 0 to 2 return false and leave the outputs unwritten, so callers must test the
// result before using them. That includes 3, which SetSamplerFilter stores once filters are set
// one by one.
bool FiltersOfMode(int mode, int* mag, int* min, int* mip) {
  switch (mode) {
    case 0: *mag = *min = *mip = D3DTEXF_POINT; return true;
    case 1: *mag = *min = *mip = D3DTEXF_LINEAR; return true;
    case 2: *mag = D3DTEXF_LINEAR; *min = D3DTEXF_ANISOTROPIC; *mip = D3DTEXF_LINEAR; return true;
    default: return false;
  }
}

// Bulk changes cover at least the given number of samplers, and more when more stages have been in
// use: with 6 stages used, a floor of 4 gives 6 and a floor of 16 gives 16.
int MaxStageCount(int floor) { return D3D9Cache().UsedStageCount > floor ? D3D9Cache().UsedStageCount : floor; }

D3DMATRIX ToD3D(const MATRIX4& m) {
  D3DMATRIX out;
  std::memcpy(&out, &m, sizeof out);
  return out;
}

// Transposing puts one column of the row-vector matrix in each register, so a transform is four
// dot products. The x translation, element 12 of the source, ends up as the w of the first
// register. Four registers from reg are taken: 6 to 9 for the view, 94 to 97 for the world.
void TransposedInto(int reg, const D3DMATRIX& m) {
  float t[16];
  const float* s = reinterpret_cast<const float*>(&m);
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) t[r * 4 + k] = s[k * 4 + r];
  SetConst(kVF, reg, t, 4);
}

}  // namespace

IDirect3DDevice9* Graphics_D3D9_GetDevice() { return StateDevice(); }

// Queued model geometry goes out under the state it was queued with, after the 2D vertices.
void Graphics_D3D9_StateCache_FlushBeforeChange() {
  Graphics_D3D9_FlushVertexBatch(0);
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::flushModelDraws);
}

int Graphics_D3D9_StateCache_SetCullMode(int mode) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().CullMode == mode)) return 0;
  FlushUnlessForced();
  // Mode 1 culls counter-clockwise faces, 2 clockwise ones, and other values turn culling off. The
  // cache keeps this mode number, not the Direct3D constant, so comparisons must use the same
  // numbering.
  RS(D3DRS_CULLMODE, mode == 1 ? D3DCULL_CCW : mode == 2 ? D3DCULL_CW : D3DCULL_NONE);
  D3D9Cache().CullMode = mode;
  D3D9Cache().Changed = 1;
  return 0;
}

namespace {
// The plain render-state setters: compare, flush, send, store, mark.
int PlainRenderState(int32_t& cached, int value, DWORD state, DWORD sent, int noDevice) {
  // The caller's value is what gets compared and cached, while the device gets the separate
  // translated form. A missing device returns noDevice, a failed call -1. Where noDevice is also
  // -1 the two look alike, which is why several callers test the device again.
  if (StateDevice() == nullptr) return noDevice;
  if (Unchanged(cached == value)) return 0;
  FlushUnlessForced();
  const HRESULT hr = RS(state, sent);
  cached = value;
  D3D9Cache().Changed = 1;
  return FAILED(hr) ? -1 : 0;
}
}  // namespace

int Graphics_D3D9_StateCache_SetDepthBias(int bias) {
  const float f = static_cast<float>(bias);
  // Direct3D 9 takes the depth bias as a float, so an integer bias of 1 is sent as the bits of
  // 1.0f. The second device test makes -1 mean that there is no device; a failed call still
  // returns 0. The setters for depth, depth function, depth writing and fill mode follow the same
  // rule.
  if (PlainRenderState(D3D9Cache().DepthBias, bias, D3DRS_DEPTHBIAS, FloatBits(f), -1) < 0 && StateDevice() == nullptr) return -1;
  return 0;
}
int Graphics_D3D9_StateCache_SetDepthEnable(int mode) {
  // Mode 1 alone enables the depth test, unlike the write flag, where a non-zero value is enough.
  return PlainRenderState(D3D9Cache().DepthEnable, mode, D3DRS_ZENABLE, mode == 1 ? TRUE : FALSE, -1) < 0 && StateDevice() == nullptr ? -1 : 0;
}
int Graphics_D3D9_StateCache_SetDepthFunc(int func) {
  return PlainRenderState(D3D9Cache().DepthFunc, func, D3DRS_ZFUNC, static_cast<DWORD>(func), -1) < 0 && StateDevice() == nullptr ? -1 : 0;
}
int Graphics_D3D9_StateCache_SetDepthWriteEnable(int flag) {
  return PlainRenderState(D3D9Cache().DepthWrite, flag, D3DRS_ZWRITEENABLE, flag ? TRUE : FALSE, -1) < 0 && StateDevice() == nullptr ? -1 : 0;
}
int Graphics_D3D9_StateCache_SetFillMode(int mode) {
  return PlainRenderState(D3D9Cache().FillMode, mode, D3DRS_FILLMODE, static_cast<DWORD>(mode), -1) < 0 && StateDevice() == nullptr ? -1 : 0;
}
int Graphics_D3D9_StateCache_SetShadeMode(int mode) {
  // Shade mode and the specular flag report the other way round: 0 without a device and -1 when
  // the call fails.
  return PlainRenderState(D3D9Cache().ShadeMode, mode, D3DRS_SHADEMODE, static_cast<DWORD>(mode), 0);
}
int Graphics_D3D9_StateCache_SetSpecularEnable(int flag) {
  return PlainRenderState(D3D9Cache().SpecularEnable, flag, D3DRS_SPECULARENABLE, flag ? TRUE : FALSE, 0);
}

int Graphics_D3D9_StateCache_SetLighting(int flag) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().Lighting == flag)) return 0;
  const HRESULT hr = RS(D3DRS_LIGHTING, flag ? TRUE : FALSE);
  D3D9Cache().Lighting = flag;
  D3D9Cache().Changed = 1;
  // The new flag is already in the cache at this point, so code that reads the cache from here on
  // sees the changed value.
  Graphics_D3D9_Shader_RefreshIndex();
  return FAILED(hr) ? -1 : 0;
}

namespace {
void ColourSourceConstants() {
  // Both switches share register 43, x for diffuse and y for specular. A register is written
  // whole, so a change to one sends the other again from the cache.
  SetVF4(43, D3D9Cache().DiffuseFromVertex ? 1.0f : 0.0f, D3D9Cache().SpecularFromVertex ? 1.0f : 0.0f, 0.0f, 0.0f);
}
}  // namespace

int Graphics_D3D9_StateCache_SetDiffuseFromVertex(int flag) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().DiffuseFromVertex == flag)) return 0;
  FlushUnlessForced();
  const HRESULT hr = RS(D3DRS_DIFFUSEMATERIALSOURCE, flag ? D3DMCS_COLOR1 : D3DMCS_MATERIAL);
  // The flag must be stored before ColourSourceConstants runs, because that function reads it from
  // the cache.
  D3D9Cache().DiffuseFromVertex = flag;
  ColourSourceConstants();
  D3D9Cache().Changed = 1;
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetSpecularFromVertex(int flag) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().SpecularFromVertex == flag)) return 0;
  FlushUnlessForced();
  const HRESULT hr = RS(D3DRS_SPECULARMATERIALSOURCE, flag ? D3DMCS_COLOR2 : D3DMCS_MATERIAL);
  D3D9Cache().SpecularFromVertex = flag;
  ColourSourceConstants();
  D3D9Cache().Changed = 1;
  return FAILED(hr) ? -1 : 0;
}

// The fog, light, material and ambient setters flush even while the cache is re-sent.
int Graphics_D3D9_StateCache_SetFogEnable(int flag) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().FogEnable == flag)) return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = RS(D3DRS_FOGENABLE, flag ? TRUE : FALSE);
  D3D9Cache().FogEnable = flag;
  // SetFogVertexMode also writes boolean register 3 when programmable shaders are on, so whichever
  // of the two ran last decides its value.
  SetVB(3, flag != 0);
  D3D9Cache().Changed = 1;
  Graphics_D3D9_Shader_RefreshIndex();
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetFogVertexMode(int mode) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().FogVertexMode == mode)) return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = RS(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode));
  D3D9Cache().FogVertexMode = mode;
  if (GraphSystem.ProgrammableShaders) {
    // At most one of the first three flags is set, and the fourth tells whether there is a vertex
    // fog mode at all. D3DFOG_EXP gives FALSE, TRUE, FALSE, TRUE.
    const BOOL b[4] = {mode == D3DFOG_LINEAR, mode == D3DFOG_EXP, mode == D3DFOG_EXP2, mode != 0};
    SetConst(kVB, 0, b, 4);
  }
  Graphics_D3D9_Shader_RefreshIndex();
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetFogColor(DWORD colour) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().FogColor == colour)) return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = RS(D3DRS_FOGCOLOR, colour);
  D3D9Cache().FogColor = colour;
  // The colour is 0xAARRGGBB. Its alpha is dropped and 1.0 sent in its place: 0xFF804020 becomes
  // about (0.502, 0.251, 0.125, 1.0).
  SetPF4(8, ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f, 1.0f);
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetFogStartEnd(float start, float end) {
  if (StateDevice() == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  // Start and end are judged separately, so the device gets just the one that changed. Both
  // decisions are made before the cache is touched.
  const bool sendStart = c.FogStart != start || c.Force == 1;
  const bool sendEnd = c.FogEnd != end || c.Force == 1;
  if (!sendStart && !sendEnd) return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  if (sendStart) {
    RS(D3DRS_FOGSTART, FloatBits(start));
    c.FogStart = start;
    // If the end changes too, these constants briefly pair the new start with the old end. The
    // call in the next block replaces them before anything is drawn.
    FogConstants();
  }
  if (sendEnd) {
    RS(D3DRS_FOGEND, FloatBits(end));
    c.FogEnd = end;
    FogConstants();
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetFogDensity(float density) {
  if (StateDevice() == nullptr) return 0;
  if (Unchanged(D3D9Cache().FogDensity == density)) return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = RS(D3DRS_FOGDENSITY, FloatBits(density));
  D3D9Cache().FogDensity = density;
  FogConstants();
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetAmbient(DWORD colour) {
  if (StateDevice() == nullptr) return 0;
  // There is no comparison here, so each call flushes and sends. The lights and the view and world
  // matrices work the same way.
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = RS(D3DRS_AMBIENT, colour);
  // The cache keeps the ambient colour as floats in the order red, green, blue, alpha, while the
  // DWORD has alpha on top. ReapplyAll has to reverse this order when it rebuilds the colour.
  D3D9Cache().Ambient[0] = ((colour >> 16) & 0xFF) / 255.0f;
  D3D9Cache().Ambient[1] = ((colour >> 8) & 0xFF) / 255.0f;
  D3D9Cache().Ambient[2] = (colour & 0xFF) / 255.0f;
  D3D9Cache().Ambient[3] = ((colour >> 24) & 0xFF) / 255.0f;
  D3D9Cache().Changed = 1;
  Graphics_D3D9_StateCache_UpdateLightingConstants();
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetMaterial(const D3DMATERIAL9& material, const float* params) {
  if (StateDevice() == nullptr) return 0;
  // Without parameters four zeros are compared and stored, so a null pointer clears earlier
  // parameters rather than keeping them. A caller that passes parameters must supply four floats.
  float p[4] = {0, 0, 0, 0};
  if (params != nullptr) std::memcpy(p, params, sizeof p);
  if (Unchanged(std::memcmp(&D3D9Cache().Material, &material, sizeof material) == 0 &&
                std::memcmp(D3D9Cache().MaterialParams, p, sizeof p) == 0))
    return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = DxApi_IDirect3DDevice9_SetMaterial(&material);
  D3D9Cache().Material = material;
  std::memcpy(D3D9Cache().MaterialParams, p, sizeof p);
  // MaterialConstants and UpdateLightingConstants read the material from the cache, so they must
  // come after it is stored.
  MaterialConstants();
  D3D9Cache().Changed = 1;
  Graphics_D3D9_StateCache_UpdateLightingConstants();
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetLight(int index, const D3DLIGHT9& light) {
  if (StateDevice() == nullptr) return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = DxApi_IDirect3DDevice9_SetLight(static_cast<DWORD>(index), &light);
  // The index is checked before the cache is written, as it is for the constants below. The device
  // call gets the index as it came.
  if (index >= 0 && index < kD3D9Lights) D3D9Cache().Lights[index] = light;
  if (index >= 0) LightConstants(index, light);
  D3D9Cache().Changed = 1;
  // This must follow LightConstants, which has just written the light's unmultiplied ambient
  // colour. A light that is still disabled is passed over here; SetLightEnable runs the same
  // update when it is switched on.
  Graphics_D3D9_StateCache_UpdateLightingConstants();
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetLightEnable(int index, int flag) {
  if (StateDevice() == nullptr) return 0;
  Graphics_D3D9_StateCache_FlushBeforeChange();
  const HRESULT hr = DxApi_IDirect3DDevice9_LightEnable(static_cast<DWORD>(index), flag ? TRUE : FALSE);
  D3D9STATECACHE& c = D3D9Cache();
  if (index >= 0 && index < kD3D9Lights) {
    c.LightEnable[index] = flag ? 1 : 0;
    // MaxEnabledLight is the highest enabled index, or -1 when none is on, and it bounds the loop
    // in UpdateLightingConstants. With lights 0 and 3 on it is 3; switching 3 off walks it down to
    // 0, and switching 0 off then leaves -1.
    if (flag && index > c.MaxEnabledLight) c.MaxEnabledLight = index;
    while (c.MaxEnabledLight >= 0 && !c.LightEnable[c.MaxEnabledLight]) --c.MaxEnabledLight;
    Graphics_D3D9_StateCache_UpdateLightingConstants();
  }
  if (GraphSystem.ProgrammableShaders && index >= 0 && index < 4) SetVB(4 + 3 * index, flag);
  c.Changed = 1;
  Graphics_D3D9_Shader_RefreshIndex();
  return FAILED(hr) ? -1 : 0;
}

void Graphics_D3D9_StateCache_UpdateLightingConstants() {
  const D3D9STATECACHE& c = D3D9Cache();
  const D3DCOLORVALUE& ma = c.Material.Ambient;
  for (int i = 0; i <= c.MaxEnabledLight && i < kD3D9Lights; ++i) {
    if (!c.LightEnable[i]) continue;
    const D3DCOLORVALUE& la = c.Lights[i].Ambient;
    // The ambient product depends on the light and the material together, so it is worked out
    // again when either changes. A light ambient of 0.5 and a material ambient of 0.4 give 0.2.
    const float product[4] = {la.r * ma.r, la.g * ma.g, la.b * ma.b, la.a * ma.a};
    if (i < 4) {
      // These targets are the ambient slots inside the blocks LightConstants writes: 14 + 4, 9 + 2
      // and 32 + 4 for light 0. If a block's layout moves, these numbers must move with it.
      SetConst(kVF, 18 + 7 * i, product, 1);
      SetConst(kPF, 11 + 3 * i, product, 1);
    }
    if (i < 6) SetConst(kPF, 36 + 7 * i, product, 1);
  }
  const D3DCOLORVALUE& me = c.Material.Emissive;
  // The part of the lighting that belongs to no single light is scene ambient times material
  // ambient, plus the material's own glow: 0.2 * 0.5 + 0.1 gives 0.2. It goes out even when no
  // light is enabled.
  const float global[4] = {c.Ambient[0] * ma.r + me.r, c.Ambient[1] * ma.g + me.g, c.Ambient[2] * ma.b + me.b,
                           c.Ambient[3] * ma.a + me.a};
  SetConst(kVF, 1, global, 1);
  SetConst(kPF, 1, global, 1);
}

int Graphics_D3D9_StateCache_SetMaxAnisotropy(int value, int sampler) {
  if (StateDevice() == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  // The value is held between 1 and what the device supports. On a device with a maximum of 16, a
  // request for 32 becomes 16 and one for 0 becomes 1. The clamped value is the one compared and
  // cached.
  const int maximum = static_cast<int>(Graphics_D3D9_Device.Caps.MaxAnisotropy);
  if (value > maximum) value = maximum;
  if (value < 1) value = 1;
  if (sampler > 15) return 0;
  if (sampler >= 0) {
    if (Unchanged(c.Anisotropy[sampler] == value)) return 0;
    FlushUnlessForced();
    SS(static_cast<DWORD>(sampler), D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(value));
    c.Anisotropy[sampler] = value;
    // -1 records that the samplers no longer share one value set by a bulk call.
    c.AllSamplersAnisotropy = -1;
    c.Changed = 1;
    return 0;
  }
  const int count = MaxStageCount(4);
  bool differs = c.Force != 0;
  for (int s = 0; s < count && !differs; ++s) differs = c.Anisotropy[s] != value;
  if (!differs) {
    // The samplers may have reached the same value one at a time, so the shared value is recorded
    // even though nothing is sent.
    c.AllSamplersAnisotropy = value;
    return 0;
  }
  FlushUnlessForced();
  for (int s = 0; s < count; ++s) {
    if (c.Anisotropy[s] == value && !c.Force) continue;
    SS(static_cast<DWORD>(s), D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(value));
    c.Anisotropy[s] = value;
  }
  c.AllSamplersAnisotropy = value;
  c.Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetDrawMode(int mode) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  int mag, min, mip;
  if (!FiltersOfMode(mode, &mag, &min, &mip)) return -1;
  if (Unchanged(c.DrawMode == mode)) return 0;
  // The mode number can differ while the filters already match, for instance after
  // SetSamplerFilter set each of them. Then there is no flush and no call, and just the mode is
  // stored.
  const int count = MaxStageCount(16);
  bool differs = c.Force != 0;
  for (int s = 0; s < count && !differs; ++s)
    differs = c.MagFilter[s] != mag || c.MinFilter[s] != min || c.MipFilter[s] != mip;
  if (differs) {
    FlushUnlessForced();
    for (int s = 0; s < count; ++s) SendFilters(s, mag, min, mip);
  }
  c.DrawMode = mode;
  c.Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetSamplerFilter(int sampler, int kind, int filter) {
  if (StateDevice() == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  // Mode 3 means that the filters follow no common mode. It equals none of the modes SetDrawMode
  // accepts, so the next SetDrawMode cannot stop at its first comparison and looks at the samplers
  // themselves.
  c.DrawMode = 3;
  c.Changed = 1;
  if (sampler < 0 || sampler > 15) return 0;
  // Kinds 16, 17 and 18 select the magnification, minification and mipmap filter. Another kind, or
  // a sampler outside 0 to 15, returns 0 without a device call.
  int32_t* cached = kind == 16 ? c.MagFilter : kind == 17 ? c.MinFilter : kind == 18 ? c.MipFilter : nullptr;
  if (cached == nullptr) return 0;
  const DWORD state = kind == 16 ? D3DSAMP_MAGFILTER : kind == 17 ? D3DSAMP_MINFILTER : D3DSAMP_MIPFILTER;
  if (cached[sampler] != filter || c.Force) SS(static_cast<DWORD>(sampler), state, static_cast<DWORD>(filter));
  cached[sampler] = filter;
  return 0;
}

int Graphics_D3D9_StateCache_SetTextureAddressU(int mode, int sampler) { return SetAddressOne(0, mode, sampler); }
int Graphics_D3D9_StateCache_SetTextureAddressV(int mode, int sampler) { return SetAddressOne(1, mode, sampler); }
int Graphics_D3D9_StateCache_SetTextureAddressW(int mode, int sampler) { return SetAddressOne(2, mode, sampler); }

int Graphics_D3D9_StateCache_SetTextureAddress(int mode, int sampler) {
  if (StateDevice() == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  // The three axes are handled together, so one flush covers up to three sends. One axis that
  // differs is enough to send all three.
  if (sampler >= 0) {
    if (sampler >= kD3D9Samplers) return -1;
    if (Unchanged(c.AddressU[sampler] == mode && c.AddressV[sampler] == mode && c.AddressW[sampler] == mode)) return 0;
    FlushUnlessForced();
    HRESULT hr = S_OK;
    for (int which = 0; which < 3; ++which)
      if (FAILED(SS(static_cast<DWORD>(sampler), SamplerAddressState(which), static_cast<DWORD>(mode)))) hr = E_FAIL;
    c.AddressU[sampler] = c.AddressV[sampler] = c.AddressW[sampler] = mode;
    c.Changed = 1;
    return FAILED(hr) ? -1 : 0;
  }
  bool differs = c.Force != 0;
  for (int s = 0; s < kD3D9Samplers && !differs; ++s)
    differs = c.AddressU[s] != mode || c.AddressV[s] != mode || c.AddressW[s] != mode;
  if (!differs) return 0;
  FlushUnlessForced();
  HRESULT hr = S_OK;
  for (int s = 0; s < kD3D9Samplers; ++s) {
    for (int which = 0; which < 3; ++which)
      if (FAILED(SS(static_cast<DWORD>(s), SamplerAddressState(which), static_cast<DWORD>(mode)))) hr = E_FAIL;
    c.AddressU[s] = c.AddressV[s] = c.AddressW[s] = mode;
  }
  c.Changed = 1;
  return FAILED(hr) ? -1 : 0;
}

int Graphics_D3D9_StateCache_SetTextureAddressUVW(int u, int v, int w, int sampler) {
  Graphics_D3D9_StateCache_SetTextureAddressU(u, sampler);
  Graphics_D3D9_StateCache_SetTextureAddressV(v, sampler);
  // The result is that of the W axis alone.
  return Graphics_D3D9_StateCache_SetTextureAddressW(w, sampler);
}

int Graphics_D3D9_StateCache_SetTextureTransform(int flag, const D3DMATRIX& matrix, int stage) {
  if (StateDevice() == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  Graphics_D3D9_StateCache_FlushBeforeChange();
  // A negative stage means stages 0 to 3, not the whole stage array.
  const int first = stage < 0 ? 0 : stage;
  const int last = stage < 0 ? 3 : stage;
  for (int s = first; s <= last && s < kD3D9Stages; ++s) {
    // This must be decided before the next line overwrites the old flag. A single stage is sent if
    // its transform was on or is being turned on; off to off needs no call. Stages beyond the
    // device's limit are cached but not sent.
    const bool send = stage < 0 || (s < Graphics_D3D9_Device.MaxTextureBlendStages && (c.TexTransformEnable[s] || flag));
    c.TexTransformEnable[s] = flag;
    c.TexTransform[s] = matrix;
    if (!send) continue;
    TSS(static_cast<DWORD>(s), D3DTSS_TEXTURETRANSFORMFLAGS, flag == 1 ? D3DTTFF_COUNT3 : D3DTTFF_DISABLE);
    // Disabling needs no matrix, since the stage then ignores it.
    if (flag) DxApi_IDirect3DDevice9_SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + s), &matrix);
  }
  c.Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_ResetTexCoordIndex() {
  if (StateDevice() == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  // Stage s goes back to reading coordinate set s. This undoes assignments such as the 0, 1, 1, 0
  // of SetBaseState, and it stays within the stages the device has.
  for (int s = 0; s < Graphics_D3D9_Device.MaxTextureBlendStages && s < kD3D9Stages; ++s) {
    if (c.Stages[s].TexCoordIndex == s && !c.Force) continue;
    TSS(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(s));
    c.Stages[s].TexCoordIndex = s;
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetRenderTarget(IDirect3DSurface9* surface, int index) {
  if (StateDevice() == nullptr) return -1;
  if (index < 0 || index > 7) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(c.RenderTargets[index] == surface)) return 0;
  // Queued geometry belongs to the old target, so it has to be drawn before the switch.
  FlushUnlessForced();
  DxApi_IDirect3DDevice9_SetRenderTarget(static_cast<DWORD>(index), surface);
  c.RenderTargets[index] = surface;
  if (index == 0 && surface != nullptr) {
    // The device resets its viewport to the new target's size.
    D3DSURFACE_DESC desc{};
    DxApi_IDirect3DSurface9_GetDesc(surface, &desc);
    c.Viewport.X = 0;
    c.Viewport.Y = 0;
    c.Viewport.Width = desc.Width;
    c.Viewport.Height = desc.Height;
  }
  return 0;
}

int Graphics_D3D9_StateCache_SetViewport(const D3DVIEWPORT9& viewport) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  // The rectangle alone is compared; the depth range takes no part. SetViewportRect always passes
  // a range of 0 to 1.
  if (Unchanged(c.Viewport.X == viewport.X && c.Viewport.Y == viewport.Y && c.Viewport.Width == viewport.Width &&
                c.Viewport.Height == viewport.Height))
    return 0;
  FlushUnlessForced();
  if (c.InScene) Graphics_D3D9_EndScene();
  const HRESULT hr = DxApi_IDirect3DDevice9_SetViewport(&viewport);
  // A refused viewport is not cached, so the same request is tried again next time.
  if (FAILED(hr)) {
    AppendLogFormatUtf16(u"ビューポートのセットに失敗しました ErrorCode %x\n", static_cast<unsigned>(hr));
    return -1;
  }
  c.Viewport = viewport;
  return 0;
}

int Graphics_D3D9_StateCache_SetViewportRect(int left, int top, int right, int bottom) {
  D3DVIEWPORT9 v{};
  v.X = static_cast<DWORD>(left);
  v.Y = static_cast<DWORD>(top);
  // The right and bottom edges are exclusive: (10, 20, 110, 70) gives 100 by 50. They must not lie
  // before left and top, because a negative size would wrap to a huge DWORD.
  v.Width = static_cast<DWORD>(right - left);
  v.Height = static_cast<DWORD>(bottom - top);
  v.MinZ = 0.0f;
  v.MaxZ = 1.0f;
  return Graphics_D3D9_StateCache_SetViewport(v);
}

int Graphics_D3D9_StateCache_SetScissorRect(const RECT& rect) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(std::memcmp(&c.Scissor, &rect, sizeof rect) == 0)) return 0;
  FlushUnlessForced();
  if (c.InScene) Graphics_D3D9_EndScene();
  DxApi_IDirect3DDevice9_SetScissorRect(&rect);
  c.Scissor = rect;
  return 0;
}

int Graphics_D3D9_StateCache_SetViewMatrix(const D3DMATRIX& matrix) {
  if (StateDevice() == nullptr) return 0;
  FlushUnlessForced();
  DxApi_IDirect3DDevice9_SetTransform(D3DTS_VIEW, &matrix);
  TransposedInto(6, matrix);
  MATRIX4 view;
  std::memcpy(&view, &matrix, sizeof view);
  // The light registers are in view space, so a new view matrix makes them stale even when no
  // light changed. Just the first two registers of each block, position and direction, are written
  // again; colours and attenuation do not depend on the view.
  for (int i = 0; i < 6; ++i) {
    float regs[8];
    LightPositionRegisters(D3D9Cache().Lights[i], view, regs);
    SetConst(kPF, 32 + 7 * i, regs, 2);
    if (i < 4) SetConst(kVF, 14 + 7 * i, regs, 2);
  }
  D3D9Cache().Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetWorldMatrix(const D3DMATRIX& matrix) {
  if (StateDevice() == nullptr) return 0;
  FlushUnlessForced();
  DxApi_IDirect3DDevice9_SetTransform(D3DTS_WORLD, &matrix);
  TransposedInto(94, matrix);
  D3D9Cache().Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetProjectionMatrix(const D3DMATRIX& matrix) {
  if (StateDevice() == nullptr) return 0;
  FlushUnlessForced();
  // The matrix goes to the fixed-function transform and is not kept in the cache. No shader
  // constant is written here, unlike for the view and the world.
  DxApi_IDirect3DDevice9_SetTransform(D3DTS_PROJECTION, &matrix);
  D3D9Cache().Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetFVF(DWORD code) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  // A vertex format code and a declaration exclude each other. The declaration is removed from the
  // device and the cache first, so a later request for the same one counts as a change and is
  // sent.
  if (c.VertexDeclaration != nullptr || c.Force) {
    DxApi_IDirect3DDevice9_SetVertexDeclaration(nullptr);
    c.VertexDeclaration = nullptr;
  }
  // Sent every time: the device's code may have gone with a declaration bound past the cache.
  if (code != 0 || c.Force) DxApi_IDirect3DDevice9_SetFVF(code);
  c.FVF = code;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (c.VertexDeclaration != declaration || c.Force) DxApi_IDirect3DDevice9_SetVertexDeclaration(declaration);
  c.VertexDeclaration = declaration;
  // Clearing the code keeps the cache from claiming a format that the declaration has replaced.
  c.FVF = 0;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexDeclarationByType(int group, int subType, int variant) {
  // The bounds match the table of cached declarations: two groups, three sub-types and nine
  // variants. An entry that was never filled is passed on as null.
  if (group < 0 || group > 1 || subType < 0 || subType > 2 || variant < 0 || variant > 8) return -1;
  return Graphics_D3D9_StateCache_SetVertexDeclaration(D3D9Cache().VertexDeclarations[group][subType][variant]);
}

int Graphics_D3D9_StateCache_SetVertexBuffer(IDirect3DVertexBuffer9* buffer, UINT stride) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(c.VertexBuffer == buffer && c.VertexStride == stride)) return 0;
  // A null buffer is cached but not sent. The device keeps its old stream, while the cache forgets
  // it, so the next real buffer counts as a change. The index buffer works the same way.
  if (buffer != nullptr) DxApi_IDirect3DDevice9_SetStreamSource(0, buffer, 0, stride);
  c.VertexBuffer = buffer;
  c.VertexStride = stride;
  return 0;
}

int Graphics_D3D9_StateCache_SetIndexBuffer(IDirect3DIndexBuffer9* buffer) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(c.IndexBuffer == buffer)) return 0;
  if (buffer != nullptr) DxApi_IDirect3DDevice9_SetIndices(buffer);
  c.IndexBuffer = buffer;
  return 0;
}

int Graphics_D3D9_StateCache_SetVertexShader(IDirect3DVertexShader9* shader, int base) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(c.VertexShader == shader)) {
    // The base flag can change while the shader stays the same, so it is stored on this path too.
    // ResetVertexShader relies on it to decide whether the shader may stay.
    c.VertexShaderIsBase = base;
    return 0;
  }
  DxApi_IDirect3DDevice9_SetVertexShader(shader);
  c.VertexShader = shader;
  c.VertexShaderIsBase = base;
  c.Changed = 1;
  return 0;
}

int Graphics_D3D9_StateCache_SetPixelShader(IDirect3DPixelShader9* shader, int base) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (Unchanged(c.PixelShader == shader)) {
    c.PixelShaderIsBase = base;
    return 0;
  }
  DxApi_IDirect3DDevice9_SetPixelShader(shader);
  c.PixelShader = shader;
  c.PixelShaderIsBase = base;
  // A base pixel shader does not mark the state as changed; one that is not a base shader does.
  if (!base) c.Changed = 1;
  return 0;
}

namespace {
int ShaderObjectOfHandle(int handle, int kind, void** object) {
  *object = nullptr;
  auto* shader = Handle_GetRecordOfType<SHADERHANDLEDATA>(handle, HANDLETYPE_SHADER, 0);
  // The handle must name a shader of the wanted kind that has back-end data. Checking the kind
  // matters because the callers cast the untyped object straight to a vertex or a pixel shader.
  if (shader == nullptr || shader->kind != kind || shader->backend == nullptr) return -1;
  *object = shader->backend->objects[0];
  return 0;
}
}  // namespace

int Graphics_D3D9_StateCache_SetVertexShaderByHandle(int handle) {
  void* object;
  if (ShaderObjectOfHandle(handle, kShaderKindVertex, &object) != 0) return -1;
  return Graphics_D3D9_StateCache_SetVertexShader(static_cast<IDirect3DVertexShader9*>(object), 0);
}

int Graphics_D3D9_StateCache_SetPixelShaderByHandle(int handle) {
  void* object;
  if (ShaderObjectOfHandle(handle, kShaderKindPixel, &object) != 0) return -1;
  return Graphics_D3D9_StateCache_SetPixelShader(static_cast<IDirect3DPixelShader9*>(object), 0);
}

int Graphics_D3D9_StateCache_ResetVertexShader(int keepBase) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  // With keepBase set, a base shader stays bound together with its declaration. Force overrides
  // this, so a re-send clears them on the device as well.
  if (keepBase && c.VertexShaderIsBase && !c.Force) return 0;
  if (c.VertexShader != nullptr || c.Force) {
    DxApi_IDirect3DDevice9_SetVertexShader(nullptr);
    c.VertexShader = nullptr;
  }
  if (c.VertexDeclaration != nullptr || c.Force) {
    DxApi_IDirect3DDevice9_SetVertexDeclaration(nullptr);
    c.VertexDeclaration = nullptr;
  }
  c.FVF = 0;
  c.VertexShaderIsBase = 0;
  return 0;
}

int Graphics_D3D9_StateCache_ResetPixelShader(int keepBase) {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  if (keepBase && c.PixelShaderIsBase && !c.Force) return 0;
  if (c.PixelShader != nullptr || c.Force) {
    DxApi_IDirect3DDevice9_SetPixelShader(nullptr);
    c.PixelShader = nullptr;
  }
  c.PixelShaderIsBase = 0;
  return 0;
}

D3D9BLENDDESC Graphics_D3D9_StateCache_PlainDraw(int stageCount) {
  // The draw starts without depth test, shaders or remembered buffers. The returned description is
  // not applied here: the caller adjusts it and applies it itself. Its blending is off, and its
  // texture factor is opaque white.
  Graphics_D3D9_StateCache_SetDepthEnable(0);
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  Graphics_D3D9_StateCache_ResetPixelShader(0);
  Graphics_D3D9_StateCache_SetVertexBuffer(nullptr, 0);
  Graphics_D3D9_StateCache_SetIndexBuffer(nullptr);
  D3D9BLENDDESC blend{};
  blend.AlphaTestEnable = 0;
  blend.AlphaFunc = -1;
  blend.AlphaRef = -1;
  blend.AlphaBlendEnable = 0;
  blend.TextureFactor = 0xFFFFFFFF;
  blend.SrcBlend = blend.DestBlend = blend.BlendOp = -1;
  blend.SrcBlendAlpha = blend.DestBlendAlpha = blend.BlendOpAlpha = -1;
  blend.StageCount = stageCount;
  return blend;
}

int Graphics_D3D9_StateCache_SetBaseState() {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  FlushUnlessForced();
  for (int s = 0; s < 4; ++s) {
    SS(static_cast<DWORD>(s), D3DSAMP_ADDRESSU, static_cast<DWORD>(c.AddressU[s]));
    SS(static_cast<DWORD>(s), D3DSAMP_ADDRESSV, static_cast<DWORD>(c.AddressV[s]));
  }
  // Stages 0 and 3 read the first coordinate set, stages 1 and 2 the second. The cache is updated
  // alongside, so ResetTexCoordIndex can tell which stages to put back.
  static constexpr int kCoordinates[4] = {0, 1, 1, 0};
  for (int s = 0; s < 4; ++s) {
    TSS(static_cast<DWORD>(s), D3DTSS_TEXCOORDINDEX, static_cast<DWORD>(kCoordinates[s]));
    c.Stages[s].TexCoordIndex = kCoordinates[s];
  }
  if (Graphics_D3D9_Device.TextureStageTempSupported) {
    for (int s = 0; s < 4; ++s) {
      TSS(static_cast<DWORD>(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
      c.Stages[s].ResultIsTemp = 0;
    }
  }
  RS(D3DRS_SHADEMODE, static_cast<DWORD>(c.ShadeMode));
  RS(D3DRS_LIGHTING, c.Lighting ? TRUE : FALSE);
  // This reaches the device but not the cache. c.CullMode still holds the wanted mode, which
  // Refresh sends after this function.
  RS(D3DRS_CULLMODE, D3DCULL_NONE);
  RS(D3DRS_DITHERENABLE, FALSE);
  SetVF4(0, 0.0f, 1.0f, 0.0f, 0.0f);
  SetPF4(0, 0.0f, 0.5f, 1.0f, 2.0f);
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  if (c.PixelShader != nullptr || c.Force) {
    DxApi_IDirect3DDevice9_SetPixelShader(nullptr);
    c.PixelShader = nullptr;
    c.PixelShaderIsBase = 0;
  }
  // Forgetting the buffers here means that the next binding is sent, whatever was bound before.
  c.VertexBuffer = nullptr;
  c.VertexStride = 0;
  c.IndexBuffer = nullptr;
  return 0;
}

int Graphics_D3D9_StateCache_Refresh() {
  if (StateDevice() == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  // The setters below get their own cached values, so without Force each comparison would find
  // nothing to do. It must be cleared again at the end, or later setters would skip both their
  // comparison and, in many cases, their flush.
  c.Force = 1;
  c.Changed = 1;
  Graphics_D3D9_StateCache_SetFogEnable(c.FogEnable);
  Graphics_D3D9_StateCache_SetViewport(c.Viewport);
  Graphics_D3D9_StateCache_SetScissorRect(c.Scissor);
  Graphics_D3D9_StateCache_SetDrawTexture(c.DrawTexture);
  Graphics_D3D9_StateCache_SetBaseState();
  // If the stored mode is 3, this returns without touching the samplers, because mode 3 names no
  // filters.
  Graphics_D3D9_StateCache_SetDrawMode(c.DrawMode);
  Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 0);
  Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1);
  Graphics_D3D9_StateCache_SetDepthEnable(c.DepthEnable);
  Graphics_D3D9_StateCache_SetDepthWriteEnable(c.DepthWrite);
  Graphics_D3D9_StateCache_SetDepthFunc(c.DepthFunc);
  Graphics_D3D9_StateCache_SetDepthBias(c.DepthBias);
  Graphics_D3D9_StateCache_SetFillMode(c.FillMode);
  const int cull = c.CullMode;
  // This has to come after SetBaseState, which switched culling off on the device alone.
  Graphics_D3D9_StateCache_SetCullMode(cull);
  Graphics_D3D9_StateCache_SetShadeMode(c.ShadeMode);
  // The setter writes the very cache fields these values come from, so it is given copies.
  const D3DMATERIAL9 material = c.Material;
  float params[4];
  std::memcpy(params, c.MaterialParams, sizeof params);
  Graphics_D3D9_StateCache_SetMaterial(material, params);
  Graphics_D3D9_StateCache_SetSpecularEnable(c.SpecularEnable);
  Graphics_D3D9_StateCache_SetDiffuseFromVertex(c.DiffuseFromVertex);
  Graphics_D3D9_StateCache_SetSpecularFromVertex(c.SpecularFromVertex);
  // These are the register counts per constant kind. The setters above have already put their
  // values into the shared store, so uploading whole ranges afterwards carries those along with
  // constants set earlier.
  static constexpr int kRegisters[6] = {256, 16, 16, 224, 16, 16};
  for (int kind = 0; kind < 6; ++kind)
    Graphics_D3D9_ShaderConstant_Upload(&Graphics_D3D9_ShaderConstants, kind, 0, nullptr, kRegisters[kind]);
  c.Force = 0;
  return 0;
}

int Graphics_D3D9_StateCache_Initialize() {
  // The device must exist before this runs. From here on, defaults are either sent and cached side
  // by side, or cached alone and left for the forced Refresh near the end to send.
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  ResetFilterShaderTable();
  Graphics_D3D9_VertexBatch_Prepare();
  // Address modes: the front end's unset (0) modes are clamp.
  for (int s = 0; s < kD3D9Samplers; ++s) {
    if (DrawSettings.AddressU[s] == 0) DrawSettings.AddressU[s] = D3DTADDRESS_CLAMP;
    if (DrawSettings.AddressV[s] == 0) DrawSettings.AddressV[s] = D3DTADDRESS_CLAMP;
    if (DrawSettings.AddressW[s] == 0) DrawSettings.AddressW[s] = D3DTADDRESS_CLAMP;
    SS(static_cast<DWORD>(s), D3DSAMP_ADDRESSU, static_cast<DWORD>(DrawSettings.AddressU[s]));
    SS(static_cast<DWORD>(s), D3DSAMP_ADDRESSV, static_cast<DWORD>(DrawSettings.AddressV[s]));
    SS(static_cast<DWORD>(s), D3DSAMP_ADDRESSW, static_cast<DWORD>(DrawSettings.AddressW[s]));
    int mag, min, mip;
    // A draw mode left from before the start still decides the filters. With mode 3 the cached
    // filters are used as they are.
    if (FiltersOfMode(c.DrawMode, &mag, &min, &mip)) {
      c.MagFilter[s] = mag;
      c.MinFilter[s] = min;
      c.MipFilter[s] = mip;
    }
    SS(static_cast<DWORD>(s), D3DSAMP_MAGFILTER, static_cast<DWORD>(c.MagFilter[s]));
    SS(static_cast<DWORD>(s), D3DSAMP_MINFILTER, static_cast<DWORD>(c.MinFilter[s]));
    SS(static_cast<DWORD>(s), D3DSAMP_MIPFILTER, static_cast<DWORD>(c.MipFilter[s]));
    // 1 is Direct3D's own default, so it is recorded without a call.
    c.Anisotropy[s] = 1;
  }
  // Samplers for textures read in vertex shaders have their own numbers, outside the range the
  // cache arrays cover. They are set here directly, with clamped addresses, point filtering and no
  // mipmaps.
  for (DWORD s = D3DVERTEXTEXTURESAMPLER0; s < D3DVERTEXTEXTURESAMPLER0 + 4; ++s) {
    SS(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    SS(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    SS(s, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    SS(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    SS(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    SS(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  RS(D3DRS_CULLMODE, D3DCULL_NONE);
  RS(D3DRS_LIGHTING, TRUE);
  RS(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  RS(D3DRS_DITHERENABLE, FALSE);
  RS(D3DRS_SPECULARENABLE, TRUE);
  RS(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  RS(D3DRS_NORMALIZENORMALS, TRUE);
  RS(D3DRS_FOGENABLE, FALSE);
  RS(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
  RS(D3DRS_FOGCOLOR, 0);
  RS(D3DRS_FOGSTART, FloatBits(0.0f));
  RS(D3DRS_FOGEND, FloatBits(1.0f));
  // The material is read back from the device, so the cache starts from what is really set there.
  // Refresh then sends it and derives the shader constants from it.
  DxApi_IDirect3DDevice9_GetMaterial(&c.Material);
  c.AppliedBlend = D3D9APPLIEDBLEND{};
  c.UsedStageCount = 0;
  // These stage records change in the cache alone; no stage call is made in this loop.
  for (D3D9STAGESTATE& s : c.Stages) {
    s.Texture = nullptr;
    s.TexCoordIndex = 0;
    s.ResultIsTemp = 0;
    s.AlphaArg1 = D3DTA_TEXTURE;
    s.AlphaArg2 = D3DTA_DIFFUSE;
    s.AlphaOp = D3DTOP_DISABLE;
    s.ColorArg1 = D3DTA_TEXTURE;
    s.ColorArg2 = D3DTA_DIFFUSE;
    s.ColorOp = D3DTOP_DISABLE;
  }
  c.Lighting = 1;
  c.AllSamplersAnisotropy = 1;
  c.ShadeMode = D3DSHADE_FLAT;
  // The depth, fill and cull values from here on are not sent yet. They rely on Refresh, which
  // sends them whatever the device holds.
  c.DepthEnable = 1;
  c.DepthWrite = 0;
  c.DepthFunc = D3DCMP_LESSEQUAL;
  c.DepthBias = 0;
  c.FillMode = D3DFILL_SOLID;
  c.CullMode = 0;
  c.SpecularEnable = 1;
  c.FogEnable = c.FogVertexMode = 0;
  c.FogColor = 0;
  c.FogStart = 0.0f;
  c.FogEnd = 1.0f;
  for (int s = 0; s < kD3D9Samplers; ++s) {
    c.AddressU[s] = DrawSettings.AddressU[s];
    c.AddressV[s] = DrawSettings.AddressV[s];
    c.AddressW[s] = DrawSettings.AddressW[s];
  }
  c.Viewport = D3DVIEWPORT9{0, 0, static_cast<DWORD>(Screen.width), static_cast<DWORD>(Screen.height), 0.0f, 1.0f};
  // The filters were sent sampler by sampler above, so mode 3 keeps Refresh from replacing them.
  // It also makes the first SetDrawMode compare the samplers.
  c.DrawMode = 3;
  // The back buffer is recorded as target 0 without a call, so setting it again later counts as no
  // change.
  c.RenderTargets[0] = Graphics_D3D9_Device.BackBufferSurface;
  c.Changed = 1;
  c.AlphaImage = c.AlphaTestImage = 0;
  c.BlendMode = 0;
  c.VertexColor = c.AlphaChannel = 0;
  c.AlphaTestMode = -1;
  c.AlphaTestRef = 0;
  c.StageSettingsDirty = 1;
  c.TextureChanged = 0;
  c.BlendGraphMode = 0;
  c.BorderParam = -1;
  c.DrawTexture = nullptr;
  c.BlendTexture = nullptr;
  // This must be cleared before Refresh, because SetViewport and SetScissorRect would otherwise
  // try to end a scene. The real one begins after the refresh.
  c.InScene = 0;
  Graphics_D3D9_VertexBatch_Reset(1);
  Graphics_D3D9_StateCache_Refresh();
  Graphics_D3D9_BeginScene();
  Graphics_D3D9_PrepareDraw(0);
  // The batch starts empty: a point left here would be drawn by the first flush with whatever
  // colour its buffer slot holds, at the screen's corner.
  Graphics_D3D9_VertexBatch_Reset(c.BatchVertexType);
  return 0;
}

int Graphics_D3D9_StateCache_ReapplyAll() {
  if (StateDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  RS(D3DRS_DITHERENABLE, FALSE);
  // Force stays on through the whole sequence below, so cached values pass the comparisons and
  // reach the device again.
  c.Force = 1;
  c.Changed = 1;
  c.DrawTexture = nullptr;
  // Vertices still waiting are dropped, not drawn. The fog, light and material setters flush even
  // under Force, and they would otherwise draw them in the middle of the re-send. The write
  // pointer must go back to the buffer's start together with the count.
  c.BatchVertexCount = 0;
  c.BatchWritePointer = c.BatchBuffers[c.BatchVertexType];
  // The blend setter gets a copy, so it does not read its parameters from the cache it works on.
  const int32_t params[7] = {c.BlendParams[0], c.BlendParams[1], c.BlendParams[2], c.BlendParams[3],
                             c.BlendParams[4], c.BlendParams[5], c.BlendParams[6]};
  Graphics_D3D9_StateCache_SetBlendMode(c.BlendMode, params, c.AlphaTestImage, c.AlphaImage);
  Graphics_D3D9_StateCache_SetAlphaTest(c.AlphaTestMode, c.AlphaTestRef);
  Graphics_D3D9_StateCache_SetVertexColorFlag(c.VertexColor);
  Graphics_D3D9_StateCache_SetAlphaChannelFlag(c.AlphaChannel);
  Graphics_D3D9_StateCache_SetBlendModifierA(c.BlendModifierA);
  Graphics_D3D9_StateCache_SetBlendModifierB(c.BlendModifierB);
  Graphics_D3D9_StateCache_SetCullMode(c.CullMode);
  Graphics_D3D9_StateCache_SetDrawMode(c.DrawMode);
  Graphics_D3D9_StateCache_SetShadeMode(c.ShadeMode);
  Graphics_D3D9_StateCache_SetMaxAnisotropy(c.AllSamplersAnisotropy, -1);
  Graphics_D3D9_StateCache_SetCullMode(c.CullMode);
  for (int s = 0; s < 8; ++s) {
    Graphics_D3D9_StateCache_SetTextureAddressU(c.AddressU[s], s);
    Graphics_D3D9_StateCache_SetTextureAddressV(c.AddressV[s], s);
    Graphics_D3D9_StateCache_SetTextureAddressW(c.AddressW[s], s);
    // SetTextureTransform takes the matrix by reference and writes it to this same entry, hence
    // the copy. A stage whose flag is off is not sent, since its old and new flags are both off.
    const D3DMATRIX matrix = c.TexTransform[s];
    Graphics_D3D9_StateCache_SetTextureTransform(c.TexTransformEnable[s], matrix, s);
  }
  Graphics_D3D9_StateCache_SetFogEnable(c.FogEnable);
  Graphics_D3D9_StateCache_SetFogVertexMode(c.FogVertexMode);
  Graphics_D3D9_StateCache_SetFogColor(c.FogColor);
  Graphics_D3D9_StateCache_SetFogStartEnd(c.FogStart, c.FogEnd);
  Graphics_D3D9_StateCache_SetFogDensity(c.FogDensity);
  // These go straight to the device. The cache already holds the values, so nothing needs storing,
  // and each translation must match the one in its setter.
  RS(D3DRS_ZENABLE, c.DepthEnable == 1 ? TRUE : FALSE);
  RS(D3DRS_ZWRITEENABLE, c.DepthWrite ? TRUE : FALSE);
  RS(D3DRS_ZFUNC, static_cast<DWORD>(c.DepthFunc));
  RS(D3DRS_DEPTHBIAS, FloatBits(static_cast<float>(c.DepthBias)));
  RS(D3DRS_FILLMODE, static_cast<DWORD>(c.FillMode));
  // The cache does not store the matrices, so they come from the camera. The view matrix also
  // renews the view-space positions of the first six lights.
  Graphics_D3D9_StateCache_SetWorldMatrix(ToD3D(Camera.worldF));
  Graphics_D3D9_StateCache_SetViewMatrix(ToD3D(Camera.viewF));
  Graphics_D3D9_Camera_ApplyProjection();
  const D3DMATERIAL9 material = c.Material;
  float params4[4];
  std::memcpy(params4, c.MaterialParams, sizeof params4);
  Graphics_D3D9_StateCache_SetMaterial(material, params4);
  RS(D3DRS_SPECULARENABLE, c.SpecularEnable ? TRUE : FALSE);
  Graphics_D3D9_StateCache_SetDiffuseFromVertex(c.DiffuseFromVertex);
  Graphics_D3D9_StateCache_SetSpecularFromVertex(c.SpecularFromVertex);
  auto byte = [](float f) { return static_cast<DWORD>(f * 255.0f) & 0xFF; };
  // The DWORD is rebuilt from the cached order red, green, blue, alpha. An ambient of (1, 0, 0, 1)
  // gives 0xFFFF0000.
  Graphics_D3D9_StateCache_SetAmbient(byte(c.Ambient[3]) << 24 | byte(c.Ambient[0]) << 16 | byte(c.Ambient[1]) << 8 |
                                      byte(c.Ambient[2]));
  Graphics_D3D9_Shader_RefreshIndex();
  RS(D3DRS_LIGHTING, c.Lighting ? TRUE : FALSE);
  for (int i = 0; i < kD3D9Lights; ++i) {
    // Direct3D's light types start at 1, so type 0 marks an entry that was never set.
    if (c.Lights[i].Type == 0) continue;
    const D3DLIGHT9 light = c.Lights[i];
    // The light is defined before its enable flag is sent. Direct3D would give an enabled light
    // without properties default ones.
    Graphics_D3D9_StateCache_SetLight(i, light);
    Graphics_D3D9_StateCache_SetLightEnable(i, c.LightEnable[i]);
  }
  const RECT& clip = DrawSettings.ClipArea;
  // The viewport and the scissor are taken from the front end's clip area, not from the cache.
  // Both calls store what they set, so the Refresh below repeats the same rectangle.
  Graphics_D3D9_StateCache_SetViewportRect(clip.left, clip.top, clip.right, clip.bottom);
  Graphics_D3D9_StateCache_SetScissorRect(clip);
  // The device's stages only, as at the start: the cache kept no coordinate index for a stage
  // the device does not have.
  Graphics_D3D9_StateCache_ResetTexCoordIndex();
  Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 0);
  Graphics_D3D9_ApplyStageBlend(nullptr, 0, 1, 1);
  // This uploads the shader constants gathered above as whole ranges. It also clears Force, so a
  // setter added after this line would compare again and might send nothing.
  Graphics_D3D9_StateCache_Refresh();
  c.Force = 0;
  return 0;
}

int Graphics_D3D9_SyncFogEnable() {
  // The front end's setting wins. When it already matches the cache, the flush and the device call
  // are avoided.
  if (DrawSettings.FogEnable != D3D9Cache().FogEnable) Graphics_D3D9_StateCache_SetFogEnable(DrawSettings.FogEnable);
  return 0;
}

}  // namespace ZeRad
