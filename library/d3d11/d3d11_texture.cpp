// Graph textures on Direct3D 11: creation per texture piece, release, transfer of CPU images
// (converted to the texture's format, with the edge column and row repeated for filtering, or
// block data as it is), generated mip levels, read-back through a staging texture and clearing.
#include "library/d3d11/d3d11_texture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/buffer.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/shadow_map.h"
#include "library/image/color_format.h"
#include "library/image/image_ops.h"
#include "library/image/pixel_convert.h"
#include "library/movie/movie.h"
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

namespace {

// Gives the pieces of a graph source their Direct3D 11 textures and views, moves pixels in and out
// of them, and releases or rebuilds them around a change of device. Creation hangs a
// GRAPHTEX_D3D11 on a piece; a transfer is split by piece, converted in work memory and uploaded
// with or without mip levels; a read-back hands the caller a staging texture that is still mapped.
// Releasing a texture's view also unbinds it in the state cache, so the cache is cleared after the
// textures. This vector is the work memory shared by transfers with async 0, and growing it
// invalidates earlier pointers.
std::vector<uint8_t> g_commonBuffer;


int FaceCount(const GRAPHSOURCE* source) { return source->format.cubeMap ? 6 : 1; }
// A level count of 0 or less counts as one, so the view arrays and the subresource indices derived
// from this value always cover the base level.
int MipCount(const GRAPHSOURCE* source) { return std::max(1, source->mipCount); }

// Empties a piece but leaves the GRAPHTEX_D3D11 itself to the caller. The view arrays store no
// length, so faces and mips must be the counts they were allocated with. Null arrays are skipped,
// which lets a piece whose creation stopped halfway pass through here too.
void ReleasePiece(GRAPHTEX_D3D11& t, int faces, int mips) {
  if (t.targetViews != nullptr) {
    for (int i = 0; i < faces * mips; ++i)
      ReleaseWith(t.targetViews[i], DxApi_ID3D11RenderTargetView_Release);
    delete[] t.targetViews;
    t.targetViews = nullptr;
  }
  if (t.depthViews != nullptr) {
    for (int i = 0; i < mips; ++i) ReleaseWith(t.depthViews[i], DxApi_ID3D11DepthStencilView_Release);
    delete[] t.depthViews;
    t.depthViews = nullptr;
  }
  // Shader views go through the release function that first unbinds them from the pixel stage; a
  // plain release would leave the state cache naming a dead view.
  ReleaseWith(t.depthView, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseWith(t.depthTexture, DxApi_ID3D11Texture2D_Release);
  ReleaseWith(t.view, Graphics_D3D11_ReleaseShaderResourceView);
  ReleaseWith(t.texture, DxApi_ID3D11Texture2D_Release);
  ReleaseWith(t.multisampleTexture, DxApi_ID3D11Texture2D_Release);
}

// Drops just the depth part of a piece and keeps its colour texture and views. Creation calls it
// before making a new depth texture, and also when the piece no longer needs one of its own.
void ReleaseDepth(GRAPHTEX_D3D11& t, int mips) {
  if (t.depthViews != nullptr) {
    for (int i = 0; i < mips; ++i) ReleaseWith(t.depthViews[i], DxApi_ID3D11DepthStencilView_Release);
    delete[] t.depthViews;
    t.depthViews = nullptr;
  }
  ReleaseWith(t.depthView, DxApi_ID3D11ShaderResourceView_Release);
  ReleaseWith(t.depthTexture, DxApi_ID3D11Texture2D_Release);
}

// Codes 1 and 2 select the 24-bit and 32-bit formats; any other value falls back to 16-bit, so an
// unset code still gives a usable depth texture.
const D3D11DEPTHFORMAT& DepthFormatOf(const GRAPHSOURCE* source) {
  switch (source->depthFormat) {
    case 1: return Graphics_D3D11_Formats.depth24;
    case 2: return Graphics_D3D11_Formats.depth32;
    default: return Graphics_D3D11_Formats.depth16;
  }
}

// The BC format block data of an image's kind goes into unchanged.
DXGI_FORMAT BlockFormatOf(int kind) {
  switch (kind) {
    case COLORFORMAT_DXT1: return DXGI_FORMAT_BC1_UNORM;
    case COLORFORMAT_DXT3: return DXGI_FORMAT_BC2_UNORM;
    case COLORFORMAT_DXT5: return DXGI_FORMAT_BC3_UNORM;
    case COLORFORMAT_BC7: return DXGI_FORMAT_BC7_UNORM;
    case COLORFORMAT_BC7_SRGB: return DXGI_FORMAT_BC7_UNORM_SRGB;
    default: return DXGI_FORMAT_UNKNOWN;
  }
}

// Work memory: a per-call block for transfers on loading threads, else the shared one.
class WorkMemory {
 public:
  // The pointer is owned by this object or by the shared buffer, never by the caller. With async
  // set it lives as long as the WorkMemory; otherwise it holds until the shared buffer grows or is
  // freed. Null means the allocation failed and has been logged already.
  uint8_t* Get(size_t bytes, int async, const char16_t* failure) {
    if (async != 0) {
      own_.reset(new (std::nothrow) uint8_t[bytes]);
      if (own_ == nullptr) AppendLogUtf16(failure);
      return own_.get();
    }
    // The shared path logs its own failure, which is why the failure text is used in the async
    // branch alone.
    if (Graphics_D3D11_Texture_SetupCommonBuffer(static_cast<uint32_t>(bytes)) != 0) return nullptr;
    return g_commonBuffer.data();
  }

 private:
  std::unique_ptr<uint8_t[]> own_;
};

// One piece's share of a transfer. The texture may be larger than the area the graph source
// covers: a 50 pixel wide source in a 64 pixel wide texture has textureWidth 64 and usedWidth 50,
// and that difference decides whether the edge is repeated.
struct TransferTarget {
  ID3D11Texture2D* texture;
  int textureWidth, textureHeight;
  RECT texRect;    // where it goes in the texture
  RECT imageRect;  // what comes from the image
  int usedWidth, usedHeight;  // the part of the texture the graph source covers
};

// Faces lie one after another, each Pitch * Height bytes long. A missing image gives null, so an
// absent alpha image can be handed straight on to the converter.
const uint8_t* FacePixels(const BASEIMAGE* image, int face) {
  if (image == nullptr || image->Pixels == nullptr) return nullptr;
  return static_cast<const uint8_t*>(image->Pixels) + size_t(face) * image->Pitch * image->Height;
}

// Writes level 0 of each face and no other level. Block data is uploaded straight from the image
// and must cover the whole texture; other formats are converted to destFormat in work memory
// first. destFormat may be null for block data, so it is read only on the other path.
int TransferNoMips(const GRAPHSOURCE* source, const TransferTarget& t, const BASEIMAGE* image,
                   const BASEIMAGE* alpha, const COLORFORMAT* destFormat, int keyFlag, int async) {
  const bool block = IsBlockColorFormat(image->ColorFormat);
  const bool wholeTexture = t.texRect.left == 0 && t.texRect.top == 0 &&
                            t.texRect.right == t.textureWidth && t.texRect.bottom == t.textureHeight;
  const int w = t.imageRect.right - t.imageRect.left, h = t.imageRect.bottom - t.imageRect.top;
  // A texture wider than the graph source repeats the source's last column (and row) once more,
  // so that filtering at the edge does not pull in what lies beyond. Only a write that ends at
  // that edge does so: one that ends inside the source must not touch the pixels after it.
  const int extraX = !block && t.texRect.right < t.textureWidth && t.texRect.right == t.usedWidth ? 1 : 0;
  // For a 50x30 source in a 64x32 texture, a write ending at column 50 and row 30 gets one extra
  // column and one extra row. A write ending at column 40 gets no extra column, because column 40
  // still belongs to the picture.
  const int extraY = !block && t.texRect.bottom < t.textureHeight && t.texRect.bottom == t.usedHeight ? 1 : 0;
  const int bpp = block ? 0 : destFormat->BytesPerPixel;
  // The work image includes the repeated edge: 50x30 becomes 51x31 here, and at 4 bytes per pixel
  // each row is 204 bytes.
  const int cw = w + extraX, ch = h + extraY;
  WorkMemory memory;
  uint8_t* work = nullptr;
  if (!block) {
    // One block serves all faces, since each face is uploaded before the next is converted into
    // the same memory.
    work = memory.Get(size_t(cw) * ch * bpp, async,
                      u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_BltBmpOrBaseImageToGraph3_NoMipMapBlt]\n");
    if (work == nullptr) return -1;
  }
  for (int face = 0; face < FaceCount(source); ++face) {
    if (block) {
      if (!wholeTexture) {
        // Block data cannot go into part of a texture. The texture keeps its old pixels, so the
        // transfer answers -1 rather than report a picture it did not put there.
        AppendLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
        return -1;
      }
      const int bits = image->ColorFormat.ColorBits;
      const D3D11_BOX box{0, 0, 0, static_cast<UINT>(t.textureWidth), static_cast<UINT>(t.textureHeight), 1};
      // Block faces are packed by bit count, not by Pitch. A 64x64 face at 4 bits per pixel takes
      // 64 * 64 * 4 / 8 = 2048 bytes, so face 1 starts at byte 2048.
      const uint8_t* data = static_cast<const uint8_t*>(image->Pixels) +
                            size_t(face) * t.textureWidth * t.textureHeight * bits / 8;
      // For block formats the row pitch spans a row of blocks, which is four pixel rows: width * 4
      // * bits / 8, or width * bits / 2. A width of 64 at 4 bits gives 128 bytes, which is 16
      // blocks of 8 bytes.
      DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(
          t.texture, static_cast<UINT>(face * MipCount(source)), &box, data,
          static_cast<UINT>(t.textureWidth * bits / 2), 0, async);
      continue;
    }
    const BLIT_RECT rect{t.imageRect.left, t.imageRect.top, t.imageRect.right, t.imageRect.bottom};
    // The picture is written at the top left of the work image with the widened pitch, which
    // leaves the extra column free at the end of each row for the copy below.
    ConvertPixelsBlit(work, cw * bpp, destFormat, FacePixels(image, face), image->Pitch,
                      &image->ColorFormat, FacePixels(alpha, face), alpha != nullptr ? alpha->Pitch : 0,
                      alpha != nullptr ? &alpha->ColorFormat : nullptr, 0, 0, &rect, 0, keyFlag,
                      source->transColor, 0, 0, 0, 0, 0);
    if (extraX)
      for (int y = 0; y < h; ++y)
        std::memcpy(work + (size_t(y) * cw + w) * bpp, work + (size_t(y) * cw + w - 1) * bpp, bpp);
    // The row copy must follow the column copy: it takes all cw pixels of the last row, including
    // the repeated one, and so fills the corner as well.
    if (extraY) std::memcpy(work + size_t(h) * cw * bpp, work + size_t(h - 1) * cw * bpp, size_t(cw) * bpp);
    // The box is the destination in the texture and grows with the repeated edge. It still fits,
    // because extraX and extraY are set only when the texture extends past the written area.
    const D3D11_BOX box{static_cast<UINT>(t.texRect.left), static_cast<UINT>(t.texRect.top), 0,
                        static_cast<UINT>(t.texRect.left + cw), static_cast<UINT>(t.texRect.top + ch), 1};
    // Subresources are numbered face by face, each face with all its levels, so level 0 of a face
    // sits at face * mips.
    DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(t.texture, static_cast<UINT>(face * MipCount(source)),
                                                          &box, work, static_cast<UINT>(cw * bpp), 0, async);
  }
  return 0;
}

// Smallest power of two not below v: 100 gives 128, 64 stays 64, and 0 gives 1.
int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// Fills every level of each face in one of two ways. If the image brings enough levels and covers
// the whole texture, its own levels are used; otherwise the levels are halved one from another out
// of the base picture, which block data cannot take part in.
int TransferWithMips(const GRAPHSOURCE* source, const TransferTarget& t, const BASEIMAGE* image,
                     const BASEIMAGE* alpha, const COLORFORMAT* destFormat, int keyFlag, int async) {
  const int mips = MipCount(source);
  const bool block = IsBlockColorFormat(image->ColorFormat);
  const bool wholeTexture = t.texRect.left == 0 && t.texRect.top == 0 &&
                            t.texRect.right == t.textureWidth && t.texRect.bottom == t.textureHeight;
  if (wholeTexture && image->MipCount >= mips) {
    // The image carries every level: each goes in as it is, or, when its pixels are laid out
    // otherwise than the texture's (blue first where the texture has red first), converted.
    const uint8_t* data = static_cast<const uint8_t*>(image->Pixels);
    const int bits = image->ColorFormat.ColorBits;
    const COLORFORMAT& from = image->ColorFormat;
    // Bit depth alone does not tell two layouts apart: two 32-bit formats may differ only in which
    // mask is red, and a raw upload would swap their colours. Block data is never converted here.
    const bool convert = !block && (from.ColorBits != destFormat->ColorBits || from.RedMask != destFormat->RedMask ||
                                    from.GreenMask != destFormat->GreenMask || from.BlueMask != destFormat->BlueMask ||
                                    from.AlphaMask != destFormat->AlphaMask || from.ChannelCount != destFormat->ChannelCount ||
                                    from.FloatFlag != destFormat->FloatFlag);
    WorkMemory levelMemory;
    uint8_t* converted = nullptr;
    if (convert) {
      // Sized for the largest level and reused for the smaller ones, each of which is uploaded
      // before the next is written.
      converted = levelMemory.Get(size_t(t.textureWidth) * t.textureHeight * destFormat->BytesPerPixel, async,
                                  u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
      if (converted == nullptr) return -1;
    }
    for (int face = 0; face < FaceCount(source); ++face) {
      int w = t.textureWidth, h = t.textureHeight;
      for (int mip = 0; mip < mips; ++mip) {
        D3D11_BOX box{0, 0, 0, static_cast<UINT>(w), static_cast<UINT>(h), 1};
        // Levels are read as tightly packed rows, one level directly after the other, so both the
        // pitch and the step to the next level come from the level's own size and not from
        // image->Pitch.
        UINT pitch = static_cast<UINT>(w * (bits / 8));
        size_t size = size_t(pitch) * h;
        if (block) {
          // Block levels are uploaded in whole 4x4 blocks even when the level is smaller. A 2x2
          // level rounds up to a 4x4 box, and at 4 bits per pixel its pitch is 1 * 2 * 4 = 8
          // bytes, one block.
          box.right = static_cast<UINT>((w + 3) / 4 * 4);
          box.bottom = static_cast<UINT>((h + 3) / 4 * 4);
          pitch = static_cast<UINT>((w + 3) / 4 * (bits / 2) * 4);
          size = size_t(pitch) * ((h + 3) / 4);
        }
        const uint8_t* upload = data;
        if (convert) {
          const BLIT_RECT rect{0, 0, w, h};
          // The converted copy has its own pitch; the source pitch still applies to reading and to
          // stepping through the image data.
          const UINT destPitch = static_cast<UINT>(w * destFormat->BytesPerPixel);
          ConvertPixelsBlit(converted, static_cast<int>(destPitch), destFormat, data, static_cast<int>(pitch), &from,
                            nullptr, 0, nullptr, 0, 0, &rect, 0, keyFlag, source->transColor, 0, 0, 0, 0, 0);
          upload = converted;
          DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(t.texture, static_cast<UINT>(face * mips + mip), &box,
                                                                upload, destPitch, 0, async);
        } else {
          DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(t.texture, static_cast<UINT>(face * mips + mip),
                                                                &box, upload, pitch, 0, async);
        }
        // The step uses the size in the image's format, whether or not the level was converted.
        data += size;
        // Each side stops at 1, so a long texture keeps valid levels: 8x2 goes on as 4x1, 2x1 and
        // 1x1.
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
      }
    }
    return 0;
  }
  if (block) {
    // Block data goes in only as whole textures with every level the image carries: here the
    // texture keeps its old pixels, and the caller hears so.
    AppendLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return -1;
  }
  const int w = t.imageRect.right - t.imageRect.left, h = t.imageRect.bottom - t.imageRect.top;
  const int W = NextPowerOfTwo(w), H = NextPowerOfTwo(h);
  const int bpp = destFormat->BytesPerPixel;
  // Two equal halves of work memory alternate as source and target of the scaling. A 100x60
  // picture is given 128x64, which at 4 bytes per pixel is 32768 bytes per half and 65536 in all.
  const size_t one = size_t(W) * H * bpp;
  WorkMemory memory;
  uint8_t* work = memory.Get(one * 2, async,
                             u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
  if (work == nullptr) return -1;
  // Every level keeps the pitch of the base level, so smaller levels just leave the rest of each
  // row unused.
  const int pitch = W * bpp;
  for (int face = 0; face < FaceCount(source); ++face) {
    const BLIT_RECT rect{t.imageRect.left, t.imageRect.top, t.imageRect.right, t.imageRect.bottom};
    ConvertPixelsBlit(work, pitch, destFormat, FacePixels(image, face), image->Pitch, &image->ColorFormat,
                      FacePixels(alpha, face), alpha != nullptr ? alpha->Pitch : 0,
                      alpha != nullptr ? &alpha->ColorFormat : nullptr, 0, 0, &rect, 0, keyFlag,
                      source->transColor, 0, 0, 0, 0, 0);
    int lw = w, lh = h;
    uint8_t* level = work;
    for (int mip = 0; mip < mips; ++mip) {
      if (mip > 0) {
        // The next level goes into the half that does not hold the current one, so the scaler
        // never reads pixels it has already overwritten.
        uint8_t* next = level == work ? work + one : work;
        // lw and lh are still the size of the source level here; they are halved only after the
        // call, to describe the level just made.
        HalfScaleBlit(destFormat, next, pitch, level, pitch, 0, 0, 0, 0, lw, lh);
        level = next;
        lw = std::max(1, lw / 2);
        lh = std::max(1, lh / 2);
      }
      // The destination shrinks with the level, and a box that would become empty is kept one
      // pixel wide and high. With texRect from 64 to 68, level 3 gives 8 to 8, which is widened to
      // 8 to 9.
      const LONG left = t.texRect.left >> mip, top = t.texRect.top >> mip;
      const D3D11_BOX box{static_cast<UINT>(left), static_cast<UINT>(top), 0,
                          static_cast<UINT>(std::max<LONG>(left + 1, t.texRect.right >> mip)),
                          static_cast<UINT>(std::max<LONG>(top + 1, t.texRect.bottom >> mip)), 1};
      DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(t.texture, static_cast<UINT>(face * mips + mip),
                                                            &box, level, static_cast<UINT>(pitch), 0, async);
    }
  }
  return 0;
}

}  // namespace

GRAPHTEX_D3D11* Graphics_D3D11_PieceTexture(const GRAPHTEXPIECE* piece) {
  return piece != nullptr ? static_cast<GRAPHTEX_D3D11*>(piece->backendTexture) : nullptr;
}

// The format code indexes the table of formats chosen for this device. A code outside the table
// gives DXGI_FORMAT_UNKNOWN, which callers must treat as having no texture format.
DXGI_FORMAT Graphics_D3D11_SourceFormat(const GRAPHSOURCE* source) {
  const int kind = source->formatCode;
  if (kind < 0 || kind >= kD3D11FormatKinds) return DXGI_FORMAT_UNKNOWN;
  return Graphics_D3D11_Formats.kinds[kind];
}

// Can be called again on a source that is partly or fully built: colour textures and views already
// there are kept, while the depth part is remade or dropped each time. On failure it returns -1
// and leaves what was made on the pieces, where Graphics_D3D11_ReleaseSourceTextures finds it. A
// source without hardware textures needs nothing and returns 0.
int Graphics_D3D11_CreateOrigTexture(GRAPHSOURCE* source, int async) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  if (!source->format.hardwareTexture) return 0;
  const DXGI_FORMAT format = Graphics_D3D11_SourceFormat(source);
  if (format == DXGI_FORMAT_UNKNOWN) {
    AppendLogUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const bool cube = source->format.cubeMap != 0;
  const bool drawable = source->format.drawable != 0;
  const int faces = FaceCount(source), mips = MipCount(source);
  int samples = 1, quality = 0;
  // Cube textures and devices below feature level 10.0 stay at one sample. For the rest, the
  // adjustment may change the requested count and quality, and everything below uses the adjusted
  // pair.
  if (source->format.multiSampleCount > 1 && !cube &&
      DxApi_GetD3D11FeatureLevel() >= D3D_FEATURE_LEVEL_10_0) {
    samples = source->format.multiSampleCount;
    quality = source->format.multiSampleQuality;
    DxApi_D3D11_AdjustMultisample_AnyThread(format, &samples, &quality, 0, async);
  }
  const int screenSamples = std::max(1, GraphSystem.SampleCount);
  for (int p = 0; p < source->pieceCount; ++p) {
    GRAPHTEXPIECE& piece = source->pieces[p];
    if (piece.backendTexture == nullptr) piece.backendTexture = new (std::nothrow) GRAPHTEX_D3D11{};
    GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&piece);
    if (t == nullptr) {
      AppendLogUtf16(u"テクスチャの作成に失敗しました\n");
      return -1;
    }
    const UINT w = static_cast<UINT>(piece.textureWidth), h = static_cast<UINT>(piece.textureHeight);
    D3D11_TEXTURE2D_DESC desc{w, h, static_cast<UINT>(mips), static_cast<UINT>(faces), format,
                              {static_cast<UINT>(samples), static_cast<UINT>(quality)},
                              D3D11_USAGE_DEFAULT,
                              drawable ? D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET
                                       : D3D11_BIND_SHADER_RESOURCE,
                              0, cube ? D3D11_RESOURCE_MISC_TEXTURECUBE : 0u};
    // A multisampled piece has two colour textures: this one is drawn to, and the single-sample
    // one made next is what shaders read. They share one description apart from the samples, so a
    // subresource index means the same in both.
    if (samples > 1 && t->multisampleTexture == nullptr &&
        DxApi_ID3D11Device_CreateTexture2D_AnyThread(&desc, nullptr, &t->multisampleTexture, async) < 0) {
      t->multisampleTexture = nullptr;
      AppendLogUtf16(u"マルチサンプルテクスチャの作成に失敗しました\n");
      return -1;
    }
    desc.SampleDesc = {1, 0};
    if (t->texture == nullptr &&
        DxApi_ID3D11Device_CreateTexture2D_AnyThread(&desc, nullptr, &t->texture, async) < 0) {
      t->texture = nullptr;
      AppendLogUtf16(u"テクスチャの作成に失敗しました\n");
      return -1;
    }
    if (drawable) {
      // The trailing parentheses zero the array, so a null entry reliably means a view not made
      // yet, both for the loop below and for a release after a failure.
      if (t->targetViews == nullptr) t->targetViews = new (std::nothrow) ID3D11RenderTargetView*[faces * mips]();
      if (t->targetViews == nullptr) {
        AppendLogUtf16(u"テクスチャ用レンダーターゲットビューのアドレスを保存するためのメモリの確保に失敗しました\n");
        return -1;
      }
      ID3D11Texture2D* drawn = t->multisampleTexture != nullptr ? t->multisampleTexture : t->texture;
      for (int face = 0; face < faces; ++face)
        for (int mip = 0; mip < mips; ++mip) {
          // Views are stored in subresource order: with 4 levels, face 2 level 1 is entry 2 * 4 +
          // 1 = 9.
          ID3D11RenderTargetView*& view = t->targetViews[face * mips + mip];
          if (view != nullptr) continue;
          D3D11_RENDER_TARGET_VIEW_DESC rtv{};
          rtv.Format = format;
          // A render target view names a single cube face as an array slice of length one. The
          // multisample view has no level field, so the level is set only in the plain case.
          if (cube) {
            rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
            rtv.Texture2DArray = {static_cast<UINT>(mip), static_cast<UINT>(face), 1};
          } else if (samples >= 2) {
            rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DMS;
          } else {
            rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
            rtv.Texture2D.MipSlice = static_cast<UINT>(mip);
          }
          if (DxApi_ID3D11Device_CreateRenderTargetView_AnyThread(drawn, &rtv, &view, async) < 0) {
            view = nullptr;
            AppendLogFormatUtf16(u"テクスチャ用レンダーターゲットビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                                 static_cast<int>(format), static_cast<int>(w), static_cast<int>(h));
            return -1;
          }
        }
    }
    // A depth buffer must have the same sample count as the colour target it is used with. With a
    // screen of 4 samples and a texture of 1, the comparison gives false != true and the piece
    // gets its own depth texture; the source can also ask for one outright.
    if (((screenSamples == 1) != (samples == 1)) || source->depthBuffer) {
      ReleaseDepth(*t, mips);
      const D3D11DEPTHFORMAT& depth = DepthFormatOf(source);
      // D16_UNORM is a typed depth format and cannot be bound as a shader resource, so that flag
      // is added only for the other depth formats.
      D3D11_TEXTURE2D_DESC d{w, h, static_cast<UINT>(mips), 1, depth.texture,
                             {static_cast<UINT>(samples), static_cast<UINT>(quality)}, D3D11_USAGE_DEFAULT,
                             depth.texture == DXGI_FORMAT_D16_UNORM
                                 ? D3D11_BIND_DEPTH_STENCIL
                                 : D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE,
                             0, 0};
      if (DxApi_ID3D11Device_CreateTexture2D_AnyThread(&d, nullptr, &t->depthTexture, async) < 0) {
        t->depthTexture = nullptr;
        // If the device refuses a depth texture that shaders can read, one for depth testing alone
        // is tried before giving up.
        d.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (DxApi_ID3D11Device_CreateTexture2D_AnyThread(&d, nullptr, &t->depthTexture, async) < 0) {
          t->depthTexture = nullptr;
          AppendLogUtf16(u"書き込み専用マルチサンプル深度テクスチャの作成に失敗しました\n");
          return -1;
        }
      }
      t->depthViews = new (std::nothrow) ID3D11DepthStencilView*[mips]();
      if (t->depthViews == nullptr) {
        AppendLogUtf16(u"深度バッファ用深度ステンシルビューのアドレスを保存するためのメモリの確保に失敗しました\n");
        return -1;
      }
      for (int mip = 0; mip < mips; ++mip) {
        D3D11_DEPTH_STENCIL_VIEW_DESC dsv{};
        dsv.Format = depth.depthView;
        dsv.ViewDimension = samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
        dsv.Texture2D.MipSlice = static_cast<UINT>(mip);
        if (DxApi_ID3D11Device_CreateDepthStencilView_AnyThread(t->depthTexture, &dsv, &t->depthViews[mip], async) < 0) {
          t->depthViews[mip] = nullptr;
          AppendLogUtf16(u"深度バッファ用深度ステンシルビューの作成に失敗しました\n");
          return -1;
        }
      }
    } else {
      ReleaseDepth(*t, mips);
    }
    // The shader view covers all levels of the single-sample texture, so what is drawn into a
    // multisample texture is visible to shaders only after it has been resolved.
    if (t->view == nullptr) {
      D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
      srv.Format = format;
      srv.ViewDimension = cube ? D3D11_SRV_DIMENSION_TEXTURECUBE : D3D11_SRV_DIMENSION_TEXTURE2D;
      // The 2D and cube members of this union have the same layout, first level and then level
      // count, so one assignment serves both dimensions.
      srv.Texture2D = {0, static_cast<UINT>(mips)};
      if (DxApi_ID3D11Device_CreateShaderResourceView_AnyThread(t->texture, &srv, &t->view, async) < 0) {
        t->view = nullptr;
        AppendLogFormatUtf16(u"テクスチャ用シェーダーリソースビューの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d ",
                             static_cast<int>(format), static_cast<int>(w), static_cast<int>(h));
        return -1;
      }
    }
    if (t->depthTexture != nullptr && t->depthView == nullptr &&
        DepthFormatOf(source).texture != DXGI_FORMAT_D16_UNORM && samples == 1) {
      D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
      srv.Format = DepthFormatOf(source).shaderView;
      srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
      srv.Texture2D = {0, static_cast<UINT>(mips)};
      // Failure is tolerated here: after the fallback above the texture may not be readable by
      // shaders, and the piece remains usable with a null depthView.
      if (DxApi_ID3D11Device_CreateShaderResourceView_AnyThread(t->depthTexture, &srv, &t->depthView, async) < 0)
        t->depthView = nullptr;
    }
    // New video memory has no defined contents, so drawable textures start as transparent black
    // with depth at the far value 1. This happens on every call, so calling again on a finished
    // drawable source erases its picture.
    if (drawable) {
      const FLOAT zero[4] = {0, 0, 0, 0};
      for (int i = 0; i < faces * mips; ++i)
        DxApi_ID3D11DeviceContext_ClearRenderTargetView_AnyThread(t->targetViews[i], zero, async);
      for (int i = 0; t->depthViews != nullptr && i < mips; ++i)
        DxApi_ID3D11DeviceContext_ClearDepthStencilView_AnyThread(t->depthViews[i], D3D11_CLEAR_DEPTH, 1.0f, 0, async);
    }
  }
  return 0;
}

// Takes over the caller's reference and is the way to release a view that may be bound. Null is
// accepted and does nothing.
int Graphics_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView* view) {
  if (view == nullptr) return 0;
  // A view still bound to a pixel-stage slot is unbound first, so the cache never points at a
  // released view.
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  bool flushed = false;
  for (int slot = 0; slot < 128; ++slot) {
    if (c.psViews[slot] != view) continue;
    // Vertices batched so far may be drawn with this view, so they go out before the first slot is
    // emptied. One flush covers all the slots.
    if (!flushed) Graphics_Platform_FlushVertices(0);
    flushed = true;
    ID3D11ShaderResourceView* none = nullptr;
    c.psViews[slot] = nullptr;
    DxApi_ID3D11DeviceContext_PSSetShaderResources(static_cast<UINT>(slot), 1, &none);
  }
  // The shader and texture selection was made with a binding that no longer exists, so it has to
  // be made again before the next draw.
  if (flushed) c.selectionDirty = 1;
  // The draw texture and blend texture the choice was made with go too.
  if (flushed && c.drawTextureView != nullptr) {
    c.drawTextureView = nullptr;
    c.drawTexture = nullptr;
    c.textureChanged = 1;
  }
  // Checked apart from the slots, because the cache can name the blend view without any slot
  // holding it.
  if (c.blendTextureView == view) {
    c.blendTextureView = nullptr;
    c.blendTexture = nullptr;
    c.textureChanged = 1;
  }
  DxApi_ID3D11ShaderResourceView_Release(view);
  return 0;
}

// Frees each piece's objects and the GRAPHTEX_D3D11 itself, then nulls the pointer, so a second
// call does nothing and creation can start afresh on the same source. The face and level counts of
// the source must not have changed since creation.
int Graphics_D3D11_ReleaseSourceTextures(GRAPHSOURCE* source) {
  if (source == nullptr || source->pieces == nullptr || !source->format.hardwareTexture) return 0;
  for (int p = 0; p < source->pieceCount; ++p) {
    GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&source->pieces[p]);
    if (t == nullptr) continue;
    ReleasePiece(*t, FaceCount(source), MipCount(source));
    delete t;
    source->pieces[p].backendTexture = nullptr;
  }
  return 0;
}

// Answers 1 when block data must be unpacked before a transfer. Block data is usable as it is only
// if the texture has exactly the matching format: a DXT1 image fits a BC1 texture and gives 0, but
// gives 1 for a BC3 texture. Images that are not block data give 0.
int Graphics_D3D11_NeedsDecompression(const GRAPHSOURCE* source, const BASEIMAGE* image) {
  if (image == nullptr || !IsBlockColorFormat(image->ColorFormat)) return 0;
  const DXGI_FORMAT wanted = BlockFormatOf(image->ColorFormat.Format);
  return wanted != DXGI_FORMAT_UNKNOWN && wanted == Graphics_D3D11_SourceFormat(source) ? 0 : 1;
}

int Graphics_D3D11_Image_TransferToGraph(const RECT* sourceRect, int destX, int destY,
                                         GRAPHINFO* graph, const BASEIMAGE* image,
                                         const BASEIMAGE* alpha, int, int keyFlag,
                                         int wholeSource, int async) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  // Triangles already batched must be drawn with the old pixels, so they are sent before any
  // texture is changed.
  Graphics_Platform_FlushVertices(async);
  if (graph == nullptr || graph->source == nullptr || image == nullptr || sourceRect == nullptr) return -1;
  const int w = sourceRect->right - sourceRect->left, h = sourceRect->bottom - sourceRect->top;
  if (w <= 0 || h <= 0) return 0;
  GRAPHSOURCE* source = graph->source;
  const COLORFORMAT* destFormat = Graphics_D3D11_GetColorFormat(Graphics_D3D11_SourceFormat(source));
  const bool block = IsBlockColorFormat(image->ColorFormat);
  // The format table has no entry for block formats, so a null here is acceptable only when the
  // image is block data and goes in unconverted. A plain image for a block texture ends with -1.
  if (destFormat == nullptr && !block) return -1;
  const POINT offset{sourceRect->left, sourceRect->top};
  const int mips = MipCount(source);
  // Called for each piece the rectangle touches, with the matching parts of texture and image. A
  // piece without a texture answers -1, and the number of levels picks the transfer function.
  auto transfer = [&](const GRAPHTEXPIECE* piece, const RECT& texRect, const RECT& imageRect) {
    GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(piece);
    if (t == nullptr || t->texture == nullptr) return -1;
    const TransferTarget target{t->texture, piece->textureWidth, piece->textureHeight, texRect, imageRect,
                                piece->usedWidth, piece->usedHeight};
    return mips >= 2 ? TransferWithMips(source, target, image, alpha, destFormat, keyFlag, async)
                     : TransferNoMips(source, target, image, alpha, destFormat, keyFlag, async);
  };
  return Graphics_Image_ForEachTransferPiece(graph, &offset, w, h, destX, destY, wholeSource, block ? 1 : 0,
                                              transfer);
}

// Makes the shared buffer at least this large; it never shrinks here. After a request for 4096
// bytes, one for 1024 keeps the same block. Growing does not keep the old contents.
int Graphics_D3D11_Texture_SetupCommonBuffer(uint32_t bytes) {
  if (g_commonBuffer.size() >= bytes) return 0;
  // The old block is given up before the new one is requested, so the two need not exist at the
  // same time. After a failed resize the buffer is empty and the next call tries again.
  g_commonBuffer.clear();
  g_commonBuffer.shrink_to_fit();
  try {
    g_commonBuffer.resize(bytes);
  } catch (const std::bad_alloc&) {
    AppendLogUtf16(u"テクスチャに画像を転送するためのメモリの確保に失敗しました[Graphics_D3D11_Texture_SetupCommonBuffer]\n");
    return -1;
  }
  return 0;
}

void Graphics_D3D11_Texture_FreeCommonBuffer() {
  g_commonBuffer.clear();
  // Clearing alone would keep the capacity, so the memory is asked back explicitly.
  g_commonBuffer.shrink_to_fit();
}

// On success the staging texture stays mapped and out->Pixels points into it: the caller reads,
// then unmaps and releases *staging. On failure the result is -1, *staging is null and out is
// untouched. Formats outside the colour table, block formats among them, cannot be read.
int Graphics_D3D11_Texture_ReadBack(ID3D11Texture2D* texture, int arraySlice, int mipLevel,
                                    const RECT* rect, BASEIMAGE* out, ID3D11Texture2D** staging) {
  Graphics_Platform_FlushVertices(0);
  *staging = nullptr;
  D3D11_TEXTURE2D_DESC desc{};
  DxApi_ID3D11Texture2D_GetDesc(texture, &desc);
  const COLORFORMAT* format = Graphics_D3D11_GetColorFormat(desc.Format);
  if (format == nullptr) return -1;
  int w = static_cast<int>(desc.Width), h = static_cast<int>(desc.Height);
  if (mipLevel > 0) Graphics_Image_GetMipLevelSize(w, h, mipLevel, &w, &h);
  const RECT area = rect != nullptr ? *rect : RECT{0, 0, w, h};
  // The rectangle is checked against the size of the chosen level, not the base size, and an empty
  // one is refused as well.
  if (area.left < 0 || area.top < 0 || area.right > w || area.bottom > h || area.left >= area.right ||
      area.top >= area.bottom)
    return -1;
  ID3D11Texture2D* source = texture;
  ID3D11Texture2D* single = nullptr;
  const UINT subresource = static_cast<UINT>(mipLevel + arraySlice * static_cast<int>(desc.MipLevels));
  // The final CopyResource needs source and target of identical shape. A texture with several
  // samples, levels or slices therefore first has its one subresource brought into a plain texture
  // of that level's size.
  if (desc.SampleDesc.Count > 1 || desc.MipLevels > 1 || desc.ArraySize > 1) {
    D3D11_TEXTURE2D_DESC one{static_cast<UINT>(w), static_cast<UINT>(h), 1, 1, desc.Format, {1, 0},
                             D3D11_USAGE_DEFAULT, 0, 0, 0};
    if (DxApi_ID3D11Device_CreateTexture2D(&one, nullptr, &single) < 0) {
      AppendLogUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
      return -1;
    }
    if (desc.SampleDesc.Count > 1) {
      // A resolve can only write to a default-usage texture, so it cannot go straight into the
      // staging texture.
      DxApi_ID3D11DeviceContext_ResolveSubresource(single, 0, texture, subresource, desc.Format);
    } else {
      // A single-sample texture with mips or slices: the subresource is copied, not resolved.
      const D3D11_BOX box{0, 0, 0, static_cast<UINT>(w), static_cast<UINT>(h), 1};
      ID3D11Texture2D* read = nullptr;
      D3D11_TEXTURE2D_DESC whole = desc;
      // A staging copy must match the original in size, levels and slices, but may have no bind
      // flags, so those are cleared in the copied description.
      whole.Usage = D3D11_USAGE_STAGING;
      whole.BindFlags = 0;
      whole.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
      whole.MiscFlags = 0;
      if (DxApi_ID3D11Device_CreateTexture2D(&whole, nullptr, &read) < 0) {
        DxApi_ID3D11Texture2D_Release(single);
        AppendLogUtf16(u"ダウンサンプリング用テクスチャの作成に失敗しました\n");
        return -1;
      }
      DxApi_ID3D11DeviceContext_CopyResource(read, texture);
      D3D11_MAPPED_SUBRESOURCE m{};
      if (DxApi_ID3D11DeviceContext_Map(read, subresource, D3D11_MAP_READ, 0, &m) == S_OK) {
        DxApi_ID3D11DeviceContext_UpdateSubresource(single, 0, &box, m.pData, m.RowPitch, 0);
        DxApi_ID3D11DeviceContext_Unmap_AnyThread(read, subresource, 0);
      }
      DxApi_ID3D11Texture2D_Release(read);
    }
    source = single;
  }
  D3D11_TEXTURE2D_DESC s{static_cast<UINT>(w), static_cast<UINT>(h), 1, 1, desc.Format, {1, 0},
                         D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
  // Shared exit for the steps below: logs, releases whichever textures exist and nulls the
  // caller's pointer, so a failed call leaves nothing for the caller to release.
  auto fail = [&](const char16_t* text) {
    AppendLogUtf16(text);
    if (single != nullptr) DxApi_ID3D11Texture2D_Release(single);
    if (*staging != nullptr) DxApi_ID3D11Texture2D_Release(*staging);
    *staging = nullptr;
    return -1;
  };
  if (DxApi_ID3D11Device_CreateTexture2D(&s, nullptr, staging) < 0) {
    *staging = nullptr;
    return fail(u"描画対象バッファ読み取り用のテクスチャの作成に失敗しました\n");
  }
  DxApi_ID3D11DeviceContext_CopyResource(*staging, source);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Mapping without the do-not-wait flag blocks until the copy is finished, which also makes it
  // fine to release the intermediate texture right afterwards.
  if (DxApi_ID3D11DeviceContext_Map(*staging, 0, D3D11_MAP_READ, 0, &mapped) != S_OK)
    return fail(u"描画対象バッファ読み取り用のテクスチャのマッピングに失敗しました\n");
  if (single != nullptr) DxApi_ID3D11Texture2D_Release(single);
  *out = BASEIMAGE{};
  out->ColorFormat = *format;
  out->Width = area.right - area.left;
  out->Height = area.bottom - area.top;
  // The driver may pad rows, so the pitch comes from the mapping and can exceed width times bytes
  // per pixel.
  out->Pitch = static_cast<int32_t>(mapped.RowPitch);
  // Points at the first pixel of the requested area. With a pitch of 256, 4 bytes per pixel and an
  // area starting at column 10, row 5, the offset is 5 * 256 + 10 * 4 = 1320 bytes.
  out->Pixels = static_cast<uint8_t*>(mapped.pData) + size_t(mapped.RowPitch) * area.top +
                size_t(format->BytesPerPixel) * area.left;
  return 0;
}

// Averages what was drawn into the texture that shaders read. The piece must have both textures,
// since neither pointer is checked, and the same index serves both because their levels and slices
// agree.
int Graphics_D3D11_Texture_ResolveMultisample(GRAPHTEX_D3D11* piece, UINT subresource,
                                              DXGI_FORMAT format) {
  DxApi_ID3D11DeviceContext_ResolveSubresource(piece->texture, subresource, piece->multisampleTexture,
                                               subresource, format);
  return 0;
}

// Returns 2 for a graph that cannot be drawn to, which callers can tell apart from the -1 of a
// missing device or graph. Each piece is cleared through its first target view, that is level 0 of
// the first face; depth is left alone.
int Graphics_D3D11_Graph_Clear(GRAPHINFO* graph, int r, int g, int b, int a) {
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  if (graph == nullptr || graph->source == nullptr) return -1;
  if (!graph->source->format.drawable) return 2;
  Graphics_Platform_FlushVertices(0);
  // Channels from 0 to 255 become 0 to 1: 255 gives 1.0 and 51 gives 0.2.
  const FLOAT colour[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  for (int p = 0; p < graph->source->pieceCount; ++p) {
    GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&graph->source->pieces[p]);
    if (t != nullptr && t->targetViews != nullptr && t->targetViews[0] != nullptr)
      DxApi_ID3D11DeviceContext_ClearRenderTargetView(t->targetViews[0], colour);
  }
  return 0;
}

// The returned pointer refers to a static table built on the first call, so it stays valid and
// must not be freed. Null means the format has no plain pixel layout here.
const COLORFORMAT* Graphics_D3D11_GetColorFormat(DXGI_FORMAT format) {
  struct Table {
    COLORFORMAT f[17]{};
    Table() {
      // Masks apply to the pixel read as a little-endian integer, so the format with red in the
      // first byte has red mask 0x000000FF. The entry without alpha has an alpha mask of 0.
      SetupColorFormat(&f[0], 16, 0xF800, 0x07E0, 0x001F, 0);
      SetupColorFormat(&f[1], 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
      SetupColorFormat(&f[2], 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
      SetupColorFormat(&f[3], 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000u);
      SetupColorFormat(&f[4], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
      SetupColorFormat(&f[5], 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000u);
      // Channel count, bits per channel and float flag, for formats not described by masks. Row i
      // fills entry 6 + i: row 1, with 4 channels of 16-bit float, is entry 7.
      const int channels[11][3] = {{4, 16, 0}, {4, 16, 1}, {4, 32, 1}, {1, 8, 0},  {1, 16, 0}, {1, 16, 1},
                                   {1, 32, 1}, {2, 8, 0},  {2, 16, 0}, {2, 16, 1}, {2, 32, 1}};
      for (int i = 0; i < 11; ++i)
        SetupColorFormat(&f[6 + i], 0, 0, 0, 0, 0, channels[i][0], channels[i][1], channels[i][2]);
    }
  };
  static const Table table;
  // Must stay in step with the table above, since the position found here is used as the index
  // there; a new format needs an entry at the same place in both.
  static const DXGI_FORMAT order[17] = {
      DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM, DXGI_FORMAT_B4G4R4A4_UNORM,
      DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM,
      DXGI_FORMAT_R16G16B16A16_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT,
      DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R32_FLOAT,
      DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R32G32_FLOAT};
  for (int i = 0; i < 17; ++i)
    if (order[i] == format) return &table.f[i];
  return nullptr;
}

}  // namespace ZeRad

namespace ZeRad {

// Releases the device objects behind every handle while the handles themselves stay valid, so
// Graphics_D3D11_RestoreHandleObjects can rebuild them on a new device.
int Graphics_D3D11_ReleaseHandleObjects() {
  Graphics_Image_ForEachSource([](GRAPHSOURCE* source) {
    Graphics_D3D11_ReleaseSourceTextures(source);
    // The movie fills its graph (and its Y and UV graphs) again on the next draw.
    if (source->movie >= 0) Movie_MarkImageLost(source->movie);
  });
  Handle_ForEachRecord(HANDLETYPE_SHADOWMAP, [](HANDLEHEAD* h) {
    Graphics_D3D11_ShadowMap_ReleaseTextures(reinterpret_cast<SHADOWMAPHANDLEDATA*>(h));
  });
  // This back end makes no buffer objects of its own yet; one given to a handle goes all the same.
  Handle_ForEachRecord(HANDLETYPE_VERTEXBUFFER, [](HANDLEHEAD* h) { Graphics_D3D11_ReleaseBuffer(h); });
  Handle_ForEachRecord(HANDLETYPE_INDEXBUFFER, [](HANDLEHEAD* h) { Graphics_D3D11_ReleaseBuffer(h); });
  Graphics_D3D11_ReleaseShaderObjects();
  D3D11STATECACHE& c = Graphics_D3D11_StateCache;
  // These pointers are only forgotten, with no release or device call. Left in place, they could
  // equal the address of an object made later, and the setters would then skip binding it.
  std::fill(std::begin(c.psViews), std::end(c.psViews), nullptr);
  c.inputLayout = nullptr;
  c.vertexShader = nullptr;
  c.pixelShader = nullptr;
  c.indexBuffer = nullptr;
  c.vertexBuffer = nullptr;
  std::fill(std::begin(c.renderTargetView), std::end(c.renderTargetView), nullptr);
  std::fill(std::begin(c.renderTargetTexture), std::end(c.renderTargetTexture), nullptr);
  c.depthView = nullptr;
  c.depthTexture = nullptr;
  return 0;
}

namespace {

// A vertex or index buffer handle's object on the new device, filled again from the handle's
// system copy through the front end's update; a failure is logged and the next handle goes on.
void RestoreBufferObjects(int type, UINT bind, const char16_t* failure,
                          int (*update)(int first, const void* data, int count, int handle)) {
  Handle_ForEachRecord(type, [&](HANDLEHEAD* h) {
    // Vertex and index buffer handles are both read through the vertex buffer type, so the members
    // used here must lie at the same offsets in both.
    auto* buffer = reinterpret_cast<VERTEXBUFFERHANDLEDATA*>(h);
    if (buffer->backend == nullptr || buffer->elementSize <= 0 || buffer->elementCount <= 0) return;
    // The product is formed in 64 bits so that it cannot wrap: 100000000 elements of 32 bytes are
    // 3200000000 bytes, above INT32_MAX, and such a buffer is left without an object.
    const int64_t bytes = int64_t{buffer->elementSize} * buffer->elementCount;
    if (bytes > INT32_MAX) return;
    const D3D11_BUFFER_DESC desc{static_cast<UINT>(bytes), D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
    ID3D11Buffer* object = nullptr;
    if (DxApi_ID3D11Device_CreateBuffer(&desc, nullptr, &object) < 0 || object == nullptr) {
      AppendLogUtf16(failure);
      return;
    }
    // The new object is stored before the update, which finds it through the handle. The old
    // pointer is overwritten without a release, so the old objects must have been released
    // beforehand.
    buffer->backend->objects[0] = object;
    if (buffer->systemCopy != nullptr) update(0, buffer->systemCopy, buffer->elementCount, h->handle);
  });
}

}  // namespace

// Counterpart of Graphics_D3D11_ReleaseHandleObjects, to be run once the new device exists. It
// returns 0 even if single objects could not be made, so the result does not show that every
// handle is usable again.
int Graphics_D3D11_RestoreHandleObjects() {
  Graphics_Image_ForEachSource([](GRAPHSOURCE* source) { Graphics_Platform_CreateSourceTextures(source); });
  Handle_ForEachRecord(HANDLETYPE_SHADOWMAP, [](HANDLEHEAD* h) {
    auto* map = reinterpret_cast<SHADOWMAPHANDLEDATA*>(h);
    // A shadow map handle whose size was never set has nothing to rebuild.
    if (map->width > 0 && map->height > 0) Graphics_D3D11_ShadowMap_CreateTextures(map, 0);
  });
  RestoreBufferObjects(HANDLETYPE_VERTEXBUFFER, D3D11_BIND_VERTEX_BUFFER,
                       u"頂点バッファハンドル用の頂点バッファの作成に失敗しました\n", UpdateVertexBufferData);
  RestoreBufferObjects(HANDLETYPE_INDEXBUFFER, D3D11_BIND_INDEX_BUFFER,
                       u"インデックスバッファハンドル用のインデックスバッファの作成に失敗しました\n",
                       UpdateIndexBufferData);
  Graphics_D3D11_RestoreShaderObjects();
  return 0;
}

}  // namespace ZeRad
