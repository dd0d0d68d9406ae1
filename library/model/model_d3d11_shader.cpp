// The Direct3D 11 model shader choice: the model shader package, the shader and input-layout
// tables filled on first use, and the pick of one vertex and one pixel shader per triangle list.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "library/core/log.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/light_tables.h"
#include "library/graphics/shadow_map.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_d3d11_shader_tables.h"
#include "library/model/model_system.h"

namespace ZeRad {

namespace {

// Chooses and binds the vertex shader, pixel shader and input layout for a triangle list.
// MV1_D3D11_ShaderSetup loads the shader package, has MV1_D3D11_ChooseShaders turn the material,
// light, fog and shadow state into table entries, and creates the shader objects and the layout
// the first time they are needed. All of it is kept in one global state, where codes and objects
// share the same flat index. Device objects and package bytes are released separately, so the
// objects can be made again from the loaded package.
struct ModelShaderState {
  D3D11PACKAGETEXT text{MV1_D3D11_ModelPackageText, 0, 0};
  int32_t loaded;
  uint8_t* image;
  D3D11SHADERCODE codes[kMV1ModelPackageEntries];
  // An entry is null until first use. The table it belongs to decides its real type, so a cast
  // must agree with IsVertexTable.
  void* objects[kMV1ModelPackageEntries];  // ID3D11VertexShader or ID3D11PixelShader by table
  // Indexed by vertex class + 3 * tangent: three classes, each without and with tangents.
  ID3D11InputLayout* layouts[6];
  ID3D11VertexShader* signatures[6];  // the vertex shader each layout was made against
};
ModelShaderState g_shaders{};

// The back end's per-pixel-lighting switch: never turned on here.
constexpr bool kPerPixelLightingSwitch = false;

bool IsVertexTable(int table) { return table < kMV1FirstPixelTable; }

// The vertex elements of one model layout (class 0..2, tangent 0..1).
int LayoutElements(int tangent, int vertexClass, D3D11_INPUT_ELEMENT_DESC* out) {
  int n = 0;
  auto add = [&](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
    out[n++] = D3D11_INPUT_ELEMENT_DESC{name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
  };
  add("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0);
  add("NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 12);
  add("COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 24);
  add("COLOR", 1, DXGI_FORMAT_R8G8B8A8_UNORM, 28);
  add("TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 32);
  add("TEXCOORD", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 48);
  // Byte offset where the bone data starts. It is 64 without tangents and 88 with them, as tangent
  // and binormal take 12 bytes each.
  UINT e = 64;
  if (tangent) {
    add("TANGENT", 0, DXGI_FORMAT_R32G32B32_FLOAT, 64);
    add("BINORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 76);
    e = 88;
  }
  if (vertexClass >= 1) {
    add("BLENDINDICES", 0, DXGI_FORMAT_R8G8B8A8_UINT, e);
    add("BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, e + 4);
  }
  // The second set of four bones follows the first, which takes 4 bytes of indices and 16 of
  // weights, hence e + 20. With tangents that puts the indices at 108 and the weights at 112.
  if (vertexClass == 2) {
    add("BLENDINDICES", 1, DXGI_FORMAT_R8G8B8A8_UINT, e + 20);
    add("BLENDWEIGHT", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, e + 24);
  }
  return n;
}

// Expects the types in falling order and within 0 to 3; anything else maps to combination 0. Types
// 3, 1, 0 read index 48 + 4 + 0 = 52.
int LightCombination(int t0, int t1, int t2) {
  if (t0 < 0 || t0 > 3 || t1 < 0 || t1 > t0 || t2 < 0 || t2 > t1) return 0;
  return Graphics_LightTables.three[t0 * 16 + t1 * 4 + t2];
}

// Like LightCombination, but types 1 and 2 count as one class, so fewer pixel shaders are needed.
// Types 3, 1, 0 become classes 2, 1, 0 and read index 18 + 3 + 0 = 21. Classes that rise from one
// light to the next give 0.
int ClassCombination(int t0, int t1, int t2) {
  auto cls = [](int type) { return type == 3 ? 2 : type == 1 || type == 2 ? 1 : 0; };
  const int c0 = cls(t0), c1 = cls(t1), c2 = cls(t2);
  if (c1 > c0 || c2 > c1) return 0;
  return Graphics_LightTables.reduced[c0 * 9 + c1 * 3 + c2];
}

// Does no range check, so the index must already be valid for the table. HasCode tests the range
// before it calls this.
int Entry(int table, int index) { return MV1_ShaderTableFirst(table) + index; }

bool HasCode(int table, int index) {
  return index >= 0 && index < kMV1ShaderTableSize[table] && g_shaders.codes[Entry(table, index)].code != nullptr;
}

}  // namespace

int Graphics_D3D11_ShaderPackage_LoadModel() {
  ModelShaderState& s = g_shaders;
  // The last entry serves as the sign that the light tables are built, since a built table has a
  // value other than 0 there.
  if (Graphics_LightTables.three[63] == 0) Graphics_BuildLightTables();
  return Graphics_D3D11_ShaderPackage_LoadOnce(&s.text, &s.loaded, &s.image, s.codes, kMV1ModelPackageEntries);
}

// Drops only the package bytes. The entries are cleared together with the image so that HasCode
// finds nothing afterwards, and resetting loaded lets a later call load the package again.
void Graphics_D3D11_ShaderPackage_FreeModel() {
  ModelShaderState& s = g_shaders;
  std::free(s.image);
  s.image = nullptr;
  s.loaded = 0;
  std::fill(std::begin(s.codes), std::end(s.codes), D3D11SHADERCODE{});
}

// Releases everything made from the device: shaders, layouts and the signature shaders. Each
// pointer is set to null, which makes the next MV1_D3D11_ShaderSetup create the object afresh and
// makes a second call harmless.
int Graphics_D3D11_ShaderPackage_ReleaseModel() {
  ModelShaderState& s = g_shaders;
  for (int table = 0; table < kMV1ShaderTableCount; ++table)
    for (int i = 0; i < kMV1ShaderTableSize[table]; ++i) {
      void*& object = s.objects[Entry(table, i)];
      if (object == nullptr) continue;
      if (IsVertexTable(table))
        DxApi_ID3D11VertexShader_Release(static_cast<ID3D11VertexShader*>(object));
      else
        DxApi_ID3D11PixelShader_Release(static_cast<ID3D11PixelShader*>(object));
      object = nullptr;
    }
  for (ID3D11InputLayout*& layout : s.layouts) {
    if (layout != nullptr) DxApi_ID3D11InputLayout_Release(layout);
    layout = nullptr;
  }
  for (ID3D11VertexShader*& signature : s.signatures) {
    if (signature != nullptr) DxApi_ID3D11VertexShader_Release(signature);
    signature = nullptr;
  }
  // The package stays unpacked until the back end ends: its bytes do not depend on the device.
  return 0;
}

// Returns 0 if the layout exists or was made, and -1 on failure. The package must be loaded first,
// because the layout is checked against shader bytecode; MV1_D3D11_ShaderSetup sees to that order.
int Graphics_D3D11_InputLayout_Model_Create(int tangent, int vertexClass) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  const int index = vertexClass + 3 * tangent;
  ID3D11InputLayout*& layout = g_shaders.layouts[index];
  if (layout != nullptr) return 0;
  // Twelve is the largest case: six common elements, two for tangents and two for each of the two
  // bone sets.
  D3D11_INPUT_ELEMENT_DESC elements[12];
  const int count = LayoutElements(tangent, vertexClass, elements);
  // Any vertex shader of the class serves as the signature: the unlit one without fog, made once
  // and kept beside the layout.
  const D3D11SHADERCODE& code = g_shaders.codes[Entry(kMV1VSUnlit, 4 * (tangent + 2 * vertexClass))];
  ID3D11VertexShader*& signature = g_shaders.signatures[index];
  // The signature survives a failed layout creation, so another attempt does not have to make the
  // shader again.
  if (signature == nullptr && Graphics_D3D11_CreateVertexShaders(&code, &signature, 1) != 0) {
    signature = nullptr;
    AppendLogUtf16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
    return -1;
  }
  if (DxApi_ID3D11Device_CreateInputLayout(elements, static_cast<UINT>(count), code.code, code.size, &layout) < 0) {
    layout = nullptr;
    return -1;
  }
  return 0;
}

// Works out table and entry numbers only and creates or binds nothing. Each entry is a mixed-radix
// number: every option is a digit, multiplied by the number of choices of the digits before it.
// The factors must match the order of the shaders in the package.
int MV1_D3D11_ChooseShaders(MODEL_MESH* mesh, int vertexKind, int outline, MV1_D3D11_SHADERCHOICE* out) {
  const MODEL_MATERIAL& material = *mesh->material;
  const MODELBASE_MATERIAL& baseMaterial = *material.baseData;
  const D3D11STATECACHE& cache = Graphics_D3D11_StateCache;
  // Free-bone lists use the rigid vertex format, so they share class 0.
  const int k = vertexKind == kMV1VertexFreeBone ? 0 : vertexKind;
  // Comparison 5 uses the ordinary shader, and only other comparisons need the variant.
  const int a = material.useAlphaTest && material.alphaFunc != 5 ? 1 : 0;
  const int t = baseMaterial.normalLayerNum > 0 ? 1 : 0;
  const int s = ShadowMapSlots.count != 0 ? 1 : 0;
  const int f = cache.fogEnable ? cache.fogMode : 0;
  // 0 means a single layer; with a second one its blend type is shifted up by one, so blend type 1
  // gives 2.
  const int m = material.diffuseLayerNum <= 1 ? 0 : material.diffuseLayer[1].blendType + 1;
  const int type = baseMaterial.type;
  const int dg = type == 1 && material.diffuseGradBlendType == 2 ? 1 : 0;
  const int sg = type == 1 && material.specularGradBlendType == 1 ? 1 : 0;
  int sp = 0;
  // The blend types and shader digits are swapped: 1 becomes 2 and 2 becomes 1. Without a sphere
  // map the digit stays 0.
  if (type == 2 && material.sphereMapTexture >= 0)
    sp = material.sphereMapBlendType == 1 ? 2 : material.sphereMapBlendType == 2 ? 1 : 0;
  *out = MV1_D3D11_SHADERCHOICE{};
  out->layout = k + 3 * t;
  auto pick = [&](int vt, int ve, int pt, int pe) {
    out->vertexTable = vt;
    out->vertexEntry = ve;
    out->pixelTable = pt;
    out->pixelEntry = pe;
  };
  const bool shadowDraw = DrawSettings.DrawingShadowMap != 0;
  // Tested first, so an outline ignores lighting and the material type and always uses a standard
  // pixel shader.
  if (outline) {
    if (shadowDraw)
      pick(kMV1VSOutlineShadow, t + 2 * k, kMV1PSShadowStandard, a);
    else
      pick(kMV1VSOutline, f + 4 * (t + 2 * k), kMV1PSUnlitStandard, a);
  } else if (shadowDraw) {
    if (type == 1)
      pick(kMV1VSShadow, t + 2 * k, kMV1PSShadowToon1, a + 2 * dg);
    else if (type == 2)
      pick(kMV1VSShadow, t + 2 * k, kMV1PSShadowToon2, a + 4 * sp);
    else
      pick(kMV1VSShadow, t + 2 * k, kMV1PSShadowStandard, a);
  } else if (type >= 3 && type <= 8) {
    // Types 3 to 8 ignore lighting, and the fog digit is left out. Their pixel shaders come in
    // pairs: type 5 with the alpha variant is 1 + 2 * 2 = 5.
    pick(kMV1VSUnlit, 4 * (t + 2 * k), kMV1PSSpecial, a + 2 * (type - 3));
  } else if (!cache.lighting) {
    if (type == 1)
      pick(kMV1VSUnlit, f + 4 * (t + 2 * k), kMV1PSUnlitToon1, a + 2 * dg);
    else if (type == 2)
      pick(kMV1VSUnlit, f + 4 * (t + 2 * k), kMV1PSUnlitToon2, a);
    else
      pick(kMV1VSUnlit, f + 4 * (t + 2 * k), kMV1PSUnlitStandard, a + 2 * m);
  } else {
    // The shaders read lights 0, 1 and 2 of the common buffer: the types are those of slots
    // 0..2 (0 for a slot that is off), whatever lies beyond them.
    int n = 0;
    int types[3] = {0, 0, 0};
    // All six lights are counted, but only the first three slots supply a type.
    for (int i = 0; i < 6; ++i) {
      if (!cache.lightEnable[i]) continue;
      if (i < 3) types[i] = cache.lights[i].type;
      ++n;
    }
    const int K = LightCombination(types[0], types[1], types[2]);
    const int L = ClassCombination(types[0], types[1], types[2]);
    // Fog, tangent, vertex class and shadow make up the vertex index. Fog mode 2 with tangents,
    // class 1 and no shadow map gives 2 + 4 * (1 + 2 * 1) = 14.
    const int i1 = f + 4 * (t + 2 * (k + 3 * s));
    int perVertexPixel, perPixelPixel, perVertexTable, perPixelTable;
    // With no light on this is -1 and the per-pixel index has no meaning; the n >= 1 test below
    // keeps it from being used.
    const int nn = n > 6 ? 5 : n - 1;
    if (type == 1) {
      perVertexTable = kMV1PSPerVertexToon1;
      perPixelTable = kMV1PSPerPixelToon1;
      // With the alpha variant, L 3, tangents, dg 1 and both sg and s 0, this is 1 + 2 * (3 + 10 *
      // 5) = 107.
      perVertexPixel = a + 2 * (L + 10 * (t + 2 * (sg + 2 * (dg + 2 * s))));
      perPixelPixel = a + 2 * (nn + 6 * (t + 2 * (sg + 2 * (dg + 2 * s))));
    } else if (type == 2) {
      perVertexTable = kMV1PSPerVertexToon2;
      perPixelTable = kMV1PSPerPixelToon2;
      // Type 2 has no normal-map digit here; the sphere map mode takes its place.
      perVertexPixel = a + 2 * (L + 10 * (sp + 3 * s));
      perPixelPixel = a + 2 * (nn + 6 * (sp + 3 * s));
    } else {
      perVertexTable = kMV1PSPerVertexStandard;
      perPixelTable = kMV1PSPerPixelStandard;
      perVertexPixel = a + 2 * (L + 10 * (t + 2 * (m + 5 * s)));
      perPixelPixel = a + 2 * (nn + 6 * (t + 2 * (m + 5 * s)));
    }
    // Per-pixel lighting is used from four enabled lights up, and only if the package holds both
    // shaders. Otherwise the per-vertex pair is taken, which covers slots 0 to 2 alone.
    const bool perPixel = n >= 1 && HasCode(kMV1VSPerPixel, i1) && HasCode(perPixelTable, perPixelPixel) &&
                          (n > 3 || kPerPixelLightingSwitch);
    if (perPixel) {
      pick(kMV1VSPerPixel, i1, perPixelTable, perPixelPixel);
      out->perPixel = 1;
    } else {
      // There are 20 light combinations to each vertex index, so K is the lowest digit.
      pick(kMV1VSPerVertex, K + 20 * i1, perVertexTable, perVertexPixel);
    }
  }
  return 0;
}

// Returns 1 once shaders and layout are all in the cache. On 0 the caller must skip the list,
// since the cache may hold the new vertex shader beside an older pixel shader or layout.
int MV1_D3D11_ShaderSetup(MODEL_MESH* mesh, int vertexKind, int outline) {
  if (!Graphics_D3D11_ShaderPackage_LoadModel()) return 0;
  const MODEL_MATERIAL& material = *mesh->material;
  if (material.useAlphaTest) {
    Graphics_D3D11_StateCache_SetAlphaTestRef(material.alphaRef);
    // The alpha-test shader variant (a comparison other than "greater") reads the comparison
    // from the pixel-stage base buffer: without it the mesh would be tested with whatever
    // comparison the last 2D draw left there.
    Graphics_D3D11_StateCache_SetAlphaTestFunc(material.alphaFunc);
  } else {
    Graphics_D3D11_StateCache_SetAlphaTestRef(-1);
  }
  MV1_D3D11_SHADERCHOICE choice;
  MV1_D3D11_ChooseShaders(mesh, vertexKind, outline, &choice);
  // A reference into the cache array, so the creation below stores the object for every later list
  // with the same choice.
  void*& vertex = g_shaders.objects[Entry(choice.vertexTable, choice.vertexEntry)];
  if (vertex == nullptr &&
      Graphics_D3D11_CreateVertexShaders(&g_shaders.codes[Entry(choice.vertexTable, choice.vertexEntry)],
                                         reinterpret_cast<ID3D11VertexShader**>(&vertex), 1) != 0) {
    AppendLogUtf16(choice.perPixel ? u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その１\n"
                                   : u"MV1_D3D11_ShaderSetup で頂点シェーダーの作成に失敗しました その２\n");
    return 0;
  }
  Graphics_D3D11_StateCache_SetVertexShader(static_cast<ID3D11VertexShader*>(vertex), 0);
  // A geometry shader left by another draw would still run between the two stages bound here.
  if (Graphics_D3D11_StateCache.geometryShader != nullptr) Graphics_D3D11_StateCache_ClearGeometryShader();
  void*& pixel = g_shaders.objects[Entry(choice.pixelTable, choice.pixelEntry)];
  if (pixel == nullptr &&
      Graphics_D3D11_CreatePixelShaders(&g_shaders.codes[Entry(choice.pixelTable, choice.pixelEntry)],
                                        reinterpret_cast<ID3D11PixelShader**>(&pixel), 1) != 0) {
    AppendLogUtf16(choice.perPixel ? u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その１\n"
                                   : u"MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２\n");
    return 0;
  }
  Graphics_D3D11_StateCache_SetPixelShader(static_cast<ID3D11PixelShader*>(pixel), 0);
  // Repeats the class and tangent rules of MV1_D3D11_ChooseShaders. The two must stay in step, or
  // the layout would not fit the chosen vertex shader.
  const int k = vertexKind == kMV1VertexFreeBone ? 0 : vertexKind;
  const int t = material.baseData->normalLayerNum > 0 ? 1 : 0;
  if (Graphics_D3D11_InputLayout_Model_Create(t, k) != 0) return 0;
  Graphics_D3D11_StateCache_SetInputLayout(g_shaders.layouts[k + 3 * t]);
  return 1;
}

}  // namespace ZeRad
