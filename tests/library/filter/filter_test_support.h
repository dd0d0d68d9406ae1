// What the filter suites share: graphics started alone on the software renderer, graphs of the
// four software pixel formats filled from and read back as A8R8G8B8 pixels, random and
// photo-like test images, and the straightforward premultiply conversions of the references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_fixture.h"
#include "library/graphics/screen_flip.h"
#include "library/image/base_image.h"
#include "library/image/pixel_convert.h"

namespace ZeRad::filter_test {

// One pixel as the filters see it: blue, green, red, alpha.
struct Px {
  int b, g, r, a;
  bool operator==(const Px&) const = default;
};

inline Px Unpack(uint32_t v) {
  return {int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)};
}
inline uint32_t Pack(const Px& p) {
  return uint32_t(p.b & 0xFF) | uint32_t(p.g & 0xFF) << 8 | uint32_t(p.r & 0xFF) << 16 |
         uint32_t(p.a & 0xFF) << 24;
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// A software graph format: colour bits and alpha.
struct GraphFormat {
  int bits;
  int alpha;
  const char* name;
};
inline const GraphFormat kFormats[] = {
    {32, 1, "A8R8G8B8"}, {32, 0, "X8R8G8B8"}, {16, 1, "16-bit alpha"}, {16, 0, "16-bit"}};
inline const GraphFormat kArgb = kFormats[0];

inline int MakeGraph(const GraphFormat& f, int w, int h) {
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitPlainCreateParam(&p, f.bits, f.alpha, 0);
  return Graphics_Image_MakeGraphWithParam(&p, w, h);
}

inline void Upload(int graph, const Image& img) {
  BASEIMAGE b{};
  ASSERT_EQ(CreateARGB8BaseImage(img.width, img.height, &b), 0);
  for (int y = 0; y < img.height; ++y)
    std::memcpy(static_cast<uint8_t*>(b.Pixels) + int64_t(y) * b.Pitch, &img.pixels[size_t(y) * img.width],
                size_t(img.width) * 4);
  const RECT whole{0, 0, img.width, img.height};
  ASSERT_EQ(Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, graph, &b, nullptr, 0, 0, 0), 0);
  FreeBaseImage(&b);
}

inline Image Read(int graph) {
  int w = 0, h = 0;
  GetGraphDimensions(graph, &w, &h);
  Image out{w, h, std::vector<uint32_t>(size_t(w) * h)};
  const RECT whole{0, 0, w, h};
  BASEIMAGE view{}, argb{};
  EXPECT_EQ(Graphics_Screen_LockToBaseImage(&whole, &view, graph, 0, 0, 1, 0), 0);
  EXPECT_EQ(CreateARGB8BaseImage(w, h, &argb), 0);
  BlitBaseImageRect(0, 0, w, h, 0, 0, &view, &argb);
  Graphics_Screen_UnlockBaseImage();
  for (int y = 0; y < h; ++y)
    std::memcpy(&out.pixels[size_t(y) * w], static_cast<uint8_t*>(argb.Pixels) + int64_t(y) * argb.Pitch,
                size_t(w) * 4);
  FreeBaseImage(&argb);
  return out;
}

// What a graph of the format holds after these pixels went in.
inline Image Through(const GraphFormat& f, const Image& img) {
  const int g = MakeGraph(f, img.width, img.height);
  Upload(g, img);
  Image out = Read(g);
  ReleaseHandle(g);
  return out;
}

inline Image RandomImage(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (auto& p : img.pixels) {
    p = rng();
    // A share of fully transparent, opaque, grey and extreme pixels, where the formulas branch.
    switch (rng() % 8) {
      case 0: p &= 0x00FFFFFFu; break;
      case 1: p |= 0xFF000000u; break;
      case 2: { const uint32_t v = p & 0xFF; p = (p & 0xFF000000u) | v | v << 8 | v << 16; break; }
      case 3: p = (rng() & 1) ? 0xFFFFFFFFu : 0xFF000000u; break;
      default: break;
    }
  }
  return img;
}

// A picture whose blue, green and red bytes each take every value from 0 to 255 (each in its own
// order) once every 256 pixels, alpha 255: for conversions that must be exact for any byte.
inline Image EveryByteImage(int w, int h) {
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (size_t i = 0; i < img.pixels.size(); ++i)
    img.pixels[i] = Pack({int(i & 255), int((i * 97 + 31) & 255), int((i * 53 + 200) & 255), 255});
  return img;
}

// A smooth picture with edges, gradients, saturated areas and a little grain, so that every
// filter's effect shows when the picture is looked at.
inline Image PhotoLikeImage(int w, int h) {
  std::mt19937 rng(7);
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = double(x) / w, v = double(y) / h;
      double r = 120 + 100 * std::sin(6.0 * u + 1.0) * std::cos(3.0 * v);
      double g = 90 + 80 * v + 40 * std::sin(9.0 * u * v);
      double b = 200 - 150 * u + 30 * std::cos(12.0 * v);
      const double dx = u - 0.35, dy = v - 0.5;
      if (dx * dx + dy * dy < 0.04) { r = 240; g = 200 - 300 * (dx * dx + dy * dy) * 10; b = 40; }
      if (x > w * 0.65 && x < w * 0.9 && y > h * 0.2 && y < h * 0.55) { r = 30; g = 160; b = 70; }
      const double grain = double(int(rng() % 17) - 8);
      auto c = [&](double x) { return int(std::clamp(x + grain, 0.0, 255.0)); };
      const int a = x < w / 8 ? 255 * x / (w / 8) : 255;
      img.at(x, y) = Pack({c(b), c(g), c(r), a});
      // A clipped highlight: exact white, as a camera leaves it.
      const double hx = u - 0.3, hy = v - 0.42;
      if (hx * hx + hy * hy < 0.002) img.at(x, y) = 0xFFFFFFFFu;
    }
  }
  return img;
}

// The premultiply conversions, written out: un(c, a) and pre(c, a).
inline int Un(int c, int a) { return a == 0 ? 0 : std::min(255, int(std::floor(255.0 * c / a))); }
inline int Pre(int c, int a) { return int(std::floor(double(c) * a / 255.0)); }

inline int MaxDifference(const Image& x, const Image& y, int* where = nullptr) {
  int worst = 0;
  for (size_t i = 0; i < x.pixels.size(); ++i) {
    const Px a = Unpack(x.pixels[i]), b = Unpack(y.pixels[i]);
    const int d = std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r),
                            std::abs(a.a - b.a)});
    if (d > worst) {
      worst = d;
      if (where != nullptr) *where = int(i);
    }
  }
  return worst;
}

// How many pixels differ by more than `tolerance` in some channel.
inline int CountBeyond(const Image& x, const Image& y, int tolerance) {
  int n = 0;
  for (size_t i = 0; i < x.pixels.size(); ++i) {
    const Px a = Unpack(x.pixels[i]), b = Unpack(y.pixels[i]);
    if (std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r), std::abs(a.a - b.a)}) >
        tolerance)
      ++n;
  }
  return n;
}

// Expects `got` within `tolerance` of `want` in every channel but for `allowed` pixels, naming
// the largest difference and where it lies.
inline void ExpectWithin(const Image& got, const Image& want, int tolerance, int allowed) {
  int where = 0;
  const int worst = MaxDifference(got, want, &where);
  EXPECT_LE(CountBeyond(got, want, tolerance), allowed)
      << "largest difference " << worst << " at (" << where % got.width << ", " << where / got.width << ")";
}

// The picture with its colours premultiplied by their alpha.
inline Image Premultiplied(Image picture) {
  for (uint32_t& p : picture.pixels) {
    const Px s = Unpack(p);
    p = Pack({Pre(s.b, s.a), Pre(s.g, s.a), Pre(s.r, s.a), s.a});
  }
  return picture;
}

}  // namespace ZeRad::filter_test
