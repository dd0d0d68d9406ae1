// Random draws of every kind, with extreme coordinates, angles, scales and draw states, into
// a destination that is a view inside a larger image: nothing outside the view may change,
// and no byte around any image may be touched.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "library/soft/soft_draw.h"
#include "soft_test_support.h"

namespace ZeRad {
namespace {

using softtest::GuardedImage;

int RandomInt(std::mt19937& rng) {
  static const int kExtremes[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                  -8193, -8192, 8191, 8192, 32767, 32768, -1000000, 1000000, 65535};
  switch (rng() % 8) {
    case 0: return kExtremes[rng() % std::size(kExtremes)];
    case 1: return int(rng());
    case 2: return std::uniform_int_distribution<int>(-300, 300)(rng);
    default: return std::uniform_int_distribution<int>(-8, 45)(rng);
  }
}

float RandomFloat(std::mt19937& rng) {
  static const float kSpecial[] = {0.0f, -0.0f, 1e-30f, -1e-30f, 1e30f, 3e38f, std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
  if (rng() % 6 == 0) return kSpecial[rng() % std::size(kSpecial)];
  return std::uniform_real_distribution<float>(-8.0f, 8.0f)(rng);
}

struct Fixture {
  explicit Fixture(int kind, std::mt19937& rng) : parent(48, 40, kind) {
    parent.FillRandom(rng);
    MemImg_MakeView(&view, parent.img(), 5, 4, 30, 25);
    const bool is32 = kind == kMemImgKind32;
    for (int form = 0; form < 3; ++form) {
      for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {40, 3}, {3, 33}}) {
        auto img = std::make_unique<GuardedImage>(w, h, kind, form == 0, form == 2);
        img->FillRandom(rng);
        if (form == 0) {
          for (int i = 0; i < 256; ++i) {
            if (is32) img->SetPalette32(i, uint32_t(rng())); else img->SetPalette16(i, uint16_t(rng()));
          }
        }
        img->store()->colorKey = img->Get(0, 0);
        sources.push_back(std::move(img));
      }
    }
    for (auto [w, h] : {std::pair{1, 1}, {40, 33}, {6, 40}}) {
      auto b = std::make_unique<GuardedImage>(w, h, kMemImgKindGray8);
      b->FillRandom(rng);
      blends.push_back(std::move(b));
    }
    outside = Outside();
  }
  ~Fixture() { MemImg_Release(&view); }

  std::vector<uint32_t> Outside() const {
    std::vector<uint32_t> out;
    for (int y = 0; y < parent.height(); ++y)
      for (int x = 0; x < parent.width(); ++x)
        if (x < 5 || x >= 35 || y < 4 || y >= 29) out.push_back(parent.Get(x, y));
    return out;
  }
  bool Intact() const {
    if (!parent.GuardsIntact() || Outside() != outside) return false;
    for (const auto& s : sources)
      if (!s->GuardsIntact()) return false;
    for (const auto& b : blends)
      if (!b->GuardsIntact()) return false;
    return true;
  }

  GuardedImage parent;
  MEMIMG view{};
  std::vector<std::unique_ptr<GuardedImage>> sources;
  std::vector<std::unique_ptr<GuardedImage>> blends;
  std::vector<uint32_t> outside;
};

TEST(GuardStress, RandomDrawsStayInsideTheirImages) {
  std::mt19937 rng(4242);
  softtest::ResetState();
  Fixture f16(kMemImgKind16, rng), f32(kMemImgKind32, rng);
  constexpr int kDraws = 100000;
  for (int i = 0; i < kDraws; ++i) {
    Fixture& f = (i & 1) ? f32 : f16;
    const MemImgRect area{RandomInt(rng), RandomInt(rng), RandomInt(rng), RandomInt(rng)};
    const MemImgRect near{int(rng() % 12) - 4, int(rng() % 12) - 4, 20 + int(rng() % 20), 15 + int(rng() % 20)};
    MemImg_SetDrawArea(rng() % 4 == 0 ? &area : &near);
    const int mode = rng() % 10 == 0 ? int(rng()) : int(rng() % 13);
    MemImg_SetBlendMode(mode, int(rng() % 300) - 20);
    MemImg_SetDrawBright(rng() % 2 ? 0xFFFFFF : uint32_t(rng()));
    GuardedImage& src = *f.sources[rng() % f.sources.size()];
    src.store()->colorKeyFlag = int(rng() % 2);
    const MEMIMG* blend = rng() % 3 == 0 ? f.blends[rng() % f.blends.size()]->img() : nullptr;
    const int trans = int(rng() % 3);
    MEMIMG* dst = &f.view;
    switch (rng() % 9) {
      case 0: MemImg_DrawImage(dst, src.img(), RandomInt(rng), RandomInt(rng), trans, blend); break;
      case 1: {
        const MemImgRect r{RandomInt(rng), RandomInt(rng), RandomInt(rng), RandomInt(rng)};
        MemImg_DrawImageStretched(dst, src.img(), &r, trans, blend);
        break;
      }
      case 2:
        MemImg_DrawImageRotated(dst, src.img(), RandomInt(rng), RandomInt(rng), RandomFloat(rng), RandomFloat(rng),
                                RandomFloat(rng), trans, int(rng() % 2), int(rng() % 2), blend);
        break;
      case 3: {
        TriangleVertex v[3];
        for (auto& p : v) p = {RandomInt(rng), RandomInt(rng), RandomInt(rng), RandomInt(rng)};
        MemImg_DrawTriangle(dst, rng() % 4 == 0 ? nullptr : src.img(), v, trans, blend, uint32_t(rng()));
        break;
      }
      case 4: {
        const MemImgRect r{RandomInt(rng), RandomInt(rng), RandomInt(rng), RandomInt(rng)};
        MemImg_DrawFilledRect(dst, rng() % 5 == 0 ? nullptr : &r, uint32_t(rng()));
        break;
      }
      case 5: MemImg_DrawLine(dst, RandomInt(rng), RandomInt(rng), RandomInt(rng), RandomInt(rng), uint32_t(rng())); break;
      case 6: {
        const MemImgLine lines[3] = {{RandomInt(rng), RandomInt(rng), RandomInt(rng), RandomInt(rng), uint32_t(rng()), 0},
                                     {RandomInt(rng), RandomInt(rng), RandomInt(rng), RandomInt(rng), uint32_t(rng()), 0},
                                     {1, 1, 9, 7, uint32_t(rng()), 0}};
        MemImg_DrawLines(dst, lines, int(rng() % 4));
        break;
      }
      // Radii stay moderate: the walk takes one step per pixel of radius.
      case 7:
        MemImg_DrawCircle(dst, RandomInt(rng), RandomInt(rng), int(rng() % 3000) - 5, uint32_t(rng()), int(rng() % 2),
                          int(rng() % 2), int(rng() % 2));
        break;
      case 8:
        MemImg_DrawOval(dst, RandomInt(rng), RandomInt(rng), int(rng() % 3000) - 1500, int(rng() % 200) - 100,
                        uint32_t(rng()), int(rng() % 2), int(rng() % 2), int(rng() % 2));
        break;
    }
    if (i % 1000 == 0 || i == kDraws - 1) {
      ASSERT_TRUE(f16.Intact()) << "after draw " << i;
      ASSERT_TRUE(f32.Intact()) << "after draw " << i;
    }
  }
}

}  // namespace
}  // namespace ZeRad
