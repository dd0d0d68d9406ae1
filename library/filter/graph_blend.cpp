// The blends of two graphs into a third: the seventeen channel functions on straight alpha
// (types 0..16), the same on premultiplied pixels (17..33), and the channel mix (1 and 18). Each
// reads the source and the second graph's copy of the same rectangle and writes a new image; a
// pixel or channel a blend leaves unwritten stays transparent black.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/filter/filter_platform.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/graphics_system.h"
#include "library/image/image_loader_chain.h"

namespace ZeRad {

namespace {

// Byte positions inside a four-byte pixel. Every row pointer below steps by four bytes and is
// indexed with these values, so loops over c from 0 to 2 cover colour only.
enum : int { kBlue = 0, kGreen = 1, kRed = 2, kAlpha = 3 };

// Moves s towards f by bA * r / 65536, with bA in 0..255 and r in 0..256. The weight peaks at
// 65280, just short of 65536: s = 0, f = 255, bA = 255, r = 256 gives 254, not 255.
inline int Mix(int f, int s, int bA, int r) { return (s * 65536 + (f - s) * bA * r) >> 16; }

// Overlay's two halves, with the test on t.
inline int OverlayOn(int s, int b, int t) {
  if (t < 128) return (2 * s * b) >> 8;
  // No lower clamp is needed: with t at 128 or more the result is at least 1. For s = b = 200 it
  // is (124800 >> 8) - 255 = 232; s = b = 255 gives 256, which the min cuts to 255.
  return std::min(((2 * ((256 - b) * s + 256 * b)) >> 8) - 255, 255);
}

// Raises s to a power chosen by b: exponent 2 at b = 0, near 1 around 128, 0.5 at 255. For s = 64
// that yields 16 at b = 0 and 127 at b = 255. Testing b < 128 first also keeps 0.5 / bf from
// dividing by zero.
inline int SoftLight(int s, int b) {
  const float sf = static_cast<float>(s) / 255.0f;
  const float bf = static_cast<float>(b) / 255.0f;
  const float e = b < 128 ? 2.0f * (1.0f - bf) : 0.5f / bf;
  const float p = static_cast<float>(std::pow(static_cast<double>(sf), static_cast<double>(e)));
  const int v = static_cast<int>(255.0f * p);
  return std::clamp(v, 0, 255);
}

// The channel function f(s, b) of blend types 0 and 2..13.
template <int Type>
inline int Channel(int s, int b) {
  // Types 7 and 8 divide by a value derived from b: type 7 answers b = 255 before the divisor
  // becomes 0, and type 8 adds 1. Type 8 with s = 200, b = 128 gives -14080 / 129 + 255 = 146.
  if constexpr (Type == 0) return b;
  else if constexpr (Type == 2) return (s * b) >> 8;
  else if constexpr (Type == 3) return std::max(s - b, 0);
  else if constexpr (Type == 4) return std::min(s + b, 255);
  else if constexpr (Type == 5) return 255 - (((255 - b) * (255 - s)) >> 8);
  else if constexpr (Type == 6) return OverlayOn(s, b, s);
  else if constexpr (Type == 7) return b == 255 ? 255 : std::min((s * 256) / (255 - b), 255);
  else if constexpr (Type == 8) return std::max(((s - 255) * 256) / (b + 1) + 255, 0);
  else if constexpr (Type == 9) return std::min(s, b);
  else if constexpr (Type == 10) return std::max(s, b);
  else if constexpr (Type == 11) return SoftLight(s, b);
  else if constexpr (Type == 12) return OverlayOn(s, b, b);
  else return std::min((2 * ((128 - b) * s + 128 * b)) >> 8, 255);
}

// There is no pitch for the second image: it is read with the same rectangle as the source, so
// both have the same size and share srcPitch.
struct BlendRows {
  const uint8_t* src;
  const uint8_t* second;
  uint8_t* dst;
  int64_t srcPitch, dstPitch;
  int width, height;
};

BlendRows RowsOf(const GRAPHFILTER_REQUEST* req) {
  // The images hold just the clipped rectangle, so rows start at pixel 0 and x1, y1 serve only to
  // give the size. Call this after GraphFilter_BeginImages has filled them.
  return {static_cast<const uint8_t*>(req->sourceImage.Pixels),
          static_cast<const uint8_t*>(req->secondImage.Pixels),
          static_cast<uint8_t*>(req->destImage.Pixels),
          req->sourceImage.Pitch,
          req->destImage.Pitch,
          req->x2 - req->x1,
          req->y2 - req->y1};
}

template <class F>
void ForEachPair(const BlendRows& rows, F f) {
  for (int y = 0; y < rows.height; ++y) {
    const uint8_t* s = rows.src + y * rows.srcPitch;
    const uint8_t* b = rows.second + y * rows.srcPitch;
    uint8_t* d = rows.dst + y * rows.dstPitch;
    for (int x = 0; x < rows.width; ++x, s += 4, b += 4, d += 4) f(s, b, d);
  }
}

// Types 0, 2..13 (straight) and 17, 19..30 (premultiplied).
template <int Type, bool Pma>
void BlendChannels(const BlendRows& rows, int r) {
  const auto& div = BaseImage_GetAlphaDivTable();
  const auto& mul = BaseImage_GetAlphaMulTable();
  ForEachPair(rows, [&](const uint8_t* s, const uint8_t* b, uint8_t* d) {
    const int sA = s[kAlpha], bA = b[kAlpha];
    for (int c = 0; c < 3; ++c) {
      if constexpr (Pma) {
        // Colours are divided by their own alpha first, because the channel functions expect
        // straight values. The result is multiplied by sA, the alpha that the output pixel keeps.
        const int su = div[s[c]][sA], bu = div[b[c]][bA];
        d[c] = mul[static_cast<uint8_t>(Mix(Channel<Type>(su, bu), su, bA, r))][sA];
      } else {
        d[c] = static_cast<uint8_t>(Mix(Channel<Type>(s[c], b[c]), s[c], bA, r));
      }
    }
    // The second graph's alpha acts only as a blend weight; the source's shape is unchanged.
    d[kAlpha] = static_cast<uint8_t>(sA);
  });
}

// Type 14 (Normal_AlphaCh) and 31.
template <bool Pma>
void BlendNormalAlpha(const BlendRows& rows, int r) {
  const auto& div = BaseImage_GetAlphaDivTable();
  const auto& mul = BaseImage_GetAlphaMulTable();
  ForEachPair(rows, [&](const uint8_t* s, const uint8_t* b, uint8_t* d) {
    const unsigned sA = s[kAlpha], a = (static_cast<unsigned>(b[kAlpha]) * r) >> 8;
    // D is the combined alpha times 256, and the colour numerators use the same scale, so dividing
    // by D gives a weighted mean. With sA = bA = 128 and r = 256, D = 49152 and alpha = 192;
    // colours 0 and 240 then give 160.
    const unsigned D = sA * (256 - a) + a * 256;
    // Leaves this pixel only, since the return ends the lambda and not the loop. It also prevents
    // the division by zero below.
    if (D == 0) return;
    const unsigned alpha = D >> 8;
    for (int c = 0; c < 3; ++c) {
      if constexpr (Pma) {
        const unsigned su = div[s[c]][sA], bu = div[b[c]][b[kAlpha]];
        d[c] = mul[static_cast<uint8_t>((su * sA * (256 - a) + bu * a * 256) / D)][alpha];
      } else {
        d[c] = static_cast<uint8_t>((s[c] * sA * (256 - a) + b[c] * a * 256) / D);
      }
    }
    d[kAlpha] = static_cast<uint8_t>(alpha);
  });
}

// Type 15 (Add_AlphaCh) and 32.
template <bool Pma>
void BlendAddAlpha(const BlendRows& rows, int r) {
  const auto& div = BaseImage_GetAlphaDivTable();
  const auto& mul = BaseImage_GetAlphaMulTable();
  ForEachPair(rows, [&](const uint8_t* s, const uint8_t* b, uint8_t* d) {
    const unsigned sA = s[kAlpha], a = (static_cast<unsigned>(b[kAlpha]) * r) >> 8;
    // Alpha combines as in BlendNormalAlpha, but the source colour is not reduced by a, so the sum
    // can pass 255 and is clamped. With both colours 100, sA = bA = 255 and r = 128, the result is
    // 38200 / 255 = 149.
    const unsigned alpha = (sA * (256 - a) + a * 256) >> 8;
    if (alpha == 0) return;
    for (int c = 0; c < 3; ++c) {
      if constexpr (Pma) {
        const unsigned su = div[s[c]][sA], bu = div[b[c]][b[kAlpha]];
        d[c] = mul[std::min((bu * a + su * sA) / alpha, 255u)][alpha];
      } else {
        d[c] = static_cast<uint8_t>(std::min((b[c] * a + s[c] * sA) / alpha, 255u));
      }
    }
    d[kAlpha] = static_cast<uint8_t>(alpha);
  });
}

// Type 16 (Multiple_AOnly) and 33.
template <bool Pma>
void BlendMultiplyAlpha(const BlendRows& rows, int r) {
  const auto& div = BaseImage_GetAlphaDivTable();
  const auto& mul = BaseImage_GetAlphaMulTable();
  ForEachPair(rows, [&](const uint8_t* s, const uint8_t* b, uint8_t* d) {
    const int sA = s[kAlpha];
    const int m = (sA * b[kAlpha]) >> 8;
    // Moves alpha from sA towards the product m by the ratio. With sA = 255, bA = 128 and r = 256,
    // m is 127 and so is the result.
    const int alpha = (sA * 65536 + (m - sA) * r * 255) >> 16;
    for (int c = 0; c < 3; ++c) {
      // Premultiplied colour has to follow the new alpha, so it is divided by the old one and
      // multiplied again; straight colour does not depend on alpha.
      if constexpr (Pma) d[c] = mul[div[s[c]][sA]][alpha];
      else d[c] = s[c];
    }
    d[kAlpha] = static_cast<uint8_t>(alpha);
  });
}

using BlendFn = void (*)(const BlendRows&, int);

// Indexed by blend type, or by type - 17 for the premultiplied set, so the order is fixed. Slot 1
// is empty because the channel mix runs through GraphBlend_RGBAMix.
template <bool Pma>
constexpr BlendFn kBlendTable[17] = {
    BlendChannels<0, Pma>,  nullptr,                BlendChannels<2, Pma>,  BlendChannels<3, Pma>,
    BlendChannels<4, Pma>,  BlendChannels<5, Pma>,  BlendChannels<6, Pma>,  BlendChannels<7, Pma>,
    BlendChannels<8, Pma>,  BlendChannels<9, Pma>,  BlendChannels<10, Pma>, BlendChannels<11, Pma>,
    BlendChannels<12, Pma>, BlendChannels<13, Pma>, BlendNormalAlpha<Pma>,  BlendAddAlpha<Pma>,
    BlendMultiplyAlpha<Pma>,
};

}  // namespace

int GraphBlend_Basic(GRAPHFILTER_REQUEST* req, int premultiplied) {
  if (GraphFilter_Platform_UseShaders()) return GraphBlend_Platform_Basic(req, premultiplied);
  // On failure the images are already freed, so a plain return is enough; on success
  // GraphFilter_EndImages must follow to write the result and free them.
  if (GraphFilter_BeginImages(req, 1, -1, -1, nullptr) != 0) return -1;
  const int type = req->type;
  // Turns 0..1 into 0..256, truncating: a ratio of 128 / 255 becomes 128.
  const int r = static_cast<int>(req->blendRatio * 256.0f);
  BlendFn fn = nullptr;
  if (type >= 0 && type < 17) fn = kBlendTable<false>[type];
  else if (type >= 17 && type < kBlendTypeCount) fn = kBlendTable<true>[type - 17];
  if (fn != nullptr) fn(RowsOf(req), r);
  return GraphFilter_EndImages(req);
}

int GraphBlend_RGBAMix(GRAPHFILTER_REQUEST* req, int red, int green, int blue, int alpha,
                       int premultiplied) {
  if (GraphFilter_Platform_UseShaders())
    return GraphBlend_Platform_RGBAMix(req, red, green, blue, alpha, premultiplied);
  if (GraphFilter_BeginImages(req, 1, -1, -1, nullptr) != 0) return -1;
  // Byte offsets of the selectable channels: source red, green, blue, alpha, then the second's.
  static constexpr int kOffset[8] = {kRed, kGreen, kBlue, kAlpha, 4 + kRed, 4 + kGreen, 4 + kBlue, 4 + kAlpha};
  // As unsigned values, negative selectors become huge and fail the <= 7 test, so their output
  // byte stays 0. A selector of 4 picks pair[6], the second graph's red.
  const unsigned select[4] = {static_cast<unsigned>(red), static_cast<unsigned>(green),
                              static_cast<unsigned>(blue), static_cast<unsigned>(alpha)};
  static constexpr int kDestByte[4] = {kRed, kGreen, kBlue, kAlpha};
  ForEachPair(RowsOf(req), [&](const uint8_t* s, const uint8_t* b, uint8_t* d) {
    const uint8_t pair[8] = {s[0], s[1], s[2], s[3], b[0], b[1], b[2], b[3]};
    for (int c = 0; c < 4; ++c)
      if (select[c] <= 7) d[kDestByte[c]] = pair[kOffset[select[c]]];
  });
  return GraphFilter_EndImages(req);
}

}  // namespace ZeRad
