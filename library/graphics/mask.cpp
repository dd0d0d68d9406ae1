// The mask layer, Mask handles and the software draw bracket.
#include "library/graphics/mask.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask_platform.h"
#include "library/graphics/screen_mode.h"
#include "library/image/block_compression.h"
#include "library/image/image_load.h"
#include "library/files/file_path.h"
#include "library/image/pixel_convert.h"
#include "library/soft/soft_draw.h"

namespace ZeRad {

// Lets a mask decide which drawn pixels reach the draw target. With the software renderer, drawing
// goes to a work image while the layer is active: Mask_BeginDraw copies the target's box into it,
// and Mask_EndDraw brings back what the layer bitmap or a mask graph admits. With a hardware back
// end the same calls hand over to the Mask_Platform functions. Mask handles are separate bitmaps,
// filled at once or by a queued job, which StampMask combines into the layer. Mask_Initialize must
// come first; MaskState holds what the functions share.
MASK_STATE MaskState{};

namespace {

// Rounds up to a multiple of four bytes: width 5 gives 8, width 8 stays 8.
int Pitch(int width) { return (width + 3) / 4 * 4; }

// The size is worked out in 64 bits, so a large product is refused rather than wrapped. The zeroed
// bytes matter: a new layer bitmap holds nothing back.
uint8_t* AllocBitmap(int pitch, int height) {
  const uint64_t bytes = uint64_t(pitch) * uint64_t(height);
  if (bytes == 0 || bytes > 0x7FFFFFFF) return nullptr;
  return static_cast<uint8_t*>(MemAllocZeroed(static_cast<uint32_t>(bytes), "mask", __LINE__));
}

// The handle table calls this for a mask being deleted; only the bitmap is freed here, not the
// record.
int DeleteMaskRecord(HANDLEHEAD* record) {
  auto* m = reinterpret_cast<MASKINFO*>(record);
  if (m->bitmap != nullptr) MemFree(m->bitmap);
  m->bitmap = nullptr;
  m->bitmapValid = 0;
  return 0;
}

MASKINFO* GetMask(int handle) {
  // The type bits are tested before the lookup, so a handle of another kind is never read as a
  // MASKINFO.
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != HANDLETYPE_MASK)
    return nullptr;
  return reinterpret_cast<MASKINFO*>(Handle_GetRecordWait(handle));
}

// The real draw target's image (what drawing lands in when the mask is off).
MEMIMG* RealTarget() {
  // A negative target, or a graph without a source, falls back to the software screen.
  const int target = DrawSettings.DrawTarget[0];
  if (target >= 0) {
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(target);
    if (g != nullptr && g->source != nullptr) return &g->soft;
  }
  return &Graphics_SoftScreen;
}

// The draw area held inside the layer bitmap and the target.
bool ClipToLayer(RECT* r, const MEMIMG* target) {
  // After both cuts the same coordinates are valid in the layer bitmap and in the target,
  // whichever of the two is smaller. False means nothing is left to draw.
  ClipRectToRect(r, &DrawSettings.ClipArea);
  const RECT layer{0, 0, std::min(MaskState.width, target->width),
                   std::min(MaskState.height, target->height)};
  ClipRectToRect(r, &layer);
  return r->left < r->right && r->top < r->bottom;
}

// The mask value of the graph's pixel (x, y) in the chosen channel: 0 alpha, 1 red, 2 green,
// 3 blue. A graph without alpha is opaque but for its transparent colour. Beyond the graph's
// right and bottom edges the nearest edge pixel decides, as the hardware back ends sample the
// graph's texture over the whole draw, clamped at its edges.
int GraphMaskValue(const MEMIMG& graph, int x, int y, int channel) {
  if (graph.width <= 0 || graph.height <= 0) return 0;
  // Only the far edges are clamped: in a graph 64 wide, x = 70 reads column 63. Negative
  // coordinates must already have been cut off, as ClipToLayer does.
  x = std::min(x, graph.width - 1);
  y = std::min(y, graph.height - 1);
  const MEMIMG_STORE* s = graph.store;
  const uint8_t* p = graph.pixels + static_cast<int64_t>(y) * s->pitch + static_cast<int64_t>(x) * s->bytesPerPixel;
  uint32_t r, g, b, a;
  uint32_t raw;
  if (s->bytesPerPixel == 4 && s->kind == 1) {
    std::memcpy(&raw, p, 4);
    b = raw & 0xFF;
    g = (raw >> 8) & 0xFF;
    r = (raw >> 16) & 0xFF;
    a = s->alphaFlag ? raw >> 24 : 255;
    // The transparent colour is compared without the top byte, and counts only when the image has
    // no alpha of its own.
    if (!s->alphaFlag && s->colorKeyFlag && (raw & 0xFFFFFF) == (s->colorKey & 0xFFFFFF)) a = 0;
  } else if (s->kind == 0 && (s->bytesPerPixel == 2 || s->bytesPerPixel == 4)) {
    uint16_t w;
    std::memcpy(&w, p, 2);
    raw = w;
    // Widens the 5-6-5 fields to 0-255: a red of 31 gives 255 and 16 gives 131.
    r = ((w >> 11) & 31) * 255 / 31;
    g = ((w >> 5) & 63) * 255 / 63;
    b = (w & 31) * 255 / 31;
    a = s->alphaFlag && s->bytesPerPixel == 4 ? p[2] : 255;
    if (!s->alphaFlag && s->colorKeyFlag && raw == (s->colorKey & 0xFFFF)) a = 0;
  } else {
    // Other pixel layouts give 0, which admits drawing fully, or not at all when reversed.
    return 0;
  }
  const uint32_t values[4] = {a, r, g, b};
  return static_cast<int>(values[channel & 3]);
}

// Weighs each drawn pixel of the work image against the target's by the mask graph: a mask
// value v takes (255 - v) / 255 of the drawn pixel (v / 255 reversed), rounded to the nearest.
void ComposeThroughGraph(const MEMIMG& graph, MEMIMG* target, const RECT& box) {
  // The caller must have checked that both images use the same pixel size, 2 or 4 bytes, and that
  // the box lies inside both.
  const MEMIMG_STORE* ts = target->store;
  const MEMIMG_STORE* ws = MaskState.work.store;
  const int bpp = ts->bytesPerPixel;
  // Adding 127 before the division rounds to the nearest. Drawn 200 over kept 100 with weight 128
  // is (25600 + 12700 + 127) / 255 = 150.
  auto mix = [](uint32_t drawn, uint32_t kept, uint32_t weight) {
    return (drawn * weight + kept * (255 - weight) + 127) / 255;
  };
  for (int y = box.top; y < box.bottom; ++y) {
    uint8_t* dst = target->pixels + static_cast<int64_t>(y) * ts->pitch;
    const uint8_t* src = MaskState.work.pixels + static_cast<int64_t>(y) * ws->pitch;
    for (int x = box.left; x < box.right; ++x) {
      const uint32_t v = static_cast<uint32_t>(GraphMaskValue(graph, x, y, MaskState.channel));
      const uint32_t weight = MaskState.reverse ? v : 255 - v;
      if (weight == 0) continue;
      uint8_t* d = dst + x * bpp;
      const uint8_t* s = src + x * bpp;
      if (bpp == 4) {
        for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(mix(s[c], d[c], weight));
      } else {
        uint16_t dw, sw;
        std::memcpy(&dw, d, 2);
        std::memcpy(&sw, s, 2);
        // Each field is mixed by itself, since mixing the whole word would carry from one colour
        // into the next. A result never exceeds the larger input, so it still fits its field.
        const uint32_t r = mix(sw >> 11, dw >> 11, weight);
        const uint32_t g = mix((sw >> 5) & 63, (dw >> 5) & 63, weight);
        const uint32_t b = mix(sw & 31, dw & 31, weight);
        const uint16_t out = static_cast<uint16_t>(r << 11 | g << 5 | b);
        std::memcpy(d, &out, 2);
      }
    }
  }
}

}  // namespace

int Mask_Initialize() {
  if (MaskState.systemUp) return -1;
  if (Handle_RegisterType(HANDLETYPE_MASK, sizeof(MASKINFO), kMaskHandleMax, nullptr,
                          DeleteMaskRecord, nullptr, u"Mask") != 0)
    return -1;
  MaskState = MASK_STATE{};
  MaskState.systemUp = 1;
  // The switch is on from the start, but active stays 0 until a layer has been created.
  MaskState.enabled = 1;
  return 0;
}

int Mask_Terminate() {
  if (!MaskState.systemUp) return -1;
  // This must run while systemUp is still set, because DeleteMaskLayer refuses to work otherwise.
  // The handles are likewise released before their type is unregistered.
  DeleteMaskLayer();
  Handle_ReleaseAll(HANDLETYPE_MASK, nullptr);
  Handle_UnregisterType(HANDLETYPE_MASK);
  MaskState = MASK_STATE{};
  return 0;
}

// Makes or enlarges the bitmap and the work image, keeping what they hold. With create 0 it does
// nothing and succeeds, which lets Mask_RecreateLayer call it when there is no layer.
int Mask_CreateLayerStorage(int create, int width, int height) {
  if (!create) return 0;
  uint8_t* oldBitmap = nullptr;
  int oldPitch = 0, oldW = 0, oldH = 0;
  MEMIMG oldWork{};
  bool grown = false;
  if (MaskState.bitmap != nullptr) {
    // An existing layer never shrinks: 640x480 asked to become 800x400 becomes 800x480.
    width = std::max(width, MaskState.width);
    height = std::max(height, MaskState.height);
    if (width > MaskState.width || height > MaskState.height) {
      grown = true;
      // The old storage is set aside rather than freed, as its contents are copied over once the
      // new storage exists.
      oldBitmap = MaskState.bitmap;
      oldPitch = MaskState.pitch;
      oldW = MaskState.width;
      oldH = MaskState.height;
      oldWork = MaskState.work;
      MaskState.work = MEMIMG{};
      MaskState.workMade = 0;
      MaskState.bitmap = nullptr;
      if (GraphSystem.HardwareActive) Mask_Platform_KeepOldSurfaces();
    }
  }
  MaskState.width = width;
  MaskState.height = height;
  if (MaskState.bitmap == nullptr) {
    MaskState.pitch = Pitch(width);
    MaskState.bitmap = AllocBitmap(MaskState.pitch, height);
    if (MaskState.bitmap == nullptr) {
      // Puts the old bitmap, sizes and work image back, so that a failed enlargement leaves the
      // software layer as it was.
      MaskState.bitmap = oldBitmap;
      MaskState.pitch = oldPitch;
      MaskState.width = oldW;
      MaskState.height = oldH;
      if (grown) {
        MaskState.work = oldWork;
        MaskState.workMade = MemImg_IsValid(&oldWork);
      }
      return -1;
    }
  }
  if (GraphSystem.HardwareActive && Mask_Platform_CreateSurfaces(width, height) != 0) return -1;
  if (!GraphSystem.HardwareActive && !MaskState.workMade) {
    MaskState.work = MEMIMG{};
    // A failure here is only logged and the function may still return 0, so callers that need the
    // work image must test workMade.
    if (MemImg_CreateDefault(&MaskState.work, width, height, -1) != 0) {
      AppendLogUtf16(u"マスク用 MEMIMG の作成に失敗しました\n");
    } else {
      MaskState.workMade = 1;
    }
  }
  if (grown) {
    // Copied row by row because the two pitches can differ. The added columns and rows keep their
    // zeros and admit drawing.
    for (int y = 0; y < oldH; ++y)
      std::memcpy(MaskState.bitmap + static_cast<size_t>(y) * MaskState.pitch,
                  oldBitmap + static_cast<size_t>(y) * oldPitch, oldW);
    MemFree(oldBitmap);
    if (MemImg_IsValid(&oldWork)) {
      if (MaskState.workMade) {
        // The copy goes through the ordinary image draw, which obeys the global draw area and
        // blend mode. Both are set so that the whole old image is copied plainly, then put back
        // for the caller.
        const MemImgRect saved = MemImg_DrawArea;
        const MemImgRect whole{0, 0, MaskState.width, MaskState.height};
        MemImg_SetDrawArea(&whole);
        const int mode = MemImg_BlendMode, param = MemImg_BlendParam;
        MemImg_SetBlendMode(0, 255);
        MemImg_DrawImage(&MaskState.work, &oldWork, 0, 0, 0, nullptr);
        MemImg_SetBlendMode(mode, param);
        MemImg_SetDrawArea(&saved);
      }
      MemImg_Release(&oldWork);
    }
    if (GraphSystem.HardwareActive && Mask_Platform_CopyOldSurfaces(oldW, oldH) != 0) return -1;
  }
  return 0;
}

int CreateMaskLayer() {
  if (!MaskState.systemUp) return -1;
  WaitWhileInactive();
  // A layer without storage would leave drawing unmasked while it claims to mask it.
  if (Mask_CreateLayerStorage(1, Screen.width, Screen.height) != 0) return -1;
  // Storage creation can succeed without a work image, and the software renderer cannot mask
  // without one.
  if (!GraphSystem.HardwareActive && !MaskState.workMade) return -1;
  MaskState.created = 1;
  MaskState.active = MaskState.enabled;
  // Creating a layer switches masking on, even if it had been switched off before.
  return SetMaskEnabled(1);
}

int DeleteMaskLayer() {
  if (!MaskState.systemUp) return -1;
  // Closes an open bracket while the bitmap and work image still exist; after the release there
  // would be nothing to bring its drawing back from.
  if (MaskState.enabled && MaskState.bitmap != nullptr) SetMaskEnabled(0);
  Mask_ReleaseSurfaces();
  MaskState.created = 0;
  MaskState.active = 0;
  MaskState.nesting = 0;
  MaskState.width = MaskState.height = 0;
  // With active now 0 this points drawing at the real target, not at the released work image.
  Mask_ApplySoftTarget();
  return 0;
}

// The pointers are cleared, so a second call frees nothing twice. The created flag is left alone,
// which allows Mask_RecreateLayer to build the storage again.
int Mask_ReleaseSurfaces() {
  if (MaskState.bitmap != nullptr) MemFree(MaskState.bitmap);
  MaskState.bitmap = nullptr;
  if (MaskState.workMade) MemImg_Release(&MaskState.work);
  MaskState.work = MEMIMG{};
  MaskState.workMade = 0;
  Mask_Platform_ReleaseSurfaces();
  return 0;
}

int Mask_RecreateLayer() {
  if (!MaskState.systemUp) return -1;
  // Takes its size from the current draw target, whereas CreateMaskLayer uses the screen's.
  if (Mask_CreateLayerStorage(MaskState.created, DrawSettings.DrawTargetWidth,
                              DrawSettings.DrawTargetHeight) != 0)
    return -1;
  if (MaskState.enabled && MaskState.bitmap != nullptr) SetMaskEnabled(1);
  return 0;
}

void Mask_ApplySoftTarget() {
  if (GraphSystem.HardwareActive) {
    Mask_Platform_ApplyState();
    return;
  }
  // Must run again whenever active, workMade or the draw target changes, since the pointer is not
  // worked out anew at each draw.
  Graphics_SoftTarget = MaskState.active && MaskState.workMade ? &MaskState.work : RealTarget();
}

int SetMaskEnabled(int flag) {
  if (!MaskState.systemUp || MaskState.bitmap == nullptr) return -1;
  // The open bracket is closed before the flags change, because Mask_CloseBracket skips
  // Mask_EndDraw once active is 0.
  Mask_CloseBracket();
  MaskState.enabled = flag ? 1 : 0;
  MaskState.active = MaskState.enabled && MaskState.created ? 1 : 0;
  Mask_ApplySoftTarget();
  return 0;
}

// Enabled is the caller's switch; active also needs a created layer.
int GetMaskEnabled() { return MaskState.enabled; }
int Mask_IsEnabled() { return MaskState.enabled; }
int Mask_IsActive() { return MaskState.active; }

int Mask_CloseBracket() {
  if (!MaskState.pending) return 0;
  // Cleared before the end runs, so the same bracket cannot be closed twice. The end covers the
  // whole clip area.
  MaskState.pending = 0;
  if (MaskState.active) Mask_EndDraw(DrawSettings.ClipArea);
  return 0;
}

int Mask_BeginDraw(RECT box) {
  Mask_CloseBracket();
  // Brackets may nest, and only the outermost begin and end do any work. The count rises even when
  // the mask is inactive or the box is empty, so each begin needs its own end.
  if (MaskState.nesting++ != 0) return 0;
  if (GraphSystem.HardwareActive) {
    ClipRectToRect(&box, &DrawSettings.ClipArea);
    Mask_Platform_BeginDraw(&box);
    return 0;
  }
  if (!MaskState.active || !MaskState.workMade) return 0;
  MEMIMG* target = RealTarget();
  if (!ClipToLayer(&box, target)) return 0;
  // Drawing starts from what the target holds.
  MemImg_Blit(&MaskState.work, target, &box, box.left, box.top);
  return 0;
}

// The box should match the one given to Mask_BeginDraw. Outside that box the work image was not
// refreshed, so older contents could be copied to the target.
int Mask_EndDraw(RECT box) {
  // An end without a begin leaves the count at zero.
  if (MaskState.nesting <= 0) {
    MaskState.nesting = 0;
    return 0;
  }
  if (--MaskState.nesting != 0) return 0;
  if (GraphSystem.HardwareActive) {
    ClipRectToRect(&box, &DrawSettings.ClipArea);
    if (box.left < box.right && box.top < box.bottom) Mask_Platform_EndDraw(&box);
    return 0;
  }
  if (!MaskState.active || !MaskState.workMade) return 0;
  MEMIMG* target = RealTarget();
  if (!ClipToLayer(&box, target)) return 0;
  const MEMIMG_STORE* ts = target->store;
  const MEMIMG_STORE* ws = MaskState.work.store;
  const int bpp = ts->bytesPerPixel;
  // Pixels are moved as raw bytes, so nothing is brought back unless both images have the same
  // pixel size.
  if ((bpp != 2 && bpp != 4) || ws->bytesPerPixel != bpp) return 0;
  // A mask graph takes the place of the layer bitmap; the two are not combined.
  if (const int graph = Mask_CurrentGraph(); graph != 0) {
    ComposeThroughGraph(Graphics_Image_GetGraphInfo(graph)->soft, target, box);
    return 0;
  }
  // Reversed, drawing lands where the bitmap holds it back.
  const bool reverse = MaskState.reverse != 0;
  for (int y = box.top; y < box.bottom; ++y) {
    const uint8_t* mask = MaskState.bitmap + static_cast<size_t>(y) * MaskState.pitch;
    uint8_t* dst = target->pixels + static_cast<int64_t>(y) * ts->pitch;
    const uint8_t* src = MaskState.work.pixels + static_cast<int64_t>(y) * ws->pitch;
    for (int x = box.left; x < box.right; ++x) {
      // A zero byte admits the drawn pixel and any other value keeps the target's; reverse swaps
      // the two. There are no partial weights here, unlike with a mask graph.
      if ((mask[x] == 0) != reverse) std::memcpy(dst + x * bpp, src + x * bpp, bpp);
    }
  }
  return 0;
}

int Mask_CurrentGraph() {
  // A graph deleted since it was set is dropped here, and the layer bitmap decides again.
  if (MaskState.graph != 0 && !Graphics_Image_IsValidGraph(MaskState.graph)) MaskState.graph = 0;
  return MaskState.graph;
}

// Both 0 and -1 remove the graph, though the channel must still be 0 to 3. The arguments are
// checked first, so a refused call leaves the open bracket and the settings untouched.
int SetMaskGraph(int graph, int channel) {
  if (!MaskState.systemUp) return -1;
  if (graph == -1) graph = 0;
  if (graph != 0 && !Graphics_Image_IsValidGraph(graph)) return -1;
  if (channel < 0 || channel > 3) return -1;
  // A bracket already open ends with the mask it began with.
  Mask_CloseBracket();
  MaskState.graph = graph;
  MaskState.channel = channel;
  return 0;
}

int SetMaskReverse(int flag) {
  if (!MaskState.systemUp) return -1;
  // Drawing already done in the open bracket is brought back under the old direction.
  Mask_CloseBracket();
  MaskState.reverse = flag ? 1 : 0;
  return 0;
}

int FillMaskLayer(int flag) {
  if (!MaskState.systemUp || MaskState.bitmap == nullptr) return -1;
  WaitWhileInactive();
  // A nonzero flag holds drawing back everywhere and 0 admits it everywhere, or the opposite when
  // reversed. The row padding is filled too, which does no harm.
  std::memset(MaskState.bitmap, flag ? 0xFF : 0,
              static_cast<size_t>(MaskState.pitch) * MaskState.height);
  if (GraphSystem.HardwareActive) Mask_Platform_Fill(flag);
  return 0;
}

// Without a layer, or with a mask that has no bitmap, it returns 0 and changes nothing; only a bad
// handle or a system that is not up gives -1.
int StampMask(int x, int y, int mask, int mode) {
  if (!MaskState.systemUp) return -1;
  MASKINFO* m = GetMask(mask);
  if (m == nullptr) return -1;
  if (MaskState.bitmap == nullptr || m->bitmap == nullptr) return 0;
  RECT r{x, y, x + m->width, y + m->height};
  ClipRectToRect(&r, &DrawSettings.ClipArea);
  const RECT layer{0, 0, MaskState.width, MaskState.height};
  ClipRectToRect(&r, &layer);
  if (r.left >= r.right || r.top >= r.bottom) return 0;
  const int n = r.right - r.left;
  for (int row = r.top; row < r.bottom; ++row) {
    // Skips the part of the mask that was cut off: with x = -3 and r.left = 0, reading starts at
    // the mask's column 3.
    const uint8_t* src = m->bitmap + static_cast<size_t>(row - y) * m->pitch + (r.left - x);
    uint8_t* dst = MaskState.bitmap + static_cast<size_t>(row) * MaskState.pitch + r.left;
    // Mode 0 keeps only bits set in both, mode 1 adds the mask's bits and mode 2 replaces the
    // layer's. Any other mode leaves the bitmap as it is.
    switch (mode) {
      case 0: for (int i = 0; i < n; ++i) dst[i] &= src[i]; break;
      case 1: for (int i = 0; i < n; ++i) dst[i] |= src[i]; break;
      case 2: std::memcpy(dst, src, n); break;
      default: break;
    }
  }
  if (GraphSystem.HardwareActive) Mask_Platform_UpdateTexture(&r);
  return 0;
}

namespace {

// Fills a mask handle's bitmap from an image: each pixel's blue channel, after the image is
// brought to plain 24-bit RGB when it is in another form.
int CopyImageToMask(const BASEIMAGE* image, int handle) {
  BASEIMAGE rgb{};
  const BASEIMAGE* use = image;
  const COLORFORMAT& cf = image->ColorFormat;
  // These masks put blue in a pixel's first byte, which the copy loop below relies on.
  const bool plain = cf.Format == 0 && (cf.ColorBits == 24 || cf.ColorBits == 32) &&
                     cf.RedMask == 0xFF0000 && cf.GreenMask == 0xFF00 && cf.BlueMask == 0xFF;
  if (!plain) {
    if (CreateRGB8BaseImage(image->Width, image->Height, &rgb) != 0) return -1;
    // The blit takes a writable pointer while the caller's image is const, so it is given a copy
    // of the structure.
    BASEIMAGE source = *image;
    if (BlitBaseImageAt(0, 0, &source, &rgb) < 0) {
      FreeBaseImage(&rgb);
      return -1;
    }
    use = &rgb;
  }
  // The handle must not have a bitmap yet, since the pointer is overwritten without being freed;
  // both creating functions pass a fresh handle. A handle that no longer has a record ends in -1.
  MASKINFO* m = reinterpret_cast<MASKINFO*>(Handle_GetRecord(handle));
  int result = -1;
  if (m != nullptr) {
    m->pitch = Pitch(use->Width);
    m->bitmap = AllocBitmap(m->pitch, use->Height);
    if (m->bitmap != nullptr) {
      m->bitmapValid = 1;
      m->width = use->Width;
      m->height = use->Height;
      const int bpp = use->ColorFormat.BytesPerPixel;
      for (int y = 0; y < use->Height; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(use->Pixels) +
                             static_cast<int64_t>(y) * use->Pitch;
        for (int x = 0; x < use->Width; ++x)
          m->bitmap[static_cast<size_t>(y) * m->pitch + x] = row[x * bpp];
      }
      result = 0;
    }
  }
  if (use == &rgb) FreeBaseImage(&rgb);
  return result;
}

// Loads the image file through the file layer and makes it the mask's bitmap.
int SetupFromFile(int handle, const char16_t* path) {
  BASEIMAGE image{};
  if (BaseImage_LoadWithCurrentParams(path, nullptr, 0, 0, 0, 0, 0, &image, nullptr, nullptr) < 0)
    return -1;
  int result = -1;
  // Compressed formats are unpacked first. If that fails the result stays -1, and the image is
  // freed either way.
  if (image.ColorFormat.Format == 0 || DecompressBaseImage(&image, 1) == 0)
    result = CopyImageToMask(&image, handle);
  FreeBaseImage(&image);
  return result;
}

void LoadJob(ASYNCJOB* job) {
  const uint8_t* block = job->Params();
  int offset = 0;
  // The values must be read in the order in which QueueLoad packed them: handle, then path.
  const int handle = AsyncParam_GetInt(block, &offset);
  const char16_t* path = AsyncParam_GetWideString(block, &offset);
  const int result = SetupFromFile(handle, path);
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_MASK);
  if (type == nullptr) return;
  Lock_Enter(&type->lock, "mask", __LINE__);
  // The record is looked up again under the lock, as the handle may have gone during the load. A
  // failed load marks it for deletion, because the caller already holds the handle and can no
  // longer be given -1.
  if (HANDLEHEAD* head = Handle_GetRecord(handle); head != nullptr) {
    head->asyncLoadResult = result;
    if (result != 0) head->deleteAfterLoad = 1;
  }
  Handle_EndAsyncLoad(handle);
  Lock_Leave(&type->lock);
}

// Queues the load of a mask; the handle is marked as loading until the job ends.
int QueueLoad(int handle, const char16_t* path) {
  std::vector<char16_t> full(4096, 0);
  // A full path does not depend on the current directory at the time the job runs. If it cannot be
  // made, the path is used as given.
  const char16_t* fullPath =
      File_Path_MakeFull(path, full.data(), full.size() * sizeof(char16_t), nullptr) == 0
          ? full.data()
          : path;
  // Runs twice, first without a block to measure the size and then to write, so the size always
  // matches what is written.
  auto pack = [&](uint8_t* block, int* offset) {
    AsyncParam_PutInt(block, offset, handle);
    AsyncParam_PutWideString(block, offset, fullPath);
  };
  int size = 0;
  pack(nullptr, &size);
  ASYNCJOB* job = AsyncLoad_AllocJob(size);
  if (job == nullptr) return -1;
  job->function = LoadJob;
  int offset = 0;
  pack(job->Params(), &offset);
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_MASK);
  // The type lock keeps the job from ending the load before it is marked.
  Lock_Enter(&type->lock, "mask", __LINE__);
  if (AsyncLoad_AddJob(job) != 0) {
    Lock_Leave(&type->lock);
    // A job that was not accepted still belongs to this function.
    MemFree(job);
    return -1;
  }
  Handle_BeginAsyncLoad(handle, job->index);
  Lock_Leave(&type->lock);
  return 0;
}

}  // namespace

int Mask_CreateFromBaseImage(const BASEIMAGE* image) {
  if (!MaskState.systemUp || image == nullptr || image->Pixels == nullptr) return -1;
  const int handle = Handle_Allocate(HANDLETYPE_MASK, 0, -1);
  if (handle == -1) return -1;
  // The caller keeps its image; the mask holds its own copy of the pixels.
  if (CopyImageToMask(image, handle) != 0) {
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

int Mask_LoadFromFile(const char16_t* path, int asyncFlag) {
  if (!MaskState.systemUp || path == nullptr) return -1;
  WaitWhileInactive();
  const int handle = Handle_Allocate(HANDLETYPE_MASK, 0, -1);
  if (handle == -1) return -1;
  // A queued load returns the handle before the file has been read, so -1 then means only that
  // queuing failed. A direct load reports a bad file at once.
  const int result = asyncFlag ? QueueLoad(handle, path) : SetupFromFile(handle, path);
  if (result != 0) {
    Handle_Release(handle);
    return -1;
  }
  return handle;
}

int LoadMaskFile(const char* path) {
  NarrowPathToWide wide;
  if (wide.Convert(path) != 0) return -1;
  return Mask_LoadFromFile(wide.path(), GetAsyncLoadFlag());
}

int GetMaskSize(int* width, int* height, int mask) {
  MASKINFO* m = GetMask(mask);
  if (m == nullptr) return -1;
  if (width != nullptr) *width = m->width;
  if (height != nullptr) *height = m->height;
  return 0;
}

int DeleteAllMasks() {
  if (!MaskState.systemUp) return -1;
  // The layer keeps what was stamped into it, since StampMask copies bytes and holds no reference
  // to the mask.
  return Handle_ReleaseAll(HANDLETYPE_MASK, nullptr);
}

}  // namespace ZeRad
