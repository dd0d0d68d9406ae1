// DXT1 to DXT5 decoding with the library's integer arithmetic: endpoints expanded by truncating
// division, the three-colour case of DXT1 keeping its colour at alpha 0, and the premultiplied
// kinds divided back by their alpha.
#include "library/image/block_compression.h"

#include <cstring>

#include "library/image/image_memory.h"

namespace ZeRad {
namespace {

// Decodes block-compressed pixels in two layers. The colour part builds a four-entry palette for
// each 4x4 block and writes all four bytes of its texels; for kinds other than DXT1 an alpha part
// then replaces the alpha byte. DecompressBaseImage walks level 0 of each face block by block
// through a scratch array of 16 texels and changes the image's fields only after the last block,
// so a failure return leaves the image as it was.
struct Rgb {
  int r, g, b;
};

// The division truncates: 0x8410 holds 16, 32, 16 and becomes 131, 129, 131. Red needs no mask
// because c is built from two bytes.
Rgb Expand565(uint32_t c) {
  return {static_cast<int>((c >> 11) * 255 / 31), static_cast<int>(((c >> 5) & 63) * 255 / 63),
          static_cast<int>((c & 31) * 255 / 31)};
}

void DecodeColorPart(const uint8_t* p, bool dxt1, uint8_t texels[16][4]) {
  const uint32_t c0 = static_cast<uint32_t>(p[0] | p[1] << 8);
  const uint32_t c1 = static_cast<uint32_t>(p[2] | p[3] << 8);
  const Rgb e0 = Expand565(c0);
  const Rgb e1 = Expand565(c1);
  uint8_t pal[4][4];
  const auto set = [&pal](int i, int r, int g, int b, int a) {
    pal[i][0] = static_cast<uint8_t>(b);
    pal[i][1] = static_cast<uint8_t>(g);
    pal[i][2] = static_cast<uint8_t>(r);
    pal[i][3] = static_cast<uint8_t>(a);
  };
  set(0, e0.r, e0.g, e0.b, 255);
  set(1, e1.r, e1.g, e1.b, 255);
  // In DXT1 the order of the endpoints picks the mode, and equal endpoints fall in the
  // three-colour one. With reds 255 and 0 the blends are 170 and 85 here, but 127 twice in the
  // other branch.
  if (!dxt1 || c0 > c1) {
    set(2, (2 * e0.r + e1.r) / 3, (2 * e0.g + e1.g) / 3, (2 * e0.b + e1.b) / 3, 255);
    set(3, (e0.r + 2 * e1.r) / 3, (e0.g + 2 * e1.g) / 3, (e0.b + 2 * e1.b) / 3, 255);
  } else {
    set(2, (e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2, 255);
    set(3, (e0.r + e1.r) / 2, (e0.g + e1.g) / 2, (e0.b + e1.b) / 2, 0);
  }
  // The last byte is widened before its shift, as a value of 128 or more moved up by 24 would not
  // fit a signed int.
  const uint32_t indices = static_cast<uint32_t>(p[4] | p[5] << 8 | p[6] << 16) |
                           static_cast<uint32_t>(p[7]) << 24;
  for (int i = 0; i < 16; ++i) std::memcpy(texels[i], pal[(indices >> (2 * i)) & 3], 4);
}

}  // namespace

void DecodeColorBlock(int kind, const uint8_t* block, uint8_t texels[16][4]) {
  if (kind == COLORFORMAT_DXT1) {
    DecodeColorPart(block, true, texels);
    return;
  }
  // Colour goes first: it sets alpha 255 in each texel, which the alpha step below must overwrite.
  DecodeColorPart(block + 8, false, texels);
  if (kind == COLORFORMAT_DXT2 || kind == COLORFORMAT_DXT3) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(block[i]) << (8 * i);
    // Multiplying by 17 spreads 0..15 over 0..255 exactly, so 8 becomes 136.
    for (int i = 0; i < 16; ++i) texels[i][3] = static_cast<uint8_t>(((bits >> (4 * i)) & 15) * 17);
  } else {
    const int a0 = block[0];
    const int a1 = block[1];
    int q[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1) {
      // Six blends: 255 and 0 give 218 at index 2, down to 36 at index 7.
      for (int k = 1; k <= 6; ++k) q[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
      for (int k = 1; k <= 4; ++k) q[k + 1] = ((5 - k) * a0 + k * a1) / 5;
      q[6] = 0;
      q[7] = 255;
    }
    // The 48 index bits are split into two 24-bit halves of eight texels.
    const uint32_t lo = static_cast<uint32_t>(block[2] | block[3] << 8 | block[4] << 16);
    const uint32_t hi = static_cast<uint32_t>(block[5] | block[6] << 8 | block[7] << 16);
    for (int i = 0; i < 8; ++i) {
      texels[i][3] = static_cast<uint8_t>(q[(lo >> (3 * i)) & 7]);
      texels[i + 8][3] = static_cast<uint8_t>(q[(hi >> (3 * i)) & 7]);
    }
  }
  if (kind == COLORFORMAT_DXT2 || kind == COLORFORMAT_DXT4) {
    for (int i = 0; i < 16; ++i) {
      const int a = texels[i][3];
      for (int c = 0; c < 3; ++c) {
        if (a == 0) {
          texels[i][c] = 0;
        } else {
          // Colour 64 at alpha 128 becomes 127; colour above its alpha would pass 255, hence the
          // clamp.
          const int v = texels[i][c] * 255 / a;
          texels[i][c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
      }
    }
  }
}

int DecompressBaseImage(BASEIMAGE* image, int freeOld) {
  const int kind = image->ColorFormat.Format;
  if (kind == 0) return 0;
  if (kind > COLORFORMAT_DXT5) return -1;
  if (image->Pixels == nullptr || image->Width <= 0 || image->Height <= 0) return -1;
  // Partial blocks count as whole ones: width 5 gives two blocks and a pitch of 32 bytes, while
  // Width stays 5.
  const int64_t blocksX = (static_cast<int64_t>(image->Width) + 3) / 4;
  const int64_t blocksY = (static_cast<int64_t>(image->Height) + 3) / 4;
  const int blockBytes = kind == COLORFORMAT_DXT1 ? 8 : 16;
  const int faces = image->ImageCount != 0 ? 6 : 1;
  const int64_t pitch = blocksX * 16;
  const int64_t faceOut = pitch * blocksY * 4;
  const int64_t dataSize = GetBaseImageDataSize(image);
  if (dataSize <= 0) return -1;
  const int64_t faceIn = dataSize / faces;
  auto* out = static_cast<uint8_t*>(ImageMem_Alloc(static_cast<uint64_t>(faceOut) * faces));
  if (out == nullptr) return -1;
  const auto* in = static_cast<const uint8_t*>(image->Pixels);
  uint8_t texels[16][4];
  for (int face = 0; face < faces; ++face) {
    const uint8_t* src = in + face * faceIn;
    uint8_t* dst = out + face * faceOut;
    for (int64_t by = 0; by < blocksY; ++by) {
      for (int64_t bx = 0; bx < blocksX; ++bx, src += blockBytes) {
        DecodeColorBlock(kind, src, texels);
        for (int row = 0; row < 4; ++row) {
          std::memcpy(dst + (by * 4 + row) * pitch + bx * 16, texels[row * 4], 16);
        }
      }
    }
  }
  // The old buffer is the source of the loop above, so it can go only now.
  if (freeOld) ImageMem_Free(image->Pixels);
  SetupARGB8ColorFormat(&image->ColorFormat);
  image->Pixels = out;
  image->Pitch = static_cast<int32_t>(pitch);
  // Only level 0 is decoded: the image now holds one level per face.
  image->MipCount = 0;
  return 0;
}

}  // namespace ZeRad
