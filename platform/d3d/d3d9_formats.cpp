// What each Direct3D 9 format is in OpenGL. Direct3D 9 names channels from the most
// significant bit of a little-endian word (A8R8G8B8 is the bytes B, G, R, A), which OpenGL's
// BGRA orders and reversed packed types spell directly; channels a format lacks read as 1
// (and luminance spreads to r, g, b) through the texture swizzle.
#include <algorithm>

#include "platform/d3d/d3d9_objects.h"

namespace ZeRad {

namespace {

// Translates Direct3D 9 format codes into OpenGL upload settings through one constant table, and
// works out from an entry how rows of an image are laid out in memory. A caller first looks up the
// entry with D9Format_Find, then hands it by reference to the size functions, so a null result has
// to be dealt with before that. The pitch builds on the row size, and pitch times D9Format_Rows
// gives the bytes of a whole image with padded rows. Nothing here changes at run time, so entry
// pointers stay valid.
constexpr std::array<GLint, 4> kRgba{GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
// The fixed alpha also hides stored bits: X1R5G5B5 is kept as GL_RGB5_A1, so its unused top bit
// lands in alpha and must not reach a shader.
constexpr std::array<GLint, 4> kRgb1{GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
constexpr std::array<GLint, 4> kRg11{GL_RED, GL_GREEN, GL_ONE, GL_ONE};
// Serves the depth formats as well as the one-channel float ones, since a sampled depth value
// arrives in red.
constexpr std::array<GLint, 4> kR111{GL_RED, GL_ONE, GL_ONE, GL_ONE};
constexpr std::array<GLint, 4> kLuminance{GL_RED, GL_RED, GL_RED, GL_ONE};
// A8L8 has luminance in its low byte, which uploads as red, and alpha in the high byte, which
// uploads as green.
constexpr std::array<GLint, 4> kLuminanceAlpha{GL_RED, GL_RED, GL_RED, GL_GREEN};
// Here the missing colour channels read as 0, not 1.
constexpr std::array<GLint, 4> kAlphaOnly{GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};

// Entries are filled by position, so their order must follow the fields of D9_FORMAT; the three
// flags after the byte count are block, depth and stencil. Compressed entries leave the pixel
// format and type 0, because OpenGL takes compressed data by internal format alone. DXT2 and DXT4
// share the storage of DXT3 and DXT5, as premultiplied alpha changes the meaning of the colours
// but not the encoding.
const D9_FORMAT kFormats9[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, kRgba, false},
    {D3DFMT_X8R8G8B8, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE, 4, false, false, false, kRgb1, false},
    {D3DFMT_A8B8G8R8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, kRgba, false},
    {D3DFMT_X8B8G8R8, GL_RGB8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, kRgb1, false},
    {D3DFMT_R8G8B8, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 3, false, false, false, kRgb1, false},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, false, false, false, kRgb1, false},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, kRgb1, false},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, false, false, false, kRgba, false},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, kRgba, false},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, false, false, false, kRgb1, false},
    {D3DFMT_R3G3B2, GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 1, false, false, false, kRgb1, false},
    {D3DFMT_A2B10G10R10, GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false, false, kRgba, false},
    {D3DFMT_A2R10G10B10, GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 4, false, false, false, kRgba, false},
    {D3DFMT_G16R16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4, false, false, false, kRg11, false},
    {D3DFMT_A16B16G16R16, GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, false, kRgba, false},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, kAlphaOnly, false},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, kLuminance, false},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, false, false, false, kLuminanceAlpha, false},
    {D3DFMT_L16, GL_R16, GL_RED, GL_UNSIGNED_SHORT, 2, false, false, false, kLuminance, false},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, false, false, false, kRg11, false},
    {D3DFMT_R16F, GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, false, kR111, false},
    {D3DFMT_G16R16F, GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, false, kRg11, false},
    {D3DFMT_A16B16G16R16F, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, kRgba, false},
    {D3DFMT_R32F, GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, kR111, false},
    {D3DFMT_G32R32F, GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, false, kRg11, false},
    {D3DFMT_A32B32G32R32F, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, kRgba, false},
    {D3DFMT_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, 8, true, false, false, kRgba, true},
    {D3DFMT_DXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, kRgba, true},
    {D3DFMT_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16, true, false, false, kRgba, true},
    {D3DFMT_DXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, kRgba, true},
    {D3DFMT_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16, true, false, false, kRgba, true},
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, kR111, false},
    {D3DFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, false, true, false, kR111, false},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, kR111, false},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, false, true, true, kR111, false},
    {D3DFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, false, true, false, kR111, false},
    {D3DFMT_D32F_LOCKABLE, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, false, true, false, kR111, false},
};

}  // namespace

const D9_FORMAT* D9Format_Find(D3DFORMAT format) {
  // Iterating by reference matters: the address returned must be that of the table entry, not of a
  // loop copy.
  for (const D9_FORMAT& f : kFormats9)
    if (f.format == format) return &f;
  return nullptr;
}

UINT D9Format_RowBytes(const D9_FORMAT& f, UINT width) {
  // A partial block counts as a whole one: a DXT1 row 5 texels wide takes (5 + 3) / 4 = 2 blocks,
  // 16 bytes. The minimum of 1 only takes effect at width 0.
  return f.block ? std::max<UINT>(1, (width + 3) / 4) * f.bytes : width * f.bytes;
}

UINT D9Format_Rows(const D9_FORMAT& f, UINT height) {
  // For block formats this counts rows of blocks, so a height of 10 gives 3; looping over texel
  // rows instead would run past the data.
  return f.block ? std::max<UINT>(1, (height + 3) / 4) : height;
}

// A 10-texel R8G8B8 row of 30 bytes gets a pitch of 64, while a 64-texel A8R8G8B8 row stays at
// 256. The mask works because 64 is a power of two.
UINT D9Format_Pitch(const D9_FORMAT& f, UINT width) {
  // Rounded up to 64 bytes like a display driver's surfaces: a pitch that differs from the
  // row's own size shows any caller that ignores it.
  return (D9Format_RowBytes(f, width) + 63) & ~63u;
}

}  // namespace ZeRad
