// Shaders and shader constants of the Direct3D 9 back end (see d3d9_shader.h).
#include "library/d3d9/d3d9_shader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/core/base64.h"
#include "library/core/log.h"
#include "library/d3d9/d3d9_shader_code.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/files/archive_lz.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light_tables.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

// Keeps a layered copy of the shader constants, creates the fixed shaders from an embedded
// package, and works out shader indices from the light, fog and shadow-map state. A constant write
// is stored in its layer first; the highest active layer using a register supplies the value that
// goes to the device and into the Current copy. Start-up unpacks the package, creates the shaders
// by name and decides GraphSystem.ProgrammableShaders, which the constant upload and the index
// refresh then test. The constants block needs a clear before use, since zeroed memory would name
// layer 0 as the top of each register.
D3D9SHADERCONSTS Graphics_D3D9_ShaderConstants{};
D3D9BASESHADERS Graphics_D3D9_Shaders{};
int32_t Graphics_D3D9_ShaderIndex[4] = {};

namespace {

// Indexed by constant kind, so the order must follow the kind numbering. No entry may exceed 256,
// because the scratch arrays further down have room for 256 registers of 16 bytes.
constexpr int kRegisterCounts[kD3D9ConstKinds] = {256, 16, 16, 224, 16, 16};
// Bytes per register: 16 for four floats or four ints, 4 for a single BOOL.
constexpr int kElementSizes[kD3D9ConstKinds] = {16, 16, 4, 16, 16, 4};

bool IsBoolKind(int kind) { return kind == kD3D9ConstVertexBool || kind == kD3D9ConstPixelBool; }

// Bool register 5 lies at byte 20 of the block, whereas float register 5 lies at byte 80. This
// keeps a run of registers contiguous for each kind, so a run can be copied with one memcpy.
uint8_t* ValueAt(D3D9CONSTLAYER& layer, int kind, int index) {
  // Bool kinds pack 4 bytes a register from the start of the value block.
  return IsBoolKind(kind) ? &layer.Values[0][0] + index * 4 : layer.Values[index];
}

// The count is in registers, not bytes: values must hold 16 bytes per register, or 4 for the bool
// kinds.
HRESULT Send(int kind, int first, const void* values, int count) {
  const UINT f = static_cast<UINT>(first), n = static_cast<UINT>(count);
  switch (kind) {
    case kD3D9ConstVertexFloat: return DxApi_IDirect3DDevice9_SetVertexShaderConstantF(f, static_cast<const float*>(values), n);
    case kD3D9ConstVertexInt: return DxApi_IDirect3DDevice9_SetVertexShaderConstantI(f, static_cast<const int*>(values), n);
    case kD3D9ConstVertexBool: return DxApi_IDirect3DDevice9_SetVertexShaderConstantB(f, static_cast<const BOOL*>(values), n);
    case kD3D9ConstPixelFloat: return DxApi_IDirect3DDevice9_SetPixelShaderConstantF(f, static_cast<const float*>(values), n);
    case kD3D9ConstPixelInt: return DxApi_IDirect3DDevice9_SetPixelShaderConstantI(f, static_cast<const int*>(values), n);
    default: return DxApi_IDirect3DDevice9_SetPixelShaderConstantB(f, static_cast<const BOOL*>(values), n);
  }
}

// The range may end exactly at the register count: with 224 pixel float registers, first 220 with
// count 4 passes and count 5 does not. A count of 0 passes too, so callers test for it themselves.
bool ValidRange(int kind, int layer, int first, int count) {
  return kind >= 0 && kind < kD3D9ConstKinds && layer >= 0 && layer < kD3D9ConstLayers && first >= 0 && count >= 0 &&
         first + count <= kRegisterCounts[kind];
}

}  // namespace

// Leaves all layers inactive, so writes made afterwards are stored but not sent until
// SetActiveLayers turns their layer on.
void Graphics_D3D9_ShaderConstant_Clear(D3D9SHADERCONSTS* c) {
  std::memset(c, 0, sizeof(*c));
  // Must follow the zeroing above: a top of 0 would mean layer 0 owns the register.
  std::memset(c->TopLayer, kD3D9NoLayer, sizeof(c->TopLayer));
  for (int kind = 0; kind < kD3D9ConstKinds; ++kind) {
    for (D3D9CONSTLAYER& layer : c->Layers[kind]) {
      layer.RegisterCount = kRegisterCounts[kind];
      layer.ElementSize = kElementSizes[kind];
    }
    c->Current[kind].RegisterCount = kRegisterCounts[kind];
    c->Current[kind].ElementSize = kElementSizes[kind];
  }
}

// Rebuilds the layer's list of half-open ranges, kept sorted and with gaps between them. With
// {2,4} and {10,12} stored, adding first 4, count 3 touches the first range and gives {2,7} and
// {10,12}; removing first 5, count 1 then gives {2,5}, {6,7} and {10,12}.
int Graphics_D3D9_ShaderConstant_UpdateUsedRanges(D3D9CONSTLAYER* layer, int add, int first, int count) {
  if (count <= 0) return 0;
  const int end = first + count;
  uint16_t out[256][2];
  int n = 0;
  // Drops empty pieces, so the removal branch can push both remainders of a cut range without
  // testing them.
  auto push = [&](int a, int b) {
    if (n < 256 && a < b) {
      out[n][0] = static_cast<uint16_t>(a);
      out[n][1] = static_cast<uint16_t>(b);
      ++n;
    }
  };
  if (add) {
    int newFirst = first, newEnd = end;
    bool placed = false;
    for (int i = 0; i < layer->RangeCount; ++i) {
      const int a = layer->UsedRanges[i][0], b = layer->UsedRanges[i][1];
      if (b < newFirst) {
        push(a, b);  // wholly before, not touching
      } else if (a > newEnd) {
        // The first stored range that starts beyond the new one fixes its place; nothing later can
        // merge with it, as the list is sorted.
        if (!placed) push(newFirst, newEnd), placed = true;
        push(a, b);
      } else {
        newFirst = std::min(newFirst, a);  // overlapping or touching: merged
        newEnd = std::max(newEnd, b);
      }
    }
    // Reached with the range still unplaced when the list was empty or no stored range starts
    // beyond the merged one.
    if (!placed) push(newFirst, newEnd);
  } else {
    for (int i = 0; i < layer->RangeCount; ++i) {
      const int a = layer->UsedRanges[i][0], b = layer->UsedRanges[i][1];
      if (b <= first || a >= end) {
        push(a, b);
        continue;
      }
      // What is left before and after the removed span: {2,7} without 2 to 4 yields an empty
      // {2,2}, which is dropped, and {5,7}.
      push(a, first);
      push(end, b);
    }
  }
  std::memcpy(layer->UsedRanges, out, sizeof(out[0]) * static_cast<size_t>(n));
  layer->RangeCount = n;
  return 0;
}

// With null values the run is put together register by register from the layer on top of each,
// with zeros where there is none. The caller must have checked the range. Without a device it
// returns -1 and leaves Current untouched.
int Graphics_D3D9_ShaderConstant_Upload(D3D9SHADERCONSTS* c, int kind, int first, const void* values, int count) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  if (count <= 0) return 0;
  const int size = kElementSizes[kind];
  uint8_t built[256 * 16];
  if (values == nullptr) {
    for (int i = 0; i < count; ++i) {
      const uint8_t top = c->TopLayer[kind][first + i];
      uint8_t* slot = built + i * size;
      if (top == kD3D9NoLayer)
        std::memset(slot, 0, static_cast<size_t>(size));
      else
        std::memcpy(slot, ValueAt(c->Layers[kind][top], kind, first + i), static_cast<size_t>(size));
    }
    values = built;
  }
  // Without programmable shaders the values are still recorded in Current, but nothing is sent.
  if (GraphSystem.ProgrammableShaders == 1) Send(kind, first, values, count);
  std::memcpy(ValueAt(c->Current[kind], kind, first), values, static_cast<size_t>(count) * size);
  return 0;
}

// Stores into the layer whether or not it is active, and uploads only for an active one. With
// markUsed 0 the registers do not join the range list, so SetActiveLayers does not count them for
// this layer unless they were in the list already.
void Graphics_D3D9_ShaderConstant_SetRange(D3D9SHADERCONSTS* c, int kind, int layer, int first, const void* values,
                                           int count, int markUsed) {
  if (!ValidRange(kind, layer, first, count) || count == 0) return;
  D3D9CONSTLAYER& block = c->Layers[kind][layer];
  if (markUsed) Graphics_D3D9_ShaderConstant_UpdateUsedRanges(&block, 1, first, count);
  std::memcpy(ValueAt(block, kind, first), values, static_cast<size_t>(count) * kElementSizes[kind]);
  const bool active = c->LayerActive[layer] != 0;
  // Set when a higher layer owns part of the run. If layer 0 writes registers 4 to 7 and layer 1
  // is on top of 6, the caller's values cannot go out as they are: the upload rebuilds all four,
  // taking 6 from layer 1.
  bool hidden = false;
  for (int r = first; r < first + count; ++r) {
    c->UsedFlags[kind][layer][r] = 1;
    if (!active) continue;
    uint8_t& top = c->TopLayer[kind][r];
    if (top == kD3D9NoLayer || top <= layer)
      top = static_cast<uint8_t>(layer);
    else
      hidden = true;
  }
  if (active) Graphics_D3D9_ShaderConstant_Upload(c, kind, first, hidden ? nullptr : values, count);
}

// Gives up the layer's claim on the registers; the stored values stay in its block. Where this
// layer was on top, the next lower layer with its used flag set takes over.
int Graphics_D3D9_ShaderConstant_ResetRange(D3D9SHADERCONSTS* c, int kind, int layer, int first, int count) {
  if (!ValidRange(kind, layer, first, count) || count == 0) return 0;
  Graphics_D3D9_ShaderConstant_UpdateUsedRanges(&c->Layers[kind][layer], 0, first, count);
  bool changed = false;
  for (int r = first; r < first + count; ++r) {
    c->UsedFlags[kind][layer][r] = 0;
    uint8_t& top = c->TopLayer[kind][r];
    // A register owned by another layer shows the same value as before, so its top stays.
    if (top != layer) continue;
    top = kD3D9NoLayer;
    for (int l = layer; l >= 0; --l)
      if (c->UsedFlags[kind][l][r]) {
        top = static_cast<uint8_t>(l);
        break;
      }
    if (top != kD3D9NoLayer) changed = true;
  }
  // The whole run is rebuilt as soon as one register has a new owner. If none has, nothing is sent
  // and the device keeps the old values.
  if (changed) Graphics_D3D9_ShaderConstant_Upload(c, kind, first, nullptr, count);
  return 0;
}

// Bit l of the mask switches layer l, so 5 means layers 0 and 2. The tops are worked out afresh
// from the used ranges, and just the registers whose top moved to another layer are sent.
int Graphics_D3D9_ShaderConstant_SetActiveLayers(D3D9SHADERCONSTS* c, int mask) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  mask &= 0xF;
  if (mask == c->ActiveMask) return 0;
  c->ActiveMask = mask;
  for (int l = 0; l < kD3D9ConstLayers; ++l) c->LayerActive[l] = (mask >> l) & 1;
  // Static, so it is shared between calls and two threads must not be in here together; it is
  // refilled each time.
  static uint8_t newTop[kD3D9ConstKinds][256];
  std::memset(newTop, kD3D9NoLayer, sizeof(newTop));
  // Going upwards lets a higher layer overwrite the claim of a lower one.
  for (int l = 0; l < kD3D9ConstLayers; ++l) {
    if (!c->LayerActive[l]) continue;
    for (int kind = 0; kind < kD3D9ConstKinds; ++kind) {
      const D3D9CONSTLAYER& block = c->Layers[kind][l];
      for (int i = 0; i < block.RangeCount; ++i)
        for (int r = block.UsedRanges[i][0]; r < block.UsedRanges[i][1]; ++r) newTop[kind][r] = static_cast<uint8_t>(l);
    }
  }
  for (int kind = 0; kind < kD3D9ConstKinds; ++kind) {
    const int registers = kRegisterCounts[kind];
    const int size = kElementSizes[kind];
    int r = 0;
    // Neighbouring changed registers go out in one call: if 3, 4, 5 and 9 change, there is one
    // send of three registers from 3 and one of a single register at 9.
    while (r < registers) {
      auto changes = [&](int i) { return newTop[kind][i] != kD3D9NoLayer && newTop[kind][i] != c->TopLayer[kind][i]; };
      if (!changes(r)) {
        ++r;
        continue;
      }
      const int start = r;
      while (r < registers && changes(r)) ++r;
      uint8_t values[256 * 16];
      for (int i = start; i < r; ++i) {
        c->TopLayer[kind][i] = newTop[kind][i];
        std::memcpy(values + (i - start) * size, ValueAt(c->Layers[kind][newTop[kind][i]], kind, i), static_cast<size_t>(size));
      }
      Send(kind, start, values, r - start);
      std::memcpy(ValueAt(c->Current[kind], kind, start), values, static_cast<size_t>(r - start) * size);
    }
    // Registers that lost every layer keep their device value but have no top any more.
    for (int i = 0; i < registers; ++i)
      if (newTop[kind][i] == kD3D9NoLayer) c->TopLayer[kind][i] = kD3D9NoLayer;
  }
  return 0;
}

// ---- the shader package ----

namespace {

// The package text is decoded in place once per process; each load unpacks it again.
bool g_textDecoded = false;
// Size of the decoded bytes. It has to be remembered, because the text is overwritten by the
// decoding and cannot be measured again.
uint32_t g_textSize = 0;

// Owns the malloc'd image that the code pointers returned by Find point into.
struct LoadedPackage {
  bool loaded = false;
  uint8_t* image = nullptr;
  uint32_t size = 0;
};
LoadedPackage g_package;

// Entry layout: u16 count, then per entry u8 name length, the name, u32 size, the code.
bool ForEachEntry(const uint8_t* image, uint32_t size, auto&& visit) {
  if (size < 2) return false;
  // Numbers are read byte by byte, low byte first, so entries need no alignment. With a 3-letter
  // name and 8 bytes of code, the first entry has its length at byte 2, name at 3, size at 6 and
  // code at 10, and the next entry starts at 18.
  const uint32_t count = image[0] | uint32_t{image[1]} << 8;
  uint32_t at = 2;
  for (uint32_t i = 0; i < count; ++i) {
    if (at + 1 > size) return false;
    const uint32_t nameLength = image[at++];
    if (at + nameLength + 4 > size) return false;
    const std::string_view name(reinterpret_cast<const char*>(image + at), nameLength);
    at += nameLength;
    const uint32_t codeSize = image[at] | uint32_t{image[at + 1]} << 8 | uint32_t{image[at + 2]} << 16 | uint32_t{image[at + 3]} << 24;
    at += 4;
    // Compared with what is left rather than added to the position, since a huge size could wrap
    // the 32-bit sum.
    if (codeSize > size - at) return false;
    // A visitor ends the walk early by returning true. A false result of the whole function
    // therefore means a malformed image, not a name that was not found.
    if (visit(name, D3D9SHADERCODE{image + at, codeSize})) return true;
    at += codeSize;
  }
  return true;
}

// Returns false only when the device refuses the code. A caller that cannot do without the shader
// must also check the slot for null.
template <class T, class Create>
bool CreateNamed(const char* name, T** slot, Create create) {
  const D3D9SHADERCODE code = Graphics_D3D9_ShaderPackage_Find(name);
  if (code.code == nullptr) return true;  // not in the package: the slot stays empty
  // Byte code is a stream of 32-bit tokens; the copy keeps it aligned for the device.
  std::string aligned(reinterpret_cast<const char*>(code.code), code.size);
  // Rounds up to whole tokens and adds one zero token: 10 bytes become 16.
  aligned.resize((code.size + 3) / 4 * 4 + 4, '\0');
  return create(reinterpret_cast<const DWORD*>(aligned.data()), slot) == S_OK;
}

bool CreatePixel(const std::string& name, IDirect3DPixelShader9** slot) {
  return CreateNamed(name.c_str(), slot, [](const DWORD* code, IDirect3DPixelShader9** out) {
    return DxApi_IDirect3DDevice9_CreatePixelShader(code, out);
  });
}

// Takes a multi-dimensional table as one flat run starting at its first element.
template <class T>
void ReleaseEach(T* objects, size_t count) {
  for (size_t i = 0; i < count; ++i) DxApi_D3D9_ReleaseAndClear(objects[i]);
}

}  // namespace

// Returns 1 at once when already loaded. The image is published only after it has unpacked to the
// expected size and all its entries have been walked.
int Graphics_D3D9_ShaderPackage_Load() {
  if (g_package.loaded) return 1;
  Graphics_BuildLightTables();
  if (!g_textDecoded) {
    // Source and destination are the same buffer, so a second pass would take binary data for
    // text. The flag outlives ShaderPackage_Free for that reason.
    g_textSize = Base64_Decode(Graphics_D3D9_BasePackageText, Graphics_D3D9_BasePackageText);
    g_textDecoded = true;
  }
  const auto* packed = reinterpret_cast<const uint8_t*>(Graphics_D3D9_BasePackageText);
  // The call without an output buffer gives the unpacked size, which is used for the allocation
  // and checked against the second call.
  const int64_t size = Archive_LZ_Decode(packed, g_textSize, nullptr, 0);
  if (size < 2) return 0;
  auto* image = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (image == nullptr) return 0;
  if (Archive_LZ_Decode(packed, g_textSize, image, static_cast<uint64_t>(size)) != size ||
      !ForEachEntry(image, static_cast<uint32_t>(size), [](std::string_view, D3D9SHADERCODE) { return false; })) {
    std::free(image);
    return 0;
  }
  g_package = {true, image, static_cast<uint32_t>(size)};
  return 1;
}

// Code pointers obtained from Find dangle after this. The decoded text stays, so a later load can
// unpack it again.
int Graphics_D3D9_ShaderPackage_Free() {
  std::free(g_package.image);
  g_package = LoadedPackage{};
  return 1;
}

// Exact-name search from the first entry. The result points into the image, belongs to the
// package, and is null when the package is not loaded or lacks the name.
D3D9SHADERCODE Graphics_D3D9_ShaderPackage_Find(const char* name) {
  D3D9SHADERCODE found{nullptr, 0};
  if (!g_package.loaded) return found;
  ForEachEntry(g_package.image, g_package.size, [&](std::string_view entry, D3D9SHADERCODE code) {
    if (entry != name) return false;
    found = code;
    return true;
  });
  return found;
}

int Graphics_D3D9_Shader_Release() {
  Graphics_D3D9_ReleaseModelShaders();
  // The shaders are unbound first, so that the device does not still have one selected when its
  // reference is given up.
  if (DxApi_IsD3D9DeviceCreated()) {
    DxApi_IDirect3DDevice9_SetVertexShader(nullptr);
    DxApi_IDirect3DDevice9_SetPixelShader(nullptr);
  }
  D3D9BASESHADERS& s = Graphics_D3D9_Shaders;
  DxApi_D3D9_ReleaseAndClear(s.base2DVertex);
  ReleaseEach(&s.untextured[0][0], sizeof(s.untextured) / sizeof(s.untextured[0][0]));
  ReleaseEach(&s.textured[0][0][0][0][0], sizeof(s.textured) / sizeof(s.textured[0][0][0][0][0]));
  DxApi_D3D9_ReleaseAndClear(s.mask);
  ReleaseEach(&s.maskChannel[0][0], 8);
  return 0;
}

// Needs shader model 2.0 for both stages. Any failure clears the flag and releases what was
// created, and the function still returns 1: running without programmable shaders is an accepted
// outcome.
int Graphics_D3D9_Shader_StartUp() {
  Graphics_D3D9_Shader_Release();
  GraphSystem.ProgrammableShaders = 0;
  D3DCAPS9 caps{};
  DxApi_IDirect3DDevice9_GetDeviceCaps(&caps);
  // The low word holds the version, major in the high byte, so 0x200 is 2.0.
  const bool model2 = (caps.VertexShaderVersion & 0xFFFF) >= 0x200 && (caps.PixelShaderVersion & 0xFFFF) >= 0x200;
  if (model2) {
    GraphSystem.ProgrammableShaders = 1;
    D3D9BASESHADERS& s = Graphics_D3D9_Shaders;
    bool ok = true;
    if (Graphics_D3D9_ShaderPackage_Load() == 0) {
      AppendLogUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
      ok = false;
    }
    // Without the 2D vertex shader the programmable path cannot draw at all.
    if (ok && (!CreateNamed("Base2DVertexShader.vso", &s.base2DVertex,
                            [](const DWORD* code, IDirect3DVertexShader9** out) {
                              return DxApi_IDirect3DDevice9_CreateVertexShader(code, out);
                            }) ||
               s.base2DVertex == nullptr)) {
      AppendLogUtf16(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
      ok = false;
    }
    // Covers 14 names such as ps_nonetex_type3_ach1.pso. A name the package lacks leaves its slot
    // null and does not stop start-up.
    for (int type = 0; ok && type < 7; ++type)
      for (int ach = 0; ok && ach < 2; ++ach)
        if (!CreatePixel("ps_nonetex_type" + std::to_string(type) + "_ach" + std::to_string(ach) + ".pso",
                         &s.untextured[type][ach])) {
          AppendLogUtf16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
          ok = false;
        }
    // 4 x 7 x 2 x 2 x 2 = 224 combinations; ok in each loop condition ends the whole nest at the
    // first failure.
    for (int blend = 0; ok && blend < 4; ++blend)
      for (int type = 0; ok && type < 7; ++type)
        for (int igc = 0; ok && igc < 2; ++igc)
          for (int iga = 0; ok && iga < 2; ++iga)
            for (int ach = 0; ok && ach < 2; ++ach)
              if (!CreatePixel("ps_blend" + std::to_string(blend) + "_type" + std::to_string(type) + "_igcolor" +
                                   std::to_string(igc) + "_igtalpha" + std::to_string(iga) + "_ach" + std::to_string(ach) +
                                   ".pso",
                               &s.textured[blend][type][igc][iga][ach])) {
                AppendLogUtf16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
                ok = false;
              }
    static const char kChannels[4] = {'a', 'r', 'g', 'b'};
    bool maskOk = ok && CreatePixel("ps_mask_blend.pso", &s.mask);
    // Eight names; reverse 1 with channel 1 gives ps_mask_blend_use_grhandle_chr_reverse.pso.
    for (int reverse = 0; maskOk && reverse < 2; ++reverse)
      for (int ch = 0; maskOk && ch < 4; ++ch)
        maskOk = CreatePixel(std::string("ps_mask_blend_use_grhandle_ch") + kChannels[ch] + (reverse ? "_reverse" : "") + ".pso",
                             &s.maskChannel[reverse][ch]);
    if (ok && !maskOk) {
      AppendLogUtf16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
      ok = false;
    }
    if (!ok) {
      GraphSystem.ProgrammableShaders = 0;
      Graphics_D3D9_Shader_Release();
    }
  }
  AppendLogUtf16(GraphSystem.ProgrammableShaders == 1 ? u"プログラマブルシェーダーを使用します\n"
                                                      : u"プログラマブルシェーダーを使用しません\n");
  const float vf0[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  const float pf0[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  // Register 0 of both stages is set up in layer 0. This comes after the flag is settled because
  // the upload reads it; if layer 0 is inactive, the values wait there until it is switched on.
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstVertexFloat, 0, 0, vf0, 1, 1);
  Graphics_D3D9_ShaderConstant_SetRange(&Graphics_D3D9_ShaderConstants, kD3D9ConstPixelFloat, 0, 0, pf0, 1, 1);
  return 1;
}

void Graphics_D3D9_ShaderConstant_ClearAll() { Graphics_D3D9_ShaderConstant_Clear(&Graphics_D3D9_ShaderConstants); }

// Picks from the blend 0, ach 0 variants. The result can be null for a kind outside 0 to 6 or for
// an empty slot.
IDirect3DPixelShader9* Graphics_D3D9_Shader_GetBasePixelShader(int textured, int stageKind, int ignoreColor,
                                                               int ignoreTextureAlpha) {
  if (stageKind < 0 || stageKind >= 7) return nullptr;
  D3D9BASESHADERS& s = Graphics_D3D9_Shaders;
  return textured ? s.textured[0][stageKind][ignoreColor ? 1 : 0][ignoreTextureAlpha ? 1 : 0][0] : s.untextured[stageKind][0];
}

// Has to run again after a change to the lights, fog, shadow-map slots or shadow-map drawing, as
// the indices are plain stored results.
void Graphics_D3D9_Shader_RefreshIndex() {
  if (GraphSystem.ProgrammableShaders != 1) return;
  const D3D9STATECACHE& cache = Graphics_D3D9_StateCache;
  // A disabled light, or lighting switched off, counts as type 0; Direct3D numbers point 1, spot 2
  // and directional 3.
  int type[6] = {};
  if (cache.Lighting)
    for (int i = 0; i < 6; ++i) type[i] = cache.LightEnable[i] ? static_cast<int>(cache.Lights[i].Type) & 3 : 0;
  int s = 0;
  for (int slot = 0; slot < kShadowMapSlotCount; ++slot)
    if (ShadowMapSlots.handles[slot] != 0) s = 1;
  // A draw into a shadow map takes the model shaders' shadow-map family.
  const int h = DrawSettings.DrawingShadowMap != 0 ? s + 4 : s;
  const int fog = cache.FogEnable ? cache.FogVertexMode : 0;
  const LIGHTTABLES& t = Graphics_LightTables;
  const int e = type[0], g = type[1], f = type[2], b = type[3], c = type[4], d = type[5];
  // Folds point and spot into 1 and makes directional 2, leaving three values for the base-3
  // table.
  auto digit = [](int code) { return code == 3 ? 2 : code == 0 ? 0 : 1; };
  // The tables are consulted only for types in descending order: 3, 1, 0 reads entry 3*16 + 1*4 +
  // 0 = 52, while 1, 3, 0 yields 0.
  auto three = [&](int x, int y, int z) { return x >= y && y >= z ? t.three[x * 16 + y * 4 + z] : 0; };
  auto reduced = [&](int x, int y, int z) { return x >= y && y >= z ? t.reduced[x * 9 + y * 3 + z] : 0; };
  const bool six = e >= g && g >= f && f >= b && b >= c && c >= d;
  // With fog 1 and h 1 the offset is (1 + 24) * 20 = 500, so a table value t gives 2t + 1000.
  Graphics_D3D9_ShaderIndex[0] = (three(e, g, f) + (fog + 24 * h) * 20) * 2;
  Graphics_D3D9_ShaderIndex[1] = (reduced(digit(e), digit(g), digit(f)) + 9600 * h) * 2;
  // This index and the next use s, not h, so drawing into a shadow map does not move them.
  Graphics_D3D9_ShaderIndex[2] = fog + 24 * s;
  // Six base-4 digits: types 3, 3, 1, 0, 0, 0 read entry 3072 + 768 + 64 = 3904.
  Graphics_D3D9_ShaderIndex[3] = 80640 * s + 2 * (six ? t.six[e * 1024 + g * 256 + f * 64 + b * 16 + c * 4 + d] : 0);
}

}  // namespace ZeRad
