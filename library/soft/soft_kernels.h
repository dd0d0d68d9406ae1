// The per-pixel blend arithmetic shared by every software drawing loop: image copies,
// triangles, rotated images and flat-colour shapes. One kernel per (format, blend mode,
// weights present, bright colour), written once; the frames pick the kernel at compile time.
//
// Notation: s source channel, d destination channel, p blend parameter, w blend-image weight,
// a source alpha; F is the product of the weights present and n their count. Weighted forms
// divide by powers of two (a weight of 255 counts as 255/256); plain forms divide by 255
// through the product tables.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "library/soft/memimg.h"

namespace ZeRad::soft {

enum class Fmt { k16, k32 };
// Source forms. DirectAlphaStored is a direct source with alpha whose alpha is ignored and
// whose colour is stored whole (the unscaled copy's plain copy with transparency off).
enum class Src { Palette, Direct, DirectAlpha, DirectAlphaStored };

// The blend modes that draw; every other mode draws nothing.
inline constexpr int kModes[7] = {0, 1, 2, 3, 4, 10, 11};

// Per-call copy of the draw state: table rows fixed at the start of a draw.
struct DrawRows {
  const int32_t* P;   // ProductTable row of the parameter
  const int32_t* S;   // SignedMulTable row of the parameter, at its centre
  const int32_t* BR;  // ProductTable rows of the bright colour's red, green, blue bytes
  const int32_t* BG;
  const int32_t* BB;
  const uint8_t* W;   // blend-image weight of a byte
  uint32_t p;
  uint32_t key;            // source colour key
  const uint8_t* palette;  // source palette (u16 or u32 entries)
};

// The blend parameter, held in 0..255 whatever was stored.
inline uint32_t CurrentParam() {
  const int32_t p = MemImg_BlendParam;
  return uint32_t(p < 0 ? 0 : (p > 255 ? 255 : p));
}

inline bool BrightIsWhite(uint32_t bright) { return (bright & 0xFFFFFFu) == 0xFFFFFFu; }

// The rows of the current draw state.
inline DrawRows CurrentRows() {
  DrawRows r{};
  const uint32_t p = CurrentParam();
  const uint32_t b = MemImg_DrawBright;
  r.p = p;
  r.P = MemImg_ProductTable[p];
  r.S = MemImg_SignedMulTable[p] + kMemImgSignedCentre;
  r.BR = MemImg_ProductTable[(b >> 16) & 0xFF];
  r.BG = MemImg_ProductTable[(b >> 8) & 0xFF];
  r.BB = MemImg_ProductTable[b & 0xFF];
  r.W = MemImg_BlendImageWeight;
  return r;
}

// Index 0..6 of the loop that a mode and parameter select, or -1 when nothing is drawn. A
// palette source still subtracts at parameter 0: the packed subtract of amounts 0 changes the
// low bits of green and red (and clears a 32-bit pixel's fourth byte).
inline int ResolveMode(int32_t mode, uint32_t p, bool paletteSource) {
  switch (uint32_t(mode)) {
    case 0: return 0;
    case 1: return p == 0 ? -1 : (p == 255 ? 0 : 1);
    case 2: return p == 0 ? -1 : 2;
    case 3: return p == 0 && !paletteSource ? -1 : 3;
    case 4: return 4;
    case 10: return 5;
    case 11: return 6;
    default: return -1;
  }
}

// ---- Packed add and subtract: all channels in one integer operation ------------------------
inline uint32_t PackedAdd32(uint32_t d, uint32_t t) {
  const uint32_t s = (t & 0x00FEFEFFu) + (d & 0x00FEFEFFu);
  const uint32_t k = s & 0x01010100u;
  return (k - (k >> 8)) | s | ((t | d) & 0x00010100u);
}
inline uint32_t PackedSub32(uint32_t d, uint32_t t) {
  const uint32_t x = (d | 0x01010100u) - (t & 0xFEFEFEFFu);
  const uint32_t k = x & 0x01010100u;
  return (k - (k >> 8)) & x;
}
inline uint32_t PackedAdd16(uint32_t d, uint32_t t) {
  const uint32_t s = (t & 0xF7DFu) + (d & 0xF7DFu);
  const uint32_t k = s & 0x10820u;
  return ((k - (k >> 5)) | s | ((d | t) & 0x0820u)) & 0xFFFFu;
}
inline uint32_t PackedSub16(uint32_t d, uint32_t t) {
  const uint32_t x = (d | 0x10820u) - (t & 0xF7DFu);
  const uint32_t k = x & 0x10820u;
  return ((k - (k >> 5)) & x) & 0xFFFFu;
}

// d + floor((t - d) * k / 2^sh), with k < 2^sh; the sum is formed unsigned and never wraps
// past its true non-negative value.
template <int Sh>
inline uint32_t MixShift(uint32_t d, uint32_t t, uint32_t k) {
  return ((d << Sh) + (t - d) * k) >> Sh;
}

inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  const auto w = uint16_t(v);
  std::memcpy(p, &w, 2);
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// One channel of modes 0, 1, 10 and 11 after the source value t is formed. Is16 and the
// channel's bit count choose the plain forms.
template <int Mode, int N, bool Is16, int CBits>
inline uint32_t MixChannel(uint32_t d, uint32_t t, uint32_t F, const DrawRows& r) {
  if constexpr (Mode == 0) {
    return MixShift<8 * N>(d, t, F);  // N >= 1 here
  } else {
    if constexpr (Mode == 11) t = (t * d) >> CBits;
    if constexpr (N == 0) {
      if constexpr (Is16) return uint32_t(int32_t(d) + r.S[int32_t(t) - int32_t(d)]);
      else return MixShift<8>(d, t, r.p);
    } else {
      return MixShift<8 * (N + 1)>(d, t, F * r.p);
    }
  }
}

// Blends source colour s into the pixel at dp. NW: a blend-image weight w is present; NA: the
// source alpha a applies; Bright: the bright rows scale the source.
template <Fmt F, int Mode, int NW, int NA, bool Bright>
inline void Blend(uint8_t* dp, uint32_t s, uint32_t a, uint32_t w, const DrawRows& r) {
  constexpr int N = NW + NA;
  uint32_t Fw = 1;
  if constexpr (NW) Fw *= w;
  if constexpr (NA) Fw *= a;

  if constexpr (F == Fmt::k32) {
    if constexpr (Mode == 0 && N == 0 && !Bright) {
      Store32(dp, s);
      return;
    }
    uint32_t sb = s & 0xFF, sg = (s >> 8) & 0xFF, sr = (s >> 16) & 0xFF;
    if constexpr (Mode == 10) {
      sb ^= 0xFF;
      sg ^= 0xFF;
      sr ^= 0xFF;
    }
    if constexpr (Bright) {
      sb = uint32_t(r.BB[sb]);
      sg = uint32_t(r.BG[sg]);
      sr = uint32_t(r.BR[sr]);
    }
    if constexpr (Mode == 2 || Mode == 3) {
      uint32_t t;
      if constexpr (N == 0) {
        t = uint32_t(r.P[sb]) | uint32_t(r.P[sg]) << 8 | uint32_t(r.P[sr]) << 16;
      } else {
        const uint32_t k = Fw * r.p;
        constexpr int sh = 8 * (N + 1);
        t = ((sb * k) >> sh) | ((sg * k) >> sh) << 8 | ((sr * k) >> sh) << 16;
      }
      const uint32_t d = Load32(dp);
      Store32(dp, Mode == 2 ? PackedAdd32(d, t) : PackedSub32(d, t));
      return;
    }
    const uint32_t d = Load32(dp);
    const uint32_t db = d & 0xFF, dg = (d >> 8) & 0xFF, dr = (d >> 16) & 0xFF;
    uint32_t nb, ng, nr;
    if constexpr (Mode == 0 && N == 0) {
      nb = sb;
      ng = sg;
      nr = sr;
    } else if constexpr (Mode == 4) {
      constexpr int sh = 8 * N + 8;
      nb = (sb * db * Fw) >> sh;
      ng = (sg * dg * Fw) >> sh;
      nr = (sr * dr * Fw) >> sh;
    } else {
      nb = MixChannel<Mode, N, false, 8>(db, sb, Fw, r);
      ng = MixChannel<Mode, N, false, 8>(dg, sg, Fw, r);
      nr = MixChannel<Mode, N, false, 8>(dr, sr, Fw, r);
    }
    Store32(dp, (d & 0xFF000000u) | nr << 16 | ng << 8 | nb);
  } else {
    s &= 0xFFFF;
    if constexpr (Mode == 0 && N == 0 && !Bright) {
      Store16(dp, s);
      return;
    }
    if constexpr (Mode == 10) s ^= 0xFFFF;
    const uint32_t rawR = s >> 11, rawG = (s >> 5) & 63, rawB = s & 31;
    uint32_t sr = rawR, sg = rawG, sb = rawB;
    // Modes 2 and 3 with the alpha as the only weight scale by the alpha before the bright rows.
    constexpr bool alphaFirst = (Mode == 2 || Mode == 3) && NA == 1 && NW == 0 && Bright;
    if constexpr (Bright && !alphaFirst) {
      sr = uint32_t(r.BR[sr]);
      sg = uint32_t(r.BG[sg]);
      sb = uint32_t(r.BB[sb]);
    }
    const uint32_t d = Load16(dp);
    if constexpr (Mode == 2 || Mode == 3) {
      uint32_t ir, ig, ib;
      if constexpr (alphaFirst) {
        ir = uint32_t(r.BR[(rawR * a) >> 8]);
        ig = uint32_t(r.BG[(rawG * a) >> 8]);
        ib = uint32_t(r.BB[(rawB * a) >> 8]);
      } else if constexpr (N == 0) {
        ir = sr;
        ig = sg;
        ib = sb;
      } else {
        constexpr int sh = 8 * N;
        ir = (sr * Fw) >> sh;
        ig = (sg * Fw) >> sh;
        ib = (sb * Fw) >> sh;
      }
      const uint32_t t = uint32_t(r.P[ir]) << 11 | uint32_t(r.P[ig]) << 5 | uint32_t(r.P[ib]);
      Store16(dp, Mode == 2 ? PackedAdd16(d, t) : PackedSub16(d, t));
      return;
    }
    const uint32_t dr = d >> 11, dg = (d >> 5) & 63, db = d & 31;
    uint32_t nr, ng, nb;
    if constexpr (Mode == 0 && N == 0) {
      nr = sr;
      ng = sg;
      nb = sb;
    } else if constexpr (Mode == 4) {
      nr = (sr * dr * Fw) >> (8 * N + 5);
      ng = (sg * dg * Fw) >> (8 * N + 6);
      nb = (sb * db * Fw) >> (8 * N + 5);
    } else {
      nr = MixChannel<Mode, N, true, 5>(dr, sr, Fw, r);
      nb = MixChannel<Mode, N, true, 5>(db, sb, Fw, r);
      if constexpr (Mode == 11 && NA == 1 && NW == 0 && !Bright) {
        // Green keeps five more bits of its product here.
        const uint32_t g = (sg * dg) >> 1;
        const uint32_t G = ((32 * dg) << 16) + (g - 32 * dg) * (a * r.p);
        ng = (G >> 21) & 63;
      } else {
        ng = MixChannel<Mode, N, true, 6>(dg, sg, Fw, r);
      }
    }
    Store16(dp, nr << 11 | ng << 5 | nb);
  }
}

// Bytes of one source texel.
template <Fmt F, Src S>
inline constexpr int kTexelBytes =
    S == Src::Palette ? 1 : ((F == Fmt::k32 || S != Src::Direct) ? 4 : 2);
template <Fmt F>
inline constexpr int kPixelBytes = F == Fmt::k32 ? 4 : 2;

// A textured loop's compile-time choices.
template <Fmt F_, Src S_, int ModeIdx, bool Blend_, bool Bright_, bool Trans_>
struct LoopCfg {
  static constexpr Fmt F = F_;
  static constexpr Src S = S_;
  static constexpr int Mode = kModes[ModeIdx];
  static constexpr bool HasBlend = Blend_;
  static constexpr bool Bright = Bright_;
  static constexpr bool Trans = Trans_;
};

// Draws the texel at tp onto dp: source fetch, colour key or alpha class, blend weight, kernel.
// SkipClearAlways: the resizing copy leaves an alpha-0 pixel under transparency out in every
// mode; the other drawings multiply it in with a = 0 in modes 4 and 11.
template <class C, bool SkipClearAlways = false>
inline void Plot(uint8_t* dp, const uint8_t* tp, const uint8_t* bp, const DrawRows& r) {
  constexpr Fmt F = C::F;
  constexpr int NW = C::HasBlend ? 1 : 0;
  uint32_t w = 0;
  if constexpr (C::S == Src::Palette) {
    const uint32_t idx = *tp;
    if constexpr (C::Trans) {
      if (idx == r.key) return;
    }
    if constexpr (C::HasBlend) w = r.W[*bp];
    const uint32_t s = F == Fmt::k32 ? Load32(r.palette + 4 * idx) : Load16(r.palette + 2 * idx);
    Blend<F, C::Mode, NW, 0, C::Bright>(dp, s, 0, w, r);
  } else if constexpr (C::S == Src::Direct) {
    const uint32_t s = F == Fmt::k32 ? Load32(tp) : Load16(tp);
    if constexpr (C::Trans) {
      if (s == r.key) return;
    }
    if constexpr (C::HasBlend) w = r.W[*bp];
    Blend<F, C::Mode, NW, 0, C::Bright>(dp, s, 0, w, r);
  } else if constexpr (C::S == Src::DirectAlphaStored) {
    Blend<F, C::Mode, NW, 0, C::Bright>(dp, F == Fmt::k32 ? Load32(tp) : Load16(tp), 0, 0, r);
  } else {
    const uint32_t v = Load32(tp);
    const uint32_t s = F == Fmt::k32 ? v : (v & 0xFFFF);
    const uint32_t a = F == Fmt::k32 ? (v >> 24) : ((v >> 16) & 0xFF);
    if constexpr (C::HasBlend) w = r.W[*bp];
    if constexpr (C::Trans) {
      // Multiply takes a fully transparent pixel in with its alpha of 0: black in mode 4, the
      // pixel kept in mode 11. The unclipped copy leaves it out through its run table instead.
      if constexpr (SkipClearAlways || (C::Mode != 4 && C::Mode != 11)) {
        if (a == 0) return;
      }
      if (a == 255) {
        Blend<F, C::Mode, NW, 0, C::Bright>(dp, s, 0, w, r);
        return;
      }
    }
    Blend<F, C::Mode, NW, 1, C::Bright>(dp, s, a, w, r);
  }
}

// A table of one loop per (format, source form, mode, blend image, bright, transparency),
// built from a frame template Frame<Cfg>::Run.
inline constexpr int kLoopCount = 2 * 3 * 7 * 2 * 2 * 2;
inline int LoopIndex(Fmt f, Src s, int modeIdx, bool blend, bool bright, bool trans) {
  return ((((int(f) * 3 + int(s)) * 7 + modeIdx) * 2 + int(blend)) * 2 + int(bright)) * 2 +
         int(trans);
}

template <template <class> class Frame, class Args, int I>
inline constexpr auto LoopEntry() {
  constexpr int trans = I % 2;
  constexpr int bright = (I / 2) % 2;
  constexpr int blend = (I / 4) % 2;
  constexpr int mode = (I / 8) % 7;
  constexpr int src = (I / 56) % 3;
  constexpr int fmt = I / 168;
  using C = LoopCfg<Fmt(fmt), Src(src), mode, bool(blend), bool(bright), bool(trans)>;
  return &Frame<C>::Run;
}

template <template <class> class Frame, class Args, int... I>
inline constexpr auto MakeLoopTable(std::integer_sequence<int, I...>) {
  using Fn = void (*)(const Args&);
  return std::array<Fn, sizeof...(I)>{LoopEntry<Frame, Args, I>()...};
}

}  // namespace ZeRad::soft
