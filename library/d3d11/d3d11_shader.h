// The Direct3D 11 back end's shader packages and standard shaders: the packed packages and how
// an entry is found by index, the light-combination tables, the standard 2D shader objects made
// at start-up, the standard 3D shaders chosen and made on demand, and the input layouts of the
// standard vertex formats.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d11.h"

namespace ZeRad {

// One entry of a size-table package: its code (null when the entry has none) and size.
struct D3D11SHADERCODE {
  const void* code;
  uint32_t size;
};

// Base 2D package entry numbers.
inline constexpr int kD3D11VertexShaders = 7;
inline constexpr int kD3D11NoTexturePixelShaders = 14;
inline constexpr int kD3D11TexturePixelShaders = 224;  // four tables of 56
inline constexpr int kD3D11FirstNoTexturePixel = 7;
inline constexpr int kD3D11FirstTexturePixel = 21;
inline constexpr int kD3D11MaskPixel = 245;
inline constexpr int kD3D11ReverseMaskPixel = 246;
inline constexpr int kD3D11FirstChannelMaskPixel = 247;
inline constexpr int kD3D11FirstReverseChannelMaskPixel = 251;
inline constexpr int kD3D11TransferVertex = 255;
inline constexpr int kD3D11Transfer8Vertex = 256;
inline constexpr int kD3D11TransferPixel = 257;

// 3D package entry numbers: per-pixel lighting (vertex shaders by fog mode + 4 with shadow
// maps, pixel shaders by light combination, shadow maps, blend kind and alpha test), drawing
// into a shadow map, unlit shaders and per-vertex lighting.
inline constexpr int kD3D11ThreeDPerPixelVertex = 0;
inline constexpr int kD3D11ThreeDPerPixelPixel = 8;
inline constexpr int kD3D11ThreeDShadowDrawVertex = 2360;
inline constexpr int kD3D11ThreeDUnlitVertex = 2362;
inline constexpr int kD3D11ThreeDPerVertexVertex = 2366;
inline constexpr int kD3D11ThreeDShadowDrawPixel = 2526;
inline constexpr int kD3D11ThreeDUnlitPixel = 2528;
inline constexpr int kD3D11ThreeDPerVertexPixel = 2542;
inline constexpr int kD3D11ThreeDPackageEntries = 2822;

struct ARCHIVE_STATE;

struct D3D11SHADERPACKAGES {
  int32_t baseLoaded;
  uint8_t* base2DImage;
  uint8_t* filterImage;
  uint8_t* filterArchiveImage;  // the filter files' archive, open while the packages are loaded
  uint64_t filterArchiveSize;
  D3D11SHADERCODE base2D[258];
  D3D11SHADERCODE filter[512];
};
extern D3D11SHADERPACKAGES Graphics_D3D11_ShaderPackages;

// The 3D package, unpacked on the first 3D draw and kept until the back end ends.
struct D3D11SHADERPACKAGE3D {
  int32_t loaded;
  uint8_t* image;
  D3D11SHADERCODE entries[kD3D11ThreeDPackageEntries];
};
extern D3D11SHADERPACKAGE3D Graphics_D3D11_ShaderPackage3D;

// The standard shader objects and input layouts.
struct D3D11STANDARDSHADERS {
  ID3D11VertexShader* vertex[7];
  ID3D11PixelShader* noTexture[14];
  ID3D11PixelShader* texture[224];
  ID3D11PixelShader* mask;
  ID3D11PixelShader* reverseMask;
  ID3D11PixelShader* channelMask[4];
  ID3D11PixelShader* reverseChannelMask[4];
  ID3D11VertexShader* transferVertex;
  ID3D11VertexShader* transfer8Vertex;
  ID3D11PixelShader* transferPixel;
  ID3D11InputLayout* layout[7];
  ID3D11InputLayout* transferLayout;
  ID3D11InputLayout* transfer8Layout;
  // The 3D shaders made so far, one slot per 3D package entry (vertex or pixel shader).
  void* threeD[kD3D11ThreeDPackageEntries];
};
extern D3D11STANDARDSHADERS Graphics_D3D11_Shaders;

// Vertex bytes of the standard formats 0..6 and of the two transfer formats.
inline constexpr UINT kD3D11VertexStride[7] = {20, 28, 40, 16, 24, 48, 88};
inline constexpr UINT kD3D11TransferStride = 24;
inline constexpr UINT kD3D11Transfer8Stride = 72;

int Graphics_D3D11_ShaderPackage_LoadBase();
// The filters' named shader files, open in memory; null while the base packages are not loaded.
ARCHIVE_STATE* Graphics_D3D11_FilterArchive();
int Graphics_D3D11_ShaderPackage_ReleaseBase();
int Graphics_D3D11_Shader_Base_Setup();
int Graphics_D3D11_Shader_TerminateStandard();
int Graphics_D3D11_CreateVertexShaders(const D3D11SHADERCODE* codes, ID3D11VertexShader** out, int count);
int Graphics_D3D11_CreatePixelShaders(const D3D11SHADERCODE* codes, ID3D11PixelShader** out, int count);
int Graphics_D3D11_IsAlphaTestVariant(int testOn, int function);

// A package text of the program's data: base64 decoded in place the first time it is needed.
struct D3D11PACKAGETEXT {
  char* text;
  int32_t decoded;
  uint32_t size;  // of the decoded bytes
};
// Unpacks a size-table package of `count` entries on first use, under the Graph handle type's
// lock so that loading threads and the main thread unpack it once; the loaded flag is set last.
// 1 when loaded, 0 when the memory is missing (the next call tries again).
int Graphics_D3D11_ShaderPackage_LoadOnce(D3D11PACKAGETEXT* text, int32_t* loaded, uint8_t** image,
                                          D3D11SHADERCODE* entries, int count);

int Graphics_D3D11_ShaderPackage_Load3D();
// Frees the 3D package (back-end termination).
void Graphics_D3D11_ShaderPackage_Free3D();
// The 3D package entries of the vertex and pixel shader the current state draws with; the
// package must be loaded.
struct D3D11SHADERCHOICE3D {
  int vertex, pixel;
  int perPixel;
};
D3D11SHADERCHOICE3D Graphics_D3D11_Shader_Choose3D();
int Graphics_D3D11_Shader_Normal3DDraw_Setup();
int Graphics_D3D11_InputLayout_Standard_Create();
int Graphics_D3D11_InputLayout_Standard_Terminate();

}  // namespace ZeRad
