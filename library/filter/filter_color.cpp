// The per-pixel colour filters: mono tint, bright clip, brightness scale, hue/saturation/
// brightness, invert, levels, two-colour threshold, gradient map, colour replacement and the two
// alpha conversions. Each normalises its parameters, hands them to the back end's shaders when
// they run, and otherwise computes on the A8R8G8B8 copies of the prologue with integer
// fixed-point arithmetic: luminance in 1/4096 of a channel step, hue, saturation and lightness in
// 1/256. The premultiplied variants undo the multiplication through the image module's tables
// before computing and redo it on the result.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/filter/filter_platform.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/image/image_loader_chain.h"
#include "library/core/handle_manager.h"

namespace ZeRad {

namespace {

enum : int { B = 0, G = 1, R = 2, A = 3 };

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Y = 466 B + 2404 G + 1224 R: luminance in 1/4096 of a step (white gives 1,043,970).
inline int Luminance(int b, int g, int r) { return 466 * b + 2404 * g + 1224 * r; }

// A float colour component (0..1) as a byte, truncated and clamped.
inline int FloatToByte(float c) { return Clamp255(static_cast<int>(c * 255.0f)); }

// A float colour as a pixel (blue, green, red, alpha); premultiplied: colour bytes times alpha.
uint32_t ColorPixel(const FLOAT4COLOR& c, int premultiplied) {
  int b = FloatToByte(c.b), g = FloatToByte(c.g), r = FloatToByte(c.r);
  const int a = FloatToByte(c.a);
  if (premultiplied) {
    const auto& mul = BaseImage_GetAlphaMulTable();
    b = mul[b][a];
    g = mul[g][a];
    r = mul[r][a];
  }
  return static_cast<uint32_t>(b) | static_cast<uint32_t>(g) << 8 |
         static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(a) << 24;
}

// The colour bytes of a packed pixel multiplied by its own alpha.
uint32_t PremultiplyPixel(uint32_t p) {
  const auto& mul = BaseImage_GetAlphaMulTable();
  const uint32_t a = p >> 24;
  return mul[p & 0xFF][a] | static_cast<uint32_t>(mul[(p >> 8) & 0xFF][a]) << 8 |
         static_cast<uint32_t>(mul[(p >> 16) & 0xFF][a]) << 16 | (p & 0xFF000000u);
}

// Runs f(source pixel, destination pixel, b, g, r) over the output, where b, g, r are the
// source's colour channels (un-premultiplied for the premultiplied variants).
template <bool Pma, class F>
void ForEachPixel(GRAPHFILTER_REQUEST* req, F f) {
  const auto& div = BaseImage_GetAlphaDivTable();
  const BASEIMAGE& s = req->sourceImage;
  BASEIMAGE& d = req->destImage;
  for (int y = 0; y < req->outputHeight; ++y) {
    const uint8_t* sp = static_cast<const uint8_t*>(s.Pixels) + static_cast<int64_t>(y) * s.Pitch;
    uint8_t* dp = static_cast<uint8_t*>(d.Pixels) + static_cast<int64_t>(y) * d.Pitch;
    for (int x = 0; x < req->outputWidth; ++x, sp += 4, dp += 4) {
      if constexpr (Pma) {
        const uint8_t a = sp[A];
        f(sp, dp, int{div[sp[B]][a]}, int{div[sp[G]][a]}, int{div[sp[R]][a]});
      } else {
        f(sp, dp, int{sp[B]}, int{sp[G]}, int{sp[R]});
      }
    }
  }
}

// Stores three computed colour channels and the source alpha; premultiplied: times the alpha.
template <bool Pma>
inline void StoreColor(uint8_t* dp, const uint8_t* sp, int b, int g, int r) {
  const uint8_t a = sp[A];
  if constexpr (Pma) {
    const auto& mul = BaseImage_GetAlphaMulTable();
    dp[B] = mul[b][a];
    dp[G] = mul[g][a];
    dp[R] = mul[r][a];
  } else {
    dp[B] = static_cast<uint8_t>(b);
    dp[G] = static_cast<uint8_t>(g);
    dp[R] = static_cast<uint8_t>(r);
  }
  dp[A] = a;
}

inline void StorePixel(uint8_t* dp, uint32_t p) { std::memcpy(dp, &p, 4); }

// Runs a software filter body between the prologue and the epilogue.
template <class Body>
int RunSoftware(GRAPHFILTER_REQUEST* req, int createDest, int premultiplied, Body body) {
  if (GraphFilter_BeginImages(req, createDest, -1, -1, nullptr) != 0) return -1;
  if (premultiplied) {
    body(std::true_type{});
  } else {
    body(std::false_type{});
  }
  return GraphFilter_EndImages(req);
}

// Hue, saturation and lightness of B, G, R in the filters' fixed point: saturation in 1/256,
// the hue colour's three components (0..256) per the brightness-scale form, and the own hue
// (0..1535, one 60-degree sector = 256) per the HSB form.
struct HslParts {
  int mx, mn, lightness, saturation;
  int cB, cG, cR;
};

inline HslParts Hsl(int b, int g, int r) {
  HslParts h{};
  h.mx = std::max({b, g, r});
  h.mn = std::min({b, g, r});
  h.lightness = (h.mx + h.mn) >> 1;
  if (h.mx == h.mn) return h;
  const int range = h.mx - h.mn;
  const int denom = h.lightness > 128 ? 512 - h.mx - h.mn : h.mx + h.mn;
  h.saturation = denom > 0 ? (range << 8) / denom : 256;
  h.cB = ((h.mx - b) << 8) / range;
  h.cG = ((h.mx - g) << 8) / range;
  h.cR = ((h.mx - r) << 8) / range;
  return h;
}

// The lightness step shared by the brightness scale and the HSB filter: a hue colour X
// (desaturated already) at lightness l.
inline int ApplyLightness(int x, int l) {
  return l <= 128 ? (2 * l * x) >> 8 : x + (((255 - x) * (l - 128) * 2) >> 8);
}

struct LevelGammaTable {
  int32_t values[256];
  float gamma = -1e7f;
};
LevelGammaTable g_levelTable;

int LevelCurveValue(int i, float gamma) {
  const double v = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
  return v > 255.0 ? 255 : static_cast<int>(v);
}

// The hardware Level filter's 256 x 1 lookup graph (shader-table words 27 and 28), made and
// refilled for the gamma the call asks for.
void PrepareLevelLookupGraph(float gamma) {
  int32_t* table = GraphFilter_ShaderTable();
  int32_t& graph = table[27];
  float stored;
  std::memcpy(&stored, &table[28], sizeof stored);
  if (graph < 0) {
    GRAPHCREATE_PARAM p{};
    Graphics_Image_InitPlainCreateParam(&p, 32, 0, 0);
    graph = Graphics_Image_MakeGraphWithParam(&p, 256, 1, 0, 0, 0, 0, 0);
    if (graph < 0) {
      graph = -1;
      return;
    }
    Handle_SetDeleteNotify(graph, &graph);
    stored = -1e7f;
  }
  if (std::fabs(stored - gamma) > 0.0001f) {
    BASEIMAGE image{};
    if (CreateXRGB8BaseImage(256, 1, &image) == 0 && image.Pixels != nullptr) {
      auto* px = static_cast<uint8_t*>(image.Pixels);
      for (int i = 0; i < 256; ++i) std::memset(px + 4 * i, LevelCurveValue(i, gamma), 4);
      TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0, graph);
      stored = gamma;
      FreeBaseImage(&image);
    }
  }
  std::memcpy(&table[28], &stored, sizeof stored);
}

}  // namespace

int GraphFilter_Mono(GRAPHFILTER_REQUEST* req, float cb, float cr) {
  const float u = std::clamp(cb / 200.0f, -0.5f, 0.5f);
  const float v = std::clamp(cr / 200.0f, -0.5f, 0.5f);
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_Mono(req, u, v);
  const int rOff = static_cast<int>(v * 1.402f * 255.0f * 4096.0f);
  const int gOff = static_cast<int>((-(u * 0.34414f) - v * 0.71414f) * 255.0f * 4096.0f);
  const int bOff = static_cast<int>(u * 1.772f * 255.0f * 4096.0f);
  return RunSoftware(req, 1, 0, [&](auto) {
    ForEachPixel<false>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      const int y = Luminance(b, g, r);
      dp[B] = static_cast<uint8_t>(Clamp255((y + bOff) >> 12));
      dp[G] = static_cast<uint8_t>(Clamp255((y + gOff) >> 12));
      dp[R] = static_cast<uint8_t>(Clamp255((y + rOff) >> 12));
      dp[A] = sp[A];
    });
  });
}

int GraphFilter_BrightClip(GRAPHFILTER_REQUEST* req, int comparison, float threshold,
                           int fillFlag, const FLOAT4COLOR* fillColor, int premultiplied) {
  if (comparison != 2 && comparison != 5) return -1;
  // Every fill flag but 0 fills clipped pixels with the colour, so any of them without a colour
  // is refused, not only 1: the fill would read a colour that is not there.
  if (fillFlag != 0 && fillColor == nullptr) return -1;
  const float t = std::clamp(threshold / 255.0f, 0.0f, 1.0f);
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_BrightClip(req, comparison, t, fillFlag, fillColor, premultiplied);
  const int limit = static_cast<int>(t * 255.0f * 4096.0f);
  const uint32_t fill = fillFlag != 0 ? ColorPixel(*fillColor, premultiplied) : 0;
  const bool less = comparison == 2;
  // The destination starts as the destination's pixels, so unfilled clipped pixels keep them.
  return RunSoftware(req, 0, premultiplied, [&](auto pma) {
    ForEachPixel<decltype(pma)::value>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      const int y = Luminance(b, g, r);
      const bool clipped = less ? y < limit : y > limit;
      if (!clipped) {
        std::memcpy(dp, sp, 4);
      } else if (fillFlag != 0) {
        StorePixel(dp, fill);
      }
    });
  });
}

int GraphFilter_BrightnessScale(GRAPHFILTER_REQUEST* req, int low, int high, int premultiplied) {
  low = std::clamp(low, 0, 254);
  high = std::clamp(high, 1, 255);
  if (low == high) high = low + 1;
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_BrightnessScale(req, low, high, premultiplied);
  const int scale = 1044480 / (high - low);
  return RunSoftware(req, 1, premultiplied, [&](auto pma) {
    constexpr bool kPma = decltype(pma)::value;
    ForEachPixel<kPma>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      const HslParts h = Hsl(b, g, r);
      int hb = 0, hg = 0, hr = 255;
      if (h.mx != h.mn) {
        if (r == h.mx) {
          hr = 255;
          if (h.cB > h.cG) { hb = 0; hg = h.cB - h.cG; } else { hb = h.cG - h.cB; hg = 0; }
        } else if (g == h.mx) {
          hg = 255;
          if (h.cR > h.cB) { hr = 0; hb = h.cR - h.cB; } else { hr = h.cB - h.cR; hb = 0; }
        } else {
          hb = 255;
          if (h.cG > h.cR) { hg = 0; hr = h.cG - h.cR; } else { hg = h.cR - h.cG; hr = 0; }
        }
      }
      const int keep = 256 - h.saturation;
      hb += ((128 - hb) * keep) >> 8;
      hg += ((128 - hg) * keep) >> 8;
      hr += ((128 - hr) * keep) >> 8;
      const int n = Clamp255(((h.lightness - low) * scale) >> 12);
      StoreColor<kPma>(dp, sp, Clamp255(ApplyLightness(hb, n)), Clamp255(ApplyLightness(hg, n)),
                       Clamp255(ApplyLightness(hr, n)));
    });
  });
}

int GraphFilter_HSB(GRAPHFILTER_REQUEST* req, int kind, float hue, float saturation,
                    float brightness, int premultiplied) {
  // Type 1 sets the hue; every other type turns each pixel's own hue, type 0 by up to half a
  // turn either way, the others by 0 to a whole turn. Both hardware back ends draw the same.
  const float h = kind == 0 ? std::clamp(hue / 360.0f, -0.5f, 0.5f)
                            : std::clamp(hue / 360.0f, 0.0f, 1.0f);
  const float s = std::clamp(saturation / 100.0f, -1.0f, 1.0f);
  const float bright = brightness / 100.0f;
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_HSB(req, kind, h * 6.0f, s, bright, premultiplied);
  int hueShift = static_cast<int>(h * 6.0f * 256.0f);
  // Brightness beyond a full step either way saturates every channel; holding it there keeps
  // the channels in 0..255 (and the lightness divisor above 0).
  const int b8 = std::clamp(static_cast<int>(bright * 256.0f), -256, 256);
  const int m = static_cast<int>((s > 0 ? s * 5.0f : s) * 256.0f) + 256;
  if (kind == 1 && hueShift >= 1536) hueShift -= 1536;
  // A set hue is a loop of its own: the pixel's own hue, three divisions a pixel, is then not
  // needed, and only a loop that knows it leaves them out (clang's build kept them in the shared
  // loop, gcc's split the loop itself).
  auto run = [&](auto pma, auto absoluteHue) {
    constexpr bool kPma = decltype(pma)::value;
    constexpr bool kAbsolute = decltype(absoluteHue)::value;
    ForEachPixel<kPma>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      auto lighten = [&](int x) {
        return b8 > 0 ? x + (((255 - x) * b8) >> 8) : (x * (b8 + 256)) >> 8;
      };
      b = lighten(b);
      g = lighten(g);
      r = lighten(r);
      const HslParts p = Hsl(b, g, r);
      int hueValue;
      if constexpr (kAbsolute) {
        hueValue = hueShift;
      } else {
        int own = 0;
        if (p.mx != p.mn) {
          if (r == p.mx) own = p.cB - p.cG;
          else if (g == p.mx) own = p.cR - p.cB + 512;
          else own = p.cG - p.cR + 1024;
          if (own < 0) own += 1536;
        }
        hueValue = own + hueShift;
        if (hueValue < 0) hueValue += 1536;
        else if (hueValue >= 1536) hueValue -= 1536;
      }
      const int sat = std::min(256, (m * p.saturation) >> 8);
      const int f = hueValue & 255;
      int cr, cg, cb;
      if (hueValue < 256) { cr = 255; cg = f; cb = 0; }
      else if (hueValue < 512) { cr = 255 - f; cg = 255; cb = 0; }
      else if (hueValue < 768) { cr = 0; cg = 255; cb = f; }
      else if (hueValue < 1024) { cr = 0; cg = 255 - f; cb = 255; }
      else if (hueValue < 1280) { cr = f; cg = 0; cb = 255; }
      else { cr = 255; cg = 0; cb = 255 - f; }
      const int keep = 256 - sat;
      cr += ((128 - cr) * keep) >> 8;
      cg += ((128 - cg) * keep) >> 8;
      cb += ((128 - cb) * keep) >> 8;
      const int l = p.lightness;
      StoreColor<kPma>(dp, sp, Clamp255(ApplyLightness(cb, l)), Clamp255(ApplyLightness(cg, l)),
                       Clamp255(ApplyLightness(cr, l)));
    });
  };
  return RunSoftware(req, 1, premultiplied, [&](auto pma) {
    if (kind == 1) {
      run(pma, std::true_type{});
    } else {
      run(pma, std::false_type{});
    }
  });
}

int GraphFilter_Invert(GRAPHFILTER_REQUEST* req, int premultiplied) {
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_Invert(req, premultiplied);
  return RunSoftware(req, 1, premultiplied, [&](auto pma) {
    constexpr bool kPma = decltype(pma)::value;
    ForEachPixel<kPma>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      StoreColor<kPma>(dp, sp, 255 - b, 255 - g, 255 - r);
    });
  });
}

int GraphFilter_Level(GRAPHFILTER_REQUEST* req, float inLow, float inHigh, float gamma,
                      float outLow, float outHigh, int premultiplied) {
  inLow = std::clamp(inLow / 255.0f, 0.0f, 1.0f);
  inHigh = std::clamp(inHigh / 255.0f, 0.0f, 1.0f);
  outLow = std::clamp(outLow / 255.0f, 0.0f, 1.0f);
  outHigh = std::clamp(outHigh / 255.0f, 0.0f, 1.0f);
  gamma = std::max(gamma, 0.001f);
  inLow = std::min(inLow, inHigh);
  outLow = std::min(outLow, outHigh);
  if (GraphFilter_Platform_UseShaders()) {
    PrepareLevelLookupGraph(gamma);
    return GraphFilter_Platform_Level(req, inLow, inHigh, gamma, outLow, outHigh, premultiplied);
  }
  if (std::fabs(g_levelTable.gamma - gamma) > 0.0001f) {
    for (int i = 0; i < 256; ++i) g_levelTable.values[i] = LevelCurveValue(i, gamma);
    g_levelTable.gamma = gamma;
  }
  const int a = static_cast<int>(inLow * 255.0f);
  const int range = static_cast<int>(inHigh * 255.0f) - a;
  const int o = static_cast<int>(outLow * 255.0f);
  const int q = static_cast<int>(outHigh * 255.0f) - o;
  // The curve through the input range, once per channel value. An empty input range is a hard
  // step at its one value: below and at it the curve's start, above it the curve's end.
  uint8_t lut[256];
  for (int x = 0; x < 256; ++x) {
    int k;
    if (range != 0) k = ((x - a) << 8) / range;
    else k = x > a ? 256 : (x < a ? -1 : 0);
    const int t = g_levelTable.values[k < 0 ? 0 : (k > 255 ? 255 : k)];
    lut[x] = static_cast<uint8_t>((t * q + (o << 8)) >> 8);
  }
  return RunSoftware(req, 1, premultiplied, [&](auto pma) {
    constexpr bool kPma = decltype(pma)::value;
    ForEachPixel<kPma>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      StoreColor<kPma>(dp, sp, lut[b], lut[g], lut[r]);
    });
  });
}

int GraphFilter_TwoColor(GRAPHFILTER_REQUEST* req, float threshold, const FLOAT4COLOR* low,
                         const FLOAT4COLOR* high, int premultiplied) {
  if (low == nullptr || high == nullptr) return -1;
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_TwoColor(req, threshold, low, high, premultiplied);
  const int limit = static_cast<int>(threshold * 4096.0f);
  const uint32_t lowPixel = ColorPixel(*low, premultiplied);
  const uint32_t highPixel = ColorPixel(*high, premultiplied);
  return RunSoftware(req, 1, premultiplied, [&](auto pma) {
    ForEachPixel<decltype(pma)::value>(req, [&](const uint8_t*, uint8_t* dp, int b, int g, int r) {
      StorePixel(dp, Luminance(b, g, r) < limit ? lowPixel : highPixel);
    });
  });
}

int GraphFilter_GradientMap(GRAPHFILTER_REQUEST* req, int gradientGraph, int reverse,
                            int premultiplied) {
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_GradientMap(req, gradientGraph, reverse, premultiplied);
  int gw = 0, gh = 0;
  if (GetGraphDimensions(gradientGraph, &gw, &gh) != 0) return -1;
  BASEIMAGE gradient{};
  if (GraphFilter_ReadGraphRect(gradientGraph, &gradient, nullptr) != 0) return -1;
  uint32_t map[256];
  const auto* row = static_cast<const uint8_t*>(gradient.Pixels);
  uint64_t sum = 0;
  for (int i = 0; i < 256; ++i, sum += static_cast<uint64_t>(gw)) {
    uint32_t p;
    std::memcpy(&p, row + 4 * (sum >> 8), 4);
    if (premultiplied) p = PremultiplyPixel(p);
    map[reverse ? 255 - i : i] = p;
  }
  FreeBaseImage(&gradient);
  return RunSoftware(req, 1, premultiplied, [&](auto pma) {
    ForEachPixel<decltype(pma)::value>(req, [&](const uint8_t*, uint8_t* dp, int b, int g, int r) {
      StorePixel(dp, map[Luminance(b, g, r) >> 12]);
    });
  });
}

int GraphFilter_Replacement(GRAPHFILTER_REQUEST* req, uint32_t target, uint32_t color,
                            int premultiplied) {
  if (GraphFilter_Platform_UseShaders())
    return GraphFilter_Platform_Replacement(req, target, color, premultiplied);
  const uint32_t replacement = premultiplied ? PremultiplyPixel(color) : color;
  const int tb = target & 0xFF, tg = (target >> 8) & 0xFF, tr = (target >> 16) & 0xFF;
  const int ta = target >> 24;
  return RunSoftware(req, 1, premultiplied, [&](auto pma) {
    ForEachPixel<decltype(pma)::value>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      if (b == tb && g == tg && r == tr && sp[A] == ta) {
        StorePixel(dp, replacement);
      } else {
        std::memcpy(dp, sp, 4);
      }
    });
  });
}

int GraphFilter_PremultipliedAlpha(GRAPHFILTER_REQUEST* req) {
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_PremultipliedAlpha(req);
  return RunSoftware(req, 1, 0, [&](auto) {
    ForEachPixel<false>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      const int a = sp[A];
      StoreColor<false>(dp, sp, (b * a) >> 8, (g * a) >> 8, (r * a) >> 8);
    });
  });
}

int GraphFilter_InterpolatedAlpha(GRAPHFILTER_REQUEST* req) {
  if (GraphFilter_Platform_UseShaders()) return GraphFilter_Platform_InterpolatedAlpha(req);
  return RunSoftware(req, 1, 0, [&](auto) {
    ForEachPixel<false>(req, [&](const uint8_t* sp, uint8_t* dp, int b, int g, int r) {
      const unsigned a = sp[A];
      if (a == 0) {
        StoreColor<false>(dp, sp, 0, 0, 0);
        return;
      }
      auto up = [a](unsigned c) { return static_cast<int>(std::min(255u, (c * 255u) / a)); };
      StoreColor<false>(dp, sp, up(b), up(g), up(r));
    });
  });
}

}  // namespace ZeRad
