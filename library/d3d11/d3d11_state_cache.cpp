// The pipeline state cache: setters, the state-object tables and their commit, the start values
// and the re-apply after start-up or a device restore.
#include "library/d3d11/d3d11_state_cache.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "library/core/log.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"

namespace ZeRad {

// Keeps a copy of the Direct3D 11 pipeline state, so that a setter given the value already held
// can return without work. Rasterizer, depth-stencil, blend and sampler setters edit a description
// and raise a dirty flag; Graphics_D3D11_StateObject_ApplyAll later turns the descriptions into
// state objects. Shader parameters go into constant-buffer images that the same commit uploads,
// while shaders, buffers, views and viewports are bound at once. Many setters flush the queued
// vertex batch before they touch the copy. Graphics_D3D11_StateCache_Initialize sets the start
// values under force, then calls Graphics_D3D11_StateCache_ReapplyAll, which sends the whole copy
// to the device again.
D3D11STATECACHE Graphics_D3D11_StateCache{};
// Shared state objects, indexed by the numbers the TableIndex functions compute. A slot is filled
// the first time a commit needs it, and null means not created yet. The cache points into these
// tables without owning the objects; only objects with an Owned flag in the cache belong to it.
D3D11STATEOBJECTS Graphics_D3D11_StateObjects{};

namespace {

// Vertices queued so far belong to the old state, so a setter calls this before it changes the
// cache. Called after the change, it would draw them with the new values.
void FlushBatch() { Graphics_Platform_FlushVertices(0); }

// The tables' short factor names stay in a namespace of their own: they are too short to share
// a scope with other files' names.
namespace blend_names {
using B = D3D11_BLEND;
constexpr B Z = D3D11_BLEND_ZERO, O = D3D11_BLEND_ONE, SC = D3D11_BLEND_SRC_COLOR,
            ISC = D3D11_BLEND_INV_SRC_COLOR, SA = D3D11_BLEND_SRC_ALPHA,
            ISA = D3D11_BLEND_INV_SRC_ALPHA, DA = D3D11_BLEND_DEST_ALPHA,
            IDA = D3D11_BLEND_INV_DEST_ALPHA, DC = D3D11_BLEND_DEST_COLOR,
            IDC = D3D11_BLEND_INV_DEST_COLOR;
// Reverse subtract takes the source term away from the destination term, so a row with SA, O, REV
// gives destination minus source times source alpha.
constexpr D3D11_BLEND_OP ADD = D3D11_BLEND_OP_ADD, REV = D3D11_BLEND_OP_REV_SUBTRACT;

// Indexed by blend mode, so the row order is fixed. Graphics_D3D11_MakeBlendDesc reads enable,
// then source factor, destination factor and operation for colour, then the same three for alpha.
// Row 1 is ordinary alpha blending: with a source alpha of 0.25 the result is 0.25 of the source
// plus 0.75 of the target. The last row belongs to mode 32, whose description is built from the
// caller's parameters instead.
constexpr D3D11BLENDMODEROW kBlendModes[kD3D11BlendModes] = {
    {0, 0, O, Z, ADD, O, Z, ADD, 1},       {0, 1, SA, ISA, ADD, SA, ISA, ADD, 1},
    {0, 1, SA, O, ADD, SA, O, ADD, 1},     {0, 1, IDC, Z, ADD, IDA, Z, ADD, 1},
    {0, 1, Z, SC, ADD, Z, SA, ADD, 0},     {0, 1, SA, O, ADD, SA, O, ADD, 1},
    {0, 0, O, Z, ADD, O, Z, ADD, 1},       {0, 0, O, Z, ADD, O, Z, ADD, 1},
    {0, 1, Z, O, ADD, Z, O, ADD, 0},       {0, 1, IDC, Z, ADD, IDA, Z, ADD, 0},
    {2, 1, SA, ISA, ADD, SA, ISA, ADD, 1}, {1, 1, Z, SC, ADD, Z, SA, ADD, 1},
    {3, 1, SA, ISA, ADD, SA, ISA, ADD, 1}, {3, 1, SA, O, ADD, SA, O, ADD, 1},
    {0, 1, O, Z, ADD, O, Z, ADD, 0},       {0, 1, O, ISA, ADD, O, ISA, ADD, 0},
    {0, 1, SA, O, REV, SA, O, REV, 1},     {4, 1, O, ISA, ADD, O, ISA, ADD, 1},
    {4, 1, O, O, ADD, O, O, ADD, 1},       {4, 1, O, O, REV, O, O, REV, 1},
    {5, 1, O, ISA, ADD, O, ISA, ADD, 1},   {6, 1, O, ISA, ADD, O, ISA, ADD, 1},
    {6, 1, O, O, ADD, O, O, ADD, 1},       {0, 1, Z, Z, ADD, Z, Z, ADD, 0},
    {0, 1, O, ISA, ADD, O, ISA, ADD, 0},   {0, 1, O, O, ADD, Z, O, ADD, 0},
    {0, 1, DC, ISA, ADD, Z, O, ADD, 0},    {0, 1, Z, ISC, ADD, Z, ISA, ADD, 0},
    {0, 1, SA, ISA, ADD, O, ISA, ADD, 0},  {0, 1, SA, O, ADD, O, O, ADD, 0},
    {0, 1, DC, ISA, ADD, ISA, ISA, ADD, 0}, {0, 1, O, ISC, ADD, ISC, ISC, ADD, 0},
    {0, 1, SA, ISA, ADD, SA, ISA, ADD, 0},
};

// The library's blend factor numbers 0..10 and operations 0..4 (blend mode 32's parameters).
constexpr D3D11_BLEND kLibraryFactors[11] = {Z, O, SC, ISC, SA, ISA, DC, IDC, DA, IDA,
                                             D3D11_BLEND_SRC_ALPHA_SAT};
}  // namespace blend_names
using blend_names::kBlendModes;
using blend_names::kLibraryFactors;

// Numbers outside 0 to 10 fall back to a factor of one instead of reading past the table.
// LibraryFactor(4) is source alpha, LibraryFactor(11) is one.
D3D11_BLEND LibraryFactor(int32_t value) {
  return value >= 0 && value < 11 ? kLibraryFactors[value] : D3D11_BLEND_ONE;
}
// D3D11 numbers its blend operations from 1, the library from 0, hence the shift: 0 becomes ADD
// (1) and 4 becomes MAX (5). Other numbers give ADD.
D3D11_BLEND_OP LibraryOp(int32_t value) {
  return value >= 0 && value <= 4 ? static_cast<D3D11_BLEND_OP>(value + 1) : D3D11_BLEND_OP_ADD;
}

// The position in this list, not the filter value, goes into the sampler table index: filter 85
// stands at position 8. A new entry needs a larger loop bound in Graphics_D3D11_SamplerTableIndex
// and 648 more slots in the sampler table.
constexpr UINT kFilters[18] = {0, 1, 4, 5, 16, 17, 20, 21, 85, 128, 129, 132, 133, 144, 145, 148, 149, 213};

// Constant-buffer writes: the image is the master copy, uploaded at the next commit.
void Write(D3D11CONSTBUFFER* buffer, int offset, const void* data, size_t size) {
  // A write that does not fit is dropped whole, never cut short, and so is one to a buffer that
  // does not exist. The caller gets no sign of it, so an offset has to match the size the buffer
  // was made with.
  if (buffer == nullptr || offset + size > static_cast<size_t>(buffer->size)) return;
  std::memcpy(buffer->image + offset, data, size);
  buffer->dirty = 1;
}
void WriteFloat(D3D11CONSTBUFFER* buffer, int offset, float value) { Write(buffer, offset, &value, 4); }
void WriteInt(D3D11CONSTBUFFER* buffer, int offset, int32_t value) { Write(buffer, offset, &value, 4); }

D3D11STANDARDCONSTBUFFERS& Buffers() { return Graphics_D3D11_ConstantBuffers; }

// Up to four columns of a row-major 4 x 4 matrix, each written as a row of four floats.
void WriteColumnsAsRows(D3D11CONSTBUFFER* buffer, int offset, const float m[16], int columns) {
  // Output row c is column c of the input. For a matrix with its translation in m[12] to m[14],
  // row 0 becomes m[0], m[4], m[8], m[12], so a shader can get x as one four-component dot
  // product. Asking for three columns leaves out the fourth, which is 0, 0, 0, 1 in an affine
  // matrix.
  float rows[16];
  for (int c = 0; c < columns; ++c)
    for (int r = 0; r < 4; ++r) rows[c * 4 + r] = m[r * 4 + c];
  Write(buffer, offset, rows, sizeof(float) * 4 * columns);
}

// The last view matrix, kept because lights are stored in world space and a light set after the
// view still has to be transformed. Identity until the first
// Graphics_D3D11_StateCache_SetViewMatrix. It lives outside the cache structure, so
// Graphics_D3D11_StateCache_Clear leaves it alone.
float g_view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A light's entry of the common buffer, in view space.
void WriteLightEntry(int index) {
  const LIGHT_BLOCK& l = D3D11Cache().lights[index];
  D3D11CONSTBUFFER* common = Buffers().common;
  // Entries are 112 bytes apart, so six lights fill bytes 0 to 671 and the material starts at 672.
  // Bytes 80 to 95 of an entry are left to Graphics_D3D11_StateCache_UploadLightColors, because
  // they also depend on the material.
  const int base = 112 * index;
  WriteInt(common, base + 0, l.type);
  float p[3], d[3];
  // Row vector times matrix. The position takes in the translation row g_view[12] to g_view[14];
  // the direction leaves it out, since moving the camera must not turn a light.
  for (int i = 0; i < 3; ++i) {
    p[i] = l.position[0] * g_view[0 * 4 + i] + l.position[1] * g_view[1 * 4 + i] +
           l.position[2] * g_view[2 * 4 + i] + g_view[3 * 4 + i];
    d[i] = l.direction[0] * g_view[0 * 4 + i] + l.direction[1] * g_view[1 * 4 + i] +
           l.direction[2] * g_view[2 * 4 + i];
  }
  Write(common, base + 16, p, 12);
  // Stored squared, so it can be compared with a squared distance without a square root: a range
  // of 50 is written as 2500.
  WriteFloat(common, base + 28, l.range * l.range);
  Write(common, base + 32, d, 12);
  WriteFloat(common, base + 44, l.falloff);
  const float diffuse[3] = {l.diffuse.r, l.diffuse.g, l.diffuse.b};
  Write(common, base + 48, diffuse, 12);
  // phi and theta are full cone angles in radians, so half of each is measured from the axis. The
  // outer cone is the wider one and has the smaller cosine.
  const float cosOuter = std::cos(l.phi / 2.0f), cosInner = std::cos(l.theta / 2.0f);
  WriteFloat(common, base + 60, cosOuter);
  const float specular[3] = {l.specular.r, l.specular.g, l.specular.b};
  Write(common, base + 64, specular, 12);
  const float diff = cosInner - cosOuter;
  // Scale for the fade between the two cones. An outer angle of 90 degrees and an inner one of 60
  // give cosines 0.707 and 0.866, a difference of 0.159 and a factor of about 6.29. Equal cones
  // would divide by zero, so they get 100000, which makes the edge practically a hard step.
  WriteFloat(common, base + 76, std::fabs(diff) < 1.0e-7f ? 100000.0f : 1.0f / diff);
  const float attenuation[3] = {l.attenuation0, l.attenuation1, l.attenuation2};
  Write(common, base + 96, attenuation, 12);
}


// Compares bytes, not numbers: 0.0 and -0.0 count as different, which costs one extra update and
// nothing else.
bool SameSampler(const D3D11_SAMPLER_DESC& a, const D3D11_SAMPLER_DESC& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Changes one sampler field on one sampler or all (negative index).
template <class F>
int ChangeSamplers(int sampler, F change) {
  // There is no lower bound to check, because a negative index is the request for the whole set.
  // An index past the last sampler fails before anything changes.
  if (DxApi_NoD3D11Device() || sampler >= kD3D11Samplers) return -1;
  const int first = sampler < 0 ? 0 : sampler, last = sampler < 0 ? kD3D11Samplers - 1 : sampler;
  bool any = false;
  for (int s = first; s <= last; ++s) {
    // The change is tried on a copy, so a call that alters nothing causes neither a flush nor a
    // dirty flag.
    D3D11_SAMPLER_DESC next = D3D11Cache().samplerDesc[s];
    change(next);
    if (SameSampler(next, D3D11Cache().samplerDesc[s]) && !D3D11Cache().force) continue;
    // One flush covers the whole loop. It has to come before the first description is stored, and
    // a second one would find nothing queued under the old state.
    if (!any) FlushBatch();
    any = true;
    D3D11Cache().samplerDesc[s] = next;
    D3D11Cache().samplerDirty[s] = 1;
    // Lets Graphics_D3D11_StateObject_ApplyAll skip CommitSamplers with one test instead of
    // looking at the flag of each sampler.
    D3D11Cache().anySamplerDirty = 1;
  }
  if (any) D3D11Cache().changed = 1;
  return 0;
}

// Applies the change to a copy of the description and stores it only if the result differs. No
// device object is made here, so several setters in a row cost a single state object at the next
// commit.
template <class F>
int ChangeRasterizer(F change) {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11_RASTERIZER_DESC next = D3D11Cache().rasterizerDesc;
  change(next);
  if (D3D11Unchanged(std::memcmp(&next, &D3D11Cache().rasterizerDesc, sizeof next) == 0)) return 0;
  FlushBatch();
  D3D11Cache().rasterizerDesc = next;
  D3D11Cache().rasterizerDirty = 1;
  D3D11Cache().changed = 1;
  return 0;
}

// Works as ChangeRasterizer does, on the depth-stencil description and its own dirty flag.
template <class F>
int ChangeDepthStencil(F change) {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11_DEPTH_STENCIL_DESC next = D3D11Cache().depthStencilDesc;
  change(next);
  if (D3D11Unchanged(std::memcmp(&next, &D3D11Cache().depthStencilDesc, sizeof next) == 0)) return 0;
  FlushBatch();
  D3D11Cache().depthStencilDesc = next;
  D3D11Cache().depthStencilDirty = 1;
  D3D11Cache().changed = 1;
  return 0;
}

void BindSamplerRun(int first, int count) {
  DxApi_ID3D11DeviceContext_PSSetSamplers(static_cast<UINT>(first), static_cast<UINT>(count),
                                          &D3D11Cache().sampler[first]);
}

// Brings the dirty samplers up to date and binds neighbours together. With samplers 2, 3 and 5
// dirty, reaching 4 binds two from slot 2, and reaching 6 binds one from slot 5. Under force each
// sampler counts as dirty, so the loop ends in a single bind of the full set.
int CommitSamplers() {
  int runStart = -1;
  const bool all = D3D11Cache().force != 0;
  for (int s = 0; s < kD3D11Samplers; ++s) {
    if (!D3D11Cache().samplerDirty[s] && !all) {
      // A clean sampler ends the run. The binding must happen here, before runStart is reset, or
      // the run would never reach the device.
      if (runStart >= 0) BindSamplerRun(runStart, s - runStart);
      runStart = -1;
      continue;
    }
    D3D11Cache().samplerDirty[s] = 0;
    // An owned object has no other holder and has to go before its pointer is overwritten. Table
    // objects are not released here, since other samplers or later commits may use them.
    if (D3D11Cache().samplerOwned[s]) ReleaseWith(D3D11Cache().sampler[s], DxApi_ID3D11SamplerState_Release);
    D3D11Cache().samplerOwned[s] = 0;
    // An index means the description is one the table covers; -1 means it needs an object of its
    // own.
    const int index = Graphics_D3D11_SamplerTableIndex(D3D11Cache().samplerDesc[s]);
    if (index >= 0) {
      // A reference into the table, so a new object is kept there and the next sampler with the
      // same description finds it. A failed creation puts null back, which leaves the slot open to
      // a later attempt.
      ID3D11SamplerState*& slot = Graphics_D3D11_StateObjects.samplers[index];
      if (slot == nullptr && DxApi_ID3D11Device_CreateSamplerState(&D3D11Cache().samplerDesc[s], &slot) < 0) {
        slot = nullptr;
        D3D11Cache().sampler[s] = nullptr;
        AppendLogUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所２\n");
        return -1;
      }
      D3D11Cache().sampler[s] = slot;
    } else {
      if (DxApi_ID3D11Device_CreateSamplerState(&D3D11Cache().samplerDesc[s], &D3D11Cache().sampler[s]) < 0) {
        D3D11Cache().sampler[s] = nullptr;
        AppendLogUtf16(u"ID3D11SamplerState の作成に失敗しました　箇所１\n");
        return -1;
      }
      // Set only after creation has succeeded, so a failed attempt leaves nothing marked for
      // release.
      D3D11Cache().samplerOwned[s] = 1;
    }
    if (runStart < 0) runStart = s;
  }
  // A run that reaches the last sampler meets no clean one to end it, so it is bound after the
  // loop.
  if (runStart >= 0) BindSamplerRun(runStart, kD3D11Samplers - runStart);
  D3D11Cache().anySamplerDirty = 0;
  return 0;
}

// Gets the object for the current description, from the table or as an owned one, and binds it. A
// failed creation returns -1 before the bind, so the device keeps the state it had.
int CommitRasterizer() {
  D3D11Cache().rasterizerDirty = 0;
  if (D3D11Cache().rasterizerOwned) ReleaseWith(D3D11Cache().rasterizer, DxApi_ID3D11RasterizerState_Release);
  D3D11Cache().rasterizerOwned = 0;
  const int index = Graphics_D3D11_RasterizerTableIndex(D3D11Cache().rasterizerDesc);
  if (index >= 0) {
    ID3D11RasterizerState*& slot = Graphics_D3D11_StateObjects.rasterizers[index];
    // The first commit with this description creates the object; later ones find the slot filled
    // and make no device call for it.
    if (slot == nullptr && DxApi_ID3D11Device_CreateRasterizerState(&D3D11Cache().rasterizerDesc, &slot) < 0) {
      slot = nullptr;
      D3D11Cache().rasterizer = nullptr;
      AppendLogUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所２\n");
      return -1;
    }
    D3D11Cache().rasterizer = slot;
  } else {
    if (DxApi_ID3D11Device_CreateRasterizerState(&D3D11Cache().rasterizerDesc, &D3D11Cache().rasterizer) < 0) {
      D3D11Cache().rasterizer = nullptr;
      AppendLogUtf16(u"ID3D11RasterizerState の作成に失敗しました　箇所１\n");
      return -1;
    }
    D3D11Cache().rasterizerOwned = 1;
  }
  DxApi_ID3D11DeviceContext_RSSetState(D3D11Cache().rasterizer);
  return 0;
}

// Same course as CommitRasterizer. An owned object is needed here only when the stencil part
// differs from its neutral setting or the depth function is outside 1 to 8.
int CommitDepthStencil() {
  D3D11Cache().depthStencilDirty = 0;
  if (D3D11Cache().depthStencilOwned) ReleaseWith(D3D11Cache().depthStencil, DxApi_ID3D11DepthStencilState_Release);
  D3D11Cache().depthStencilOwned = 0;
  const int index = Graphics_D3D11_DepthStencilTableIndex(D3D11Cache().depthStencilDesc);
  if (index >= 0) {
    ID3D11DepthStencilState*& slot = Graphics_D3D11_StateObjects.depthStencils[index];
    if (slot == nullptr && DxApi_ID3D11Device_CreateDepthStencilState(&D3D11Cache().depthStencilDesc, &slot) < 0) {
      slot = nullptr;
      D3D11Cache().depthStencil = nullptr;
      AppendLogUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所２\n");
      return -1;
    }
    D3D11Cache().depthStencil = slot;
  } else {
    if (DxApi_ID3D11Device_CreateDepthStencilState(&D3D11Cache().depthStencilDesc, &D3D11Cache().depthStencil) < 0) {
      D3D11Cache().depthStencil = nullptr;
      AppendLogUtf16(u"ID3D11DepthStencilState の作成に失敗しました　箇所１\n");
      return -1;
    }
    D3D11Cache().depthStencilOwned = 1;
  }
  // The stencil reference is fixed at 0.
  DxApi_ID3D11DeviceContext_OMSetDepthStencilState(D3D11Cache().depthStencil, 0);
  return 0;
}

// Modes 0 to 31 share table objects, mode 32 builds one from blendParams, and mode -1 takes
// blendDesc as it stands. The last two are owned by the cache and replaced at the next blend
// commit.
int CommitBlend() {
  D3D11Cache().blendDirty = 0;
  if (D3D11Cache().blendOwned) ReleaseWith(D3D11Cache().blend, DxApi_ID3D11BlendState_Release);
  D3D11Cache().blendOwned = 0;
  const int mode = D3D11Cache().blendMode;
  if (mode >= 0 && mode < 32) {
    // Two slots per mode, the odd one for kept destination alpha: mode 5 uses slots 10 and 11, and
    // mode 31 ends the range at 63. Any nonzero keepDestAlpha counts as 1 here.
    const int index = mode * 2 + (D3D11Cache().keepDestAlpha ? 1 : 0);
    ID3D11BlendState*& slot = Graphics_D3D11_StateObjects.blends[index];
    if (slot == nullptr) {
      // The parameters are passed along but have no influence below mode 32. That is why mode and
      // keepDestAlpha alone are enough as a table key.
      const D3D11_BLEND_DESC desc = Graphics_D3D11_MakeBlendDesc(mode, D3D11Cache().blendParams, D3D11Cache().keepDestAlpha);
      if (DxApi_ID3D11Device_CreateBlendState(&desc, &slot) < 0) {
        slot = nullptr;
        D3D11Cache().blend = nullptr;
        AppendLogUtf16(u"ID3D11BlendState の作成に失敗しました　箇所２\n");
        return -1;
      }
    }
    D3D11Cache().blend = slot;
  } else {
    const D3D11_BLEND_DESC desc = mode == 32 ? Graphics_D3D11_MakeBlendDesc(32, D3D11Cache().blendParams, 0)
                                             : D3D11Cache().blendDesc;
    if (DxApi_ID3D11Device_CreateBlendState(&desc, &D3D11Cache().blend) < 0) {
      D3D11Cache().blend = nullptr;
      AppendLogUtf16(mode == 32 ? u"ID3D11BlendState の作成に失敗しました　箇所３\n"
                                : u"ID3D11BlendState の作成に失敗しました　箇所１\n");
      return -1;
    }
    D3D11Cache().blendOwned = 1;
  }
  // blendFactor would matter only to blend-factor modes, and the sample mask lets all samples
  // through.
  DxApi_ID3D11DeviceContext_OMSetBlendState(D3D11Cache().blend, D3D11Cache().blendFactor, 0xFFFFFFFFu);
  return 0;
}

}  // namespace

// A mode outside the table gets row 0, blending off, so the returned reference is valid for any
// number.
const D3D11BLENDMODEROW& Graphics_D3D11_BlendModeRow(int mode) {
  return kBlendModes[mode >= 0 && mode < kD3D11BlendModes ? mode : 0];
}

// Builds the description for one mode. params is read only for mode 32, and keepDestAlpha only for
// the others.
D3D11_BLEND_DESC Graphics_D3D11_MakeBlendDesc(int mode, const int32_t params[7], int keepDestAlpha) {
  D3D11_BLEND_DESC desc{};
  D3D11_RENDER_TARGET_BLEND_DESC rt{};
  if (mode == 32) {
    // params holds enable, then source, destination and operation for colour, then the same three
    // for alpha, in the library's numbering. For example {1, 4, 5, 0, 1, 0, 0} blends colour by
    // source alpha and replaces the target's alpha.
    rt = {params[0] != 0 ? TRUE : FALSE, LibraryFactor(params[1]), LibraryFactor(params[2]),
          LibraryOp(params[3]), LibraryFactor(params[4]), LibraryFactor(params[5]),
          LibraryOp(params[6]), D3D11_COLOR_WRITE_ENABLE_ALL};
  } else {
    const D3D11BLENDMODEROW& r = Graphics_D3D11_BlendModeRow(mode);
    rt = {r.enable, r.src, r.dest, r.op, r.srcAlpha, r.destAlpha, r.opAlpha, D3D11_COLOR_WRITE_ENABLE_ALL};
    // Source times zero plus destination times one leaves the target's alpha as it was, while the
    // colour part still follows the mode's row.
    if (keepDestAlpha) {
      rt.SrcBlendAlpha = D3D11_BLEND_ZERO;
      rt.DestBlendAlpha = D3D11_BLEND_ONE;
      rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    }
  }
  // The same settings go to all eight targets, so several bound targets blend alike.
  for (D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) target = rt;
  return desc;
}

// Maps a description to its table slot, or to -1 if a field has a value the table does not cover.
// A field that is not part of the index must be checked here; otherwise two different descriptions
// would share one object.
int Graphics_D3D11_SamplerTableIndex(const D3D11_SAMPLER_DESC& d) {
  if (d.MipLODBias != 0.0f || d.ComparisonFunc != D3D11_COMPARISON_ALWAYS || d.MinLOD != -FLT_MAX ||
      d.MaxLOD != FLT_MAX)
    return -1;
  for (float b : d.BorderColor)
    if (b != 0.0f) return -1;
  // Only anisotropy levels 1, 2 and 16 have slots. A level of 4, for instance, is legal but leads
  // to an owned object.
  int aniso = -1;
  if (d.MaxAnisotropy == 1) aniso = 0;
  if (d.MaxAnisotropy == 2) aniso = 1;
  if (d.MaxAnisotropy == 16) aniso = 2;
  // Address modes run from 1 to 5, while the index reserves six places for each, 0 included. A
  // larger number would run into the next group.
  if (aniso < 0 || d.AddressU > 5 || d.AddressV > 5 || d.AddressW > 5) return -1;
  // A mixed-radix number: 3 anisotropy levels, times 6 for each address axis, gives the steps 3,
  // 18, 108 and 648. The start values, point filter with clamp (3) on each axis and anisotropy 16,
  // give 0 + 324 + 54 + 9 + 2 = 389.
  for (int f = 0; f < 18; ++f)
    if (kFilters[f] == static_cast<UINT>(d.Filter))
      return f * 648 + static_cast<int>(d.AddressU) * 108 + static_cast<int>(d.AddressV) * 18 +
             static_cast<int>(d.AddressW) * 3 + aniso;
  return -1;
}

// Depth bias, scissor, antialiased lines and counter-clockwise fronts have no place in the index,
// so a description using one of them gets -1 and an owned object.
int Graphics_D3D11_RasterizerTableIndex(const D3D11_RASTERIZER_DESC& d) {
  if (d.FrontCounterClockwise || d.DepthBias != 0 || d.DepthBiasClamp != 0.0f ||
      d.SlopeScaledDepthBias != 0.0f || d.ScissorEnable || d.AntialiasedLineEnable)
    return -1;
  // Both must fit in two bits, or the fields of the index below would overlap.
  if (d.CullMode > 3 || d.FillMode > 3) return -1;
  // Two bits of cull mode, two of fill mode, one each for depth clip and multisampling. The start
  // values, no culling (1), solid (3) and both switches on, give 16 + 12 + 2 + 1 = 31.
  return static_cast<int>(d.CullMode) * 16 + static_cast<int>(d.FillMode) * 4 +
         (d.DepthClipEnable ? 2 : 0) + (d.MultisampleEnable ? 1 : 0);
}

// Covers depth-only states. The stencil fields must be neutral even when the stencil test is off,
// because they are not part of the index.
int Graphics_D3D11_DepthStencilTableIndex(const D3D11_DEPTH_STENCIL_DESC& d) {
  auto plain = [](const D3D11_DEPTH_STENCILOP_DESC& f) {
    return f.StencilFailOp == D3D11_STENCIL_OP_KEEP && f.StencilDepthFailOp == D3D11_STENCIL_OP_KEEP &&
           f.StencilPassOp == D3D11_STENCIL_OP_KEEP && f.StencilFunc == D3D11_COMPARISON_ALWAYS;
  };
  if (d.StencilEnable || d.StencilReadMask != 0xFF || d.StencilWriteMask != 0xFF ||
      !plain(d.FrontFace) || !plain(d.BackFace) || d.DepthFunc < 1 || d.DepthFunc > 8)
    return -1;
  // Nine places per combination of the two switches, as the depth function runs from 1 to 8 and
  // place 0 stays empty. Depth test and writes on with LESS_EQUAL (4) give 18 + 9 + 4 = 31; the
  // highest index is 35.
  return (d.DepthEnable ? 18 : 0) + (d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? 9 : 0) +
         static_cast<int>(d.DepthFunc);
}

// ---- setters ----

int Graphics_D3D11_StateCache_SetCullMode(int frontEndMode) {
  // 1 culls back faces and 2 front faces; any other number turns culling off.
  // Graphics_D3D11_StateCache_ReapplyAll holds the reverse mapping, so the two have to change
  // together.
  const D3D11_CULL_MODE mode = frontEndMode == 1   ? D3D11_CULL_BACK
                               : frontEndMode == 2 ? D3D11_CULL_FRONT
                                                   : D3D11_CULL_NONE;
  return ChangeRasterizer([&](D3D11_RASTERIZER_DESC& d) { d.CullMode = mode; });
}
int Graphics_D3D11_StateCache_SetFillMode(D3D11_FILL_MODE mode) {
  return ChangeRasterizer([&](D3D11_RASTERIZER_DESC& d) { d.FillMode = mode; });
}
// A nonzero bias takes the description out of the rasterizer table, so a commit after each new
// bias value creates a fresh owned object.
int Graphics_D3D11_StateCache_SetDepthBias(int bias) {
  return ChangeRasterizer([&](D3D11_RASTERIZER_DESC& d) { d.DepthBias = bias; });
}
int Graphics_D3D11_StateCache_SetDepthEnable(int flag) {
  return ChangeDepthStencil([&](D3D11_DEPTH_STENCIL_DESC& d) { d.DepthEnable = flag ? TRUE : FALSE; });
}
// D3D11 writes no depth while the depth test is disabled, so this setting has an effect only
// together with Graphics_D3D11_StateCache_SetDepthEnable.
int Graphics_D3D11_StateCache_SetDepthWriteEnable(int flag) {
  return ChangeDepthStencil([&](D3D11_DEPTH_STENCIL_DESC& d) {
    d.DepthWriteMask = flag ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
  });
}
int Graphics_D3D11_StateCache_SetDepthFunc(D3D11_COMPARISON_FUNC func) {
  return ChangeDepthStencil([&](D3D11_DEPTH_STENCIL_DESC& d) { d.DepthFunc = func; });
}

// Records the mode for CommitBlend. Accepted are 0 to 32 and -1, which selects the stored
// blendDesc.
int Graphics_D3D11_StateCache_SetBlend(int mode, const int32_t params[7], int keepDestAlpha) {
  if (DxApi_NoD3D11Device() || mode < -1 || mode > 32) return -1;
  const int32_t zero[7] = {};
  // Null parameters are treated as seven zeros, so the comparison and the copy below need no case
  // of their own for them.
  const int32_t* p = params != nullptr ? params : zero;
  if (D3D11Unchanged(D3D11Cache().blendMode == mode && std::memcmp(D3D11Cache().blendParams, p, sizeof zero) == 0 &&
           D3D11Cache().keepDestAlpha == keepDestAlpha))
    return 0;
  FlushBatch();
  D3D11Cache().blendMode = mode;
  std::memcpy(D3D11Cache().blendParams, p, sizeof zero);
  D3D11Cache().keepDestAlpha = keepDestAlpha;
  D3D11Cache().blendDirty = 1;
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER filter, int sampler) {
  const int result = ChangeSamplers(sampler, [&](D3D11_SAMPLER_DESC& d) { d.Filter = filter; });
  // drawMode promises one of the three standard filters on the full sampler set, so a filter on a
  // single sampler voids it. The listed values are the point, linear and anisotropic filters
  // themselves; Graphics_D3D11_StateCache_SetDrawMode sets drawMode again after this call.
  if (result == 0 && (sampler >= 0 || filter == 0 || filter == 21 || filter == 85)) D3D11Cache().drawMode = -1;
  return result;
}

int Graphics_D3D11_StateCache_SetDrawMode(int mode) {
  static constexpr D3D11_FILTER kModes[3] = {D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                             D3D11_FILTER_ANISOTROPIC};
  // An unknown mode fails but still clears drawMode, so a later re-apply does not bring an earlier
  // mode back.
  if (mode < 0 || mode > 2) {
    D3D11Cache().drawMode = -1;
    return -1;
  }
  if (Graphics_D3D11_StateCache_SetSamplerFilter(kModes[mode], -1) != 0) return -1;
  // This has to follow the filter call, which has just set drawMode to -1.
  D3D11Cache().drawMode = mode;
  return 0;
}

int Graphics_D3D11_StateCache_SetMaxAnisotropy(int value, int sampler) {
  // D3D11 accepts 1 to 16, so a request for 0 becomes 1 and one for 32 becomes 16.
  const UINT clamped = static_cast<UINT>(std::clamp(value, 1, 16));
  const int result = ChangeSamplers(sampler, [&](D3D11_SAMPLER_DESC& d) { d.MaxAnisotropy = clamped; });
  // The cached level speaks for the samplers as a whole. Once one sampler has been set alone there
  // is no common value, and -1 says so.
  if (result == 0) D3D11Cache().maxAnisotropy = sampler < 0 ? static_cast<int>(clamped) : -1;
  return result;
}

int Graphics_D3D11_StateCache_SetTextureAddressU(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  return ChangeSamplers(sampler, [&](D3D11_SAMPLER_DESC& d) { d.AddressU = mode; });
}
int Graphics_D3D11_StateCache_SetTextureAddressV(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  return ChangeSamplers(sampler, [&](D3D11_SAMPLER_DESC& d) { d.AddressV = mode; });
}
int Graphics_D3D11_StateCache_SetTextureAddressW(D3D11_TEXTURE_ADDRESS_MODE mode, int sampler) {
  return ChangeSamplers(sampler, [&](D3D11_SAMPLER_DESC& d) { d.AddressW = mode; });
}
int Graphics_D3D11_StateCache_SetTextureAddressUVW(D3D11_TEXTURE_ADDRESS_MODE u,
                                                   D3D11_TEXTURE_ADDRESS_MODE v,
                                                   D3D11_TEXTURE_ADDRESS_MODE w, int sampler) {
  // The three axes are set in turn and none is skipped if another fails. The first change flushes
  // the batch, so the remaining two normally find it empty.
  const int a = Graphics_D3D11_StateCache_SetTextureAddressU(u, sampler);
  const int b = Graphics_D3D11_StateCache_SetTextureAddressV(v, sampler);
  const int c = Graphics_D3D11_StateCache_SetTextureAddressW(w, sampler);
  return a < 0 || b < 0 || c < 0 ? -1 : 0;
}

int Graphics_D3D11_StateCache_SetAlphaTestFunc(int func) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().alphaTestFunc == func)) return 0;
  FlushBatch();
  // Kept in the cache for the comparison and written as an integer to the pixel buffer, where the
  // shader can read it without a new state object.
  D3D11Cache().alphaTestFunc = func;
  WriteInt(Buffers().pixelBase, 32, func);
  return 0;
}

int Graphics_D3D11_StateCache_SetAlphaTestRef(int reference) {
  // 0..255, and -1 for no test: the standard shader choice and the model shaders send -1 when
  // every pixel is to pass.
  if (DxApi_NoD3D11Device() || reference < -1 || reference > 255) return -1;
  if (D3D11Unchanged(D3D11Cache().alphaTestRef == reference)) return 0;
  FlushBatch();
  D3D11Cache().alphaTestRef = reference;
  // Scaled to the shader's alpha range: 128 becomes about 0.502, and -1 becomes a small negative
  // number, below any alpha a pixel can have in 0 to 1.
  WriteFloat(Buffers().pixelBase, 20, static_cast<float>(reference) / 255.0f);
  return 0;
}

int Graphics_D3D11_StateCache_SetFactorColor(const float colour[4]) {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11CONSTBUFFER* b = Buffers().pixelBase;
  // This colour has no cache field; the first 16 bytes of the buffer image serve as the record.
  // Without a buffer the comparison is skipped and Write drops the data.
  if (b != nullptr && D3D11Unchanged(std::memcmp(b->image, colour, 16) == 0)) return 0;
  FlushBatch();
  Write(b, 0, colour, 16);
  return 0;
}

int Graphics_D3D11_StateCache_SetPixelSwitch(int flag) {
  if (DxApi_NoD3D11Device()) return -1;
  // No earlier value is kept to compare with, so a call flushes even if the flag is unchanged.
  FlushBatch();
  WriteFloat(Buffers().pixelBase, 16, flag ? 1.0f : 0.0f);
  return 0;
}

int Graphics_D3D11_StateCache_SetFogEnable(int flag) {
  if (DxApi_NoD3D11Device()) return -1;
  // The flag goes to no constant buffer here. It lives in the cache, and changed marks that the
  // draw set-up has to look at it again.
  if (D3D11Unchanged(D3D11Cache().fogEnable == flag)) return 0;
  FlushBatch();
  D3D11Cache().fogEnable = flag;
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StoreFogEnable(int flag) { return Graphics_D3D11_StateCache_SetFogEnable(flag); }

int Graphics_D3D11_StateCache_ApplyFrontFog() {
  // The front end's own setting is the master here; the setter is called only when the cache
  // disagrees, which avoids a needless flush.
  if (DrawSettings.FogEnable != D3D11Cache().fogEnable) Graphics_D3D11_StateCache_SetFogEnable(DrawSettings.FogEnable);
  return 0;
}

int Graphics_D3D11_StoreFogMode(int mode) {
  // Returns 0 without a device, where the neighbouring setters return -1, so a caller cannot tell
  // from the result whether the mode was stored.
  if (DxApi_NoD3D11Device()) return 0;
  if (D3D11Unchanged(D3D11Cache().fogMode == mode)) return 0;
  FlushBatch();
  D3D11Cache().fogMode = mode;
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_SetDrawAddColor(int red, int green, int blue) {
  if (DxApi_NoD3D11Device()) return -1;
  FlushBatch();
  // Scaled by 255 without clamping, so 510 is passed on as 2.0 and a negative component stays
  // negative. The fourth value is 0.
  const float colour[4] = {red / 255.0f, green / 255.0f, blue / 255.0f, 0.0f};
  Write(Buffers().pixelBase, 64, colour, 16);
  return 0;
}

int Graphics_D3D11_StateCache_SetFogColor(uint32_t colour) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().fogColor == colour)) return 0;
  FlushBatch();
  D3D11Cache().fogColor = colour;
  // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xFF8000 gives 1.0, 0.502 and
  // 0.0. The top byte is not used and alpha is fixed at 1, though a change in the top byte alone
  // still counts as a new colour above.
  const float rgba[4] = {((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                         (colour & 0xFF) / 255.0f, 1.0f};
  Write(Buffers().common, 752, rgba, 16);
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetFogStartEnd(float start, float end) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().fogStart == start && D3D11Cache().fogEnd == end)) return 0;
  FlushBatch();
  D3D11Cache().fogStart = start;
  D3D11Cache().fogEnd = end;
  // The upload reads start and end from the cache, so both must be stored first.
  Graphics_D3D11_StateCache_UploadFog();
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_UploadFog() {
  const float range = D3D11Cache().fogEnd - D3D11Cache().fogStart;
  // The first two values turn linear fog into one multiply and one add. With start 100 and end 300
  // they are 1.5 and -0.005, so at distance 200 the result is 1.5 - 1.0 = 0.5; it is 1 at the
  // start and 0 at the end.
  const float values[4] = {D3D11Cache().fogEnd / range, -1.0f / range, D3D11Cache().fogDensity, 2.71828175f};
  Write(Buffers().common, 736, values, 16);
  return 0;
}

int Graphics_D3D11_StateCache_SetLighting(int flag) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().lighting == flag)) return 0;
  FlushBatch();
  D3D11Cache().lighting = flag;
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetLightEnable(int light, int flag) {
  if (DxApi_NoD3D11Device() || light < 0 || light > 5) return -1;
  if (D3D11Unchanged(D3D11Cache().lightEnable[light] == flag)) return 0;
  FlushBatch();
  D3D11Cache().lightEnable[light] = flag;
  // Found anew by a full scan, because switching off the highest light may leave a lower one as
  // the last. With lights 0 and 3 on, the value is 3; after 3 goes off it is 0, and with none on
  // it is -1.
  D3D11Cache().lightMaxIndex = -1;
  for (int i = 0; i < 6; ++i)
    if (D3D11Cache().lightEnable[i]) D3D11Cache().lightMaxIndex = i;
  // Disabled lights are passed over by that upload, so a light switched on now would otherwise
  // keep an outdated ambient product in the buffer.
  Graphics_D3D11_StateCache_UploadLightColors();
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetLightState(int light, const LIGHT_BLOCK& block) {
  if (DxApi_NoD3D11Device() || light < 0 || light > 5) return -1;
  if (D3D11Unchanged(std::memcmp(&D3D11Cache().lights[light], &block, sizeof block) == 0)) return 0;
  FlushBatch();
  D3D11Cache().lights[light] = block;
  // Reads the light back from the cache, so the assignment above has to come first. The entry is
  // written for a disabled light too, which is why enabling it later needs no more than the
  // ambient upload.
  WriteLightEntry(light);
  Graphics_D3D11_StateCache_UploadLightColors();
  return 0;
}

// Writes the values that mix light and material. It must run again when a light, the material or
// the global ambient colour changes, since the products are worked out here and not in the shader.
int Graphics_D3D11_StateCache_UploadLightColors() {
  const COLORVALUE_F& ma = D3D11Cache().material.ambient;
  // With no light enabled lightMaxIndex is -1 and the loop does not run; the global term below is
  // still written.
  for (int i = 0; i <= D3D11Cache().lightMaxIndex && i < 6; ++i) {
    if (!D3D11Cache().lightEnable[i]) continue;
    const COLORVALUE_F& la = D3D11Cache().lights[i].ambient;
    const float ambient[4] = {la.r * ma.r, la.g * ma.g, la.b * ma.b, la.a * ma.a};
    Write(Buffers().common, 112 * i + 80, ambient, 16);
  }
  const COLORVALUE_F& e = D3D11Cache().material.emissive;
  const float* g = D3D11Cache().ambient;
  // Global ambient times the material's ambient, plus what the material emits. With 0.5 ambient
  // light, a material ambient of 0.4 and an emission of 0.1 the channel gets 0.3.
  const float global[4] = {g[0] * ma.r + e.r, g[1] * ma.g + e.g, g[2] * ma.b + e.b, g[3] * ma.a + e.a};
  Write(Buffers().common, 704, global, 16);
  return 0;
}

int Graphics_D3D11_StateCache_SetMaterial(const MATERIAL_BLOCK& material) {
  if (DxApi_NoD3D11Device()) return -1;
  // The colour block counts as part of the material: two materials of the same colours with other
  // type words (a model's toon settings) would otherwise draw the second with the first's words.
  const float* colour = Material.typeParam;
  if (D3D11Unchanged(std::memcmp(&D3D11Cache().material, &material, sizeof material) == 0 &&
                     std::memcmp(D3D11Cache().materialColor, colour, sizeof D3D11Cache().materialColor) == 0))
    return 0;
  FlushBatch();
  // Both copies must be stored before Graphics_D3D11_StateCache_UploadLightColors, which takes the
  // ambient and emissive colours from the cache and not from the argument.
  D3D11Cache().material = material;
  std::memcpy(D3D11Cache().materialColor, colour, sizeof D3D11Cache().materialColor);
  D3D11CONSTBUFFER* common = Buffers().common;
  Write(common, 672, &material.diffuse, 16);
  Write(common, 688, &material.specular, 16);
  // A power of 0 or below is raised to a tiny positive number, so the exponent given to the shader
  // stays above zero.
  WriteFloat(common, 720, std::max(material.power, 9.99999996e-12f));
  // Twelve bytes from 724 end exactly at 736, where the fog values begin; a longer block would
  // overwrite them.
  Write(common, 724, D3D11Cache().materialColor, 12);
  Graphics_D3D11_StateCache_UploadLightColors();
  D3D11Cache().changed = 1;
  return 0;
}

namespace {

// Shared by the three on/off switches that vertex shaders read as floats. The raw flag is cached
// but 1.0 or 0.0 is written, so going from 1 to 2 counts as a change and still writes 1.0.
int VertexBaseFlag(int32_t& cached, int flag, int offset) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(cached == flag)) return 0;
  FlushBatch();
  cached = flag;
  WriteFloat(Buffers().vertexBase, offset, flag ? 1.0f : 0.0f);
  D3D11Cache().changed = 1;
  return 0;
}

}  // namespace

int Graphics_D3D11_StateCache_SetSpecularEnable(int flag) { return VertexBaseFlag(D3D11Cache().specular, flag, 248); }
int Graphics_D3D11_StateCache_SetVertexSwitch1(int flag) { return VertexBaseFlag(D3D11Cache().vertexSwitch[0], flag, 240); }
int Graphics_D3D11_StateCache_SetVertexSwitch2(int flag) { return VertexBaseFlag(D3D11Cache().vertexSwitch[1], flag, 244); }

int Graphics_D3D11_StateCache_SetVertexFloat4(float value) {
  if (DxApi_NoD3D11Device()) return -1;
  FlushBatch();
  // One value is repeated in all four components of the register between the world matrix, which
  // ends at 224, and the switches from 240 on.
  const float four[4] = {value, value, value, value};
  Write(Buffers().vertexBase, 224, four, 16);
  return 0;
}

int Graphics_D3D11_StateCache_SetViewMatrix(const float matrix[16]) {
  if (DxApi_NoD3D11Device()) return -1;
  // Must come before the light loop, as WriteLightEntry takes the view from g_view.
  std::memcpy(g_view, matrix, sizeof g_view);
  // Three rows take 48 bytes, from 128 up to the world matrix at 176.
  WriteColumnsAsRows(Buffers().vertexBase, 128, matrix, 3);
  // Positions and directions in the buffer are in view space, so a new view makes all six entries
  // outdated, including those of disabled lights.
  for (int i = 0; i < 6; ++i) WriteLightEntry(i);
  return 0;
}

int Graphics_D3D11_StateCache_SetWorldMatrix(const float matrix[16]) {
  if (DxApi_NoD3D11Device()) return -1;
  WriteColumnsAsRows(Buffers().vertexBase, 176, matrix, 3);
  return 0;
}

int Graphics_D3D11_StateCache_SetDrawAreaMatrix(const float matrix[16]) {
  if (DxApi_NoD3D11Device()) return -1;
  FlushBatch();
  // All four columns are kept, unlike for the view and world matrices, so a matrix whose fourth
  // column is not 0, 0, 0, 1 arrives complete.
  WriteColumnsAsRows(Buffers().vertexBase, 0, matrix, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetScreenMatrix(const float matrix[16]) {
  if (DxApi_NoD3D11Device()) return -1;
  WriteColumnsAsRows(Buffers().vertexBase, 64, matrix, 4);
  return 0;
}

int Graphics_D3D11_StateCache_SetTextureMatrix(int flag, const float matrix[16]) {
  if (DxApi_NoD3D11Device()) return -1;
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A cleared flag or a null matrix both mean identity. The identity is also what the cache
  // stores, so repeated switching off is recognised as unchanged.
  const float* m = flag && matrix != nullptr ? matrix : kIdentity;
  if (D3D11Unchanged(D3D11Cache().textureMatrixSet == flag && std::memcmp(D3D11Cache().textureMatrix, m, sizeof kIdentity) == 0))
    return 0;
  FlushBatch();
  D3D11Cache().textureMatrixSet = flag;
  std::memcpy(D3D11Cache().textureMatrix, m, sizeof kIdentity);
  // Two columns are enough for the two texture coordinates; rows three and four would never be
  // filled from here.
  WriteColumnsAsRows(Buffers().otherMatrix, 192, m, 2);
  return 0;
}

int Graphics_D3D11_StateCache_SetViewport(const D3D11_VIEWPORT& viewport) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(std::memcmp(&D3D11Cache().viewport, &viewport, sizeof viewport) == 0)) return 0;
  // The viewport goes to the device at once, not at the commit, so the queued vertices have to be
  // out before the call below.
  FlushBatch();
  D3D11Cache().viewport = viewport;
  DxApi_ID3D11DeviceContext_RSSetViewports(1, &D3D11Cache().viewport);
  return 0;
}

int Graphics_D3D11_StateCache_SetViewportEasy(int x1, int y1, int x2, int y2) {
  // Turns two corners into origin and size: (10, 20) to (330, 260) gives a width of 320 and a
  // height of 240, so the second corner lies just outside the area. Depth covers the full range 0
  // to 1.
  const D3D11_VIEWPORT viewport{static_cast<float>(x1), static_cast<float>(y1),
                                static_cast<float>(x2 - x1), static_cast<float>(y2 - y1), 0.0f, 1.0f};
  return Graphics_D3D11_StateCache_SetViewport(viewport);
}

int Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().topology == topology)) return 0;
  // Sent at once and without a flush; the caller is the draw path, which decides when queued
  // vertices go out.
  D3D11Cache().topology = topology;
  DxApi_ID3D11DeviceContext_IASetPrimitiveTopology(topology);
  return 0;
}

int Graphics_D3D11_StateCache_SetInputLayout(ID3D11InputLayout* layout) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().inputLayout == layout)) return 0;
  D3D11Cache().inputLayout = layout;
  // A null layout is only remembered. Graphics_D3D11_StateCache_ResetVertexShader is the place
  // that clears the layout on the device.
  if (layout != nullptr) DxApi_ID3D11DeviceContext_IASetInputLayout(layout);
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetVertexBuffer(ID3D11Buffer* buffer, UINT stride) {
  if (DxApi_NoD3D11Device()) return -1;
  // The stride is part of the comparison, because the same buffer read with another vertex size is
  // a different binding.
  if (D3D11Unchanged(D3D11Cache().vertexBuffer == buffer && D3D11Cache().vertexStride == stride)) return 0;
  D3D11Cache().vertexBuffer = buffer;
  D3D11Cache().vertexStride = stride;
  if (buffer != nullptr) {
    const UINT offset = 0;
    DxApi_ID3D11DeviceContext_IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  }
  return 0;
}

// To be called when a buffer is about to go away. A new buffer may get the same address, and the
// setters would then take it for the one already bound and skip the bind; a re-apply would also
// pass on the dead pointer.
void Graphics_D3D11_StateCache_ForgetBuffer(ID3D11Buffer* buffer) {
  D3D11STATECACHE& c = D3D11Cache();
  if (buffer == nullptr) return;
  if (c.vertexBuffer == buffer) {
    c.vertexBuffer = nullptr;
    c.vertexStride = 0;
  }
  if (c.indexBuffer == buffer) {
    c.indexBuffer = nullptr;
    c.indexFormat = DXGI_FORMAT_R16_UINT;
  }
}

int Graphics_D3D11_StateCache_SetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().indexBuffer == buffer && D3D11Cache().indexFormat == format)) return 0;
  D3D11Cache().indexBuffer = buffer;
  D3D11Cache().indexFormat = format;
  // As with vertex buffers, null only changes the record, so that the next real buffer differs
  // from it and is bound.
  if (buffer != nullptr) DxApi_ID3D11DeviceContext_IASetIndexBuffer(buffer, format, 0);
  return 0;
}

int Graphics_D3D11_StateCache_SetVertexShader(ID3D11VertexShader* shader, int base) {
  if (DxApi_NoD3D11Device()) return -1;
  // The base flag counts too: the same shader set once as a base shader and once as a user shader
  // is a change of state, even though the device sees the same object.
  if (D3D11Unchanged(D3D11Cache().vertexShader == shader && D3D11Cache().vertexShaderBase == base)) return 0;
  D3D11Cache().vertexShader = shader;
  D3D11Cache().vertexShaderBase = base;
  DxApi_ID3D11DeviceContext_VSSetShader(shader, nullptr, 0);
  // Only a shader that is not a base one marks the selection as changed. A base shader is set with
  // the flag, and raising changed for it would ask for another round of set-up.
  if (!base) D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetPixelShader(ID3D11PixelShader* shader, int base) {
  if (DxApi_NoD3D11Device()) return -1;
  // Follows the same rule as Graphics_D3D11_StateCache_SetVertexShader, with its own base flag.
  if (D3D11Unchanged(D3D11Cache().pixelShader == shader && D3D11Cache().pixelShaderBase == base)) return 0;
  D3D11Cache().pixelShader = shader;
  D3D11Cache().pixelShaderBase = base;
  DxApi_ID3D11DeviceContext_PSSetShader(shader, nullptr, 0);
  if (!base) D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetGeometryShader(ID3D11GeometryShader* shader) {
  if (DxApi_NoD3D11Device()) return -1;
  if (D3D11Unchanged(D3D11Cache().geometryShader == shader)) return 0;
  D3D11Cache().geometryShader = shader;
  DxApi_ID3D11DeviceContext_GSSetShader(shader, nullptr, 0);
  D3D11Cache().changed = 1;
  return 0;
}

namespace {

// The object of a live Shader handle of the kind given, once its load has finished; null for
// any other handle.
void* ShaderObjectOfHandle(int handle, int kind) {
  // The handle's kind is checked before the pointer is used, because the callers cast it to a
  // concrete interface without any further test.
  const SHADERHANDLEDATA* shader = Graphics_Shader_GetInfo(handle);
  if (shader == nullptr || shader->kind != kind || shader->backend == nullptr) return nullptr;
  return shader->backend->objects[0];
}

}  // namespace

int Graphics_D3D11_StateCache_SetVertexShaderByHandle(int handle) {
  if (DxApi_NoD3D11Device()) return -1;
  void* object = ShaderObjectOfHandle(handle, kShaderKindVertex);
  // A handle that is dead, of another kind or still without an object fails here and leaves the
  // current shader bound. The same holds for the pixel and geometry versions below.
  if (object == nullptr) return -1;
  return Graphics_D3D11_StateCache_SetVertexShader(static_cast<ID3D11VertexShader*>(object), 0);
}

int Graphics_D3D11_StateCache_SetPixelShaderByHandle(int handle) {
  if (DxApi_NoD3D11Device()) return -1;
  void* object = ShaderObjectOfHandle(handle, kShaderKindPixel);
  if (object == nullptr) return -1;
  return Graphics_D3D11_StateCache_SetPixelShader(static_cast<ID3D11PixelShader*>(object), 0);
}

int Graphics_D3D11_StateCache_SetGeometryShaderByHandle(int handle) {
  if (DxApi_NoD3D11Device()) return -1;
  void* object = ShaderObjectOfHandle(handle, kShaderKindGeometry);
  if (object == nullptr) return -1;
  return Graphics_D3D11_StateCache_SetGeometryShader(static_cast<ID3D11GeometryShader*>(object));
}

int Graphics_D3D11_StateCache_ResetVertexShader(int keepBase) {
  if (DxApi_NoD3D11Device()) return -1;
  // With keepBase set, a base shader stays bound and only a user shader is removed.
  if (keepBase && D3D11Cache().vertexShaderBase) return 0;
  D3D11Cache().vertexShader = nullptr;
  D3D11Cache().vertexShaderBase = 0;
  // The layout goes together with the shader it was made for. Cache and device are both cleared,
  // so the next layout is not mistaken for one already bound.
  D3D11Cache().inputLayout = nullptr;
  DxApi_ID3D11DeviceContext_VSSetShader(nullptr, nullptr, 0);
  DxApi_ID3D11DeviceContext_IASetInputLayout(nullptr);
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_ClearGeometryShader() {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11Cache().geometryShader = nullptr;
  DxApi_ID3D11DeviceContext_GSSetShader(nullptr, nullptr, 0);
  D3D11Cache().changed = 1;
  return 0;
}

int Graphics_D3D11_StateCache_SetVSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
  // D3D11 offers 14 constant buffer slots per stage, so first + count may reach 14 but not pass
  // it.
  if (DxApi_NoD3D11Device() || first < 0 || count < 0 || first + count > 14) return -1;
  // One differing slot is enough to send the whole range; force sends it without any difference.
  bool differs = D3D11Cache().force != 0;
  for (int i = 0; i < count; ++i) differs = differs || D3D11Cache().vsConstants[first + i] != buffers[i];
  if (!differs) return 0;
  std::copy(buffers, buffers + count, D3D11Cache().vsConstants + first);
  DxApi_ID3D11DeviceContext_VSSetConstantBuffers(static_cast<UINT>(first), static_cast<UINT>(count), buffers);
  return 0;
}

int Graphics_D3D11_StateCache_SetPSConstantBuffers(int first, int count, ID3D11Buffer* const* buffers) {
  if (DxApi_NoD3D11Device() || first < 0 || count < 0 || first + count > 14) return -1;
  bool differs = D3D11Cache().force != 0;
  for (int i = 0; i < count; ++i) differs = differs || D3D11Cache().psConstants[first + i] != buffers[i];
  if (!differs) return 0;
  std::copy(buffers, buffers + count, D3D11Cache().psConstants + first);
  DxApi_ID3D11DeviceContext_PSSetConstantBuffers(static_cast<UINT>(first), static_cast<UINT>(count), buffers);
  return 0;
}

int Graphics_D3D11_StateCache_SetPixelShaderResources(int first, int count,
                                                      ID3D11ShaderResourceView* const* views) {
  if (DxApi_NoD3D11Device() || first < 0 || count < 0 || first + count > 128) return -1;
  // Finds the first and last view that differ and sends only that span. If views 1 and 3 of five
  // have changed, lo is 1 and hi is 3, so three are sent, the unchanged view 2 among them.
  int lo = -1, hi = -1;
  for (int i = 0; i < count; ++i)
    if (D3D11Cache().psViews[first + i] != views[i] || D3D11Cache().force) {
      if (lo < 0) lo = i;
      hi = i;
    }
  if (lo < 0) return 0;
  // The cache is indexed from first while lo counts from the start of the caller's array, so both
  // are added.
  std::copy(views + lo, views + hi + 1, D3D11Cache().psViews + first + lo);
  DxApi_ID3D11DeviceContext_PSSetShaderResources(static_cast<UINT>(first + lo),
                                                 static_cast<UINT>(hi - lo + 1), views + lo);
  return 0;
}

// ---- render targets ----

int Graphics_D3D11_StateCache_CommitRenderTargets() {
  // D3D11 needs bound colour and depth targets of equal size, but callers set them one by one.
  // While sizes disagree nothing is sent and 0 is returned. Going from 640 x 480 to 1024 x 768,
  // the new colour target waits because the old depth buffer is still recorded, and setting the
  // matching depth buffer then binds both.
  D3D11STATECACHE& c = D3D11Cache();
  int first = -1;
  for (int i = 0; i < 8 && first < 0; ++i)
    if (c.renderTargetTexture[i] != nullptr) first = i;
  if (first >= 0) {
    const UINT w = c.renderTargetDesc[first].Width, h = c.renderTargetDesc[first].Height;
    for (int i = 0; i < 8; ++i)
      if (c.renderTargetTexture[i] != nullptr &&
          (c.renderTargetDesc[i].Width != w || c.renderTargetDesc[i].Height != h))
        return 0;
    if (c.depthTexture != nullptr && (c.depthDesc.Width != w || c.depthDesc.Height != h)) return 0;
  }
  // All eight slots are passed, so a slot cleared in the cache is also unbound on the device.
  DxApi_ID3D11DeviceContext_OMSetRenderTargets(8, c.renderTargetView, c.depthView);
  return 0;
}

int Graphics_D3D11_StateCache_SetRenderTarget(ID3D11Texture2D* texture,
                                              ID3D11RenderTargetView* view, int slot) {
  if (DxApi_NoD3D11Device() || slot < 0 || slot > 7) return -1;
  D3D11STATECACHE& c = D3D11Cache();
  if (D3D11Unchanged(c.renderTargetTexture[slot] == texture && c.renderTargetView[slot] == view)) return 0;
  FlushBatch();
  c.renderTargetTexture[slot] = texture;
  c.renderTargetView[slot] = view;
  if (texture != nullptr)
    DxApi_ID3D11Texture2D_GetDesc(texture, &c.renderTargetDesc[slot]);
  else
    c.renderTargetDesc[slot] = D3D11_TEXTURE2D_DESC{};
  Graphics_D3D11_StateCache_CommitRenderTargets();
  // Only the first target decides the viewport. A view may show a smaller mip level than the
  // texture's full size, and the drawing area must then shrink to that level.
  if (slot == 0 && texture != nullptr && view != nullptr) {
    D3D11_RENDER_TARGET_VIEW_DESC desc{};
    DxApi_ID3D11RenderTargetView_GetDesc(view, &desc);
    const UINT mip = desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D        ? desc.Texture2D.MipSlice
                     : desc.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY ? desc.Texture2DArray.MipSlice
                                                                                : 0;
    int w = 0, h = 0;
    Graphics_Image_GetMipLevelSize(static_cast<int>(c.renderTargetDesc[0].Width),
                                   static_cast<int>(c.renderTargetDesc[0].Height), static_cast<int>(mip), &w, &h);
    // For mip level 2 of a 256 x 256 texture the level is 64 x 64 and the viewport is set to that.
    // At level 0 the sizes agree and the current viewport is left alone.
    if (static_cast<UINT>(w) != c.renderTargetDesc[0].Width || static_cast<UINT>(h) != c.renderTargetDesc[0].Height)
      Graphics_D3D11_StateCache_SetViewportEasy(0, 0, w, h);
  }
  return 0;
}

int Graphics_D3D11_StateCache_SetDepthStencil(ID3D11Texture2D* texture, ID3D11DepthStencilView* view) {
  if (DxApi_NoD3D11Device()) return -1;
  D3D11STATECACHE& c = D3D11Cache();
  if (D3D11Unchanged(c.depthTexture == texture && c.depthView == view)) return 0;
  FlushBatch();
  c.depthTexture = texture;
  c.depthView = view;
  if (texture != nullptr)
    DxApi_ID3D11Texture2D_GetDesc(texture, &c.depthDesc);
  else
    c.depthDesc = D3D11_TEXTURE2D_DESC{};
  // Runs the size check with the new depth buffer, which may complete a change of target begun by
  // Graphics_D3D11_StateCache_SetRenderTarget.
  return Graphics_D3D11_StateCache_CommitRenderTargets();
}

// ---- commit ----

int Graphics_D3D11_StateObject_ApplyAll() {
  if (DxApi_NoD3D11Device()) return -1;
  // Each group is built only if its flag is set or force is on. The first failure ends the commit
  // with -1, before the constant buffers are uploaded.
  if ((D3D11Cache().anySamplerDirty || D3D11Cache().force) && CommitSamplers() != 0) return -1;
  if ((D3D11Cache().rasterizerDirty || D3D11Cache().force) && CommitRasterizer() != 0) return -1;
  if ((D3D11Cache().depthStencilDirty || D3D11Cache().force) && CommitDepthStencil() != 0) return -1;
  if ((D3D11Cache().blendDirty || D3D11Cache().force) && CommitBlend() != 0) return -1;
  D3D11STANDARDCONSTBUFFERS& b = Buffers();
  // Setters only change the buffers' images in memory; this is where those changes reach the
  // device ahead of a draw.
  for (D3D11CONSTBUFFER* buffer : {b.common, b.vertexBase, b.otherMatrix, b.modelMatrix, b.pixelBase,
                                   b.pixelExtra, b.pixelFilter})
    Graphics_D3D11_ConstantBuffer_Upload(buffer);
  return 0;
}

int Graphics_D3D11_StateCache_Commit() { return Graphics_D3D11_StateObject_ApplyAll(); }

int Graphics_D3D11_StateCache_ApplyBaseState() {
  if (DxApi_NoD3D11Device()) return -1;
  FlushBatch();
  // Hull, domain and compute shaders have no cache field, so they are cleared on the device
  // directly.
  DxApi_ID3D11DeviceContext_HSSetShader(nullptr, nullptr, 0);
  DxApi_ID3D11DeviceContext_DSSetShader(nullptr, nullptr, 0);
  DxApi_ID3D11DeviceContext_CSSetShader(nullptr, nullptr, 0);
  // Called without looking at the group flags. CommitSamplers still goes by the flag of each
  // sampler unless force is on, as it is when Graphics_D3D11_StateCache_ReapplyAll calls this.
  if (CommitSamplers() != 0 || CommitRasterizer() != 0 || CommitDepthStencil() != 0 || CommitBlend() != 0)
    return -1;
  return 0;
}

// ---- start values, re-apply, release ----

void Graphics_D3D11_StateCache_SetStartValues() {
  // Fills in descriptions only and makes no device call, so it works before a device exists.
  D3D11STATECACHE& c = D3D11Cache();
  c.rasterizerDesc = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, TRUE, FALSE};
  const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                        D3D11_COMPARISON_ALWAYS};
  // Neutral stencil operations and full masks keep this description within the depth-stencil
  // table, at index 4: both switches off and LESS_EQUAL.
  c.depthStencilDesc = {FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL, FALSE, 0xFF, 0xFF,
                        keep, keep};
  c.blendDesc = D3D11_BLEND_DESC{};
  for (D3D11_RENDER_TARGET_BLEND_DESC& rt : c.blendDesc.RenderTarget)
    rt = {FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
          D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  // Zero bias, zero border colour, the ALWAYS comparison and the widest LOD range are exactly what
  // Graphics_D3D11_SamplerTableIndex asks for. Another value in one of them would give the
  // samplers owned objects from the start.
  for (D3D11_SAMPLER_DESC& s : c.samplerDesc) {
    s = D3D11_SAMPLER_DESC{};
    s.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    s.MaxAnisotropy = 16;
    s.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    s.MinLOD = -FLT_MAX;
    s.MaxLOD = FLT_MAX;
  }
  for (float& f : c.blendFactor) f = 1.0f;
}

// Sets the start state through the ordinary setters, so cache, buffer images and device agree from
// the first draw on. The constant buffers must exist by then, as writes to a missing one are
// dropped.
int Graphics_D3D11_StateCache_Initialize() {
  ResetFilterShaderTable();
  D3D11STATECACHE& c = D3D11Cache();
  // A fresh cache may already hold a value equal to the start value, such as 0. With force on, the
  // sampler setters do not skip it, and the commits rebuild the objects in full.
  c.force = 1;
  Graphics_D3D11_StateCache_SetStartValues();
  for (int i = 0; i < kSamplerStages; ++i) {
    // Zero is no D3D11 address mode; those run from 1 to 5. It is replaced by 3, the number of
    // clamp there, which is also what the samplers start with.
    if (DrawSettings.AddressU[i] == 0) DrawSettings.AddressU[i] = 3;
    if (DrawSettings.AddressV[i] == 0) DrawSettings.AddressV[i] = 3;
    if (DrawSettings.AddressW[i] == 0) DrawSettings.AddressW[i] = 3;
  }
  if (!DxApi_NoD3D11Device()) {
    Graphics_D3D11_StateCache_SetSamplerFilter(D3D11_FILTER_MIN_MAG_MIP_POINT, -1);
    Graphics_D3D11_StateCache_SetMaxAnisotropy(16, -1);
    Graphics_D3D11_StateCache_SetTextureMatrix(0, nullptr);
    Graphics_D3D11_StateCache_SetLighting(1);
    MATERIAL_BLOCK material{};
    material.diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    material.specular = {0.8f, 0.8f, 0.8f, 0.0f};
    material.power = 20.0f;
    Graphics_D3D11_StateCache_SetMaterial(material);
    Graphics_D3D11_StateCache_SetVertexSwitch1(1);
    Graphics_D3D11_StateCache_SetVertexSwitch2(1);
    Graphics_D3D11_StateCache_SetSpecularEnable(1);
    Graphics_D3D11_StateCache_SetFogEnable(0);
    Graphics_D3D11_StateCache_SetFogColor(0);
    c.fogMode = 0;
    // Has no setter in this part and travels with the fog range, so it must be set before the call
    // below uploads the fog values.
    c.fogDensity = 1.0f;
    Graphics_D3D11_StateCache_SetFogStartEnd(0.0f, 1.0f);
    for (float& a : c.ambient) a = 0.0f;
    // Graphics_D3D11_StateCache_SetMaterial has already uploaded these products, but with the
    // ambient colour from before the reset above, so they are worked out again.
    Graphics_D3D11_StateCache_UploadLightColors();
    Graphics_D3D11_StateCache_SetViewportEasy(0, 0, Screen.width, Screen.height);
    Graphics_D3D11_ClearDrawSelection();
    if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr)
      Graphics_D3D11_StateCache_SetRenderTarget(main->backBuffer, main->backBufferRTV, 0);
    const int32_t zero[7] = {};
    Graphics_D3D11_StateCache_SetBlend(0, zero, 0);
    Graphics_D3D11_StateCache_SetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c.drawAlphaTestMode = -1;
    c.drawAlphaTestRef = 0;
  }
  // Needed for the case without a device: Graphics_D3D11_StateCache_ReapplyAll then returns before
  // it reaches its own reset, and force would stay on.
  c.force = 0;
  Graphics_D3D11_StateCache_ReapplyAll();
  c.changed = 1;
  c.selectionDirty = 1;
  Graphics_D3D11_VertexBatch_Reset();
  return 0;
}

// Sends the cached state to the device again by passing each setter its own cached value. Without
// a device there is nothing to send, and 0 is returned.
int Graphics_D3D11_StateCache_ReapplyAll() {
  if (DxApi_NoD3D11Device()) return 0;
  D3D11STATECACHE& c = D3D11Cache();
  c.force = 1;
  c.changed = 1;
  Graphics_D3D11_StateCache_SetFogEnable(c.fogEnable);
  Graphics_D3D11_StateCache_SetViewport(c.viewport);
  Graphics_D3D11_StateCache_SetDrawTexture(c.drawTextureView, c.drawTexture);
  // Rebuilds the four kinds of state objects from their descriptions. The setters further down
  // mark some of them dirty again, which the next commit settles.
  Graphics_D3D11_StateCache_ApplyBaseState();
  // At -1 there is no common mode, and the individual sampler descriptions stay as they are.
  if (c.drawMode >= 0) Graphics_D3D11_StateCache_SetDrawMode(c.drawMode);
  Graphics_D3D11_StateCache_SetupStandardShader();
  Graphics_D3D11_StateCache_SetDepthEnable(c.depthStencilDesc.DepthEnable);
  Graphics_D3D11_StateCache_SetDepthWriteEnable(c.depthStencilDesc.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL);
  Graphics_D3D11_StateCache_SetDepthFunc(c.depthStencilDesc.DepthFunc);
  Graphics_D3D11_StateCache_SetDepthBias(c.rasterizerDesc.DepthBias);
  Graphics_D3D11_StateCache_SetFillMode(c.rasterizerDesc.FillMode);
  // Reverses the mapping in Graphics_D3D11_StateCache_SetCullMode, which takes the front end's
  // numbers and not the D3D11 ones: D3D11_CULL_FRONT is 2 again, D3D11_CULL_BACK is 1.
  const int cull = c.rasterizerDesc.CullMode == D3D11_CULL_FRONT ? 2
                   : c.rasterizerDesc.CullMode == D3D11_CULL_BACK ? 1
                                                                  : 0;
  Graphics_D3D11_StateCache_SetCullMode(cull);
  // Copied first, because the setter assigns its argument to the very field it would otherwise
  // refer to.
  const MATERIAL_BLOCK material = c.material;
  Graphics_D3D11_StateCache_SetMaterial(material);
  Graphics_D3D11_StateCache_SetLighting(c.lighting);
  Graphics_D3D11_StateCache_SetVertexSwitch1(c.vertexSwitch[0]);
  Graphics_D3D11_StateCache_SetVertexSwitch2(c.vertexSwitch[1]);
  Graphics_D3D11_StateCache_SetPrimitiveTopology(c.topology);
  Graphics_D3D11_StateCache_SetInputLayout(c.inputLayout);
  Graphics_D3D11_StateCache_SetVertexShader(c.vertexShader, c.vertexShaderBase);
  Graphics_D3D11_StateCache_SetIndexBuffer(c.indexBuffer, c.indexFormat);
  Graphics_D3D11_StateCache_SetGeometryShader(c.geometryShader);
  Graphics_D3D11_StateCache_SetPixelShader(c.pixelShader, c.pixelShaderBase);
  Graphics_D3D11_StateCache_SetVertexBuffer(c.vertexBuffer, c.vertexStride);
  Graphics_D3D11_StateCache_CommitRenderTargets();
  DxApi_ID3D11DeviceContext_RSSetViewports(1, &c.viewport);
  D3D11STANDARDCONSTBUFFERS& b = Buffers();
  for (D3D11CONSTBUFFER* buffer : {b.common, b.vertexBase, b.otherMatrix, b.modelMatrix, b.pixelBase,
                                   b.pixelExtra, b.pixelFilter})
    if (buffer != nullptr) {
      // New device buffers do not hold the old contents. The images in memory do, so each is
      // marked as changed and uploaded, even if no setter has touched it since the last commit.
      buffer->dirty = 1;
      Graphics_D3D11_ConstantBuffer_Upload(buffer);
    }
  // A missing buffer becomes a null binding, so the slot numbers of the others do not shift.
  auto bufferOf = [](D3D11CONSTBUFFER* r) { return r != nullptr ? r->buffer : nullptr; };
  // The order fixes the shader registers. Both stages share the common buffer in slot 0; slots 1
  // to 3 hold different buffers for the vertex and the pixel stage.
  ID3D11Buffer* vs[4] = {bufferOf(b.common), bufferOf(b.vertexBase), bufferOf(b.otherMatrix), bufferOf(b.modelMatrix)};
  ID3D11Buffer* ps[4] = {bufferOf(b.common), bufferOf(b.pixelBase), bufferOf(b.pixelExtra), bufferOf(b.pixelFilter)};
  Graphics_D3D11_StateCache_SetVSConstantBuffers(0, 4, vs);
  Graphics_D3D11_StateCache_SetPSConstantBuffers(0, 4, ps);
  // Must stay last: the two calls above compare with the cached pointers and would skip the bind
  // if force were already off.
  c.force = 0;
  return 0;
}

namespace {

// Takes the table by reference to keep its length, so one template serves the four tables of
// different sizes.
template <class T, size_t N, class R>
void ReleaseTable(T* (&table)[N], R release) {
  for (T*& object : table) ReleaseWith(object, release);
}

}  // namespace

int Graphics_D3D11_StateObject_ReleaseBlend() {
  // Only an owned object is released through the cache. One that lives in the table is released
  // with the table below, and doing both would release it twice.
  if (D3D11Cache().blendOwned) ReleaseWith(D3D11Cache().blend, DxApi_ID3D11BlendState_Release);
  // Cleared in either case, since a pointer into the table would dangle after the next step. The
  // description stays, so CommitBlend can build the state again.
  D3D11Cache().blend = nullptr;
  D3D11Cache().blendOwned = 0;
  ReleaseTable(Graphics_D3D11_StateObjects.blends, DxApi_ID3D11BlendState_Release);
  return 0;
}

int Graphics_D3D11_StateObject_ReleaseDepthStencil() {
  if (D3D11Cache().depthStencilOwned) ReleaseWith(D3D11Cache().depthStencil, DxApi_ID3D11DepthStencilState_Release);
  D3D11Cache().depthStencil = nullptr;
  D3D11Cache().depthStencilOwned = 0;
  ReleaseTable(Graphics_D3D11_StateObjects.depthStencils, DxApi_ID3D11DepthStencilState_Release);
  return 0;
}

int Graphics_D3D11_StateObject_ReleaseRasterizer() {
  if (D3D11Cache().rasterizerOwned) ReleaseWith(D3D11Cache().rasterizer, DxApi_ID3D11RasterizerState_Release);
  D3D11Cache().rasterizer = nullptr;
  D3D11Cache().rasterizerOwned = 0;
  ReleaseTable(Graphics_D3D11_StateObjects.rasterizers, DxApi_ID3D11RasterizerState_Release);
  return 0;
}

int Graphics_D3D11_StateObject_ReleaseSampler() {
  for (int s = 0; s < kD3D11Samplers; ++s) {
    // Samplers carry an owned flag each, so some may be released here while their neighbours wait
    // for the table below.
    if (D3D11Cache().samplerOwned[s]) ReleaseWith(D3D11Cache().sampler[s], DxApi_ID3D11SamplerState_Release);
    D3D11Cache().sampler[s] = nullptr;
    D3D11Cache().samplerOwned[s] = 0;
  }
  ReleaseTable(Graphics_D3D11_StateObjects.samplers, DxApi_ID3D11SamplerState_Release);
  return 0;
}

// Drops the pointers without releasing anything. Owned state objects must be released first
// through the four release functions above, or the last pointer to them is lost. The shared tables
// are not touched.
void Graphics_D3D11_StateCache_Clear() { Graphics_D3D11_StateCache = D3D11STATECACHE{}; }

}  // namespace ZeRad
