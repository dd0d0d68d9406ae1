// The DXGI format table. The 16-bit B-first formats of DXGI keep blue in the low bits, which is
// OpenGL's reversed packed types with the BGRA order (or the plain 5-6-5 type read as RGB).
#include "platform/d3d/d3d11_formats.h"

#include <array>

namespace ZeRad {

namespace {

// Translates a DXGI format into the OpenGL formats, sizes and flags that describe the same data,
// and works out how much memory an image in it takes. A lookup goes through GlFormat_Find, which
// may swap a typeless format for its depth counterpart before FindExact scans the constant table.
// The caller passes the entry it got to GlFormat_RowBytes and GlFormat_Rows, whose product is the
// tightly packed size of one 2D slice. Nothing here changes at run time or calls OpenGL. The zero
// below fills the upload format and type of the block-compressed entries, which OpenGL uploads by
// internal format and byte count instead.
constexpr GLenum kNone = 0;

// dxgi, internal, format, type, bytes, block, depth, stencil, alphaOne, integer, needs,
// vertex size, vertex normalized
constexpr GL_FORMAT_INFO kFormats11[] = {
    {DXGI_FORMAT_R32G32B32A32_TYPELESS, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, false, false, 0, 4, false},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, false, false, 0, 4, false},
    {DXGI_FORMAT_R32G32B32_FLOAT, GL_RGB32F, GL_RGB, GL_FLOAT, 12, false, false, false, false, false, 0, 3, false},
    {DXGI_FORMAT_R16G16B16A16_TYPELESS, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R16G16B16A16_UNORM, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, false, false, false, 0, 4, true},
    {DXGI_FORMAT_R32G32_FLOAT, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, false, false, false, 0, 2, false},
    {DXGI_FORMAT_R8G8B8A8_TYPELESS, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false, false, 0, 4, true},
    {DXGI_FORMAT_R8G8B8A8_UNORM, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false, false, 0, 4, true},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R8G8B8A8_UINT, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, false, false, false, false, true, 0, 4, false},
    {DXGI_FORMAT_R16G16_FLOAT, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R16G16_UNORM, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, false, false, false, 0, 2, true},
    {DXGI_FORMAT_R32_TYPELESS, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_D32_FLOAT, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R32_FLOAT, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, false, false, 0, 1, false},
    {DXGI_FORMAT_R32_UINT, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, false, false, false, false, true, 0, 1, false},
    {DXGI_FORMAT_R24G8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, false, false, 0, 0, false},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, false, false, 0, 0, false},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, false, false, 0, 0, false},
    {DXGI_FORMAT_R8G8_UNORM, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, false, false, false, 0, 2, true},
    {DXGI_FORMAT_R16_TYPELESS, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R16_FLOAT, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_D16_UNORM, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R16_UNORM, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_R16_UINT, GL_R16UI, GL_RED_INTEGER, GL_UNSIGNED_SHORT, 2, false, false, false, false, true, 0, 0, false},
    {DXGI_FORMAT_R8_UNORM, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_BC1_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, kNone, kNone, 8, true, false, false, false, false, 1, 0, false},
    {DXGI_FORMAT_BC2_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, kNone, kNone, 16, true, false, false, false, false, 1, 0, false},
    {DXGI_FORMAT_BC3_UNORM, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, kNone, kNone, 16, true, false, false, false, false, 1, 0, false},
    {DXGI_FORMAT_B5G6R5_UNORM, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_B5G5R5A1_UNORM, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, false, false, 0, 0, false},
    {DXGI_FORMAT_B8G8R8A8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, false, false, 0, GL_BGRA, true},
    {DXGI_FORMAT_B8G8R8X8_UNORM, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, true, false, 0, 0, false},
    {DXGI_FORMAT_BC7_UNORM, GL_COMPRESSED_RGBA_BPTC_UNORM, kNone, kNone, 16, true, false, false, false, false, 2, 0, false},
    {DXGI_FORMAT_BC7_UNORM_SRGB, GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, kNone, kNone, 16, true, false, false, false, false, 2, 0, false},
    {DXGI_FORMAT_B4G4R4A4_UNORM, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, false, false, 0, 0, false},
};

// Scans the table from the top and returns the first match, so a second row for the same DXGI
// format would never be reached. The pointer refers to static storage: it stays valid for the
// whole run and must not be freed.
const GL_FORMAT_INFO* FindExact(DXGI_FORMAT format) {
  for (const GL_FORMAT_INFO& info : kFormats11)
    if (info.dxgi == format) return &info;
  // Null is the normal answer for a format without a row, so callers have to test for it before
  // they use the entry.
  return nullptr;
}

}  // namespace

// With asDepth set, only the two typeless formats whose own rows are colour formats are
// redirected. DXGI_FORMAT_R32_TYPELESS, for example, gives GL_R32F by default but
// GL_DEPTH_COMPONENT32F as depth, both 4 bytes a texel.
const GL_FORMAT_INFO* GlFormat_Find(DXGI_FORMAT format, bool asDepth) {
  if (asDepth) {
    switch (format) {
      case DXGI_FORMAT_R32_TYPELESS: return FindExact(DXGI_FORMAT_D32_FLOAT);
      case DXGI_FORMAT_R16_TYPELESS: return FindExact(DXGI_FORMAT_D16_UNORM);
      // DXGI_FORMAT_R24G8_TYPELESS needs no case, because its own row is already depth-stencil. A
      // colour format also falls through and returns its colour entry, so asDepth does not
      // guarantee a depth format; the entry's depth flag tells.
      default: break;
    }
  }
  return FindExact(format);
}

// The result has no alignment padding, and the arithmetic is 32-bit unsigned, so the product must
// fit in a UINT.
UINT GlFormat_RowBytes(const GL_FORMAT_INFO& info, UINT width) {
  // A partly covered block is stored whole, hence the rounding up: a BC1 row 5 texels wide takes
  // (5 + 3) / 4 = 2 blocks of 8 bytes, 16 in all. The minimum of 1 matters only for width 0, which
  // still counts as one block.
  if (info.block) return std::max<UINT>(1, (width + 3) / 4) * info.bytes;
  return width * info.bytes;
}

// For compressed formats this counts rows of blocks, not of texels: height 10 gives (10 + 3) / 4 =
// 3 rows. It has to round the same way as GlFormat_RowBytes, so that a 1 x 1 mip of a BC3 texture
// comes to one row of 16 bytes. An uncompressed height is returned as it is, zero included.
UINT GlFormat_Rows(const GL_FORMAT_INFO& info, UINT height) {
  return info.block ? std::max<UINT>(1, (height + 3) / 4) : height;
}

}  // namespace ZeRad
