// Every drawing loop against the reference of the pixel rules, on random images and draw
// states. Which source pixel lands on which destination pixel (or how often a shape visits
// a pixel) is taken from a plain draw of an identity image; the geometry itself is checked
// by the worked cases of the other tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#include "library/soft/soft_draw.h"
#include "soft_test_support.h"

namespace ZeRad {
namespace {

using softtest::GuardedImage;
using softtest::RefDraw;
using softtest::RefState;
using softtest::RefTexel;

using softtest::Frame;
using enum softtest::Frame;
constexpr int kDestW = 40, kDestH = 36;
constexpr int kModes[] = {0, 1, 2, 3, 4, 10, 11, 7};

struct Geometry {
  int x = 0, y = 0;
  MemImgRect rect{};
  int cx = 0, cy = 0;
  float angle = 0, sx = 1, sy = 1;
  TriangleVertex v[3]{};
};

int Rand(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

Geometry RandomGeometry(std::mt19937& rng, Frame f, int w, int h) {
  Geometry g;
  switch (f) {
    case kCopy:
      g.x = Rand(rng, -25, 45);
      g.y = Rand(rng, -25, 40);
      break;
    case kStretch:
      if (Rand(rng, 0, 5) == 0) {
        g.rect.left = Rand(rng, -5, 30);
        g.rect.top = Rand(rng, -5, 30);
        g.rect.right = g.rect.left + w;
        g.rect.bottom = g.rect.top + h;
      } else {
        g.rect = {Rand(rng, -10, 50), Rand(rng, -10, 46), Rand(rng, -10, 50), Rand(rng, -10, 46)};
      }
      break;
    case kRotate: {
      g.cx = Rand(rng, -5, 45);
      g.cy = Rand(rng, -5, 40);
      g.angle = std::uniform_real_distribution<float>(-7.0f, 7.0f)(rng);
      auto scale = [&] {
        const float s = std::uniform_real_distribution<float>(0.3f, 3.0f)(rng);
        return Rand(rng, 0, 4) == 0 ? -s : s;
      };
      g.sx = scale();
      g.sy = scale();
      break;
    }
    case kTriangle:
      for (auto& v : g.v) v = {Rand(rng, -10, 50), Rand(rng, -10, 46), Rand(rng, -3, w + 3), Rand(rng, -3, h + 3)};
      break;
  }
  return g;
}

void Draw(Frame f, const Geometry& g, MEMIMG* dst, const MEMIMG* src, int trans, const MEMIMG* blend) {
  switch (f) {
    case kCopy: MemImg_DrawImage(dst, src, g.x, g.y, trans, blend); break;
    case kStretch: MemImg_DrawImageStretched(dst, src, &g.rect, trans, blend); break;
    case kRotate: MemImg_DrawImageRotated(dst, src, g.cx, g.cy, g.angle, g.sx, g.sy, trans, 0, 0, blend); break;
    case kTriangle: MemImg_DrawTriangle(dst, src, g.v, trans, blend, 0); break;
  }
}

void RandomArea(std::mt19937& rng) {
  const MemImgRect area{Rand(rng, -5, 15), Rand(rng, -5, 15), Rand(rng, 20, 45), Rand(rng, 18, 40)};
  MemImg_SetDrawArea(&area);
}

uint32_t RandomBright(std::mt19937& rng) {
  return Rand(rng, 0, 1) ? 0xFFFFFFu | (uint32_t(rng()) & 0xFF000000u) : uint32_t(rng());
}

// Checks one textured loop on one random draw.
int64_t g_drawnPixels = 0;

void CheckTextured(std::mt19937& rng, Frame frame, bool is32, int form, int mode, bool withBlend,
                   bool bright, bool trans) {
  const int kind = is32 ? kMemImgKind32 : kMemImgKind16;
  const int w = Rand(rng, 1, 20), h = Rand(rng, 1, 20);
  GuardedImage src(w, h, kind, form == 0, form == 2);
  if (form == 0) {
    for (int i = 0; i < 256; ++i) {
      if (is32) src.SetPalette32(i, uint32_t(rng())); else src.SetPalette16(i, uint16_t(rng()));
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) src.Set(x, y, uint32_t(Rand(rng, 0, 5)));
  } else {
    src.FillRandom(rng);
    if (form == 2) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int pick = Rand(rng, 0, 2);
          const uint32_t a = pick == 0 ? 0 : (pick == 1 ? 255 : uint32_t(Rand(rng, 1, 254)));
          const uint32_t v = src.Get(x, y);
          src.Set(x, y, is32 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFFFF) | a << 16);
        }
    }
  }
  src.store()->colorKeyFlag = Rand(rng, 0, 4) != 0;
  src.store()->colorKey = Rand(rng, 0, 6) == 0 ? uint32_t(rng()) : src.Get(Rand(rng, 0, w - 1), Rand(rng, 0, h - 1));

  std::unique_ptr<GuardedImage> blend;
  if (withBlend) {
    blend = std::make_unique<GuardedImage>(w + Rand(rng, 0, 3), h + Rand(rng, 0, 3), kMemImgKindGray8);
    blend->FillRandom(rng);
  }
  const Geometry g = RandomGeometry(rng, frame, w, h);
  softtest::ResetState();
  RandomArea(rng);
  MemImg_SetBorderParam(Rand(rng, 0, 255), Rand(rng, 0, 255));

  // Where each source pixel lands.
  GuardedImage ident(w, h, kind);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ident.Set(x, y, uint32_t(y * w + x + 1));
  ident.store()->colorKeyFlag = 0;
  GuardedImage map(kDestW, kDestH, kind);
  Draw(frame, g, map.img(), ident.img(), 0, nullptr);

  const int p = Rand(rng, 0, 4) == 0 ? (Rand(rng, 0, 1) ? 0 : 255) : Rand(rng, 0, 255);
  MemImg_SetBlendMode(mode, p);
  MemImg_SetDrawBright(bright ? (uint32_t(rng()) & 0xFEFFFFFFu) : RandomBright(rng) | 0xFFFFFF);
  GuardedImage dst(kDestW, kDestH, kind);
  dst.FillRandom(rng);
  const std::vector<uint32_t> before = dst.Pixels();
  Draw(frame, g, dst.img(), src.img(), trans ? Rand(rng, 1, 3) : 0, blend ? blend->img() : nullptr);
  ASSERT_TRUE(dst.GuardsIntact());

  RefState st;
  st.is32 = is32;
  st.mode = mode;
  st.param = p;
  st.bright = MemImg_DrawBright;
  st.trans = trans && src.store()->colorKeyFlag;
  st.key = src.store()->colorKey;
  if (frame == kCopy) st.unscaledCopy = true;
  if (frame == kStretch) {
    st.unscaledCopy = g.rect.right - g.rect.left == w && g.rect.bottom - g.rect.top == h;
    st.stretchedCopy = !st.unscaledCopy;
  }
  int drawn = 0;
  for (int y = 0; y < kDestH; ++y) {
    for (int x = 0; x < kDestW; ++x) {
      const uint32_t id = map.Get(x, y);
      const uint32_t old = before[size_t(y * kDestW + x)];
      uint32_t expect = old;
      if (id != 0) {
        ++drawn;
        const int tx = int(id - 1) % w, ty = int(id - 1) / w;
        RefTexel t;
        t.form = form == 0 ? RefTexel::Palette : (form == 2 ? RefTexel::DirectAlpha : RefTexel::Direct);
        t.raw = src.Get(tx, ty);
        t.colour = form == 0 ? src.Palette(int(t.raw)) : t.raw;
        if (blend) {
          t.hasWeight = true;
          t.weight = MemImg_BlendImageWeight[blend->Get(tx, ty)];
        }
        expect = RefDraw(st, t, old);
      }
      const uint32_t got = dst.Get(x, y);
      if (got != expect) {
        FAIL() << "frame " << frame << " is32 " << is32 << " form " << form << " mode " << mode
               << " p " << p << " blend " << withBlend << " bright " << std::hex << MemImg_DrawBright
               << " trans " << trans << " at " << std::dec << x << "," << y << ": got " << std::hex
               << got << " want " << expect << " old " << old;
      }
    }
  }
  g_drawnPixels += drawn;
}

TEST(Differential, EveryTexturedLoopMatchesTheReference) {
  std::mt19937 rng(20261212);
  for (int frame = kCopy; frame <= kTriangle; ++frame)
    for (int is32 = 0; is32 < 2; ++is32)
      for (int form = 0; form < 3; ++form)
        for (int mode : kModes)
          for (int combo = 0; combo < 8; ++combo)
            for (int rep = 0; rep < 4; ++rep) {
              CheckTextured(rng, Frame(frame), is32, form, mode, combo & 1, combo & 2, combo & 4);
              if (HasFatalFailure()) return;
            }
  // The random geometry must put real work on the loops.
  EXPECT_GT(g_drawnPixels, 200000);
}

// Wide 32-bit alpha rows go through vector spans that treat runs of wholly clear and wholly
// opaque pixels apart: rows made of such runs, mixed runs and a ragged tail.
TEST(Differential, WideAlphaRowsMatchTheReference) {
  std::mt19937 rng(77);
  constexpr int w = 37, h = 4;
  GuardedImage src(w, h, kMemImgKind32, false, true);
  src.FillRandom(rng);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int run = (x / 8 + y) % 4;
      uint32_t a = run == 0 ? 0 : run == 1 ? 255 : uint32_t(Rand(rng, 0, 255));
      if (run == 3) a = uint32_t(Rand(rng, 0, 2)) * 127 + (x % 2);  // 0, 1, 127, 128, 254, 255
      src.Set(x, y, (src.Get(x, y) & 0xFFFFFF) | a << 24);
    }
  src.store()->colorKeyFlag = 1;
  for (int mode : {0, 1})
    for (int p : {128, 255})
      for (int trans = 0; trans < 2; ++trans) {
        softtest::ResetState();
        MemImg_SetBlendMode(mode, p);
        GuardedImage dst(w + 3, h, kMemImgKind32);
        dst.FillRandom(rng);
        const std::vector<uint32_t> before = dst.Pixels();
        MemImg_DrawImage(dst.img(), src.img(), 1, 0, trans, nullptr);
        ASSERT_TRUE(dst.GuardsIntact());
        RefState st;
        st.mode = mode;
        st.param = p;
        st.trans = trans == 1;
        st.key = src.store()->colorKey;
        st.unscaledCopy = true;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            RefTexel t;
            t.form = RefTexel::DirectAlpha;
            t.raw = t.colour = src.Get(x, y);
            const uint32_t want = RefDraw(st, t, before[size_t(y * (w + 3) + x + 1)]);
            ASSERT_EQ(dst.Get(x + 1, y), want) << "mode " << mode << " p " << p << " trans "
                                               << trans << " at " << x << "," << y;
          }
      }
}

// The plain 32-bit copy (map tiles) skips the loop set-up and moves rows in blocks of 32 and 16
// bytes whose last block may overlap the one before: every row width class, clipped on every
// side, from direct and alpha sources, in both modes that only store.
TEST(Differential, PlainWideCopiesMatchTheReference) {
  std::mt19937 rng(1616);
  const int widths[] = {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 63, 64, 65, 130};
  for (int w : widths)
    for (int alpha = 0; alpha < 2; ++alpha)
      for (int rep = 0; rep < 6; ++rep) {
        const int h = Rand(rng, 1, 5);
        GuardedImage src(w, h, kMemImgKind32, false, alpha == 1);
        src.FillRandom(rng);
        // Transparency asked of a source without a colour key changes nothing.
        src.store()->colorKeyFlag = 0;
        const int dw = w + 6, dh = h + 4;
        softtest::ResetState();
        const MemImgRect area{Rand(rng, -2, 3), Rand(rng, -2, 2), dw - Rand(rng, -2, 3), dh - Rand(rng, -2, 2)};
        MemImg_SetDrawArea(&area);
        const int mode = rep % 2;
        MemImg_SetBlendMode(mode, 255);
        GuardedImage dst(dw, dh, kMemImgKind32);
        dst.FillRandom(rng);
        const std::vector<uint32_t> before = dst.Pixels();
        const int x = Rand(rng, -4, 8), y = Rand(rng, -2, 5), trans = Rand(rng, 0, 1);
        MemImg_DrawImage(dst.img(), src.img(), x, y, trans, nullptr);
        ASSERT_TRUE(dst.GuardsIntact()) << "width " << w;
        RefState st;
        st.mode = mode;
        st.unscaledCopy = true;
        for (int dy = 0; dy < dh; ++dy)
          for (int dx = 0; dx < dw; ++dx) {
            uint32_t want = before[size_t(dy * dw + dx)];
            const int sx = dx - x, sy = dy - y;
            if (dx >= std::max(area.left, 0) && dx < std::min<int>(area.right, dw) &&
                dy >= std::max(area.top, 0) && dy < std::min<int>(area.bottom, dh) && sx >= 0 &&
                sx < w && sy >= 0 && sy < h) {
              RefTexel t;
              t.form = alpha ? RefTexel::DirectAlpha : RefTexel::Direct;
              t.raw = t.colour = src.Get(sx, sy);
              want = RefDraw(st, t, want);
            }
            ASSERT_EQ(dst.Get(dx, dy), want) << "width " << w << " alpha " << alpha << " mode "
                                             << mode << " at " << dx << "," << dy;
          }
      }
}

// Colour-keyed 32-bit rows go eight pixels at a time, told apart by how many of the eight are
// keyed: none, all or some, and a ragged tail.
TEST(Differential, KeyedRowsMatchTheReference) {
  std::mt19937 rng(88);
  constexpr uint32_t kKey = 0x00FF00FF;
  for (int w : {8, 16, 21, 33})
    for (int keyedPixels : {0, 1, 8})
      for (int trans = 0; trans < 2; ++trans) {
        constexpr int h = 6;
        GuardedImage src(w, h, kMemImgKind32);
        src.FillRandom(rng);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            // Row y's group g: keyed wholly, not at all, or at some pixels.
            const int kind = (x / 8 + y) % 3;
            if (kind == 0 || (kind == 2 && Rand(rng, 0, 7) < keyedPixels)) src.Set(x, y, kKey);
          }
        src.store()->colorKeyFlag = 1;
        src.store()->colorKey = kKey;
        softtest::ResetState();
        GuardedImage dst(w + 2, h, kMemImgKind32);
        dst.FillRandom(rng);
        const std::vector<uint32_t> before = dst.Pixels();
        MemImg_DrawImage(dst.img(), src.img(), 1, 0, trans, nullptr);
        ASSERT_TRUE(dst.GuardsIntact());
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const uint32_t s = src.Get(x, y);
            const uint32_t old = before[size_t(y * (w + 2) + x + 1)];
            ASSERT_EQ(dst.Get(x + 1, y), trans && s == kKey ? old : s)
                << "width " << w << " trans " << trans << " at " << x << "," << y;
          }
      }
}

enum Shape { kRect, kLine, kCircle, kOval, kFlatTriangle };

void DrawShape(Shape s, MEMIMG* dst, const int* a, uint32_t colour) {
  switch (s) {
    case kRect: {
      const MemImgRect r{a[0], a[1], a[2], a[3]};
      MemImg_DrawFilledRect(dst, a[6] == 0 ? nullptr : &r, colour);
      break;
    }
    case kLine: MemImg_DrawLine(dst, a[0], a[1], a[2], a[3], colour); break;
    case kCircle: MemImg_DrawCircle(dst, a[0], a[1], a[4], colour, a[6] & 1, 0, 0); break;
    case kOval: MemImg_DrawOval(dst, a[0], a[1], a[4], a[5], colour, a[6] & 1, 0, 0); break;
    case kFlatTriangle: {
      const TriangleVertex v[3] = {{a[0], a[1], 0, 0}, {a[2], a[3], 0, 0}, {a[4], a[5], 0, 0}};
      MemImg_DrawTriangle(dst, nullptr, v, 1, nullptr, colour);
      break;
    }
  }
}

TEST(Differential, EveryFlatLoopMatchesTheReference) {
  std::mt19937 rng(777);
  for (int shape = kRect; shape <= kFlatTriangle; ++shape)
    for (int is32 = 0; is32 < 2; ++is32)
      for (int mode : kModes)
        for (int rep = 0; rep < 12; ++rep) {
          SCOPED_TRACE(testing::Message() << "shape " << shape << " is32 " << is32 << " mode " << mode);
          softtest::ResetState();
          RandomArea(rng);
          int a[7];
          for (int i = 0; i < 4; ++i) a[i] = Rand(rng, -10, 50);
          a[4] = Rand(rng, shape == kFlatTriangle ? -10 : -1, 25);
          a[5] = Rand(rng, -25, 25);
          a[6] = Rand(rng, 0, 3);
          // How often each pixel is visited: adds of 1 in blue.
          GuardedImage count(kDestW, kDestH, kMemImgKind32);
          MemImg_SetBlendMode(2, 255);
          DrawShape(Shape(shape), count.img(), a, 1);

          const int kind = is32 ? kMemImgKind32 : kMemImgKind16;
          const int p = Rand(rng, 0, 4) == 0 ? (Rand(rng, 0, 1) ? 0 : 255) : Rand(rng, 0, 255);
          const uint32_t bright = Rand(rng, 0, 1) ? 0xFFFFFF : uint32_t(rng()) & 0xFFFFFF;
          uint32_t colour = uint32_t(rng());
          MemImg_SetBlendMode(mode, p);
          MemImg_SetDrawBright(bright);
          GuardedImage dst(kDestW, kDestH, kind);
          dst.FillRandom(rng);
          const std::vector<uint32_t> before = dst.Pixels();
          DrawShape(Shape(shape), dst.img(), a, colour);
          ASSERT_TRUE(dst.GuardsIntact());

          // The bright colour folds into the colour once: triangles through the product
          // table, the other shapes by a product shifted right by 8.
          uint32_t folded = is32 ? colour : colour & 0xFFFF;
          if ((bright & 0xFFFFFF) != 0xFFFFFF) {
            const bool table = shape == kFlatTriangle;
            auto fold = [&](uint32_t c, uint32_t b) { return table ? c * b / 255 : (c * b) >> 8; };
            const uint32_t br = (bright >> 16) & 0xFF, bg = (bright >> 8) & 0xFF, bb = bright & 0xFF;
            if (is32) {
              folded = (colour & 0xFF000000u) | fold((colour >> 16) & 0xFF, br) << 16 |
                       fold((colour >> 8) & 0xFF, bg) << 8 | fold(colour & 0xFF, bb);
            } else {
              folded = fold(folded >> 11, br) << 11 | fold((folded >> 5) & 63, bg) << 5 | fold(folded & 31, bb);
            }
          }
          RefState st;
          st.is32 = is32;
          st.mode = mode;
          st.param = p;
          RefTexel t;
          t.form = RefTexel::Flat;
          t.colour = folded;
          for (int y = 0; y < kDestH; ++y)
            for (int x = 0; x < kDestW; ++x) {
              uint32_t expect = before[size_t(y * kDestW + x)];
              for (uint32_t n = count.Get(x, y) & 0xFF; n > 0; --n) expect = RefDraw(st, t, expect);
              ASSERT_EQ(dst.Get(x, y), expect) << "at " << x << "," << y << " p " << p << " colour "
                                               << std::hex << colour << " bright " << bright;
            }
        }
}

// Stretched images, triangles and turned images of 32-bit alpha sources gather each row's
// texels and blend them as a vector span: rows longer than one gathered part, rows that repeat
// the source row above, mirrored rows, and positions outside the source on the same row, in
// every mode and transparency that takes that path and a few that do not, at half and full
// parameter.
TEST(Differential, WideGatheredRowsMatchTheReference) {
  std::mt19937 rng(4242);
  constexpr int sw = 300, sh = 3, dw = 1210, dh = 8;
  GuardedImage src(sw, sh, kMemImgKind32, false, true);
  src.FillRandom(rng);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) {
      const int run = (x / 9 + y) % 4;
      const uint32_t a = run == 0 ? 0 : run == 1 ? 255 : uint32_t(Rand(rng, 0, 255));
      src.Set(x, y, (src.Get(x, y) & 0xFFFFFF) | a << 24);
    }
  src.store()->colorKeyFlag = 1;
  GuardedImage ident(sw, sh, kMemImgKind32);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) ident.Set(x, y, uint32_t(y * sw + x + 1));
  ident.store()->colorKeyFlag = 0;

  struct WideDraw {
    const char* name;
    Frame frame;
    Geometry g;
  };
  std::vector<WideDraw> draws;
  Geometry g;
  g.rect = {-7, 0, 1200, dh};  // four times as wide, each source row on two or three rows
  draws.push_back({"stretch", kStretch, g});
  g.rect = {1205, dh - 1, 3, -1};  // mirrored both ways
  draws.push_back({"mirrored stretch", kStretch, g});
  g = Geometry{};
  g.v[0] = {-5, 0, -2, 0};
  g.v[1] = {1209, 1, sw + 2, 0};
  g.v[2] = {600, 9, sw / 2, sh + 1};
  draws.push_back({"triangle", kTriangle, g});
  g = Geometry{};
  g.cx = 600;
  g.cy = 4;
  g.angle = 0.004f;
  g.sx = 3.9f;
  g.sy = 2.1f;
  draws.push_back({"turned", kRotate, g});

  for (const WideDraw& d : draws)
    for (int mode : {0, 1, 2})
      for (int p : {128, 255})
        for (int trans = 0; trans < 2; ++trans) {
          SCOPED_TRACE(testing::Message() << d.name << " mode " << mode << " p " << p << " trans " << trans);
          softtest::ResetState();
          GuardedImage map(dw, dh, kMemImgKind32);
          Draw(d.frame, d.g, map.img(), ident.img(), 0, nullptr);
          MemImg_SetBlendMode(mode, p);
          GuardedImage dst(dw, dh, kMemImgKind32);
          dst.FillRandom(rng);
          const std::vector<uint32_t> before = dst.Pixels();
          Draw(d.frame, d.g, dst.img(), src.img(), trans, nullptr);
          ASSERT_TRUE(dst.GuardsIntact());
          RefState st;
          st.mode = mode;
          st.param = p;
          st.trans = trans == 1;
          st.key = src.store()->colorKey;
          int drawn = 0;
          for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
              const uint32_t id = map.Get(x, y);
              uint32_t want = before[size_t(y * dw + x)];
              if (id != 0) {
                ++drawn;
                RefTexel t;
                t.form = RefTexel::DirectAlpha;
                t.raw = t.colour = src.Get(int(id - 1) % sw, int(id - 1) / sw);
                want = RefDraw(st, t, want);
              }
              ASSERT_EQ(dst.Get(x, y), want) << "at " << x << "," << y;
            }
          EXPECT_GT(drawn, dw * 2);
        }
}

}  // namespace
}  // namespace ZeRad
