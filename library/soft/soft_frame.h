// Checks and geometry helpers shared by the software drawing frames: which images a draw
// accepts, the effective clip rectangle, rectangle clipping and the truncating conversion.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "library/soft/memimg.h"
#include "library/soft/soft_kernels.h"

namespace ZeRad::soft {

// The largest sources each frame's arithmetic can address. The unscaled copy steps through
// whole pixels and takes any size. The stretched copy's 16.16 steps are 32-bit: a source side
// of up to 65535 pixels keeps the step of a shrunk side above 0, and a source pixel may cover
// up to 32767 destination pixels; the rectangle may be of any size, as only its part in the
// draw area is visited. The rotated draw and the triangles place positions in signed 14.18
// values, which reach 8192 pixels.
inline constexpr int kMaxStretchSourceSide = 65535;
inline constexpr int kMaxStretchPixelCover = 32767;
inline constexpr int kMaxFixedSourceSide = 8192;

// The draws that refuse a size beyond their arithmetic, for the log line that says so.
enum class SizeRefusal { StretchSource, StretchRect, Rotated, Triangle };

// Writes to the library log that a draw leaves out a source of width x height pixels, above
// limit pixels a side (for StretchRect: a rectangle of width x height in which a source pixel
// covers more than limit pixels). A draw refused on every frame would fill the log, so each
// image is logged once for each kind of refusal.
void LogSizeRefusal(SizeRefusal what, const MEMIMG* src, int64_t width, int64_t height, int limit);

// False, with the refusal logged, when the source is wider or taller than limit.
inline bool SourceWithin(const MEMIMG* src, int limit, SizeRefusal what) {
  if (src->width <= limit && src->height <= limit) return true;
  LogSizeRefusal(what, src, src->width, src->height, limit);
  return false;
}

// Truncates toward zero; NaN and values outside the int32 range give INT32_MIN.
inline int32_t TruncToInt(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// ClipRectToRect: raises right to left and bottom to top where they are less, then clamps
// every edge into the clip rectangle.
inline void ClipRect(MemImgRect& r, const MemImgRect& c) {
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  r.left = std::clamp(r.left, c.left, c.right);
  r.right = std::clamp(r.right, c.left, c.right);
  r.top = std::clamp(r.top, c.top, c.bottom);
  r.bottom = std::clamp(r.bottom, c.top, c.bottom);
}

// The draw area intersected with the destination; false when nothing can be drawn.
inline bool DrawAreaIn(const MEMIMG* dest, MemImgRect& out) {
  const MemImgRect a = MemImg_DrawArea;
  out.left = std::max(a.left, 0);
  out.top = std::max(a.top, 0);
  out.right = std::min(a.right, dest->width);
  out.bottom = std::min(a.bottom, dest->height);
  return out.left < out.right && out.top < out.bottom;
}

inline bool ImageUsable(const MEMIMG* img) {
  return MemImg_IsValid(img) && img->pixels != nullptr && img->width >= 0 && img->height >= 0;
}

// A destination of the given pixel kind that the draws can write: 16-bit or 32-bit direct
// colour without alpha.
inline bool DestWritable(const MEMIMG* dest) {
  if (!ImageUsable(dest)) return false;
  const MEMIMG_STORE* st = dest->store;
  return (st->kind == kMemImgKind16 || st->kind == kMemImgKind32) && !st->paletteFlag &&
         st->alphaFlag != 1 && st->bytesPerPixel == (st->kind == kMemImgKind32 ? 4 : 2);
}

// A source the image draws accept into dest: same kind, not empty. Each frame checks the
// size its arithmetic holds.
inline bool SourceFits(const MEMIMG* src, const MEMIMG* dest) {
  if (!ImageUsable(src)) return false;
  const MEMIMG_STORE* st = src->store;
  if (st->kind != dest->store->kind) return false;
  if (src->width < 1 || src->height < 1) return false;
  if (st->paletteFlag && st->palette == nullptr) return false;
  return true;
}

// A blend image must cover the source, one byte per source pixel.
inline bool BlendFits(const MEMIMG* blend, const MEMIMG* src) {
  if (blend == nullptr) return true;
  return ImageUsable(blend) && blend->width >= src->width && blend->height >= src->height;
}

inline Src SourceForm(const MEMIMG_STORE* st) {
  if (st->paletteFlag == 1) return Src::Palette;
  return st->alphaFlag == 1 ? Src::DirectAlpha : Src::Direct;
}

inline Fmt FormatOf(const MEMIMG_STORE* st) {
  return st->kind == kMemImgKind32 ? Fmt::k32 : Fmt::k16;
}

// The rows of the current state with the source's key and palette.
inline DrawRows RowsFor(const MEMIMG* src) {
  DrawRows r = CurrentRows();
  if (src != nullptr) {
    r.key = src->store->colorKey;
    r.palette = static_cast<const uint8_t*>(src->store->palette);
  }
  return r;
}

}  // namespace ZeRad::soft
