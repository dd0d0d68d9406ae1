// The Direct3D 9 back end's vertex batch and vertex declarations (see d3d9_vertex.h).
#include "library/d3d9/d3d9_vertex.h"

#include <cstring>
#include <vector>

#include "library/core/library_state.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

namespace {


// The three buffers, each under 64 KB.
alignas(16) uint8_t g_untextured[kD3D9BatchCapacity[0] * kD3D9BatchStride[0]];
// Each buffer has its own stride and capacity, so a vertex index means a different byte offset in
// each one. The memory is static, so pointers handed out by the append stay valid, but the next
// batch overwrites what they point to.
alignas(16) uint8_t g_textured[kD3D9BatchCapacity[1] * kD3D9BatchStride[1]];
alignas(16) uint8_t g_blend[kD3D9BatchCapacity[2] * kD3D9BatchStride[2]];

// All three pointers are set together, which is why the other functions test BatchBuffers[0] alone
// to learn whether the batch has been bound.
void BindBuffers() {
  D3D9Cache().BatchBuffers[0] = g_untextured;
  D3D9Cache().BatchBuffers[1] = g_textured;
  D3D9Cache().BatchBuffers[2] = g_blend;
}

// Draws what the batch holds (when it holds anything) without emptying it.
void DrawBatch() {
  D3D9STATECACHE& c = D3D9Cache();
  // The caller must set the count back to zero after the draw. Leaving the vertices counted would
  // draw them again at the next flush.
  if (c.BatchVertexCount <= 0 || c.BatchBuffers[0] == nullptr) return;
  IDirect3DDevice9* device = Graphics_D3D9_GetDevice();
  if (device == nullptr) return;
  if (!c.InScene) Graphics_D3D9_BeginScene();
  // With this flag set the vertices are not drawn, although the scene has already been begun.
  // Callers still empty the batch, so those vertices are dropped; the reset clears the flag.
  if (c.BatchBorderFull) return;
  const int type = c.BatchVertexType;
  // Batch types 0, 1 and 2 use entries 1, 2 and 3 of the format table, because entry 0 repeats the
  // textured format.
  Graphics_D3D9_SelectBatchVertexFormat(type + 1);
  // Direct3D has read the vertices by the time this returns, so the same buffer can be refilled at
  // once.
  DxApi_IDirect3DDevice9_DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(c.BatchPrimitive),
                          static_cast<UINT>(Graphics_D3D9_PrimitiveCount(c.BatchPrimitive, c.BatchVertexCount)),
                          c.BatchBuffers[type], static_cast<UINT>(kD3D9BatchStride[type]));
  GraphSystem.DrawCallCount += 1;
}

// The model declarations: elements before the texture coordinates, and where those start.
struct ELEMENT {
  WORD offset;
  BYTE type, usage, index;
};

}  // namespace

// Writes the fields that stay constant for 2D draws into every slot ahead of time. Bytes 8 to 15
// are z and rhw, behind x and y; byte 20 follows the 16 position bytes and the 4 diffuse bytes.
void Graphics_D3D9_VertexBatch_Prepare() {
  BindBuffers();
  for (int type = 0; type < 3; ++type) {
    uint8_t* slot = D3D9Cache().BatchBuffers[type];
    for (int i = 0; i < kD3D9BatchCapacity[type]; ++i, slot += kD3D9BatchStride[type]) {
      const float zw[2] = {0.0f, 1.0f};
      std::memcpy(slot + 8, zw, sizeof zw);
      if (type == 2) {
        const DWORD specular = 0xFFFFFFFF;
        std::memcpy(slot + 20, &specular, 4);
      }
    }
  }
}

// Throws away held vertices without drawing them, unlike the type change and the flush. The
// primitive type is left as it was.
void Graphics_D3D9_VertexBatch_Reset(int type) {
  BindBuffers();
  D3D9STATECACHE& c = D3D9Cache();
  c.BatchVertexType = type;
  c.BatchVertexCount = 0;
  c.BatchBorderFull = 0;
  c.BatchWritePointer = c.BatchBuffers[type];
}

void Graphics_D3D9_VertexBatch_SetType(int type) {
  D3D9STATECACHE& c = D3D9Cache();
  if (c.BatchBuffers[0] == nullptr) BindBuffers();
  // The draw takes its buffer, stride and format from BatchVertexType, so it has to come before
  // the new type is stored.
  if (c.BatchVertexCount > 0 && c.BatchVertexType != type) {
    DrawBatch();
    c.BatchVertexCount = 0;
  }
  c.BatchVertexType = type;
  // Recomputed from the count, so a batch of the same type continues where it stopped: with 4
  // vertices held, writing goes on at slot 4.
  c.BatchWritePointer = c.BatchBuffers[type] + c.BatchVertexCount * kD3D9BatchStride[type];
}

// Seven vertices make 2 triangles of a list, the seventh being ignored, while four vertices make 2
// triangles of a strip or fan because each one after the second adds a triangle.
int Graphics_D3D9_PrimitiveCount(int primitive, int vertices) {
  switch (primitive) {
    case D3DPT_POINTLIST: return vertices;
    case D3DPT_LINELIST: return vertices / 2;
    case D3DPT_LINESTRIP: return vertices - 1;
    case D3DPT_TRIANGLELIST: return vertices / 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return vertices - 2;
    default: return 0;
  }
}

uint8_t* Graphics_D3D9_VertexBatch_Append(int primitive, int count) {
  D3D9STATECACHE& c = D3D9Cache();
  if (c.BatchBuffers[0] == nullptr) BindBuffers();
  const int type = c.BatchVertexType;
  // The test is >=, so one slot always stays free: with a capacity of 100 and 96 held, adding 4
  // draws first. The emptied buffer is not checked again, so count itself must be below the
  // capacity.
  if (c.BatchPrimitive != primitive || c.BatchVertexCount + count >= kD3D9BatchCapacity[type]) {
    DrawBatch();
    c.BatchVertexCount = 0;
    c.BatchWritePointer = c.BatchBuffers[type];
    c.BatchPrimitive = primitive;
  }
  uint8_t* out = c.BatchWritePointer;
  c.BatchWritePointer += count * kD3D9BatchStride[type];
  // The vertices count as held before the caller has written them, so the caller must fill the
  // returned room before anything can draw the batch.
  c.BatchVertexCount += count;
  return out;
}

// Passes 0 so that the flush runs directly here instead of queuing another request.
int Graphics_D3D9_FlushVertexBatch_MainThreadCallback(MAINTHREAD_REQUEST*) {
  return Graphics_D3D9_FlushVertexBatch(0);
}

int Graphics_D3D9_FlushVertexBatch(int async) {
  if (async) {
    MAINTHREAD_REQUEST request{};
    request.callback = Graphics_D3D9_FlushVertexBatch_MainThreadCallback;
    return AsyncLoad_RequestMainThread(&request);
  }
  // Without a device the batch is left untouched; its vertices stay counted.
  if (Graphics_D3D9_GetDevice() == nullptr) return -1;
  D3D9STATECACHE& c = D3D9Cache();
  // Once the end of the program is requested, held vertices are discarded below without being
  // drawn.
  if (c.BatchVertexCount > 0 && !IsEndRequested()) DrawBatch();
  if (c.BatchBuffers[0] == nullptr) BindBuffers();
  c.BatchVertexCount = 0;
  c.BatchWritePointer = c.BatchBuffers[c.BatchVertexType];
  return 0;
}

// Goes through the state cache rather than straight to the device. An index outside 0 to 9 leaves
// the current format in place.
void Graphics_D3D9_SelectBatchVertexFormat(int index) {
  static constexpr DWORD kFormats[10] = {
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE,
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1,
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
      D3DFVF_XYZ | D3DFVF_DIFFUSE,
      D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
      D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
      D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2,
      D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX8,
  };
  if (index < 0 || index > 9) return;
  Graphics_D3D9_StateCache_SetFVF(kFormats[index]);
}

// Makes 54 model declarations, indexed by normal map (2), skinning (3) and number of texture
// coordinate sets (9), plus two for user shaders. The old ones are released first so that a
// rebuild does not leak them.
int Graphics_D3D9_VertexDeclarations_Build() {
  Graphics_D3D9_VertexDeclarations_Release();
  IDirect3DDevice9* device = Graphics_D3D9_GetDevice();
  if (device == nullptr) return 0;
  auto make = [&](const std::vector<ELEMENT>& elements, IDirect3DVertexDeclaration9** out) {
    std::vector<D3DVERTEXELEMENT9> list;
    for (const ELEMENT& e : elements)
      list.push_back(D3DVERTEXELEMENT9{0, e.offset, e.type, D3DDECLMETHOD_DEFAULT, e.usage, e.index});
    // The closing element with stream 0xFF marks the end of the list; Direct3D finds the length by
    // it.
    list.push_back(D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0});
    *out = nullptr;
    DxApi_IDirect3DDevice9_CreateVertexDeclaration(list.data(), out);
  };
  constexpr BYTE F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4, COL = D3DDECLTYPE_D3DCOLOR,
                 U4 = D3DDECLTYPE_UBYTE4;
  constexpr BYTE POS = D3DDECLUSAGE_POSITION, BW = D3DDECLUSAGE_BLENDWEIGHT, BI = D3DDECLUSAGE_BLENDINDICES,
                 NOR = D3DDECLUSAGE_NORMAL, TEX = D3DDECLUSAGE_TEXCOORD, TAN = D3DDECLUSAGE_TANGENT,
                 BIN = D3DDECLUSAGE_BINORMAL, CO = D3DDECLUSAGE_COLOR;
  for (int normalMap = 0; normalMap < 2; ++normalMap) {
    for (int skin = 0; skin < 3; ++skin) {
      std::vector<ELEMENT> base{{0, F3, POS, 0}};
      WORD offset = 12;
      // Skin 1 stores four bone indices and four weights, skin 2 eight of each, with both index
      // groups ahead of the weights. That adds 20 or 40 bytes.
      if (skin >= 1) {
        base.push_back({offset, U4, BI, 0});
        offset += 4;
        if (skin == 2) {
          base.push_back({offset, U4, BI, 1});
          offset += 4;
        }
        base.push_back({offset, F4, BW, 0});
        offset += 16;
        if (skin == 2) {
          base.push_back({offset, F4, BW, 1});
          offset += 16;
        }
      }
      // Offsets run on from whatever came before. With a normal map and skin 1, the tangent is at
      // 32, binormal at 44, normal at 56, colours at 68 and 72, and texture coordinates start at
      // 76.
      if (normalMap) {
        base.push_back({offset, F3, TAN, 0});
        base.push_back({static_cast<WORD>(offset + 12), F3, BIN, 0});
        offset += 24;
      }
      base.push_back({offset, F3, NOR, 0});
      base.push_back({static_cast<WORD>(offset + 12), COL, CO, 0});
      base.push_back({static_cast<WORD>(offset + 16), COL, CO, 1});
      offset += 20;
      for (int variant = 0; variant < 9; ++variant) {
        // Each variant starts from a fresh copy of the shared elements; the variant number is how
        // many four-float texture coordinate sets follow, 16 bytes apart.
        std::vector<ELEMENT> elements = base;
        for (int u = 0; u < variant; ++u)
          elements.push_back({static_cast<WORD>(offset + 16 * u), F4, TEX, static_cast<BYTE>(u)});
        make(elements, &D3D9Cache().VertexDeclarations[normalMap][skin][variant]);
      }
    }
  }
  make({{0, F3, POS, 0}, {12, F3, NOR, 0}, {24, COL, CO, 0}, {28, COL, CO, 1}, {32, F2, TEX, 0}, {40, F2, TEX, 1}},
       &D3D9Cache().UserShaderDeclarations[0]);
  // Offsets are written out by hand and must match the vertex structure of the draw; the last
  // element ends at byte 88, against 48 for the declaration above.
  make({{0, F3, POS, 0},
        {12, F4, POS, 1},
        {28, F3, NOR, 0},
        {40, F3, TAN, 0},
        {52, F3, BIN, 0},
        {64, COL, CO, 0},
        {68, COL, CO, 1},
        {72, F2, TEX, 0},
        {80, F2, TEX, 1}},
       &D3D9Cache().UserShaderDeclarations[1]);
  return 0;
}

// Returns early without a device, leaving the pointers as they are. Shaders are unbound before the
// declarations go, so a rebuild also loses the current pixel shader.
int Graphics_D3D9_VertexDeclarations_Release() {
  IDirect3DDevice9* device = Graphics_D3D9_GetDevice();
  if (device == nullptr) return 0;
  D3D9STATECACHE& c = D3D9Cache();
  Graphics_D3D9_StateCache_ResetVertexShader(0);
  if (c.PixelShader != nullptr || c.Force) {
    DxApi_IDirect3DDevice9_SetPixelShader(nullptr);
    // Cleared together with the device's binding, so that the cache does not take the old shader
    // for still bound.
    c.PixelShader = nullptr;
  }
  c.PixelShaderIsBase = 0;
  c.Changed = 1;
  for (auto& group : c.VertexDeclarations)
    for (auto& skin : group)
      for (auto& d : skin) Graphics_D3D9_ReleaseObject(d);
  for (auto& d : c.UserShaderDeclarations) Graphics_D3D9_ReleaseObject(d);
  return 0;
}

}  // namespace ZeRad
