// Shader packages, standard shaders and input layouts of the Direct3D 11 back end.
#include "library/d3d11/d3d11_shader.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "library/core/base64.h"
#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/threads.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_shader_code.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/files/archive_lz.h"
#include "library/files/archive_open.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/light_tables.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

// Turns the embedded shader packages into Direct3D objects and picks the shaders of 3D draws. A
// package goes from Base64 text to packed bytes to one unpacked image, and a table of entries
// points into that image, so the image must live as long as its entries are used. Base_Setup loads
// the 2D packages and creates the standard shaders in one go; the input layouts are made from the
// same bytecode and so come after it. The 3D package is loaded on the first 3D draw, and its
// shaders are made one by one as Choose3D selects them. Device objects and packages are released
// separately.
D3D11SHADERPACKAGES Graphics_D3D11_ShaderPackages{};
D3D11STANDARDSHADERS Graphics_D3D11_Shaders{};
D3D11SHADERPACKAGE3D Graphics_D3D11_ShaderPackage3D{};

namespace {

// A package text is decoded in place the first time; later loads start from the bytes.
using PackageText = D3D11PACKAGETEXT;
// Size and decoded flag start at 0 and are filled in by Decoded. The text itself must be writable,
// since the bytes replace it.
PackageText g_base2DText{Graphics_D3D11_Base2DPackageText, 0, 0};
PackageText g_filterText{Graphics_D3D11_FilterPackageText, 0, 0};
PackageText g_filterArchiveText{Graphics_D3D11_FilterArchiveText, 0, 0};
PackageText g_threeDText{Graphics_D3D11_3DPackageText, 0, 0};
// Opened over the unpacked filter archive image, so it is closed before that image is freed.
ARCHIVE_STATE g_filterArchive{};

// Decoding in place works because four Base64 characters give at most three bytes, so the output
// stays behind the input. The flag is essential: a second pass would take the decoded bytes for
// text and ruin them.
const uint8_t* Decoded(PackageText& p) {
  if (!p.decoded) {
    p.size = Base64_Decode(p.text, p.text);
    p.decoded = 1;
  }
  return reinterpret_cast<const uint8_t*>(p.text);
}

// Unpacks a package text into a block of its exact size; null when the memory is missing or
// the package is damaged.
uint8_t* UnpackImage(PackageText& text, int64_t* sizeOut) {
  const uint8_t* packed = Decoded(text);
  // Called without an output block, the decoder just answers the unpacked size, which sets the
  // allocation.
  const int64_t size = Archive_LZ_Decode(packed, text.size, nullptr, 0);
  if (size <= 0) return nullptr;
  auto* image = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
  if (image == nullptr) return nullptr;
  // The second pass must give exactly the size announced by the first; otherwise the block is
  // dropped. On success the caller owns it and releases it with std::free.
  if (Archive_LZ_Decode(packed, text.size, image, static_cast<uint64_t>(size)) != size) {
    std::free(image);
    return nullptr;
  }
  *sizeOut = size;
  return image;
}

// The image starts with one 16-bit size per entry, low byte first, followed by the codes without
// gaps. With two entries of sizes 16 and 32 the table takes 4 bytes, the first code starts at 4,
// the second at 20, and the image needs 52 bytes. When the answer is null, the entries may be
// partly filled and must not be used.
uint8_t* Unpack(PackageText& text, D3D11SHADERCODE* entries, int count) {
  int64_t size = 0;
  uint8_t* image = UnpackImage(text, &size);
  if (image == nullptr) return nullptr;
  // The size table itself has to fit before its bytes are read.
  if (size < count * 2) {
    std::free(image);
    return nullptr;
  }
  uint64_t offset = static_cast<uint64_t>(count) * 2;
  for (int i = 0; i < count; ++i) {
    const uint32_t entrySize = image[i * 2] | (uint32_t{image[i * 2 + 1]} << 8);
    // A code that would run past the end of the image rejects the whole package.
    if (offset + entrySize > static_cast<uint64_t>(size)) {
      std::free(image);
      return nullptr;
    }
    // Size 0 marks an entry without code. Its null pointer is what HasThreeDCode looks for.
    entries[i] = {entrySize != 0 ? image + offset : nullptr, entrySize};
    offset += entrySize;
  }
  return image;
}


template <class T, size_t N, class R>
void ReleaseAll(T* (&objects)[N], R release) {
  for (T*& object : objects) ReleaseWith(object, release);
}

// The 3D package's vertex-shader entries; the rest are pixel shaders.
bool IsThreeDVertexEntry(int entry) {
  // The 3D slots are untyped, so the index alone tells which release function fits. These ranges
  // must agree with the ones Choose3D builds its indices from.
  return entry < kD3D11ThreeDPerPixelPixel ||
         (entry >= kD3D11ThreeDShadowDrawVertex && entry < kD3D11ThreeDShadowDrawPixel);
}

bool HasThreeDCode(int entry) { return Graphics_D3D11_ShaderPackage3D.entries[entry].code != nullptr; }

// The shader of a 3D entry, made on first use and kept in its slot; null (with the failure's
// log line) when it cannot be made.
template <class Shader, class Create>
Shader* ThreeDShader(int entry, Create create, const char16_t* failure) {
  void*& slot = Graphics_D3D11_Shaders.threeD[entry];
  if (slot == nullptr) {
    Shader* shader = nullptr;
    // On failure the slot stays null, so the next draw that picks this entry tries again and logs
    // again.
    if (create(&Graphics_D3D11_ShaderPackage3D.entries[entry], &shader, 1) != 0) {
      AppendLogUtf16(failure);
      return nullptr;
    }
    slot = shader;
  }
  return static_cast<Shader*>(slot);
}

}  // namespace

// Answers 1 when the packages are ready, also on a repeated call, and 0 when something failed.
// After a failure nothing stays loaded, so a later call starts from the beginning.
int Graphics_D3D11_ShaderPackage_LoadBase() {
  D3D11SHADERPACKAGES& p = Graphics_D3D11_ShaderPackages;
  if (p.baseLoaded) return 1;
  // Choose3D looks up its light combinations in these tables.
  Graphics_BuildLightTables();
  p.base2DImage = Unpack(g_base2DText, p.base2D, kD3D11Base2DEntries);
  // Each step runs only if the one before it gave an image, so a null archive image below stands
  // for a failure anywhere in the chain.
  p.filterImage = p.base2DImage != nullptr ? Unpack(g_filterText, p.filter, kD3D11FilterEntries) : nullptr;
  int64_t archiveSize = 0;
  p.filterArchiveImage = p.filterImage != nullptr ? UnpackImage(g_filterArchiveText, &archiveSize) : nullptr;
  g_filterArchive = ARCHIVE_STATE{};
  if (p.filterArchiveImage == nullptr ||
      Archive_OpenFromMemory(&g_filterArchive, p.filterArchiveImage, static_cast<uint64_t>(archiveSize), nullptr,
                             u"") != 0) {
    // std::free accepts null, so this serves a failure at any step. Resetting the record also
    // drops the entries that pointed into the freed images.
    std::free(p.base2DImage);
    std::free(p.filterImage);
    std::free(p.filterArchiveImage);
    p = D3D11SHADERPACKAGES{};
    return 0;
  }
  p.filterArchiveSize = static_cast<uint64_t>(archiveSize);
  p.baseLoaded = 1;
  return 1;
}

int Graphics_D3D11_ShaderPackage_ReleaseBase() {
  D3D11SHADERPACKAGES& p = Graphics_D3D11_ShaderPackages;
  if (!p.baseLoaded) return 1;
  // The archive goes first because it was opened over the memory freed below.
  Archive_CloseAndClear(&g_filterArchive);
  std::free(p.base2DImage);
  std::free(p.filterImage);
  std::free(p.filterArchiveImage);
  p = D3D11SHADERPACKAGES{};
  return 1;
}

ARCHIVE_STATE* Graphics_D3D11_FilterArchive() {
  return Graphics_D3D11_ShaderPackages.baseLoaded ? &g_filterArchive : nullptr;
}

int Graphics_D3D11_CreateVertexShaders(const D3D11SHADERCODE* codes, ID3D11VertexShader** out, int count) {
  for (int i = 0; i < count; ++i)
    if (DxApi_ID3D11Device_CreateVertexShader(codes[i].code, codes[i].size, nullptr, &out[i]) < 0) {
      // A failed slot is set to null so that later null checks and releases can rely on it.
      out[i] = nullptr;
      return i - 1;
    }
  return 0;
}

int Graphics_D3D11_CreatePixelShaders(const D3D11SHADERCODE* codes, ID3D11PixelShader** out, int count) {
  for (int i = 0; i < count; ++i)
    if (DxApi_ID3D11Device_CreatePixelShader(codes[i].code, codes[i].size, nullptr, &out[i]) < 0) {
      out[i] = nullptr;
      return i - 1;
    }
  return 0;
}

// The answer is added to shader indices, where the variant with the test follows the one without.
// A test that is on with function 3 gives 1, with function 5 gives 0, and a test that is off gives
// 0.
int Graphics_D3D11_IsAlphaTestVariant(int testOn, int function) { return testOn && function != 5 ? 1 : 0; }

int Graphics_D3D11_ShaderPackage_LoadOnce(D3D11PACKAGETEXT* text, int32_t* loaded, uint8_t** image,
                                          D3D11SHADERCODE* entries, int count) {
  // Every 3D and model draw asks: once the package is there, the answer needs no lock (the flag
  // is set after the entries, and read before them).
  if (std::atomic_ref<int32_t>(*loaded).load(std::memory_order_acquire) != 0) return 1;
  // The graph handle type's lock is borrowed to guard the load. If that type does not exist, the
  // load runs without a lock.
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  if (type != nullptr) Lock_Enter(&type->lock, __FILE__, __LINE__);
  // Asked again under the lock, because another thread may have finished the load while this one
  // waited. Without it the package would be unpacked twice and the first image lost.
  if (!*loaded) {
    *image = Unpack(*text, entries, count);
    // The flag is set on success alone, so after a failure the next call tries again.
    if (*image != nullptr) std::atomic_ref<int32_t>(*loaded).store(1, std::memory_order_release);
  }
  const int result = *loaded;
  if (type != nullptr) Lock_Leave(&type->lock);
  return result;
}

int Graphics_D3D11_ShaderPackage_Load3D() {
  D3D11SHADERPACKAGE3D& p = Graphics_D3D11_ShaderPackage3D;
  return Graphics_D3D11_ShaderPackage_LoadOnce(&g_threeDText, &p.loaded, &p.image, p.entries, kD3D11ThreeDPackageEntries);
}

// Takes no lock, unlike the load, so no other thread may be drawing in 3D or creating shaders from
// the entries at this time.
void Graphics_D3D11_ShaderPackage_Free3D() {
  D3D11SHADERPACKAGE3D& p = Graphics_D3D11_ShaderPackage3D;
  std::free(p.image);
  p = D3D11SHADERPACKAGE3D{};
}

D3D11SHADERCHOICE3D Graphics_D3D11_Shader_Choose3D() {
  const D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  int mode = c.drawBlendMode;
  // Mode 0 with a texture that has an alpha channel takes the shaders of mode 1.
  if (mode == 0 && c.alphaChannel && c.drawTextureView != nullptr) mode = 1;
  if (mode == 3) mode = 16;  // subtraction in hardware
  const int kind = Graphics_D3D11_BlendModeRow(mode).shaderKind;
  // Fog that is off or has a mode outside 0 to 3 counts as 0, which keeps the index inside the
  // four fog variants.
  const int f = c.fogEnable && c.fogMode >= 0 && c.fogMode <= 3 ? c.fogMode : 0;
  const int s = ShadowMapSlots.count != 0 ? 1 : 0;
  // The 2D choice left its alpha test in the cache: a reference of -1 is no test.
  const int a = Graphics_D3D11_IsAlphaTestVariant(c.alphaTestRef != -1, c.alphaTestFunc);
  // Drawing into a shadow map comes before everything else: lights, fog and blending play no part,
  // just the alpha test.
  if (DrawSettings.DrawingShadowMap) return {kD3D11ThreeDShadowDrawVertex, kD3D11ThreeDShadowDrawPixel + a, 0};
  // Pixel entries come in pairs, without and with the alpha test: kind 3 with the test is entry 3
  // * 2 + 1 = 7 of the group.
  if (!c.lighting) return {kD3D11ThreeDUnlitVertex + f, kD3D11ThreeDUnlitPixel + kind * 2 + a, 0};
  int t[6];
  // A light that is off or has an unknown type counts as type 0, so each type is a digit from 0 to
  // 3.
  for (int i = 0; i < 6; ++i) t[i] = c.lightEnable[i] && c.lights[i].type >= 0 && c.lights[i].type <= 3 ? c.lights[i].type : 0;
  const LIGHTTABLES& tables = Graphics_LightTables;
  // The six types are read as a base 4 number: types 1, 2, 0, 0, 0, 0 give 1024 + 512 = 1536. Six
  // types out of four, regardless of order, make 84 sets, which is the stride used for this
  // table's values below.
  const int six = tables.six[t[0] * 1024 + t[1] * 256 + t[2] * 64 + t[3] * 16 + t[4] * 4 + t[5]];
  // The same for the first three lights: types 1, 2, 0 give 16 + 8 = 24. Regardless of order there
  // are 20 such sets, again the stride below.
  const int three = tables.three[t[0] * 16 + t[1] * 4 + t[2]];
  auto reduce = [](int type) { return type == 3 ? 2 : type; };
  // The per-vertex pixel shaders tell just three types apart, with type 3 counted as 2, so this is
  // a base 3 number: types 3, 1, 0 give 2 * 9 + 3 = 21. Its stride is 10.
  const int reduced = tables.reduced[reduce(t[0]) * 9 + reduce(t[1]) * 3 + reduce(t[2])];
  // Nested strides: light set, then seven shader kinds, then the alpha test pair, with shadow maps
  // moving the light set up by 84. Light set 5 with shadow maps, kind 2 and the test gives ((5 +
  // 84) * 7 + 2) * 2 + 1 = 1251.
  const D3D11SHADERCHOICE3D perPixel{kD3D11ThreeDPerPixelVertex + f + 4 * s,
                                     kD3D11ThreeDPerPixelPixel + ((six + 84 * s) * 7 + kind) * 2 + a, 1};
  // Per-pixel lighting is used for more than three lights, and only if the package has code for
  // both shaders of the pair.
  if (LightSystem.enabledCount > 3 && HasThreeDCode(perPixel.vertex) && HasThreeDCode(perPixel.pixel)) return perPixel;
  // The choice here rests on the first three light slots. Light set 6 with fog mode 2 and shadow
  // maps gives vertex entry 6 + 20 * (2 + 4) = 126 of its group.
  return {kD3D11ThreeDPerVertexVertex + three + 20 * (f + 4 * s),
          kD3D11ThreeDPerVertexPixel + ((reduced + 10 * s) * 7 + kind) * 2 + a, 0};
}

// Answers 1 once both shaders are bound and 0 when the package or a shader is missing.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
  if (!Graphics_D3D11_ShaderPackage_Load3D()) return 0;
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  // An image without alpha, drawn without depth, draws opaque.
  const int opaque = !c.alphaChannel && !c.alphaTestFormat && !c.depthStencilDesc.DepthEnable ? 1 : 0;
  if (c.pixelAlphaSwitch != opaque) Graphics_D3D11_StateCache_SetPixelAlphaSwitch(opaque);
  const D3D11SHADERCHOICE3D choice = Graphics_D3D11_Shader_Choose3D();
  auto* vertex = ThreeDShader<ID3D11VertexShader>(choice.vertex, Graphics_D3D11_CreateVertexShaders,
                                                  u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
  if (vertex == nullptr) return 0;
  auto* pixel = ThreeDShader<ID3D11PixelShader>(choice.pixel, Graphics_D3D11_CreatePixelShaders,
                                                u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
  if (pixel == nullptr) return 0;
  // Binding waits until both shaders exist, so a failure does not leave a new vertex shader beside
  // an old pixel shader.
  Graphics_D3D11_StateCache_SetVertexShader(vertex, 0);
  Graphics_D3D11_StateCache_SetPixelShader(pixel, 0);
  return 1;
}

int Graphics_D3D11_Shader_Base_Setup() {
  // Releases what an earlier setup made, since the creation below overwrites the slots without
  // looking at them.
  Graphics_D3D11_Shader_TerminateStandard();
  AppendLogUtf16(u"シェーダーコード関係の初期化.... ");
  GraphSystem.ProgrammableShaders = 1;
  if (Graphics_D3D11_ShaderPackage_LoadBase() == 0) {
    AppendLogUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
    GraphSystem.ProgrammableShaders = 0;
    return -1;
  }
  const D3D11SHADERCODE* e = Graphics_D3D11_ShaderPackages.base2D;
  D3D11STANDARDSHADERS& s = Graphics_D3D11_Shaders;
  // Each group with the entry it starts at and its failure text; a failure reports the index
  // inside the group.
  struct Group {
    bool vertex;
    // Points to the first slot of a vertex or pixel shader array; the flag above decides which
    // type it is cast back to.
    void* out;
    // The index of the group's first package entry and the number of slots to fill, which must not
    // exceed the array behind the pointer.
    int first, count;
    const char16_t* failure;
  };
  const Group groups[] = {
      {true, s.vertex, 0, 7, u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {false, s.noTexture, kD3D11FirstNoTexturePixel, 14,
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました\n"},
      {false, s.texture, kD3D11FirstTexturePixel, 224,
       u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました\n"},
      {false, &s.mask, kD3D11MaskPixel, 1, u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {false, &s.reverseMask, kD3D11ReverseMaskPixel, 1,
       u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {false, s.channelMask, kD3D11FirstChannelMaskPixel, 4, u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {false, s.reverseChannelMask, kD3D11FirstReverseChannelMaskPixel, 4,
       u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {true, &s.transferVertex, kD3D11TransferVertex, 1, u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {true, &s.transfer8Vertex, kD3D11Transfer8Vertex, 1,
       u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました\n"},
      {false, &s.transferPixel, kD3D11TransferPixel, 1, u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました\n"},
  };
  for (const Group& g : groups) {
    // Entries are created one at a time so that a failure can report its own index. Objects made
    // before it stay in their slots until TerminateStandard releases them.
    for (int i = 0; i < g.count; ++i) {
      const int result = g.vertex
                             ? Graphics_D3D11_CreateVertexShaders(&e[g.first + i], static_cast<ID3D11VertexShader**>(g.out) + i, 1)
                             : Graphics_D3D11_CreatePixelShaders(&e[g.first + i], static_cast<ID3D11PixelShader**>(g.out) + i, 1);
      if (result != 0) {
        AppendLogFormatUtf16(g.failure, i);
        return -1;
      }
    }
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

// Needs the device: without one it answers -1 and leaves the slots alone.
int Graphics_D3D11_Shader_TerminateStandard() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  // Both stages are unbound first, so the state cache does not keep pointers to shaders about to
  // be released.
  Graphics_D3D11_StateCache_ResetVertexShader(0);
  Graphics_D3D11_StateCache_SetPixelShader(nullptr, 0);
  D3D11STANDARDSHADERS& s = Graphics_D3D11_Shaders;
  ReleaseAll(s.vertex, DxApi_ID3D11VertexShader_Release);
  ReleaseAll(s.noTexture, DxApi_ID3D11PixelShader_Release);
  ReleaseAll(s.texture, DxApi_ID3D11PixelShader_Release);
  ReleaseWith(s.mask, DxApi_ID3D11PixelShader_Release);
  ReleaseWith(s.reverseMask, DxApi_ID3D11PixelShader_Release);
  ReleaseAll(s.channelMask, DxApi_ID3D11PixelShader_Release);
  ReleaseAll(s.reverseChannelMask, DxApi_ID3D11PixelShader_Release);
  ReleaseWith(s.transferVertex, DxApi_ID3D11VertexShader_Release);
  ReleaseWith(s.transfer8Vertex, DxApi_ID3D11VertexShader_Release);
  ReleaseWith(s.transferPixel, DxApi_ID3D11PixelShader_Release);
  // Slots that no draw has asked for are still null and are skipped.
  for (int i = 0; i < kD3D11ThreeDPackageEntries; ++i) {
    if (s.threeD[i] == nullptr) continue;
    if (IsThreeDVertexEntry(i))
      DxApi_ID3D11VertexShader_Release(static_cast<ID3D11VertexShader*>(s.threeD[i]));
    else
      DxApi_ID3D11PixelShader_Release(static_cast<ID3D11PixelShader*>(s.threeD[i]));
    s.threeD[i] = nullptr;
  }
  // The decoded package stays for the next device (a restore, a mode change): it goes with the
  // back end.
  return 0;
}

namespace {

constexpr DXGI_FORMAT kColor = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr DXGI_FORMAT kF2 = DXGI_FORMAT_R32G32_FLOAT;
constexpr DXGI_FORMAT kF3 = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr DXGI_FORMAT kF4 = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr D3D11_INPUT_CLASSIFICATION kVertex = D3D11_INPUT_PER_VERTEX_DATA;

// The element tables of the standard formats; COLOR elements switch to B8G8R8A8 when the
// vertex colours are written in that order (edited in place, once).
D3D11_INPUT_ELEMENT_DESC g_format0[] = {{"POSITION", 0, kF4, 0, 0, kVertex, 0}, {"COLOR", 0, kColor, 0, 16, kVertex, 0}};
// Offsets are written out by hand and must match the vertices in memory: four floats take 16
// bytes, a colour 4 and a texture coordinate 8, so this vertex is 28 bytes long.
D3D11_INPUT_ELEMENT_DESC g_format1[] = {{"POSITION", 0, kF4, 0, 0, kVertex, 0},
                                        {"COLOR", 0, kColor, 0, 16, kVertex, 0},
                                        {"TEXCOORD", 0, kF2, 0, 20, kVertex, 0}};
D3D11_INPUT_ELEMENT_DESC g_format2[] = {{"POSITION", 0, kF4, 0, 0, kVertex, 0},
                                        {"COLOR", 0, kColor, 0, 16, kVertex, 0},
                                        {"COLOR", 1, kColor, 0, 20, kVertex, 0},
                                        {"TEXCOORD", 0, kF2, 0, 24, kVertex, 0},
                                        {"TEXCOORD", 1, kF2, 0, 32, kVertex, 0}};
// From here on positions have three floats, so the colour follows at byte 12 instead of 16.
D3D11_INPUT_ELEMENT_DESC g_format3[] = {{"POSITION", 0, kF3, 0, 0, kVertex, 0}, {"COLOR", 0, kColor, 0, 12, kVertex, 0}};
D3D11_INPUT_ELEMENT_DESC g_format4[] = {{"POSITION", 0, kF3, 0, 0, kVertex, 0},
                                        {"COLOR", 0, kColor, 0, 12, kVertex, 0},
                                        {"TEXCOORD", 0, kF2, 0, 16, kVertex, 0}};
D3D11_INPUT_ELEMENT_DESC g_format5[] = {{"POSITION", 0, kF3, 0, 0, kVertex, 0},  {"NORMAL", 0, kF3, 0, 12, kVertex, 0},
                                        {"COLOR", 0, kColor, 0, 24, kVertex, 0}, {"COLOR", 1, kColor, 0, 28, kVertex, 0},
                                        {"TEXCOORD", 0, kF2, 0, 32, kVertex, 0}, {"TEXCOORD", 1, kF2, 0, 40, kVertex, 0}};
// The longest of the standard vertices: its last texture coordinate starts at byte 80 and ends at
// 88.
D3D11_INPUT_ELEMENT_DESC g_format6[] = {
    {"POSITION", 0, kF3, 0, 0, kVertex, 0},  {"POSITION", 1, kF4, 0, 12, kVertex, 0},
    {"NORMAL", 0, kF3, 0, 28, kVertex, 0},   {"TANGENT", 0, kF3, 0, 40, kVertex, 0},
    {"BINORMAL", 0, kF3, 0, 52, kVertex, 0}, {"COLOR", 0, kColor, 0, 64, kVertex, 0},
    {"COLOR", 1, kColor, 0, 68, kVertex, 0}, {"TEXCOORD", 0, kF2, 0, 72, kVertex, 0},
    {"TEXCOORD", 1, kF2, 0, 80, kVertex, 0}};
const D3D11_INPUT_ELEMENT_DESC kTransferElements[] = {{"POSITION", 0, kF2, 0, 0, kVertex, 0},
                                               {"TEXCOORD", 0, kF2, 0, 8, kVertex, 0},
                                               {"TEXCOORD", 1, kF2, 0, 16, kVertex, 0}};
// One position and eight texture coordinates of 8 bytes each, 72 bytes in all.
const D3D11_INPUT_ELEMENT_DESC g_transfer8[] = {
    {"POSITION", 0, kF2, 0, 0, kVertex, 0},  {"TEXCOORD", 0, kF2, 0, 8, kVertex, 0},
    {"TEXCOORD", 1, kF2, 0, 16, kVertex, 0}, {"TEXCOORD", 2, kF2, 0, 24, kVertex, 0},
    {"TEXCOORD", 3, kF2, 0, 32, kVertex, 0}, {"TEXCOORD", 4, kF2, 0, 40, kVertex, 0},
    {"TEXCOORD", 5, kF2, 0, 48, kVertex, 0}, {"TEXCOORD", 6, kF2, 0, 56, kVertex, 0},
    {"TEXCOORD", 7, kF2, 0, 64, kVertex, 0}};

struct FormatTable {
  // Not const, because Standard_Create may rewrite the colour formats.
  D3D11_INPUT_ELEMENT_DESC* elements;
  UINT count;
};
// The position in this table is also the layout's index and the index of the vertex shader in the
// 2D package. The counts must follow the element arrays.
const FormatTable g_formats[7] = {{g_format0, 2}, {g_format1, 3}, {g_format2, 5}, {g_format3, 2},
                                  {g_format4, 3}, {g_format5, 6}, {g_format6, 9}};

// Direct3D checks the elements against the input signature in the vertex shader's bytecode, so the
// base package must be loaded and the entry must be the shader that reads this vertex.
ID3D11InputLayout* MakeLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, int entry) {
  const D3D11SHADERCODE& code = Graphics_D3D11_ShaderPackages.base2D[entry];
  ID3D11InputLayout* layout = nullptr;
  if (DxApi_ID3D11Device_CreateInputLayout(elements, count, code.code, code.size, &layout) < 0) return nullptr;
  return layout;
}

}  // namespace

int Graphics_D3D11_InputLayout_Standard_Create() {
  Graphics_D3D11_InputLayout_Standard_Terminate();
  AppendLogUtf16(u"各種 ID3D11InputLayout の作成.... ");
  // A repeated run finds no R8G8B8A8 element left and changes nothing.
  if (GraphSystem.VertexColorBGRA)
    for (const FormatTable& f : g_formats)
      for (UINT i = 0; i < f.count; ++i)
        if (f.elements[i].Format == DXGI_FORMAT_R8G8B8A8_UNORM) f.elements[i].Format = DXGI_FORMAT_B8G8R8A8_UNORM;
  D3D11STANDARDSHADERS& s = Graphics_D3D11_Shaders;
  // A failure ends the creation at once; the layouts already made are released by the next
  // Terminate.
  for (int i = 0; i < 7; ++i) {
    s.layout[i] = MakeLayout(g_formats[i].elements, g_formats[i].count, i);
    if (s.layout[i] == nullptr) {
      AppendLogUtf16(u"標準描画用の ID3D11InputLayout の作成に失敗\n");
      return -1;
    }
  }
  s.transferLayout = MakeLayout(kTransferElements, 3, kD3D11TransferVertex);
  if (s.transferLayout == nullptr) {
    AppendLogUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  s.transfer8Layout = MakeLayout(g_transfer8, 9, kD3D11Transfer8Vertex);
  if (s.transfer8Layout == nullptr) {
    AppendLogUtf16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
    return -1;
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

int Graphics_D3D11_InputLayout_Standard_Terminate() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  // The layout is unbound before the release for the same reason as the shaders in
  // TerminateStandard.
  Graphics_D3D11_StateCache_SetInputLayout(nullptr);
  D3D11STANDARDSHADERS& s = Graphics_D3D11_Shaders;
  ReleaseAll(s.layout, DxApi_ID3D11InputLayout_Release);
  ReleaseWith(s.transferLayout, DxApi_ID3D11InputLayout_Release);
  ReleaseWith(s.transfer8Layout, DxApi_ID3D11InputLayout_Release);
  return 0;
}

}  // namespace ZeRad
