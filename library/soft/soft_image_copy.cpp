// Image copies of the software renderer: one MEMIMG drawn into another unscaled
// (MemImg_DrawImage) or stretched and mirrored (MemImg_DrawImageStretched), one loop per
// format, source form, blend mode and option, chosen once per call.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "library/soft/soft_draw.h"
#include "library/soft/soft_frame.h"
#include "library/soft/soft_kernels.h"
#include "library/soft/soft_span_simd.h"

namespace ZeRad {
namespace {

using namespace soft;

struct CopyArgs {
  uint8_t* dst;
  ptrdiff_t dstPitch;
  const uint8_t* src;
  ptrdiff_t srcPitch;
  const uint8_t* blend;
  ptrdiff_t blendPitch;
  int width;
  int height;
  const uint8_t* runs;  // checked run table of the whole source, or null
  bool distinct;        // source and destination do not share pixels
  DrawRows rows;
};

// Fetches a texel's colour and alpha without any transparency test.
template <class C>
inline uint32_t Texel(const uint8_t* tp, const DrawRows& r, uint32_t& a) {
  if constexpr (C::S == Src::Palette) {
    return C::F == Fmt::k32 ? Load32(r.palette + 4 * *tp) : Load16(r.palette + 2 * *tp);
  } else if constexpr (C::S == Src::Direct) {
    return C::F == Fmt::k32 ? Load32(tp) : Load16(tp);
  } else {
    const uint32_t v = Load32(tp);
    a = C::F == Fmt::k32 ? v >> 24 : (v >> 16) & 0xFF;
    return C::F == Fmt::k32 ? v : v & 0xFFFF;
  }
}

// The unclipped transparent copy of an image with a run table: the runs alone say which
// pixels are left out, drawn plainly or drawn with their alpha.
template <class C>
struct RunLoop {
  static void Run(const CopyArgs& a) {
    if constexpr (C::Trans) {
      constexpr int DB = kPixelBytes<C::F>;
      constexpr int TB = kTexelBytes<C::F, C::S>;
      constexpr int NW = C::HasBlend ? 1 : 0;
      const DrawRows r = a.rows;
      const uint8_t* run = a.runs;
      for (int y = 0; y < a.height; ++y) {
        uint8_t* dp = a.dst + y * a.dstPitch;
        const uint8_t* sp = a.src + y * a.srcPitch;
        const uint8_t* bp = C::HasBlend ? a.blend + y * a.blendPitch : nullptr;
        for (uint8_t b = *run++; b < 192; b = *run++) {
          const int n = (b & 63) + 1;
          const int code = b >> 6;
          for (int i = 0; code != 0 && i < n; ++i) {
            uint32_t alpha = 255;
            const uint32_t s = Texel<C>(sp + i * TB, r, alpha);
            const uint32_t w = C::HasBlend ? r.W[bp[i]] : 0;
            if (code == 2 && C::S == Src::DirectAlpha)
              Blend<C::F, C::Mode, NW, 1, C::Bright>(dp + i * DB, s, alpha, w, r);
            else
              Blend<C::F, C::Mode, NW, 0, C::Bright>(dp + i * DB, s, 0, w, r);
          }
          dp += n * DB;
          sp += n * TB;
          if constexpr (C::HasBlend) bp += n;
        }
      }
    }
  }
};

constexpr auto kRunLoops =
    MakeLoopTable<RunLoop, CopyArgs>(std::make_integer_sequence<int, kLoopCount>{});

// A run table is used only when every row's runs add up to the width and end inside the table.
bool RunTableFits(const MEMIMG_STORE* st) {
  const uint8_t* run = st->runTable;
  const uint8_t* end = run + (int64_t{st->width} + 5) * st->height;
  for (int y = 0; y < st->height; ++y) {
    int64_t covered = 0;
    for (;;) {
      if (run == end) return false;
      const uint8_t b = *run++;
      if (b >= 192) break;
      covered += (b & 63) + 1;
    }
    if (covered != st->width) return false;
  }
  return true;
}

template <class C>
struct CopyLoop {
  static void Run(const CopyArgs& a) {
    constexpr int DB = kPixelBytes<C::F>;
    constexpr int TB = kTexelBytes<C::F, C::S>;
    const DrawRows r = a.rows;
    const int w = a.width;
    uint8_t* drow = a.dst;
    const uint8_t* srow = a.src;
    const uint8_t* brow = a.blend;
    constexpr bool plain32 = C::F == Fmt::k32 && !C::HasBlend && !C::Bright;
    // The whole-row paths read a block of the source before writing; an image drawn onto
    // itself takes the pixel by pixel order instead.
    const bool distinct = a.distinct;
    for (int y = 0; y < a.height; ++y) {
      if (plain32 && C::Mode == 0 && ((C::S == Src::Direct && !C::Trans) || C::S == Src::DirectAlphaStored) &&
          distinct) {
        CopySpan32(drow, srow, w);
      } else if (plain32 && C::Mode == 0 && C::S == Src::Direct && C::Trans && distinct) {
        KeyCopySpan32(drow, srow, w, r.key);
      } else if (plain32 && C::Mode == 1 && C::S == Src::Direct && !C::Trans && distinct) {
        AlphaBlendSpan32<AlphaSpan::None>(drow, srow, w, r.p);
      } else if (plain32 && C::Mode == 1 && C::S == Src::DirectAlpha && distinct) {
        AlphaBlendSpan32<C::Trans ? AlphaSpan::AlphaTrans : AlphaSpan::Alpha>(drow, srow, w,
                                                                               r.p);
      } else if (plain32 && C::Mode == 0 && C::S == Src::DirectAlpha && C::Trans && distinct) {
        AlphaBlendSpan32<AlphaSpan::Over>(drow, srow, w, 0);
      } else {
        for (int i = 0; i < w; ++i) {
          const uint8_t* bp = nullptr;
          if constexpr (C::HasBlend) bp = brow + i;
          Plot<C>(drow + ptrdiff_t{i} * DB, srow + ptrdiff_t{i} * TB, bp, r);
        }
      }
      drow += a.dstPitch;
      srow += a.srcPitch;
      if constexpr (C::HasBlend) brow += a.blendPitch;
    }
  }
};

constexpr auto kCopyLoops =
    MakeLoopTable<CopyLoop, CopyArgs>(std::make_integer_sequence<int, kLoopCount>{});

struct StretchArgs {
  uint8_t* dst;
  ptrdiff_t dstPitch;
  const uint8_t* src;
  ptrdiff_t srcStep;
  ptrdiff_t srcRowStep;
  const uint8_t* blend;
  ptrdiff_t blendStep;
  ptrdiff_t blendRowStep;
  int width;
  int height;
  int32_t scaleX;
  int32_t scaleY;
  int32_t countX0;
  int32_t countY0;
  bool reuseRows;  // source and destination do not share pixels
  const int32_t* cols;  // source pixel of each destination column, for the vector copy
  DrawRows rows;
};

template <class C>
struct StretchLoop {
  static void Run(const StretchArgs& a) {
    constexpr int DB = kPixelBytes<C::F>;
    const DrawRows r = a.rows;
    const int w = a.width;
    const int32_t scaleX = a.scaleX;
    const ptrdiff_t srcStep = a.srcStep;
    uint8_t* drow = a.dst;
    const uint8_t* srow = a.src;
    const uint8_t* brow = a.blend;
    int32_t cy = a.countY0;
    if constexpr (kTexelRowSpan<C>) {
      // The row's texels are gathered first and blended as a span; a row that shows the same
      // source row as the one above blends the texels already gathered. The source must not be
      // the destination, whose pixels the rows before may have changed.
      if (a.reuseRows) {
        uint32_t texels[kTexelRowChunk];
        const uint8_t* gathered = nullptr;
        for (int y = 0;;) {
          int32_t cx = a.countX0;
          const uint8_t* sp = srow;
          for (int done = 0; done < w;) {
            const int m = std::min(w - done, kTexelRowChunk);
            if (w > kTexelRowChunk || srow != gathered) {
              for (int i = 0;;) {
                texels[i] = Load32(sp);
                if (++i == m) break;
                cx -= 65536;
                while (cx <= 0) {
                  cx += scaleX;
                  sp += srcStep;
                }
              }
              // The step to the next part's first column, which the loop above leaves out.
              if (done + m < w) {
                cx -= 65536;
                while (cx <= 0) {
                  cx += scaleX;
                  sp += srcStep;
                }
              }
            }
            BlendTexelRow<C>(drow + ptrdiff_t{done} * DB, texels, m, r.p);
            done += m;
          }
          gathered = srow;
          drow += a.dstPitch;
          if (++y == a.height) break;
          cy -= 65536;
          while (cy <= 0) {
            cy += a.scaleY;
            srow += a.srcRowStep;
          }
        }
        return;
      }
    }
    // A copy that only stores source pixels gives a row that shows the same source row as
    // the row above the same pixels.
    constexpr bool storesOnly = C::Mode == 0 && !C::HasBlend && !C::Bright && !C::Trans &&
                                (C::S == Src::Direct || C::S == Src::Palette);
    const uint8_t* lastSrow = nullptr;
    for (int y = 0;;) {
      bool repeated = false;
      if constexpr (storesOnly) {
        repeated = a.reuseRows && srow == lastSrow;
        if (repeated) std::memcpy(drow, drow - a.dstPitch, size_t(w) * DB);
        lastSrow = srow;
      }
#ifdef SOFT_HAVE_AVX2_SPAN
      if constexpr (storesOnly && C::F == Fmt::k32 && C::S == Src::Direct) {
        if (!repeated && a.cols != nullptr) {
          GatherSpan32Avx2(drow, srow, a.cols, w);
          repeated = true;
        }
      }
#endif
      if (!repeated) {
        int32_t cx = a.countX0;
        const uint8_t* sp = srow;
        const uint8_t* bp = brow;
        uint8_t* dp = drow;
        for (int x = 0;;) {
          Plot<C, true>(dp, sp, bp, r);
          dp += DB;
          if (++x == w) break;
          cx -= 65536;
          while (cx <= 0) {
            cx += scaleX;
            sp += srcStep;
            if constexpr (C::HasBlend) bp += a.blendStep;
          }
        }
      }
      drow += a.dstPitch;
      if (++y == a.height) break;
      cy -= 65536;
      while (cy <= 0) {
        cy += a.scaleY;
        srow += a.srcRowStep;
        if constexpr (C::HasBlend) brow += a.blendRowStep;
      }
    }
  }
};

constexpr auto kStretchLoops =
    MakeLoopTable<StretchLoop, StretchArgs>(std::make_integer_sequence<int, kLoopCount>{});

// Whether the images and state allow a draw of src into dest; fills the mode index. The
// stretched copy also draws into a 32-bit destination with alpha, whose pixels are the same
// four bytes (the kernels keep or write byte 3 as they do everywhere); the unscaled copy
// refuses it.
bool AcceptCopy(const MEMIMG* dest, const MEMIMG* src, const MEMIMG* blend, int& modeIdx,
                bool alphaDest32 = false) {
  const bool writable =
      DestWritable(dest) || (alphaDest32 && ImageUsable(dest) && dest->store->kind == kMemImgKind32 &&
                             !dest->store->paletteFlag && dest->store->bytesPerPixel == 4);
  if (!writable || !SourceFits(src, dest) || !BlendFits(blend, src)) return false;
  modeIdx = ResolveMode(MemImg_BlendMode, CurrentParam(), src->store->paletteFlag == 1);
  return modeIdx >= 0;
}

// A 32-bit image of four-byte pixels without palette, usable by the draws.
inline bool Plain32(const MEMIMG* img) {
  if (img == nullptr || img->setUpMark != kMemImgSetUpMark || img->store == nullptr ||
      img->pixels == nullptr)
    return false;
  const MEMIMG_STORE* st = img->store;
  return st->kind == kMemImgKind32 && st->paletteFlag == 0 && st->bytesPerPixel == 4;
}

// The unscaled copy that only stores source pixels (with transparency off, an alpha source's
// colour is stored whole) between 32-bit images: the draw of a map tile, by far the most
// common of all. The checks, clipping and stores are those of the general path below, without
// its loop set-up; false hands the draw to the general path.
inline bool DrawPlainCopy32(MEMIMG* dest, const MEMIMG* src, int x, int y, int trans,
                            const MEMIMG* blend) {
  const int32_t mode = MemImg_BlendMode;
  if (blend != nullptr || !(mode == 0 || (mode == 1 && MemImg_BlendParam >= 255)) ||
      !BrightIsWhite(MemImg_DrawBright) || !Plain32(dest) || !Plain32(src) ||
      dest->store->alphaFlag == 1)
    return false;
  const MEMIMG_STORE* ss = src->store;
  const MEMIMG_STORE* ds = dest->store;
  if (ss == ds || (trans != 0 && ss->colorKeyFlag != 0)) return false;
  const int sw = src->width, sh = src->height;
  if (sw < 1 || sh < 1 || dest->width < 0 || dest->height < 0) return false;
  // The draw area within the destination, then the image within that.
  const MemImgRect area = MemImg_DrawArea;
  const int64_t left = std::max(int64_t{x}, int64_t{std::max(area.left, 0)});
  const int64_t top = std::max(int64_t{y}, int64_t{std::max(area.top, 0)});
  const int64_t right = std::min(int64_t{x} + sw, int64_t{std::min(area.right, dest->width)});
  const int64_t bottom = std::min(int64_t{y} + sh, int64_t{std::min(area.bottom, dest->height)});
  if (left < right && top < bottom) {
    CopyRect32(dest->pixels + top * ds->pitch + left * 4, ds->pitch,
               src->pixels + (top - y) * ss->pitch + (left - x) * 4, ss->pitch,
               int(right - left), int(bottom - top));
  }
  return true;
}

// Every other unscaled copy: one loop of the table, chosen once.
__attribute__((noinline)) void DrawImageByLoop(MEMIMG* dest, const MEMIMG* src, int x, int y,
                                               int trans, const MEMIMG* blend) {
  int modeIdx = 0;
  if (!AcceptCopy(dest, src, blend, modeIdx)) return;
  const MEMIMG_STORE* ss = src->store;
  const MEMIMG_STORE* ds = dest->store;
  if (ss->colorKeyFlag == 0) trans = 0;

  MemImgRect area;
  if (!DrawAreaIn(dest, area)) return;
  const int64_t right = int64_t{x} + src->width;
  const int64_t bottom = int64_t{y} + src->height;
  MemImgRect r{x, y, int32_t(std::clamp<int64_t>(right, INT32_MIN, INT32_MAX)),
               int32_t(std::clamp<int64_t>(bottom, INT32_MIN, INT32_MAX))};
  ClipRect(r, area);
  if (r.right == r.left || r.bottom == r.top) return;
  const int ox = int(int64_t{r.left} - x);
  const int oy = int(int64_t{r.top} - y);

  // Every field is set: a zeroing of the whole block costs more than a small copy.
  CopyArgs a;
  a.dst = dest->pixels + ptrdiff_t{r.top} * ds->pitch + ptrdiff_t{r.left} * ds->bytesPerPixel;
  a.dstPitch = ds->pitch;
  a.src = src->pixels + ptrdiff_t{oy} * ss->pitch + ptrdiff_t{ox} * ss->bytesPerPixel;
  a.srcPitch = ss->pitch;
  a.blend = nullptr;
  a.blendPitch = 0;
  if (blend != nullptr) {
    a.blendPitch = blend->store->pitch;
    a.blend = blend->pixels + ptrdiff_t{oy} * a.blendPitch + ox;
  }
  a.width = r.right - r.left;
  a.height = r.bottom - r.top;
  a.runs = nullptr;
  a.distinct = ss != ds;
  a.rows = RowsFor(src);

  const Fmt fmt = FormatOf(ss);
  const Src form = SourceForm(ss);
  const bool bright = !BrightIsWhite(MemImg_DrawBright);
  if (trans == 1 && ss->runTableValid == 1 && ss->runTable != nullptr && ox == 0 && oy == 0 &&
      a.width == src->width && a.height == src->height && src->width == ss->width &&
      src->height == ss->height && src->pixels == ss->pixels && RunTableFits(ss)) {
    a.runs = ss->runTable;
    kRunLoops[LoopIndex(fmt, form, modeIdx, blend != nullptr, bright, true)](a);
    return;
  }
  // With transparency off, the unscaled plain copy stores an alpha source's colour whole.
  if (form == Src::DirectAlpha && modeIdx == 0 && blend == nullptr && !bright && trans == 0) {
    if (fmt == Fmt::k32)
      CopyLoop<LoopCfg<Fmt::k32, Src::DirectAlphaStored, 0, false, false, false>>::Run(a);
    else
      CopyLoop<LoopCfg<Fmt::k16, Src::DirectAlphaStored, 0, false, false, false>>::Run(a);
    return;
  }
  kCopyLoops[LoopIndex(fmt, form, modeIdx, blend != nullptr, bright, trans != 0)](a);
}

}  // namespace

void MemImg_DrawImage(MEMIMG* dest, const MEMIMG* src, int x, int y, int trans,
                      const MEMIMG* blend) {
  if (!DrawPlainCopy32(dest, src, x, y, trans, blend)) DrawImageByLoop(dest, src, x, y, trans, blend);
}

void MemImg_DrawImageStretched(MEMIMG* dest, const MEMIMG* src, const MemImgRect* rect,
                               int trans, const MEMIMG* blend) {
  if (rect == nullptr) return;
  int modeIdx = 0;
  if (!AcceptCopy(dest, src, blend, modeIdx, true)) return;
  const MEMIMG_STORE* ss = src->store;
  const MEMIMG_STORE* ds = dest->store;
  if (ss->colorKeyFlag == 0) trans = 0;

  const bool mirrorX = rect->left > rect->right;
  const bool mirrorY = rect->top > rect->bottom;
  const int32_t x0 = mirrorX ? rect->right : rect->left;
  const int32_t x1 = mirrorX ? rect->left : rect->right;
  const int32_t y0 = mirrorY ? rect->bottom : rect->top;
  const int32_t y1 = mirrorY ? rect->top : rect->bottom;
  const int64_t W = int64_t{x1} - x0;
  const int64_t H = int64_t{y1} - y0;
  if (W == 0 || H == 0) return;
  if (W == src->width && H == src->height && !mirrorX && !mirrorY) {
    MemImg_DrawImage(dest, src, x0, y0, trans, blend);
    return;
  }
  // The loops step in 16.16 values of 32 bits: a longer source side would shrink to a step of
  // 0, and a source pixel covering 32768 destination pixels or more would overflow the step
  // and its countdown, so such a draw is left out and logged. The rectangle itself may reach
  // far past the screen (a picture zoomed past 32767 pixels): the set-up below works in 64
  // bits and the loops visit only its part in the draw area.
  if (!SourceWithin(src, kMaxStretchSourceSide, SizeRefusal::StretchSource)) return;
  const int64_t scaleX64 = W * 65536 / src->width;
  const int64_t scaleY64 = H * 65536 / src->height;
  if (scaleX64 > int64_t{kMaxStretchPixelCover} * 65536 + 65535 ||
      scaleY64 > int64_t{kMaxStretchPixelCover} * 65536 + 65535) {
    LogSizeRefusal(SizeRefusal::StretchRect, src, W, H, kMaxStretchPixelCover);
    return;
  }
  const int32_t scaleX = int32_t(scaleX64);
  const int32_t scaleY = int32_t(scaleY64);

  MemImgRect area;
  if (!DrawAreaIn(dest, area)) return;
  MemImgRect c{x0, y0, x1, y1};
  ClipRect(c, area);
  if (c.right == c.left || c.bottom == c.top) return;
  const int64_t ox = int64_t{c.left} - x0;
  const int64_t oy = int64_t{c.top} - y0;
  const int64_t firstCol = ox * 65536 / scaleX;
  const int64_t firstRow = oy * 65536 / scaleY;

  StretchArgs a{};
  a.width = c.right - c.left;
  a.height = c.bottom - c.top;
  a.scaleX = scaleX;
  a.scaleY = scaleY;
  a.countX0 = int32_t(scaleX - (ox * 65536) % scaleX);
  a.countY0 = int32_t(scaleY - (oy * 65536) % scaleY);
  const int64_t col0 = mirrorX ? src->width - 1 - firstCol : firstCol;
  const int64_t row0 = mirrorY ? src->height - 1 - firstRow : firstRow;
  const int bpp = ss->bytesPerPixel;
  a.src = src->pixels + col0 * bpp + row0 * ss->pitch;
  a.srcStep = mirrorX ? -bpp : bpp;
  a.srcRowStep = mirrorY ? -ptrdiff_t{ss->pitch} : ptrdiff_t{ss->pitch};
  if (blend != nullptr) {
    const ptrdiff_t bp = blend->store->pitch;
    a.blend = blend->pixels + col0 + row0 * bp;
    a.blendStep = mirrorX ? -1 : 1;
    a.blendRowStep = mirrorY ? -bp : bp;
  }
  a.dstPitch = ds->pitch;
  a.dst = dest->pixels + ptrdiff_t{c.top} * ds->pitch + ptrdiff_t{c.left} * ds->bytesPerPixel;
  a.rows = RowsFor(src);
  a.reuseRows = ss != ds;
  const bool bright = !BrightIsWhite(MemImg_DrawBright);
  // The plain 32-bit copy gathers each row through a table of source columns.
  int32_t* cols = nullptr;
  if (SoftHasAvx2() && a.reuseRows && FormatOf(ss) == Fmt::k32 && SourceForm(ss) == Src::Direct &&
      modeIdx == 0 && blend == nullptr && !bright && trans == 0) {
    cols = static_cast<int32_t*>(MemImg_Allocate(uint64_t(a.width) * 4, false));
    if (cols != nullptr) {
      int32_t cx = a.countX0, col = 0;
      for (int x = 0; x < a.width; ++x) {
        cols[x] = mirrorX ? -col : col;
        cx -= 65536;
        while (cx <= 0) {
          cx += scaleX;
          ++col;
        }
      }
    }
  }
  a.cols = cols;
  kStretchLoops[LoopIndex(FormatOf(ss), SourceForm(ss), modeIdx, blend != nullptr, bright,
                          trans != 0)](a);
  MemImg_Free(cols);
}

}  // namespace ZeRad
