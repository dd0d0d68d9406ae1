// Textures and surfaces of the Direct3D 9 back end (see d3d9_texture.h).
#include "library/d3d9/d3d9_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/clock.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/main_thread_call.h"
#include "library/core/memory.h"
#include "library/core/message_pump.h"
#include "library/core/test_moments.h"
#include "library/core/threads.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/draw_state.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"
#include "library/image/pixel_convert.h"

namespace ZeRad {

// ---- pieces and formats ----

GRAPHTEX_D3D9* Graphics_D3D9_PieceRecord(const GRAPHTEXPIECE* piece) {
  // Null-tolerant cast from the back-end-neutral piece to this back end's record.
  // CreateSourceTextures allocates the record and ReleaseSourceTextures deletes it, so the pointer
  // is only good between those two calls.
  return piece != nullptr ? static_cast<GRAPHTEX_D3D9*>(piece->backendTexture) : nullptr;
}

IDirect3DTexture9* Graphics_D3D9_PieceTexture(const GRAPHTEXPIECE* piece) {
  const GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(piece);
  return t != nullptr ? t->texture : nullptr;
}

// A record holds either a cube texture or a plain one, because CreateSourceTextures makes just one
// of the two. The cube is tested first, and null comes back when neither has been created.
IDirect3DBaseTexture9* Graphics_D3D9_PieceBaseTexture(const GRAPHTEXPIECE* piece) {
  const GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(piece);
  if (t == nullptr) return nullptr;
  if (t->cubeTexture != nullptr) return t->cubeTexture;
  return t->texture;
}

D3DFORMAT Graphics_D3D9_SourceFormat(const GRAPHSOURCE* source) {
  const int role = source->formatCode;
  // formatCode is an index into the device's role table, not a D3DFORMAT itself. A code outside
  // the table gives D3DFMT_UNKNOWN, as does a role whose entry is unknown, and
  // CreateSourceTextures turns that into a logged failure.
  return role >= 0 && role < kD3D9FormatRoles ? Graphics_D3D9_Device.FormatTable[role] : D3DFMT_UNKNOWN;
}

// This reads a flag that CreateSourceTextures may clear on an extended device, so the answer can
// differ before and after creation.
bool Graphics_D3D9_SourceIsManaged(const GRAPHSOURCE* source) { return source->format.storageOption[0] != 0; }

const COLORFORMAT* Graphics_D3D9_GetColorFormatOfD3DFormat(D3DFORMAT format) {
  struct Entry {
    D3DFORMAT format;
    COLORFORMAT color;
  };
  // The table is filled once, under call_once, and never grows afterwards. That is why the
  // function can return pointers into the vector: no later push_back can move the entries. Formats
  // that are not listed, the DXT ones among them, give null.
  static std::vector<Entry> table;
  static std::once_flag built;
  std::call_once(built, [] {
    // For formats whose channels are described by bit masks within one pixel word; a mask of 0
    // means that the channel is absent, as alpha is in D3DFMT_X8R8G8B8.
    auto masks = [](D3DFORMAT f, int bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
      Entry e{f, {}};
      SetupColorFormat(&e.color, bits, r, g, b, a);
      table.push_back(e);
    };
    // For formats described by channel count and width instead of masks, including the
    // floating-point ones. All masks are passed as 0, and the reader in ReadDrawTargetRgb likewise
    // tells the two kinds apart by ChannelCount and FloatFlag.
    auto channels = [](D3DFORMAT f, int count, int bits, int isFloat) {
      Entry e{f, {}};
      SetupColorFormat(&e.color, 0, 0, 0, 0, 0, count, bits, isFloat);
      table.push_back(e);
    };
    masks(D3DFMT_R8G8B8, 24, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    masks(D3DFMT_A8R8G8B8, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000);
    masks(D3DFMT_X8R8G8B8, 32, 0xFF0000, 0x00FF00, 0x0000FF, 0);
    masks(D3DFMT_R5G6B5, 16, 0xF800, 0x07E0, 0x001F, 0);
    masks(D3DFMT_X1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0);
    masks(D3DFMT_A1R5G5B5, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
    masks(D3DFMT_A4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0xF000);
    masks(D3DFMT_R3G3B2, 8, 0xE0, 0x1C, 0x03, 0);
    masks(D3DFMT_A8R3G3B2, 16, 0xE0, 0x1C, 0x03, 0xFF00);
    masks(D3DFMT_X4R4G4B4, 16, 0x0F00, 0x00F0, 0x000F, 0);
    masks(D3DFMT_A2B10G10R10, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000);
    masks(D3DFMT_A8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
    masks(D3DFMT_X8B8G8R8, 32, 0xFF, 0xFF00, 0xFF0000, 0);
    channels(D3DFMT_G16R16, 2, 16, 0);
    masks(D3DFMT_A2R10G10B10, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000);
    channels(D3DFMT_A16B16G16R16, 4, 16, 0);
    channels(D3DFMT_L8, 1, 8, 0);
    channels(D3DFMT_A8L8, 2, 8, 0);
    channels(D3DFMT_V8U8, 2, 8, 0);
    channels(D3DFMT_L16, 1, 16, 0);
    channels(D3DFMT_R16F, 1, 16, 1);
    channels(D3DFMT_G16R16F, 2, 16, 1);
    channels(D3DFMT_A16B16G16R16F, 4, 16, 1);
    channels(D3DFMT_R32F, 1, 32, 1);
    channels(D3DFMT_G32R32F, 2, 32, 1);
    channels(D3DFMT_A32B32G32R32F, 4, 32, 1);
  });
  for (const Entry& e : table)
    if (e.format == format) return &e.color;
  return nullptr;
}

namespace {

bool IsDxtFormat(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

// The Direct3D 9 format of an image's block kind (DXT1..DXT5), 0 for others (BC7 has none).
D3DFORMAT DxtOfKind(int kind) {
  // The lookup subtracts COLORFORMAT_DXT1, so the five image kinds must stay consecutive and in
  // the same order as this array.
  static constexpr D3DFORMAT kDxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  return kind >= COLORFORMAT_DXT1 && kind <= COLORFORMAT_DXT5 ? kDxt[kind - COLORFORMAT_DXT1] : D3DFMT_UNKNOWN;
}

int FaceCount(const GRAPHSOURCE* source) { return source->format.cubeMap ? 6 : 1; }
// A stored count of 0 is treated as one level, so loops over the levels run at least once and
// creation never asks Direct3D for 0 levels, which would mean a full chain.
int MipCount(const GRAPHSOURCE* source) { return std::max(1, static_cast<int>(source->format.mipCount)); }

const uint8_t* FacePixels(const BASEIMAGE* image, int face) {
  if (image == nullptr || image->Pixels == nullptr) return nullptr;
  // The faces of a cube image lie one below the other in a single buffer, Height rows each. With a
  // pitch of 256 and a height of 64, face 2 starts 2 x 256 x 64 = 32768 bytes in. A missing image
  // or missing pixels give null, which is how an absent alpha image reaches the converter.
  return static_cast<const uint8_t*>(image->Pixels) + size_t(face) * image->Pitch * image->Height;
}

HRESULT LockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, D3DLOCKED_RECT* out, const RECT* rect,
                  DWORD flags, int async) {
  // The cube flag decides the downcast, so it must match the object that was really created;
  // callers take it from the source's cubeMap field, which also chose the kind at creation.
  if (cube)
    return DxApi_IDirect3DCubeTexture9_LockRect_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture),
                                                          static_cast<D3DCUBEMAP_FACES>(face), UINT(level), out, rect, flags,
                                                          async);
  return DxApi_IDirect3DTexture9_LockRect_AnyThread(static_cast<IDirect3DTexture9*>(texture), UINT(level), out, rect, flags,
                                                    async);
}

HRESULT UnlockLevel(IDirect3DBaseTexture9* texture, bool cube, int face, int level, int async) {
  if (cube)
    return DxApi_IDirect3DCubeTexture9_UnlockRect_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture),
                                                            static_cast<D3DCUBEMAP_FACES>(face), UINT(level), async);
  return DxApi_IDirect3DTexture9_UnlockRect_AnyThread(static_cast<IDirect3DTexture9*>(texture), UINT(level), async);
}

// The surface comes back with a reference of its own. LevelWriter::Finish releases it right after
// the copy, while CreateSourceTextures keeps it in the record until ReleaseSourceTextures.
HRESULT LevelSurface(IDirect3DBaseTexture9* texture, bool cube, int face, int level, IDirect3DSurface9** out, int async) {
  if (cube)
    return DxApi_IDirect3DCubeTexture9_GetCubeMapSurface_AnyThread(static_cast<IDirect3DCubeTexture9*>(texture),
                                                                   static_cast<D3DCUBEMAP_FACES>(face), UINT(level), out, async);
  return DxApi_IDirect3DTexture9_GetSurfaceLevel_AnyThread(static_cast<IDirect3DTexture9*>(texture), UINT(level), out, async);
}

// Takes a staging surface of the given key, waiting while every one is in use: -1 only when the
// library is ending.
int WaitForPoolSurface(int width, int height, D3DFORMAT format, int async) {
  for (;;) {
    // A negative index means that 16 surfaces of this key are in use, that the pool is full of
    // busy entries, or that creation failed. Each case is retried after handling window messages
    // and sleeping for a millisecond, so that other holders get a chance to hand theirs back.
    const int index = Graphics_D3D9_MemSurfacePool_Get(width, height, format, async);
    if (index >= 0) return index;
    if (Window_ProcessMessages() != 0) return -1;
    SysThread_Sleep(1);
  }
}

// One level (or level 0) of one face: where its pixels are written, and how they are sent on.
// With staging, the rectangle of a pooled surface of the level's size is written and then sent
// with UpdateSurface; otherwise the texture's level is locked in place. Every exit hands the
// staging entry back.
class LevelWriter {
 public:
  LevelWriter(IDirect3DBaseTexture9* texture, bool cube, int face, int level, bool staging, int async)
      : texture_(texture), cube_(cube), face_(face), level_(level), staging_(staging), async_(async) {}
  // Covers the early returns: a writer that was locked but never sent is unlocked and its staging
  // entry goes back without an upload. After a Finish(true) this second call finds nothing locked
  // and no entry, and does nothing.
  ~LevelWriter() { Finish(false); }

  // 0, or -1 (the failure is logged by the caller).
  int Lock(const RECT& rect, int levelWidth, int levelHeight, D3DFORMAT format) {
    rect_ = rect;
    if (staging_) {
      // The pooled surface has the size of the whole level although only rect_ is locked. The
      // rectangle therefore has the same coordinates in staging and in the texture, and partial
      // uploads of one level size can share surfaces.
      pool_ = WaitForPoolSurface(levelWidth, levelHeight, format, async_);
      if (pool_ < 0) return -1;
      surface_ = Graphics_D3D9_MemSurfacePool_Surface(pool_);
      // On failure pool_ is already set while isLocked_ is still false, so the destructor returns
      // the entry without trying to unlock the surface.
      if (DxApi_IDirect3DSurface9_LockRect_AnyThread(surface_, &locked_, &rect_, D3DLOCK_DISCARD, async_) != S_OK) return -1;
    } else if (LockLevel(texture_, cube_, face_, level_, &locked_, &rect_, 0, async_) != S_OK) {
      return -1;
    }
    isLocked_ = true;
    return 0;
  }
  // Points at the top left corner of the locked rectangle, not of the level, so callers write from
  // offset 0 and must not add the rectangle's position. Valid only between a successful Lock and
  // Finish.
  uint8_t* Bits() const { return static_cast<uint8_t*>(locked_.pBits); }
  int Pitch() const { return locked_.Pitch; }
  // Unlocks and, with staging, sends the rectangle on: 0 or -1.
  int Finish(bool send) {
    int result = 0;
    if (isLocked_) {
      // The surface has to be unlocked before UpdateSurface can read from it, so the unlock comes
      // first even when the rectangle is about to be sent.
      if (staging_)
        DxApi_IDirect3DSurface9_UnlockRect_AnyThread(surface_, async_);
      else
        UnlockLevel(texture_, cube_, face_, level_, async_);
      isLocked_ = false;
      if (staging_ && send) {
        IDirect3DSurface9* target = nullptr;
        // Failure is assumed until both the level's surface has been fetched and the copy has
        // succeeded. A caller that ignores the result would take a texture with old pixels for an
        // updated one.
        result = -1;
        if (LevelSurface(texture_, cube_, face_, level_, &target, async_) == S_OK) {
          const POINT at{rect_.left, rect_.top};
          if (DxApi_IDirect3DDevice9_UpdateSurface_AnyThread(surface_, &rect_, target, &at, async_) == S_OK) result = 0;
          DxApi_IUnknown_Release_AnyThread(target, async_);
        }
      }
    }
    // The entry is returned only after the copy has been issued; handed back earlier, it could be
    // given to another upload and overwritten. Setting pool_ to -1 then keeps the destructor from
    // releasing an entry that someone else may hold by now.
    if (pool_ >= 0) Graphics_D3D9_MemSurfacePool_Release(pool_, async_);
    pool_ = -1;
    return result;
  }

 private:
  IDirect3DBaseTexture9* texture_;
  bool cube_;
  int face_, level_;
  bool staging_;
  int async_;
  RECT rect_{};
  int pool_ = -1;
  IDirect3DSurface9* surface_ = nullptr;
  D3DLOCKED_RECT locked_{};
  bool isLocked_ = false;
};

// Copies rows of rowBytes from packed source rows into the locked area, honouring its pitch.
void CopyRows(uint8_t* dst, int dstPitch, const uint8_t* src, size_t rowBytes, int rows) {
  for (int y = 0; y < rows; ++y) std::memcpy(dst + size_t(y) * dstPitch, src + rowBytes * y, rowBytes);
}

// Bytes of one level of a block image (width and height in pixels): block rows x block-row bytes.
size_t BlockRowBytes(int bits, int width) { return size_t(std::max(1, (width + 3) / 4)) * size_t(bits) * 2; }
// Rounds up to whole blocks of 4 rows: a height of 130 gives 33 block rows, and the small mip
// levels of 2 or 1 rows still take one.
int BlockRows(int height) { return std::max(1, (height + 3) / 4); }

}  // namespace

// Tells the image loader which block-compressed images must be unpacked before upload. A source
// without a hardware texture needs all the known kinds unpacked. A DXT3 image stays packed only
// for a DXT3 texture and is flagged for any other format. Either output pointer may be null, and a
// kind of 0 or less needs nothing.
int Graphics_D3D9_GetImageDecompressFlags(const GRAPHSOURCE* source, int rgbKind, int* rgbFlag, int alphaKind,
                                          int* alphaFlag) {
  auto needs = [&](int kind) {
    if (kind <= 0) return 0;
    if (!source->format.hardwareTexture) return kind <= COLORFORMAT_BC7_SRGB ? 1 : 0;
    // Only a texture of the very same block format takes block data as it is; BC7 has no
    // Direct3D 9 format at all, so it is always decompressed.
    if (kind == COLORFORMAT_BC7 || kind == COLORFORMAT_BC7_SRGB) return 1;
    const D3DFORMAT dxt = DxtOfKind(kind);
    return dxt != D3DFMT_UNKNOWN && dxt != Graphics_D3D9_SourceFormat(source) ? 1 : 0;
  };
  if (rgbFlag != nullptr) *rgbFlag = needs(rgbKind);
  if (alphaFlag != nullptr) *alphaFlag = alphaKind < 0 ? 0 : needs(alphaKind);
  return 0;
}

// Sends an image to level 0 of each face, either copying block data as it is or converting plain
// pixels to textureFormat. It stops at the first failing face with -1, and faces sent before that
// keep their new pixels.
int Graphics_D3D9_UploadImage(const GRAPHSOURCE* source, const D3D9UPLOAD& u, int usedWidth, int usedHeight,
                              const BASEIMAGE* rgb, const BASEIMAGE* alpha, const COLORFORMAT* textureFormat,
                              int keyFlag, int /*fillAlpha: the converter fills it*/, int async) {
  const D3DFORMAT format = Graphics_D3D9_SourceFormat(source);
  const bool cube = source->format.cubeMap != 0;
  // Grown by one column and row where the image ends inside the texture, so that filtering at
  // the image's edge reads its edge again instead of stale texels.
  RECT rect = u.textureRect;
  // Growth happens only where the rectangle touches the edge of the used area and the texture has
  // room beyond it. With 100 of 128 columns used, a rectangle ending at 100 grows to 101; one
  // ending at 60 stays, since column 60 belongs to the picture.
  const bool right = usedWidth < u.textureWidth && rect.right == usedWidth;
  const bool bottom = usedHeight < u.textureHeight && rect.bottom == usedHeight;
  if (right) ++rect.right;
  if (bottom) ++rect.bottom;
  const int imageKind = rgb->ColorFormat.Format;
  const bool wholeTexture =
      rect.left == 0 && rect.top == 0 && rect.right == u.textureWidth && rect.bottom == u.textureHeight;
  if (IsDxtFormat(format) && (DxtOfKind(imageKind) != format || !wholeTexture)) {
    // Block textures take nothing but their own block data for the whole texture: the caller
    // hears that nothing was transferred.
    AppendLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return -1;
  }
  // Catches block data bound for a texture of plain pixels, and BC7, for which DxtOfKind has no
  // format. From here on a nonzero imageKind means that the bytes can be copied unchanged.
  if (imageKind != 0 && DxtOfKind(imageKind) != format) return -1;  // block data this texture cannot take
  // Plain pixels need the texture's layout for the conversion below; the block branch does without
  // it, so null is accepted there.
  if (textureFormat == nullptr && imageKind == 0) return -1;
  for (int face = 0; face < FaceCount(source); ++face) {
    // The writer is made anew for each face, so its staging entry is back in the pool before the
    // next face asks for one.
    LevelWriter writer(u.texture, cube, face, 0, u.staging != 0, async);
    if (writer.Lock(rect, u.textureWidth, u.textureHeight, format) != 0) {
      AppendLogUtf16(u"テクスチャのロックに失敗しました\n");
      return -1;
    }
    if (imageKind != 0) {
      // A block covers 4 x 4 pixels, so it takes bits x 16 / 8 bytes, which BlockRowBytes writes
      // as bits x 2. At 4 bits a pixel and 128 x 128, a row is 32 blocks of 8 bytes, 256 in all;
      // 32 rows make 8192 bytes, and face 3 is read from offset 24576.
      const size_t rowBytes = BlockRowBytes(rgb->ColorFormat.ColorBits, u.textureWidth);
      const int rows = BlockRows(u.textureHeight);
      const uint8_t* src = static_cast<const uint8_t*>(rgb->Pixels) + rowBytes * rows * face;
      CopyRows(writer.Bits(), writer.Pitch(), src, rowBytes, rows);
    } else {
      const int bpp = textureFormat->BytesPerPixel;
      const BLIT_RECT blit{u.imageRect.left, u.imageRect.top, u.imageRect.right, u.imageRect.bottom};
      // The alpha format is passed only when the alpha image really has pixels, so that the
      // converter gets a pixel pointer and a format together or neither of them.
      ConvertPixelsBlit(writer.Bits(), writer.Pitch(), textureFormat, FacePixels(rgb, face), rgb->Pitch, &rgb->ColorFormat,
                        FacePixels(alpha, face), alpha != nullptr ? alpha->Pitch : 0,
                        alpha != nullptr && alpha->Pixels != nullptr ? &alpha->ColorFormat : nullptr, 0, 0, &blit, 0,
                        keyFlag, source->transColor, 0, 0, 0, 0, 0);
      const int w = u.imageRect.right - u.imageRect.left, h = u.imageRect.bottom - u.imageRect.top;
      uint8_t* bits = writer.Bits();
      const int pitch = writer.Pitch();
      // Fills the extra row from the last picture row, using the freshly converted texels in the
      // locked memory. For a 100 x 50 picture, row 50 becomes a copy of row 49.
      if (bottom) std::memcpy(bits + size_t(h) * pitch, bits + size_t(h - 1) * pitch, size_t(w) * bpp);
      if (right && (bpp == 2 || bpp == 4)) {
        for (int y = 0; y < h; ++y) std::memcpy(bits + size_t(y) * pitch + size_t(w) * bpp, bits + size_t(y) * pitch + size_t(w - 1) * bpp, bpp);
        // The corner texel lies outside both the copied row and the copied column, so it is set by
        // itself: in a 100 x 50 picture, (100, 50) takes the value of (99, 49). Bilinear filtering
        // at the corner reads it.
        if (bottom) std::memcpy(bits + size_t(h) * pitch + size_t(w) * bpp, bits + size_t(h - 1) * pitch + size_t(w - 1) * bpp, bpp);
      }
    }
    // With staging, the transfer to the texture happens inside Finish, so this is where a failed
    // upload shows.
    if (writer.Finish(true) != 0) return -1;
  }
  return 0;
}

// Fills the mip levels of each face in one of two ways. An image that brings enough levels for the
// whole texture is copied level by level; otherwise level 0 is converted and the rest are averaged
// from it. Generating levels needs plain pixels on both sides, so block data without its own
// levels is refused.
int Graphics_D3D9_UploadImageMipmap(const GRAPHSOURCE* source, const D3D9UPLOAD& u, const BASEIMAGE* rgb,
                                    const BASEIMAGE* alpha, const COLORFORMAT* textureFormat, int keyFlag,
                                    int /*fillAlpha: the converter fills it*/, int async) {
  const D3DFORMAT format = Graphics_D3D9_SourceFormat(source);
  const bool cube = source->format.cubeMap != 0;
  const int levels = MipCount(source);
  const int imageKind = rgb->ColorFormat.Format;
  const bool wholeTexture = u.textureRect.left == 0 && u.textureRect.top == 0 && u.textureRect.right == u.textureWidth &&
                            u.textureRect.bottom == u.textureHeight;
  // Each level halves the size, and neither side drops below 1. For a 256 x 64 texture, level 7 is
  // 2 x 1, because 64 >> 7 would be 0.
  const auto levelSize = [&](int k) { return std::make_pair(std::max(1, u.textureWidth >> k), std::max(1, u.textureHeight >> k)); };
  const char16_t* lockFailed =
      cube && !u.staging ? u"キューブマップミップマップテクスチャのロックに失敗しました\n" : u"ミップマップテクスチャのロックに失敗しました\n";
  if (wholeTexture && rgb->MipCount >= levels && (imageKind == 0 || DxtOfKind(imageKind) == format)) {
    // The image holds every level: each goes in row by row (the locked pitch may be wider), the
    // source running on through faces and levels.
    if (IsDxtFormat(format) && imageKind == 0) {
      // As above: the texture keeps its old pixels, and the caller hears so.
      AppendLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
      return -1;
    }
    const uint8_t* src = static_cast<const uint8_t*>(rgb->Pixels);
    for (int face = 0; face < FaceCount(source); ++face)
      for (int k = 0; k < levels; ++k) {
        const auto [w, h] = levelSize(k);
        // Nothing is converted on this path: the bytes go in as they are, so a plain image must
        // already have the texture's pixel layout, with rows packed without padding.
        const size_t rowBytes = imageKind != 0 ? BlockRowBytes(rgb->ColorFormat.ColorBits, w) : size_t(w) * textureFormat->BytesPerPixel;
        const int rows = imageKind != 0 ? BlockRows(h) : h;
        LevelWriter writer(u.texture, cube, face, k, u.staging != 0, async);
        const RECT all{0, 0, w, h};
        if (writer.Lock(all, w, h, format) != 0) {
          AppendLogUtf16(lockFailed);
          return -1;
        }
        CopyRows(writer.Bits(), writer.Pitch(), src, rowBytes, rows);
        // Advances by the packed size, not the locked pitch. With 4-byte pixels, a 4 x 4 texture
        // with 3 levels uses 64, 16 and 4 bytes, so the next face starts 84 bytes further on.
        src += rowBytes * rows;
        if (writer.Finish(true) != 0) return -1;
      }
    return 0;
  }
  if (IsDxtFormat(format) || imageKind != 0) {
    // Block data cannot be made into generated levels, nor other pixels into a block texture:
    // nothing is transferred, and the caller hears so rather than count a picture as sent.
    AppendLogUtf16(u"DXTフォーマットのテクスチャに標準形式のイメージを転送することはできません\n");
    return -1;
  }
  // Fewer levels than the texture: level 0 from the image, each further level the 2 x 2 average
  // of the one before, in two halves of a work buffer of the rectangle's power-of-two size.
  const int rw = u.textureRect.right - u.textureRect.left, rh = u.textureRect.bottom - u.textureRect.top;
  // Power-of-two sides halve evenly all the way down to 1, so no row or column is left over when
  // averaging. A 100 x 60 rectangle works in a 128 x 64 buffer.
  int W = 1, H = 1;
  while (W < rw) W <<= 1;
  while (H < rh) H <<= 1;
  const int bpp = textureFormat->BytesPerPixel;
  const int pitch = W * bpp;
  std::vector<uint8_t> work;
  try {
    // Zero-filled, so the area beyond the picture has defined contents when it is averaged into
    // later levels. At 4 bytes a pixel, 128 x 64 needs a pitch of 512 and 32768 bytes a half,
    // 65536 in all.
    work.assign(size_t(pitch) * H * 2, 0);
  } catch (const std::bad_alloc&) {
    AppendLogUtf16(u"テクスチャへ転送する画像を一時的に格納するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  uint8_t* halves[2] = {work.data(), work.data() + size_t(pitch) * H};
  for (int face = 0; face < FaceCount(source); ++face) {
    const BLIT_RECT blit{u.imageRect.left, u.imageRect.top, u.imageRect.right, u.imageRect.bottom};
    ConvertPixelsBlit(halves[0], pitch, textureFormat, FacePixels(rgb, face), rgb->Pitch, &rgb->ColorFormat,
                      FacePixels(alpha, face), alpha != nullptr ? alpha->Pitch : 0,
                      alpha != nullptr && alpha->Pixels != nullptr ? &alpha->ColorFormat : nullptr, 0, 0, &blit, 0,
                      keyFlag, source->transColor, 0, 0, 0, 0, 0);
    int lw = W, lh = H;
    for (int k = 0; k < levels; ++k) {
      // Even levels live in the first half and odd ones in the second, so each level is read from
      // one half and written to the other and never overwrites its own source.
      uint8_t* level = halves[k & 1];
      if (k > 0) {
        // lw and lh still hold the size of the previous level here, which is the area to be read;
        // they are halved only after the call. Both halves use the same pitch at every level.
        HalfScaleBlit(textureFormat, level, pitch, halves[(k - 1) & 1], pitch, 0, 0, 0, 0, lw, lh);
        lw = std::max(1, lw / 2);
        lh = std::max(1, lh / 2);
      }
      // The level's rectangle, kept inside the level and inside what the work buffer holds.
      const auto [levelW, levelH] = levelSize(k);
      // Shifting both edges can make a narrow rectangle vanish: 4 to 5 becomes 2 to 2 at level 1.
      // It is widened to one texel, so that small pictures still reach the small levels.
      RECT r{u.textureRect.left >> k, u.textureRect.top >> k, u.textureRect.right >> k, u.textureRect.bottom >> k};
      if (r.right <= r.left) r.right = r.left + 1;
      if (r.bottom <= r.top) r.bottom = r.top + 1;
      r.right = std::min<LONG>({r.right, levelW, r.left + lw});
      r.bottom = std::min<LONG>({r.bottom, levelH, r.top + lh});
      // Widening can push the rectangle past the level. In a texture 5 wide, a left edge of 4
      // becomes 2 at level 1, but that level is only 2 wide, so nothing remains to write. Skipping
      // is harmless to later levels, because the work buffer has already been halved.
      if (r.right <= r.left || r.bottom <= r.top) continue;
      LevelWriter writer(u.texture, cube, face, k, u.staging != 0, async);
      if (writer.Lock(r, levelW, levelH, format) != 0) {
        AppendLogUtf16(u.staging ? u"ミップマップテクスチャ用のメモリサーフェスの取得に失敗しました\n" : lockFailed);
        return -1;
      }
      // The work rows are W wide: step by its pitch, not the copied width.
      for (int y = 0; y < r.bottom - r.top; ++y)
        std::memcpy(writer.Bits() + size_t(y) * writer.Pitch(), level + size_t(y) * pitch, size_t(r.right - r.left) * bpp);
      if (writer.Finish(true) != 0) return -1;
    }
  }
  return 0;
}

// ---- source textures ----

int Graphics_D3D9_CreateSourceTextures(GRAPHSOURCE* source, int async) {
  // Creates whatever the source's pieces still lack: textures, surfaces, and multisample and depth
  // surfaces for drawable ones. On failure it returns -1 and leaves the finished objects in the
  // records, so a later call goes on from there and ReleaseSourceTextures can free them.
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  if (!source->format.hardwareTexture) return 0;
  const D3DFORMAT roleFormat = Graphics_D3D9_SourceFormat(source);
  if (roleFormat == D3DFMT_UNKNOWN) {
    AppendLogUtf16(u"指定のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  const bool cube = source->format.cubeMap != 0;
  const bool drawable = source->format.drawable != 0;
  for (int p = 0; p < source->pieceCount; ++p) {
    GRAPHTEXPIECE& piece = source->pieces[p];
    if (piece.backendTexture == nullptr) piece.backendTexture = new GRAPHTEX_D3D9{};
    GRAPHTEX_D3D9& t = *Graphics_D3D9_PieceRecord(&piece);
    // Must come before the pool is chosen below, because Graphics_D3D9_SourceIsManaged reads this
    // very field.
    if (DxApi_IsDirect3D9ExCreated()) source->format.storageOption[0] = 0;  // no managed pool on an extended device
    const D3DFORMAT format = roleFormat;
    const UINT w = UINT(piece.textureWidth), h = UINT(piece.textureHeight);
    int samples = 0, quality = 0;
    if (drawable && !cube) {
      if (source->format.multiSampleCount != 0) {
        samples = source->format.multiSampleCount;
        quality = source->format.multiSampleQuality;
        // Works on the values through pointers, so what is used from here on is the adjusted count
        // and quality. The tests on samples below must follow this call.
        DxApi_D3D9_AdjustMultisample(format, &samples, &quality, 0);
      }
      if (samples != 0 && t.multisampleSurface == nullptr &&
          DxApi_IDirect3DDevice9_CreateRenderTarget_AnyThread(w, h, format, D3DMULTISAMPLE_TYPE(samples), DWORD(quality), FALSE,
                                                              &t.multisampleSurface, nullptr, async) != S_OK) {
        t.multisampleSurface = nullptr;
        AppendLogUtf16(u"書き込み専用サーフェスの作成に失敗しました\n");
        return -1;
      }
      const bool screenSampled = GraphSystem.SampleCount > 1;
      // Direct3D 9 wants the depth surface to have the same multisampling as the render target. A
      // graph therefore gets its own when just one of screen and graph is multisampled, or when
      // depthBuffer asks for it. With 4 samples on the screen and none on the graph, the first
      // test is true.
      const bool needsDepth = (screenSampled != (samples != 0)) || source->depthBuffer != 0;
      // Unlike the other objects, the depth surface is dropped and made again on every call, so it
      // follows the current sample settings instead of keeping those of an earlier call.
      DxApi_D3D9_ReleaseAndClear(t.depthSurface, async);
      if (needsDepth) {
        const D3DFORMAT depths[3] = {Graphics_D3D9_Device.DepthFormat16, Graphics_D3D9_Device.DepthFormat24,
                                     Graphics_D3D9_Device.DepthFormat32};
        // The index is clamped into the table: 0 picks 16 bits, 1 picks 24, and 2 or more picks
        // 32.
        const D3DFORMAT depth = depths[std::clamp(source->depthFormat, 0, 2)];
        if (DxApi_IDirect3DDevice9_CreateDepthStencilSurface_AnyThread(w, h, depth, D3DMULTISAMPLE_TYPE(samples), DWORD(quality),
                                                                       FALSE, &t.depthSurface, nullptr, async) != S_OK) {
          t.depthSurface = nullptr;
          AppendLogUtf16(u"書き込み専用マルチサンプル深度サーフェスの作成に失敗しました\n");
          return -1;
        }
      }
    }
    if (t.texture == nullptr && t.cubeTexture == nullptr) {
      // Direct3D 9 allows render targets only in the default pool, so a drawable source never uses
      // the managed one. Default-pool textures do not survive a device reset and have to be
      // created again.
      const D3DPOOL pool = Graphics_D3D9_SourceIsManaged(source) && !drawable ? D3DPOOL_MANAGED : D3DPOOL_DEFAULT;
      const DWORD usage = drawable ? D3DUSAGE_RENDERTARGET : 0;
      const UINT levels = UINT(MipCount(source));
      if (cube) {
        if (DxApi_IDirect3DDevice9_CreateCubeTexture_AnyThread(w, levels, usage, format, pool, &t.cubeTexture, nullptr, async) !=
            S_OK) {
          t.cubeTexture = nullptr;
          AppendLogUtf16(u"キューブマップテクスチャの作成に失敗しました\n");
          return -1;
        }
      } else if (DxApi_IDirect3DDevice9_CreateTexture_AnyThread(w, h, levels, usage, format, pool, &t.texture, nullptr, async) !=
                 S_OK) {
        t.texture = nullptr;
        AppendLogUtf16(u"テクスチャの作成に失敗しました\n");
        return -1;
      }
    }
    for (int face = 0; face < FaceCount(source); ++face) {
      // Each stored surface owns a reference to level 0 of its face. Keeping those already present
      // avoids overwriting a pointer and losing its reference when the function runs again.
      if (t.surfaces[face] != nullptr) continue;
      IDirect3DBaseTexture9* base = cube ? static_cast<IDirect3DBaseTexture9*>(t.cubeTexture) : t.texture;
      if (LevelSurface(base, cube, face, 0, &t.surfaces[face], async) != S_OK) {
        t.surfaces[face] = nullptr;
        AppendLogUtf16(cube ? u"キューブテクスチャのサーフェスアドレスの取得に失敗しました\n"
                            : u"テクスチャのサーフェスアドレスの取得に失敗しました\n");
        return -1;
      }
    }
    // New render targets have undefined contents, so each face starts as zero in all channels. The
    // fill also runs for surfaces left from an earlier call, which clears what was drawn on them.
    if (drawable)
      for (IDirect3DSurface9* s : t.surfaces)
        if (s != nullptr) DxApi_IDirect3DDevice9_ColorFill_AnyThread(s, nullptr, 0, async);
  }
  return 0;
}

// Frees the device objects of each piece and then the record itself. Clearing backendTexture lets
// CreateSourceTextures start over and makes a second release harmless.
int Graphics_D3D9_ReleaseSourceTextures(GRAPHSOURCE* source) {
  if (!source->format.hardwareTexture || source->pieces == nullptr) return 0;
  for (int p = 0; p < source->pieceCount; ++p) {
    GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(&source->pieces[p]);
    if (t == nullptr) continue;
    for (IDirect3DSurface9*& s : t->surfaces) DxApi_D3D9_ReleaseAndClear(s);
    DxApi_D3D9_ReleaseAndClear(t->multisampleSurface);
    DxApi_D3D9_ReleaseAndClear(t->depthSurface);
    DxApi_D3D9_ReleaseAndClear(t->texture);
    DxApi_D3D9_ReleaseAndClear(t->cubeTexture);
    delete t;
    source->pieces[p].backendTexture = nullptr;
  }
  return 0;
}

// ---- staging pools ----

namespace {

// One staging object and the key it was made for. valid and object are separate on purpose: while
// the device is being reset, an entry stays valid without an object. Width and height are kept in
// 16 bits and mipCount in 8, so larger values would not match their own key again.
struct PoolEntry {
  uint8_t valid, inUse;
  uint8_t cube, mipCount;
  int16_t width, height;
  D3DFORMAT format;
  int32_t useCount;
  uint32_t releaseTime;
  IUnknown* object;
};

// A fixed table with holes. count must equal the number of valid entries, because GetFrom uses it
// to decide when its scan is done and whether the table is full.
struct Pool {
  PoolEntry entries[kD3D9PoolEntries];
  int count;
  bool dumped;  // the first creation failure of the process also dumps the table
};
Pool g_surfaces{};
Pool g_textures{};

// Makes the object described by the entry's key and sets nothing but object, which is null on
// failure. valid, inUse and the pool's count remain the caller's business. The objects live in
// system memory, as the source of an UpdateSurface or UpdateTexture copy must.
int CreatePoolObject(Pool& pool, PoolEntry& e, bool textures) {
  HRESULT hr;
  if (!textures) {
    IDirect3DSurface9* s = nullptr;
    hr = DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface(UINT(e.width), UINT(e.height), e.format, D3DPOOL_SYSTEMMEM, &s, nullptr);
    e.object = hr == S_OK ? s : nullptr;
  } else if (e.cube) {
    IDirect3DCubeTexture9* t = nullptr;
    hr = DxApi_IDirect3DDevice9_CreateCubeTexture(UINT(e.width), e.mipCount, D3DUSAGE_DYNAMIC, e.format, D3DPOOL_SYSTEMMEM, &t,
                                                  nullptr);
    e.object = hr == S_OK ? t : nullptr;
  } else {
    IDirect3DTexture9* t = nullptr;
    hr = DxApi_IDirect3DDevice9_CreateTexture(UINT(e.width), UINT(e.height), e.mipCount, D3DUSAGE_DYNAMIC, e.format,
                                              D3DPOOL_SYSTEMMEM, &t, nullptr);
    e.object = hr == S_OK ? t : nullptr;
  }
  if (hr == S_OK) return 0;
  // The allocator's totals say how much memory the process holds when the system runs short.
  const int blocks = GetAllocCount();
  const uint32_t total = GetAllocTotalSize();
  auto log = [&](const char16_t* line) {
    AppendLogFormatUtf16(line, unsigned(hr), e.width, e.height, int(e.format), blocks, int(total), int(total / 1024));
  };
  // Taken once for each pool. A failed cube texture is logged but neither triggers the table dump
  // nor uses it up.
  const bool first = !pool.dumped && !(textures && e.cube);
  if (!textures) {
    log(u"メモリサーフェスの作成に失敗しました PosNo.1  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
        u"総確保メモリサイズ:%dByte(%dKByte)");
    if (first)
      log(u"メモリサーフェスの作成に失敗しました PosNo.2  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
          u"総確保メモリサイズ:%dByte(%dKByte)");
  } else if (e.cube) {
    log(u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
        u"総確保メモリサイズ:%dByte(%dKByte)");
  } else {
    const char16_t* line = u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d 総メモリ確保数:%d "
                           u"総確保メモリサイズ:%dByte(%dKByte)";
    log(line);
    if (first) log(line);
  }
  if (first) {
    pool.dumped = true;
    AppendLogFormatUtf16(textures ? u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d"
                                  : u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d",
                         pool.count);
    for (int i = 0; i < kD3D9PoolEntries; ++i) {
      const PoolEntry& x = pool.entries[i];
      if (!x.valid) continue;
      if (textures)
        AppendLogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i, x.inUse,
                             x.useCount, x.cube, x.width, x.height, x.mipCount, int(x.format));
      else
        AppendLogFormatUtf16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, x.inUse, x.useCount, x.width,
                             x.height, int(x.format));
    }
  }
  return -1;
}

// For valid entries only, since count drops without a check. The object may be null after a device
// reset, and resetting the entry also clears the pointer, so it cannot be released twice.
void Empty(Pool& pool, PoolEntry& e) {
  if (e.object != nullptr) e.object->Release();
  e = PoolEntry{};
  --pool.count;
}

// With keepInUse set, only idle entries go, which GetFrom uses to free memory before a second
// attempt. With 0, entries that are still handed out lose their objects as well.
int ReleaseAllOf(Pool& pool, int keepInUse) {
  for (PoolEntry& e : pool.entries)
    if (e.valid && !(keepInUse && e.inUse)) Empty(pool, e);
  return 0;
}

bool SameKey(const PoolEntry& e, int cube, int width, int height, int mips, D3DFORMAT format) {
  return e.cube == cube && e.width == width && e.height == height && e.mipCount == mips && e.format == format;
}

// Hands out an idle object with exactly this key, or makes a new one in a free or vacated slot. It
// returns the index, or -1 when the key has reached its limit, when every slot is busy, or when
// creation fails twice. Each index must later go back through ReleaseIn.
int GetFrom(Pool& pool, bool textures, int cube, int width, int height, int mips, D3DFORMAT format) {
  int seen = 0, busy = 0, firstFree = -1, scanned = 0;
  for (int i = 0; i < kD3D9PoolEntries && seen < pool.count; ++i, ++scanned) {
    PoolEntry& e = pool.entries[i];
    if (!e.valid) {
      if (firstFree < 0) firstFree = i;
      continue;
    }
    ++seen;
    if (!SameKey(e, cube, width, height, mips, format)) continue;
    if (!e.inUse) {
      e.inUse = 1;
      ++e.useCount;
      return i;
    }
    // At most 16 objects of one key are handed out at the same time.
    if (++busy >= 16) return -1;
  }
  int index = firstFree;
  if (pool.count >= kD3D9PoolEntries) {
    // Full: the idle entry used least (the last of equals) makes room.
    index = -1;
    for (int i = 0; i < kD3D9PoolEntries; ++i) {
      const PoolEntry& e = pool.entries[i];
      // Because of <=, a tie goes to the later entry: with use counts 3, 1 and 1, the third one is
      // dropped.
      if (e.valid && !e.inUse && (index < 0 || e.useCount <= pool.entries[index].useCount)) index = i;
    }
    if (index < 0) return -1;
    Empty(pool, pool.entries[index]);
  } else if (index < 0) {
    // Without a hole before the last valid entry, the scan stopped just past it, and that slot is
    // free. With entries 0 to 2 valid, the loop ends with scanned at 3. count is below the table
    // size here, so the index is in range.
    index = scanned;
  }
  PoolEntry& e = pool.entries[index];
  // The entry is written with valid at 0 while its object is being created. If creation fails, the
  // ReleaseAllOf below therefore passes over it, and its key is still there for the second
  // attempt.
  e = PoolEntry{0, 0, uint8_t(cube), uint8_t(mips), int16_t(width), int16_t(height), format, 1, 0, nullptr};
  if (CreatePoolObject(pool, e, textures) != 0) {
    ReleaseAllOf(pool, 1);
    if (CreatePoolObject(pool, e, textures) != 0) {
      e = PoolEntry{};
      return -1;
    }
  }
  e.valid = 1;
  e.inUse = 1;
  ++pool.count;
  return index;
}

// Keeps the object for reuse and only marks it idle. An index out of range or an entry that is
// already idle is ignored, so releasing after a failed Get does no harm.
int ReleaseIn(Pool& pool, int index) {
  if (index < 0 || index >= kD3D9PoolEntries) return 0;
  PoolEntry& e = pool.entries[index];
  if (e.valid && e.inUse) {
    e.inUse = 0;
    e.releaseTime = uint32_t(GetTimeMilliseconds());
  }
  return 0;
}

// Frees objects that have been idle for two seconds or more. It works only on the main thread and
// returns -1 elsewhere.
int TrimOf(Pool& pool) {
  if (!AsyncLoad_IsMainThread()) return -1;
  const uint32_t now = uint32_t(GetTimeMilliseconds());
  // The unsigned subtraction stays right when the millisecond counter wraps: released at
  // 4294966796 and checked at 500, the difference is 1000, so the entry is kept.
  for (PoolEntry& e : pool.entries)
    if (e.valid && !e.inUse && now - e.releaseTime >= 2000) Empty(pool, e);
  return 0;
}

int CountOf(const Pool& pool, int* inUse) {
  if (inUse != nullptr) {
    *inUse = 0;
    for (const PoolEntry& e : pool.entries) *inUse += e.valid && e.inUse ? 1 : 0;
  }
  return pool.count;
}

}  // namespace

int Graphics_D3D9_MemSurfacePool_Get(int width, int height, D3DFORMAT format, int async) {
  // Surfaces use the same key as textures, with cube and mip count fixed at 0. Get and Release go
  // through MainThread_Call, while ReleaseAll, Trim and Count work on the pool in the calling
  // thread.
  return MainThread_Call(async, [&] { return GetFrom(g_surfaces, false, 0, width, height, 0, format); });
}
int Graphics_D3D9_MemTexturePool_Get(int cube, int width, int height, int mipCount, D3DFORMAT format, int async) {
  // The flag is reduced to 0 or 1, because SameKey compares it directly with the stored byte.
  return MainThread_Call(async, [&] { return GetFrom(g_textures, true, cube ? 1 : 0, width, height, mipCount, format); });
}
int Graphics_D3D9_MemSurfacePool_Release(int index, int async) {
  return MainThread_Call(async, [&] { return ReleaseIn(g_surfaces, index); });
}
int Graphics_D3D9_MemTexturePool_Release(int index, int async) {
  return MainThread_Call(async, [&] { return ReleaseIn(g_textures, index); });
}
int Graphics_D3D9_MemSurfacePool_ReleaseAll(int keepInUse) { return ReleaseAllOf(g_surfaces, keepInUse); }
int Graphics_D3D9_MemTexturePool_ReleaseAll(int keepInUse) { return ReleaseAllOf(g_textures, keepInUse); }
int Graphics_D3D9_MemSurfacePool_Trim() { return TrimOf(g_surfaces); }
int Graphics_D3D9_MemTexturePool_Trim() { return TrimOf(g_textures); }
int Graphics_D3D9_MemSurfacePool_Count(int* inUse) { return CountOf(g_surfaces, inUse); }
int Graphics_D3D9_MemTexturePool_Count(int* inUse) { return CountOf(g_textures, inUse); }
// The pointer is borrowed: no reference is added, and it is meant for use only while the caller
// holds the entry. It is null for a bad index or an entry without an object.
IDirect3DSurface9* Graphics_D3D9_MemSurfacePool_Surface(int index) {
  return index >= 0 && index < kD3D9PoolEntries ? static_cast<IDirect3DSurface9*>(g_surfaces.entries[index].object) : nullptr;
}
IDirect3DBaseTexture9* Graphics_D3D9_MemTexturePool_Texture(int index) {
  if (index < 0 || index >= kD3D9PoolEntries) return nullptr;
  const PoolEntry& e = g_textures.entries[index];
  if (e.object == nullptr) return nullptr;
  // The object is stored as IUnknown, so the entry's cube flag has to choose the type for the cast
  // back.
  if (e.cube) return static_cast<IDirect3DCubeTexture9*>(e.object);
  return static_cast<IDirect3DTexture9*>(e.object);
}

// Expects an entry that has its key but no object, because the pointer is overwritten without a
// release. RestoreUploadPoolObjects checks that before calling.
int Graphics_D3D9_MemSurfacePool_CreateSurface(int index) {
  if (index < 0 || index >= kD3D9PoolEntries) return -1;
  return CreatePoolObject(g_surfaces, g_surfaces.entries[index], false);
}
int Graphics_D3D9_MemTexturePool_CreateTexture(int index) {
  if (index < 0 || index >= kD3D9PoolEntries) return -1;
  return CreatePoolObject(g_textures, g_textures.entries[index], true);
}

// After a device reset every entry still marked valid gets an object of the new device; one that
// cannot be made is emptied, so that no Get hands out an entry without its object.
int Graphics_D3D9_RestoreUploadPoolObjects() {
  for (Pool* pool : {&g_textures, &g_surfaces}) {
    const bool textures = pool == &g_textures;
    for (int i = 0; i < kD3D9PoolEntries; ++i) {
      PoolEntry& e = pool->entries[i];
      if (!e.valid || e.object != nullptr) continue;
      const int result = textures ? Graphics_D3D9_MemTexturePool_CreateTexture(i) : Graphics_D3D9_MemSurfacePool_CreateSurface(i);
      if (result != 0) Empty(*pool, e);
    }
  }
  return 0;
}

int Graphics_D3D9_ReleaseUploadPools() {
  Graphics_D3D9_MemTexturePool_ReleaseAll(0);
  Graphics_D3D9_MemSurfacePool_ReleaseAll(0);
  return 0;
}

// The device objects of the pools go with the device; the entries stay valid and get new objects
// when it comes back.
int Graphics_D3D9_ReleaseUploadPoolObjects() {
  for (Pool* pool : {&g_textures, &g_surfaces})
    for (PoolEntry& e : pool->entries)
      if (e.object != nullptr) {
        e.object->Release();
        e.object = nullptr;
      }
  return 0;
}

// ---- the shadow maps' textures ----

int Graphics_D3D9_CreateShadowMapTexture(SHADOWMAPHANDLEDATA* map, int async) {
  // Creates the depth surface, the render target texture and its level 0 surface for a shadow map,
  // skipping what already exists. The format fields of the map are written before the lookup, so
  // they are set even when creation then fails.
  if (DxApi_IsD3D9DeviceCreated() == 0 || map == nullptr || map->backend == nullptr || map->width <= 0 ||
      map->height <= 0)
    return -1;
  // The record's texel kind: a 16-bit map (float or not) with the 16-bit depth format, else a
  // 32-bit float map with the 32-bit one.
  const bool narrow = map->bitDepth == 16;
  map->textureFormat = narrow ? (map->floatFlag ? 43 : 42) : 44;
  // The codes follow the order of the depth table in CreateSourceTextures: 0 is the 16-bit format
  // and 2 the 32-bit one.
  map->depthFormat = narrow ? 0 : 2;
  const D3DFORMAT format = Graphics_D3D9_Device.FormatTable[map->textureFormat];
  const D3DFORMAT depth = narrow ? Graphics_D3D9_Device.DepthFormat16 : Graphics_D3D9_Device.DepthFormat32;
  if (format == D3DFMT_UNKNOWN || depth == D3DFMT_UNKNOWN) {
    AppendLogUtf16(u"シャドウマップデータ用のフォーマットで作成できるテクスチャフォーマットがありませんでした\n");
    return -1;
  }
  void** objects = map->backend->objects;
  const UINT w = static_cast<UINT>(map->width), h = static_cast<UINT>(map->height);
  // Slot 2 holds the depth surface. It is made first and kept if the texture fails, so a repeated
  // call makes only what is still missing.
  if (objects[2] == nullptr) {
    IDirect3DSurface9* surface = nullptr;
    if (DxApi_IDirect3DDevice9_CreateDepthStencilSurface_AnyThread(w, h, depth, D3DMULTISAMPLE_NONE, 0, FALSE, &surface,
                                                                   nullptr, async) != S_OK) {
      AppendLogUtf16(u"シャドウマップ用深度サーフェスの作成に失敗しました\n");
      return -1;
    }
    objects[2] = surface;
  }
  // Slots 0 and 1 are filled together at the end, so a texture in slot 0 means that its surface is
  // there too.
  if (objects[0] != nullptr) return 0;
  IDirect3DTexture9* texture = nullptr;
  if (DxApi_IDirect3DDevice9_CreateTexture_AnyThread(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &texture,
                                                     nullptr, async) != S_OK) {
    AppendLogUtf16(u"シャドウマップ用テクスチャの作成に失敗しました\n");
    return -1;
  }
  IDirect3DSurface9* level = nullptr;
  if (DxApi_IDirect3DTexture9_GetSurfaceLevel_AnyThread(texture, 0, &level, async) != S_OK) {
    AppendLogUtf16(u"シャドウマップ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
    // A texture without its surface is let go, so that the next call makes both again instead
    // of taking it for a finished map.
    DxApi_D3D9_ReleaseAndClear(texture, async);
    return -1;
  }
  // The slot is a void pointer, so the exact pointer type stored matters: it goes in as
  // IDirect3DBaseTexture9 and has to be read back as that type.
  objects[0] = static_cast<IDirect3DBaseTexture9*>(texture);
  objects[1] = level;
  return 0;
}

// ---- the maximum-brightness lookup ----

int Graphics_D3D9_CreateMaxBrightnessVolumeTexture() {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  constexpr UINT kSize = 128;
  // A reference to the device's own field, so creating, failing and releasing below all act on the
  // pointer that the rest of the back end sees. The previous texture is released before the new
  // one is made.
  IDirect3DVolumeTexture9*& texture = Graphics_D3D9_Device.MaxBrightnessVolumeTexture;
  IDirect3DVolumeTexture9* twin = nullptr;
  auto fail = [&](const char16_t* text) {
    AppendLogUtf16(text);
    DxApi_D3D9_ReleaseAndClear(twin);
    DxApi_D3D9_ReleaseAndClear(texture);
    return -1;
  };
  DxApi_D3D9_ReleaseAndClear(texture);
  if (DxApi_IDirect3DDevice9_CreateVolumeTexture(kSize, kSize, kSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr) !=
      S_OK) {
    texture = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  if (DxApi_IDirect3DDevice9_CreateVolumeTexture(kSize, kSize, kSize, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &twin, nullptr) !=
      S_OK) {
    twin = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャの作成に失敗しました\n");
  }
  D3DLOCKED_BOX box{};
  if (twin->LockBox(0, &box, nullptr, 0) != S_OK)
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用ボリュームテクスチャのロックに失敗しました\n");
  StopAtTestMoment("colour-table");
  for (UINT z = 0; z < kSize; ++z) {
    // Two million colours worked out one by one: seconds on a slow machine, which a signal to end
    // the program does not wait for (one look a slice, 16,384 colours).
    if (IsStartEndedBySignal()) {
      // Unlocked first, because fail releases the twin and that must not happen while it is still
      // locked.
      twin->UnlockBox(0);
      return fail(u"終了の合図を受けたため、輝度を最大にしたRGB値への変換テーブルの作成を中断しました\n");
    }
    for (UINT y = 0; y < kSize; ++y) {
      uint8_t* row = static_cast<uint8_t*>(box.pBits) + size_t(z) * box.SlicePitch + size_t(y) * box.RowPitch;
      for (UINT x = 0; x < kSize; ++x) {
        uint8_t* texel = row + x * 4;
        // x is red, y green and z blue, each doubled to turn 0 to 127 into 0 to 254: x = 100
        // stands for red 200. The texel's bytes are stored blue, green, red, hence the reversed
        // output pointers.
        Color_ToMaxBrightnessRGB(int(x * 2), int(y * 2), int(z * 2), &texel[2], &texel[1], &texel[0]);
        // Overrides the computed result near black: when all three channels are 14 or less, the
        // entry is white.
        if (x < 8 && y < 8 && z < 8) texel[0] = texel[1] = texel[2] = 255;
        texel[3] = 255;
      }
    }
  }
  StopAtTestMoment("colour-table-filled");
  twin->UnlockBox(0);
  if (DxApi_IDirect3DDevice9_UpdateTexture(twin, texture) != S_OK) return fail(u"");
  DxApi_D3D9_ReleaseAndClear(twin);
  return 0;
}

// ---- graph services ----

int Graphics_D3D9_FillGraph(GRAPHINFO* graph, int red, int green, int blue, int alpha, int async) {
  if (DxApi_IsD3D9DeviceCreated() == 0) return -1;
  if (graph == nullptr || graph->source == nullptr || !graph->source->format.drawable) return 2;
  // Queued draws are sent first and the scene is ended, so that earlier drawing into this graph
  // lands before the fill and not on top of it.
  Graphics_Platform_FlushVertices(async);
  MainThread_Call(async, [] { return static_cast<int>(Graphics_D3D9_EndScene()); });
  // Each channel keeps only its low 8 bits, so 256 becomes 0 instead of spilling into the next
  // channel. Alpha 255, red 128, green 64 and blue 0 pack to 0xFF804000.
  const D3DCOLOR colour = D3DCOLOR(alpha & 0xFF) << 24 | D3DCOLOR(red & 0xFF) << 16 | D3DCOLOR(green & 0xFF) << 8 | D3DCOLOR(blue & 0xFF);
  for (int d = 0; d < graph->drawPieceCount; ++d) {
    const GRAPHDRAWPIECE& piece = graph->drawPieces()[d];
    const GRAPHTEX_D3D9* t = Graphics_D3D9_PieceRecord(piece.texturePiece);
    if (t == nullptr || t->surfaces[0] == nullptr) continue;
    // Limited to the piece's own rectangle, so other areas of the same texture keep their pixels.
    const RECT r{piece.textureX, piece.textureY, piece.textureX + piece.width, piece.textureY + piece.height};
    DxApi_IDirect3DDevice9_ColorFill_AnyThread(t->surfaces[0], &r, colour, async);
  }
  return 0;
}

// Copies the multisampled surface onto the ordinary surface of the given face, which is the one
// that can be sampled as a texture. A piece without multisampling needs no copy and still returns
// 0.
int Graphics_D3D9_ResolveMultiSampleSurface(GRAPHTEX_D3D9* piece, int face) {
  if (piece != nullptr && piece->multisampleSurface != nullptr && piece->surfaces[face] != nullptr)
    DxApi_IDirect3DDevice9_StretchRect(piece->multisampleSurface, nullptr, piece->surfaces[face], nullptr, D3DTEXF_NONE);
  return 0;
}

bool Graphics_D3D9_ReadDrawTargetRgb(int x, int y, uint32_t* rgb) {
  // Batched vertices must reach the target before it is read, or the pixel would lack the latest
  // draws.
  Graphics_Platform_FlushVertices(0);
  Graphics_D3D9_EndScene();
  const RECT r{x, y, x + 1, y + 1};
  BASEIMAGE image{};
  // Locks just the one pixel. On failure false is returned with rgb untouched; after success the
  // unlock at the end must always run, so the format branches below do not return early.
  if (Graphics_Screen_LockToBaseImage(&r, &image, DrawSettings.DrawTarget[0], DrawSettings.DrawTargetSurface[0], 0, 1, 0) < 0)
    return false;
  const COLORFORMAT& f = image.ColorFormat;
  int red = 0, green = 0, blue = 0;
  const auto* p = static_cast<const uint8_t*>(image.Pixels);
  if (f.FloatFlag) {
    auto channel = [&](int i) -> int {
      if (i >= f.ChannelCount) return 255;  // a channel the format lacks counts as 1.0
      float v;
      if (f.ChannelBits == 16) {
        uint16_t h;
        std::memcpy(&h, p + i * 2, 2);
        v = ConvertHalfToFloat(h);
      } else if (f.ChannelBits == 32) {
        std::memcpy(&v, p + i * 4, 4);
      } else {
        return 0;
      }
      // Values are cut to the range 0 to 1 and truncated, so 0.5 gives 127. Brighter values than
      // 1.0 in a floating-point target all read as 255.
      return v <= 0.0f ? 0 : v >= 1.0f ? 255 : int(v * 255.0f);
    };
    red = channel(0);
    green = channel(1);
    blue = channel(2);
  } else if (f.ChannelCount == 0 && (f.ColorBits == 16 || f.ColorBits == 32)) {
    uint32_t v = 0;
    std::memcpy(&v, p, f.ColorBits / 8);
    auto unpack = [&](uint32_t mask, int shift, int width) {
      // Guards the division below: a channel of width 0 would divide by 0.
      if (width == 0) return 0;
      const uint32_t c = (v & mask) >> shift;
      // Scales a channel of any width to 0 to 255, rounding down. In a 5-bit channel, 16 gives 16
      // x 255 / 31 = 131 and 31 gives exactly 255.
      return int(c * 255 / ((1u << width) - 1));
    };
    red = unpack(f.RedMask, f.RedShift, f.RedWidth);
    green = unpack(f.GreenMask, f.GreenShift, f.GreenWidth);
    blue = unpack(f.BlueMask, f.BlueShift, f.BlueWidth);
  }
  Graphics_Screen_UnlockBaseImage();
  *rgb = uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
  return true;
}

int Graphics_D3D9_ReadDrawTargetPixel(int x, int y) {
  uint32_t rgb = 0;
  if (!Graphics_D3D9_ReadDrawTargetRgb(x, y, &rgb)) return -1;
  return int(0xFF000000u | rgb);
}

}  // namespace ZeRad
