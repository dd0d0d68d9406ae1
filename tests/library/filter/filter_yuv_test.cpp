// The Y/UV filter types: every chroma layout against the colour formula written out here, the
// right-half alpha of types 15 and 16, the listed colours, and the refused calls.
#include <gtest/gtest.h>

#include <cmath>

#include "filter_test_support.h"
#include "library/filter/graph_filter.h"

namespace ZeRad {
namespace {

using namespace filter_test;

// The formula in units of 1/32768: below 0 gives 0, above 255 x 32768 gives 255.
int Channel(double sum) { return sum < 0 ? 0 : (sum > 0x7F8000 ? 255 : int(std::floor(sum / 32768))); }
Px Colour(int y, int u, int v, int a) {
  return {Channel(y * 32768.0 + 58064.0 * (u - 128)),
          Channel(y * 32768.0 - 11272.0 * (u - 128) - 23396.0 * (v - 128)),
          Channel(y * 32768.0 + 45940.0 * (v - 128)), a};
}

int GraphOf(const Image& img) {
  const int g = MakeGraph(kArgb, img.width, img.height);
  Upload(g, img);
  return g;
}

using YuvTest = GraphicsAloneTest;

TEST_F(YuvTest, EveryLayoutMatchesTheFormula) {
  constexpr int gw = 24, gh = 12;
  const Image luma = RandomImage(gw, gh, 31);
  const int y = GraphOf(luma);
  // UV size, and the chroma of output pixel (x, y).
  const struct { int w, h, sx, sy; } layouts[] = {{gw, gh, 0, 0}, {gw / 2, gh / 2, 1, 1}, {gw / 2, gh, 1, 0},
                                                   {gw, gh / 2, 0, 1}, {gw / 4, gh, 2, 0}};
  for (const auto& l : layouts) {
    SCOPED_TRACE(std::to_string(l.w) + "x" + std::to_string(l.h));
    const Image chroma = RandomImage(l.w, l.h, 40 + l.w + l.h);
    const int uv = GraphOf(chroma), dst = GraphOf(Image{gw, gh, std::vector<uint32_t>(gw * gh, 0x12345678u)});
    ASSERT_EQ(ApplyGraphFilterToGraph(y, dst, 14, uv), 0);
    const Image got = Read(dst);
    for (int py = 0; py < gh; ++py)
      for (int px = 0; px < gw; ++px) {
        const Px c = Unpack(chroma.at(px >> l.sx, py >> l.sy));
        ASSERT_EQ(Unpack(got.at(px, py)), Colour(Unpack(luma.at(px, py)).b, c.b, c.g, 255)) << px << "," << py;
      }
    // The right-half alpha: the left half of the frame, its alpha from the red of the right half.
    const int half = GraphOf(Image{gw / 2, gh, std::vector<uint32_t>(gw / 2 * gh, 0)});
    ASSERT_EQ(ApplyGraphFilterRect(y, half, 0, 0, gw / 2, gh, 0, 0, 16, uv), 0);
    const Image withAlpha = Read(half);
    for (int py = 0; py < gh; ++py)
      for (int px = 0; px < gw / 2; ++px) {
        const int cx = px >> l.sx, cy = py >> l.sy;
        const Px c = Unpack(chroma.at(cx, cy));
        const int alphaV = cx + l.w / 2 < l.w ? Unpack(chroma.at(cx + l.w / 2, cy)).g : 128;
        const int alpha = Colour(Unpack(luma.at(px + gw / 2, py)).b, 128, alphaV, 0).r;
        ASSERT_EQ(Unpack(withAlpha.at(px, py)), Colour(Unpack(luma.at(px, py)).b, c.b, c.g, alpha))
            << px << "," << py;
      }
    ReleaseHandle(uv);
    ReleaseHandle(dst);
    ReleaseHandle(half);
  }
}

TEST_F(YuvTest, ListedColoursAndOddSizes) {
  struct { int y, u, v; Px want; } cases[] = {
      {128, 128, 128, {128, 128, 128, 255}}, {255, 128, 255, {255, 164, 255, 255}}, {0, 0, 0, {0, 135, 0, 255}}};
  for (const auto& c : cases) {
    const int y = GraphOf(Image{2, 2, std::vector<uint32_t>(4, uint32_t(c.y))});
    const int uv = GraphOf(Image{1, 1, {uint32_t(c.u | c.v << 8)}});
    const int dst = GraphOf(Image{2, 2, std::vector<uint32_t>(4, 0)});
    ASSERT_EQ(ApplyGraphFilterToGraph(y, dst, 14, uv), 0);
    EXPECT_EQ(Unpack(Read(dst).at(1, 1)), c.want);
  }
  // A 5 x 5 frame with 2 x 2 chroma: whole 2 x 2 blocks only; the fifth row and column are not
  // computed (transparent black).
  const int y = GraphOf(Image{5, 5, std::vector<uint32_t>(25, 200u)});
  const int uv = GraphOf(Image{2, 2, std::vector<uint32_t>(4, 0x8080u)});
  const int dst = GraphOf(Image{5, 5, std::vector<uint32_t>(25, 0x11111111u)});
  ASSERT_EQ(ApplyGraphFilterToGraph(y, dst, 14, uv), 0);
  const Image got = Read(dst);
  for (int py = 0; py < 5; ++py)
    for (int px = 0; px < 5; ++px)
      EXPECT_EQ(got.at(px, py), px < 4 && py < 4 ? 0xFFC8C8C8u : 0u) << px << "," << py;
}

TEST_F(YuvTest, RefusedCallsWriteNothing) {
  const int y = GraphOf(RandomImage(16, 8, 1)), dst = GraphOf(Image{16, 8, std::vector<uint32_t>(128, 7u)});
  const int uv = GraphOf(RandomImage(8, 8, 2)), quarterHalf = GraphOf(RandomImage(4, 4, 3));
  EXPECT_EQ(ApplyGraphFilterToGraph(y, dst, 13), -1);  // no UV graph
  EXPECT_EQ(ApplyGraphFilterToGraph(y, dst, 15), -1);
  EXPECT_EQ(ApplyGraphFilterToGraph(y, dst, 16, uv), -1);  // the whole frame, not its left half
  EXPECT_EQ(ApplyGraphFilterRect(y, dst, 1, 0, 8, 8, 0, 0, 16, uv), -1);
  EXPECT_EQ(ApplyGraphFilterToGraph(y, dst, 14, quarterHalf), -1);  // a layout not decoded
  EXPECT_EQ(Read(dst).pixels, std::vector<uint32_t>(128, 7u));
}

}  // namespace
}  // namespace ZeRad
