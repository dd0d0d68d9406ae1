// Every filter and blend against a straightforward reference written here: per pixel, in double
// precision with the rounding the design gives (floor for shifts, truncation for divisions and
// float-to-integer conversions), on random images in each of the four software graph formats.
// The parameters are normalised in single precision, as the filters receive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include "filter_test_support.h"
#include "library/filter/graph_filter.h"
#include "library/image/color_pack.h"

namespace ZeRad {
namespace {

using namespace filter_test;

// Stands for an arithmetic right shift, which rounds negative values down: -1 / 4096 becomes -1,
// where truncation would give 0.
double Floor(double x) { return std::floor(x); }
// Limits first and then drops the fraction, so 254.9 becomes 254.
int Clamp(double v) { return int(std::clamp(v, 0.0, 255.0)); }
// Luminance scaled by 4096. The weights add up to 4094, not 4096, so white gives 1043970, which is
// 254 after division by 4096; index 255 is not reached.
int Y(const Px& p) { return 466 * p.b + 2404 * p.g + 1224 * p.r; }
// A parameter colour component as the filters see it: value / 255 as a float, then times 255
// truncated.
int ColorByte(int v) { return Clamp(std::trunc(float(v) / 255.0f * 255.0f)); }

// The colour channels the filter computes on (un-premultiplied for the variants), and back.
Px In(const Px& p, bool pma) {
  // Alpha is passed on unchanged, since Out and the alpha comparisons need the original value.
  return pma ? Px{Un(p.b, p.a), Un(p.g, p.a), Un(p.r, p.a), p.a} : p;
}
// Takes the channels in blue, green, red order and the alpha from the untouched source pixel, so a
// colour filter built on it cannot change alpha.
Px Out(int b, int g, int r, const Px& src, bool pma) {
  return pma ? Px{Pre(b, src.a), Pre(g, src.a), Pre(r, src.a), src.a} : Px{b, g, r, src.a};
}

// ---- the colour filters ----

Px RefMono(Px p, int cbP, int crP) {
  // Parameters of -255 to 255 map to -0.5 to 0.5, and larger ones are clamped. The arithmetic
  // stays in float because the truncations below depend on its rounding.
  const float u = std::clamp(float(cbP) * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  const float v = std::clamp(float(crP) * 100.0f / 255.0f / 200.0f, -0.5f, 0.5f);
  // Offsets share the 4096 scale of Y, so they are added before the single division. A crP of 255
  // gives v = 0.5 and raises red by about 179 levels.
  const double ro = std::trunc(v * 1.402f * 255.0f * 4096.0f);
  const double go = std::trunc((-(u * 0.34414f) - v * 0.71414f) * 255.0f * 4096.0f);
  const double bo = std::trunc(u * 1.772f * 255.0f * 4096.0f);
  const double y = Y(p);
  return {Clamp(Floor((y + bo) / 4096)), Clamp(Floor((y + go) / 4096)), Clamp(Floor((y + ro) / 4096)), p.a};
}

// A cmp of 2 clips pixels darker than the threshold and any other value clips brighter ones. Both
// comparisons are strict, so a pixel exactly at the threshold is kept.
Px RefBrightClip(Px p, int cmp, int thr, int fill, int r, int g, int b, int a, bool pma) {
  const double t = std::trunc(std::clamp(float(thr) / 255.0f, 0.0f, 1.0f) * 255.0f * 4096.0f);
  const double y = Y(In(p, pma));
  const bool clipped = cmp == 2 ? y < t : y > t;
  if (!clipped || !fill) return p;  // in place, an unfilled clipped pixel keeps the graph's pixel
  Px f{ColorByte(b), ColorByte(g), ColorByte(r), ColorByte(a)};
  // The replacement has its own alpha, so for the premultiplied form its colour must be multiplied
  // by that alpha, not by the pixel's.
  if (pma) f = {Pre(f.b, f.a), Pre(f.g, f.a), Pre(f.r, f.a), f.a};
  return f;
}

// Hue colour components (B', G', R') of the brightness-scale form, and saturation.
struct Hsl {
  // sat runs from 0 to 256. The c fields hold each channel's distance below the largest one, from
  // 0 for the largest to 256 for the smallest; all three stay 0 for a grey pixel.
  int mx, mn, l, sat;
  double cB, cG, cR;
};
Hsl HslOf(int b, int g, int r) {
  Hsl h{std::max({b, g, r}), std::min({b, g, r}), 0, 0, 0, 0, 0};
  h.l = int(Floor((h.mx + h.mn) / 2.0));
  // Returning here for greys avoids dividing by a zero range and leaves the saturation at 0.
  if (h.mx == h.mn) return h;
  const double range = h.mx - h.mn;
  // The divisor follows the lightness. With 255 and 100 as extremes, l is 177 and sat is 256 * 155
  // / 157, truncated to 252. Pure red has l = 127 and sat = 256 * 255 / 255 = 256.
  h.sat = int(std::trunc(256.0 * range / (h.l > 128 ? 512 - h.mx - h.mn : h.mx + h.mn)));
  h.cB = std::trunc(256.0 * (h.mx - b) / range);
  h.cG = std::trunc(256.0 * (h.mx - g) / range);
  h.cR = std::trunc(256.0 * (h.mx - r) / range);
  return h;
}
// Moves x toward the middle value 128 by the missing saturation. At 256 x is unchanged; at 0 any x
// ends at 128, so 255 becomes 255 - 127 = 128.
double Desaturate(double x, int sat) { return x + Floor((128 - x) * (256 - sat) / 256.0); }
// Up to 128 the value is scaled down, reaching black at 0 and x itself at 128; above that it moves
// toward 255. Full light does not quite reach white: x = 0 at l = 255 gives 253.
double Light(double x, double l) {
  return l <= 128 ? Floor(2 * l * x / 256) : x + Floor((255 - x) * (l - 128) * 2 / 256);
}

Px RefBrightnessScale(Px p, int low, int high, bool pma) {
  // Limits of 254 and 255 leave room for the step below: when both ends are equal, high becomes
  // low + 1 and the division by their difference stays defined. The pair 100, 100 therefore acts
  // as 100, 101.
  low = std::clamp(low, 0, 254);
  high = std::clamp(high, 1, 255);
  if (low == high) high = low + 1;
  // 1044480 is 255 * 4096. A low above high is kept and makes the scale negative, which reverses
  // the brightness: for 200, 50 it is -6963, so lightness 50 maps to 254 and 200 to 0.
  const double s = std::trunc(1044480.0 / (high - low));
  const Px q = In(p, pma);
  const Hsl h = HslOf(q.b, q.g, q.r);
  // For a grey pixel these starting values do not matter, since saturation 0 turns all three into
  // 128.
  double hb = 0, hg = 0, hr = 255;
  if (h.mx != h.mn) {
    // Builds the pure hue with the largest channel at 255. For red 200, green 100, blue 0 the
    // components are cB = 256 and cG = 128, giving green 128 and blue 0. On a tie red is preferred
    // to green, and green to blue.
    if (q.r == h.mx) { hr = 255; hb = std::max(h.cG - h.cB, 0.0); hg = std::max(h.cB - h.cG, 0.0); }
    else if (q.g == h.mx) { hg = 255; hr = std::max(h.cB - h.cR, 0.0); hb = std::max(h.cR - h.cB, 0.0); }
    else { hb = 255; hg = std::max(h.cR - h.cG, 0.0); hr = std::max(h.cG - h.cR, 0.0); }
  }
  hb = Desaturate(hb, h.sat);
  hg = Desaturate(hg, h.sat);
  hr = Desaturate(hr, h.sat);
  // The rescaled lightness replaces the pixel's own, while hue and saturation are kept.
  const double n = std::clamp(Floor((h.l - low) * s / 4096), 0.0, 255.0);
  return Out(Clamp(Light(hb, n)), Clamp(Light(hg, n)), Clamp(Light(hr, n)), p, pma);
}

Px RefHsb(Px p, int kind, int hueDeg, int satP, int brightP, bool pma) {
  const float hue = float(hueDeg);
  const float satF = float(satP) * 100.0f / 255.0f, brightF = float(brightP) * 100.0f / 255.0f;
  // Kind 0 limits the hue shift to half a turn either way; other kinds accept 0 to 360 degrees.
  const float h = kind == 0 ? std::clamp(hue / 360.0f, -0.5f, 0.5f) : std::clamp(hue / 360.0f, 0.0f, 1.0f);
  const float s = std::clamp(satF / 100.0f, -1.0f, 1.0f);
  const float bright = brightF / 100.0f;
  // A full turn is 1536 units, 256 for each 60 degrees, so 120 degrees is 512.
  double hShift = std::trunc(h * 6.0f * 256.0f);
  // Limited to 256 either way: 400 turns every channel to 255 and -900 turns every channel to 0.
  const double b8 = std::clamp(std::trunc(bright * 256.0f), -256.0f, 256.0f);
  // A multiplier with 256 meaning unchanged. Full negative saturation gives 0 and full positive
  // gives 1536, six times the original.
  const double m = std::trunc((s > 0 ? s * 5.0f : s) * 256.0f) + 256;
  // An absolute hue of 360 degrees is 1536 and must wrap to 0 to fall into the first sector.
  if (kind == 1 && hShift >= 1536) hShift -= 1536;
  const Px q = In(p, pma);
  auto lighten = [&](double x) { return b8 > 0 ? x + Floor((255 - x) * b8 / 256) : Floor(x * (b8 + 256) / 256); };
  // Brightness is applied before the analysis, so hue, saturation and lightness all come from the
  // adjusted channels.
  const int b = int(lighten(q.b)), g = int(lighten(q.g)), r = int(lighten(q.r));
  const Hsl hs = HslOf(b, g, r);
  double hueValue = hShift;
  // Kind 1 uses the given hue directly. Other kinds add it to the pixel's own hue, including kind
  // 2, which the cases also cover.
  if (kind != 1) {
    double own = 0;
    if (hs.mx != hs.mn) {
      // Red, green and blue maxima start at 0, 512 and 1024. Red 200, green 100, blue 0 gives 256
      // - 128 = 128, or 30 degrees. A red maximum with more blue than green comes out negative and
      // wraps to the end of the circle.
      own = r == hs.mx ? hs.cB - hs.cG : (g == hs.mx ? hs.cR - hs.cB + 512 : hs.cG - hs.cR + 1024);
      if (own < 0) own += 1536;
    }
    hueValue = own + hShift;
    // One correction is enough, because the own hue is below 1536 and the shift is at most one
    // turn.
    if (hueValue < 0) hueValue += 1536;
    else if (hueValue >= 1536) hueValue -= 1536;
  }
  // Capped at 256, the most Desaturate expects. A grey pixel has saturation 0, so it stays grey
  // whatever hue or multiplier is given.
  const int sat = int(std::min(256.0, Floor(m * hs.sat / 256)));
  const double f = double(int(hueValue) % 256);
  double cr, cg, cb;
  // In each 60 degree sector one channel is 255, one is 0 and the third ramps by f. At 512 f is 0,
  // which gives pure green.
  if (hueValue < 256) { cr = 255; cg = f; cb = 0; }
  else if (hueValue < 512) { cr = 255 - f; cg = 255; cb = 0; }
  else if (hueValue < 768) { cr = 0; cg = 255; cb = f; }
  else if (hueValue < 1024) { cr = 0; cg = 255 - f; cb = 255; }
  else if (hueValue < 1280) { cr = f; cg = 0; cb = 255; }
  else { cr = 255; cg = 0; cb = 255 - f; }
  cr = Desaturate(cr, sat);
  cg = Desaturate(cg, sat);
  cb = Desaturate(cb, sat);
  return Out(Clamp(Light(cb, hs.l)), Clamp(Light(cg, hs.l)), Clamp(Light(cr, hs.l)), p, pma);
}

Px RefInvert(Px p, bool pma) {
  const Px q = In(p, pma);
  return Out(255 - q.b, 255 - q.g, 255 - q.r, p, pma);
}

Px RefLevel(Px p, int inLowP, int inHighP, int gammaP, int outLowP, int outHighP, bool pma) {
  float inLow = std::clamp(float(inLowP) / 255.0f, 0.0f, 1.0f);
  const float inHigh = std::clamp(float(inHighP) / 255.0f, 0.0f, 1.0f);
  float outLow = std::clamp(float(outLowP) / 255.0f, 0.0f, 1.0f);
  const float outHigh = std::clamp(float(outHighP) / 255.0f, 0.0f, 1.0f);
  // The lower limit keeps the exponent 1 / gamma finite when the parameter is zero or negative.
  const float gamma = std::max(float(gammaP) / 100.0f, 0.001f);
  // A low end above the high end is pulled down to it, so input 220, 10 acts as 10, 10 and takes
  // the zero-range path below.
  inLow = std::min(inLow, inHigh);
  outLow = std::min(outLow, outHigh);
  const double a = std::trunc(inLow * 255.0f), r = std::trunc(inHigh * 255.0f) - a;
  const double o = std::trunc(outLow * 255.0f), q = std::trunc(outHigh * 255.0f) - o;
  auto curve = [&](int i) {
    // A parameter of 200 is gamma 2, a square root: i = 64 gives 127.75, truncated to 127.
    const double v = std::pow(i / 255.0, 1.0 / gamma) * 255.0;
    return v > 255 ? 255.0 : std::trunc(v);
  };
  auto map = [&](int x) {
    // With a zero range the map is a step: values above a go to the last curve entry, and those at
    // or below it go to the first.
    double k = r != 0 ? std::trunc((x - a) * 256 / r) : (x > a ? 256 : (x < a ? -1 : 0));
    const double t = curve(int(std::clamp(k, 0.0, 255.0)));
    // Divides by 256 though t ends at 255, so the full range 0 to 255 maps white to 65025 / 256,
    // which is 254.
    return int(Floor((t * q + o * 256) / 256)) & 0xFF;
  };
  const Px s = In(p, pma);
  return Out(map(s.b), map(s.g), map(s.r), p, pma);
}

Px RefTwoColor(Px p, int thr, const Px& low, const Px& high, bool pma) {
  auto prep = [&](Px c) { return pma ? Px{Pre(c.b, c.a), Pre(c.g, c.a), Pre(c.r, c.a), c.a} : c; };
  // At threshold 0 no pixel is below it, and at 256 all are, because the largest Y, 1043970, is
  // under 1048576. The result also takes the chosen colour's alpha.
  return Y(In(p, pma)) < thr * 4096 ? prep(low) : prep(high);
}

Px RefReplacement(Px p, const Px& target, const Px& color, bool pma) {
  const Px q = In(p, pma);
  // All four channels must match exactly. The colour is compared after un-premultiplying but alpha
  // as stored.
  if (q.b == target.b && q.g == target.g && q.r == target.r && p.a == target.a)
    return pma ? Px{Pre(color.b, color.a), Pre(color.g, color.a), Pre(color.r, color.a), color.a} : color;
  // Returns the stored pixel rather than q, so an unmatched pixel suffers no rounding from the
  // conversion.
  return p;
}

Px RefPremultiply(Px p) {
  // Division by 256 makes this slightly darker even for opaque pixels: 255 * 255 / 256 gives 254.
  return {int(Floor(p.b * p.a / 256.0)), int(Floor(p.g * p.a / 256.0)), int(Floor(p.r * p.a / 256.0)), p.a};
}

Px RefInterpolate(Px p) {
  // Zero alpha is handled first because it is the divisor below. Otherwise 100 at alpha 128
  // becomes 199, and colours larger than their alpha are capped at 255.
  if (p.a == 0) return {0, 0, 0, 0};
  auto up = [&](int c) { return std::min(255, int(Floor(c * 255.0 / p.a))); };
  return {up(p.b), up(p.g), up(p.r), p.a};
}

// ---- the fixture ----

class FilterReferenceTest : public GraphicsAloneTest {
 protected:
  // Applies a filter in place to a random image in every format and compares every pixel
  // with the reference applied to what the graph held.
  void CheckInPlace(const std::string& name, const std::function<int(int)>& apply,
                    const std::function<Px(Px)>& ref, int tolerance = 0) {
    for (const GraphFormat& f : kFormats) {
      SCOPED_TRACE(name + " on " + f.name);
      const int g = MakeGraph(f, 37, 23);
      // The seed varies with the format's bits and alpha, but is repeatable from run to run.
      Upload(g, RandomImage(37, 23, 1234 + f.bits + f.alpha));
      const Image before = Read(g);
      ASSERT_EQ(apply(g), 0);
      Image want = before;
      for (auto& px : want.pixels) px = Pack(ref(Unpack(px)));
      // The expected image goes through the same format, so that precision lost in storing it is
      // not counted as a filter error.
      want = Through(f, want);
      int where = 0;
      EXPECT_LE(MaxDifference(Read(g), want, &where), tolerance)
          << "first worst pixel " << where << " from " << std::hex << before.pixels[where];
      ReleaseHandle(g);
    }
  }
};

TEST_F(FilterReferenceTest, ColourFiltersMatchTheReference) {
  const uint32_t red = PackScreenColor(255, 0, 0), teal = PackScreenColor(20, 200, 180);
  struct Case {
    std::string name;
    std::function<int(int)> apply;
    std::function<Px(Px)> ref;
  };
  std::vector<Case> cases = {
      {"mono 0 0", [](int g) { return ApplyGraphFilter(g, 0, 0, 0); }, [](Px p) { return RefMono(p, 0, 0); }},
      {"mono -120 200", [](int g) { return ApplyGraphFilter(g, 0, -120, 200); },
       [](Px p) { return RefMono(p, -120, 200); }},
      {"mono 255 -255", [](int g) { return ApplyGraphFilter(g, 0, 255, -255); },
       [](Px p) { return RefMono(p, 255, -255); }},
      {"invert", [](int g) { return ApplyGraphFilter(g, 6); }, [](Px p) { return RefInvert(p, false); }},
      {"invert pma", [](int g) { return ApplyGraphFilter(g, 24); }, [](Px p) { return RefInvert(p, true); }},
      {"premultiply", [](int g) { return ApplyGraphFilter(g, 11); }, RefPremultiply},
      {"interpolate", [](int g) { return ApplyGraphFilter(g, 12); }, RefInterpolate},
  };
  for (int pma = 0; pma < 2; ++pma) {
    // In these calls the premultiplied form of a filter is its type plus 18, for example 3 and 21.
    const int o = pma ? 18 : 0;
    const std::string tag = pma ? " pma" : "";
    cases.push_back({"clip less fill" + tag, [=](int g) { return ApplyGraphFilter(g, 3 + o, 2, 128, 1, int(red), 255); },
                     [=](Px p) { return RefBrightClip(p, 2, 128, 1, 255, 0, 0, 255, pma); }});
    cases.push_back({"clip greater fill" + tag, [=](int g) { return ApplyGraphFilter(g, 3 + o, 5, 90, 1, int(teal), 100); },
                     [=](Px p) { return RefBrightClip(p, 5, 90, 1, 20, 200, 180, 100, pma); }});
    cases.push_back({"clip no fill" + tag, [=](int g) { return ApplyGraphFilter(g, 3 + o, 5, 40, 0); },
                     [=](Px p) { return RefBrightClip(p, 5, 40, 0, 0, 0, 0, 0, pma); }});
    // Named copies of each row: a lambda may not capture a structured binding before clang 16.
    for (const auto& row : {std::pair{0, 255}, {30, 200}, {100, 100}, {200, 50}, {-5, 300}}) {
      const int lo = row.first, hi = row.second;
      cases.push_back({"scale " + std::to_string(lo) + " " + std::to_string(hi) + tag,
                       [=](int g) { return ApplyGraphFilter(g, 4 + o, lo, hi); },
                       [=](Px p) { return RefBrightnessScale(p, lo, hi, pma); }});
    }
    for (const auto& row : {std::tuple{0, 0, 0, 0}, {0, 120, 0, 0}, {0, -75, 180, -60}, {1, 200, -100, 40},
                            {1, 360, 255, 0}, {0, 180, -255, 255}, {0, 30, 60, 400}, {2, 90, 20, -900}}) {
      const int k = std::get<0>(row), h = std::get<1>(row), s = std::get<2>(row), b = std::get<3>(row);
      cases.push_back({"hsb " + std::to_string(k) + " " + std::to_string(h) + " " + std::to_string(s) + " " +
                           std::to_string(b) + tag,
                       [=](int g) { return ApplyGraphFilter(g, 5 + o, k, h, s, b); },
                       [=](Px p) { return RefHsb(p, k, h, s, b, pma); }});
    }
    for (const auto& row : {std::tuple{0, 255, 100, 0, 255}, {40, 210, 180, 20, 240},
                            {100, 100, 50, 0, 255}, {0, 255, 30, 255, 0}, {220, 10, 100, 5, 250}}) {
      const int il = std::get<0>(row), ih = std::get<1>(row), gm = std::get<2>(row), ol = std::get<3>(row),
                oh = std::get<4>(row);
      cases.push_back({"level " + std::to_string(il) + " " + std::to_string(ih) + " " + std::to_string(gm) + tag,
                       [=](int g) { return ApplyGraphFilter(g, 7 + o, il, ih, gm, ol, oh); },
                       [=](Px p) { return RefLevel(p, il, ih, gm, ol, oh, pma); }});
    }
    for (int thr : {0, 128, 256}) {
      cases.push_back({"two colour " + std::to_string(thr) + tag,
                       [=](int g) { return ApplyGraphFilter(g, 8 + o, thr, int(red), 200, int(teal), 60); },
                       [=](Px p) {
                         // Px lists blue, green, red, alpha, the reverse colour order of the
                         // filter's arguments, so red 255, 0, 0 is written 0, 0, 255.
                         return RefTwoColor(p, thr, {ColorByte(0), ColorByte(0), ColorByte(255), ColorByte(200)},
                                            {ColorByte(180), ColorByte(200), ColorByte(20), ColorByte(60)}, pma);
                       }});
    }
    cases.push_back({"replace" + tag,
                     [=](int g) { return ApplyGraphFilter(g, 10 + o, 255, 255, 255, 255, 1, 2, 3, 4); },
                     [=](Px p) { return RefReplacement(p, {255, 255, 255, 255}, {3, 2, 1, 4}, pma); }});
    cases.push_back({"replace transparent" + tag,
                     [=](int g) { return ApplyGraphFilter(g, 10 + o, 0, 0, 0, 0, 9, 8, 7, 6); },
                     [=](Px p) { return RefReplacement(p, {0, 0, 0, 0}, {7, 8, 9, 6}, pma); }});
  }
  for (const Case& c : cases) CheckInPlace(c.name, c.apply, c.ref);
}

TEST_F(FilterReferenceTest, GradientMapMatchesTheReference) {
  // The widths cover a single colour, a map narrower than the 256 entries and one wider than that.
  for (int width : {1, 7, 300}) {
    const Image gradient = RandomImage(width, 3, 99 + width);
    const int map = MakeGraph(kFormats[0], width, 3);
    Upload(map, gradient);
    for (int type : {9, 27}) {
      for (int reverse = 0; reverse < 2; ++reverse) {
        const bool pma = type == 27;
        uint32_t entries[256];
        for (int i = 0; i < 256; ++i) {
          // Samples the top row alone. At width 300 entry 255 reads column 298, and at width 7 it
          // reads column 6; the other two rows hold different random pixels, so using them would
          // show.
          Px e = Unpack(gradient.at(int(Floor(double(i) * width / 256)), 0));
          // The table entry is multiplied by its own alpha, since the mapped pixel takes its alpha
          // from the gradient too.
          if (pma) e = {Pre(e.b, e.a), Pre(e.g, e.a), Pre(e.r, e.a), e.a};
          entries[reverse ? 255 - i : i] = Pack(e);
        }
        CheckInPlace("gradient " + std::to_string(width) + (pma ? " pma" : "") + (reverse ? " rev" : ""),
                     [&](int g) { return ApplyGraphFilter(g, type, map, reverse); },
                     [&](Px p) { return Unpack(entries[int(Floor(Y(In(p, pma)) / 4096.0))]); });
      }
    }
    ReleaseHandle(map);
  }
}

// ---- the spatial filters ----

Image RefGauss(const Image& in, int widthParam, int strength) {
  // Widths are rounded up to 8, 16 or 32 and anything larger uses 32, so the test's 1 and 1000 run
  // as 8 and 32.
  const int kernel = widthParam <= 8 ? 8 : (widthParam <= 16 ? 16 : 32);
  const int n = kernel / 2;
  // The small lower limit keeps the exponent's division defined at strength 0 or below; the
  // weights go unused then, because the image is returned as it is.
  const float c = std::max(float(strength) / 100.0f, 1e-10f);
  float w[16];
  float sum = 0;
  for (int j = 0; j < n; ++j) w[j] = std::exp(float(j * j) * -0.5f / c);
  for (int j = 1; j < n; ++j) sum += w[j];
  // The centre weight counts once and each other weight twice, once per side.
  sum = w[0] + 2.0f * sum;
  double W[16];
  // Truncating the 16-bit fixed-point weights can leave their total under 65536, so a flat area
  // may lose a level.
  for (int j = 0; j < n; ++j) W[j] = std::trunc(w[j] / sum * 65536.0f);
  if (float(strength) / 100.0f < 1e-7f) return in;
  auto pass = [&](const Image& src, bool horizontal) {
    Image out = src;
    const int len = horizontal ? src.width : src.height;
    for (int y = 0; y < src.height; ++y) {
      for (int x = 0; x < src.width; ++x) {
        int ch[4];
        for (int k = 0; k < 4; ++k) {
          auto p = [&](int i) {
            // Positions past an edge repeat the edge pixel, which also makes images one pixel wide
            // or high work.
            i = std::clamp(i, 0, len - 1);
            const Px q = Unpack(horizontal ? src.at(i, y) : src.at(x, i));
            return double(k == 0 ? q.b : k == 1 ? q.g : k == 2 ? q.r : q.a);
          };
          const int at = horizontal ? x : y;
          double side = 0;
          // Each weight covers two neighbouring pixels on either side, and halving the sum
          // averages each pair. With n = 4 the blur reaches 6 pixels out, with n = 16 it reaches
          // 30.
          for (int j = 1; j < n; ++j)
            side += W[j] * (p(at - 2 * j + 1) + p(at - 2 * j) + p(at + 2 * j - 1) + p(at + 2 * j));
          ch[k] = int(Floor((W[0] * p(at) + Floor(side / 2)) / 65536));
        }
        out.at(x, y) = Pack({ch[0], ch[1], ch[2], ch[3]});
      }
    }
    return out;
  };
  // The vertical pass reads the horizontal result already rounded to bytes, so swapping the passes
  // could change the values.
  return pass(pass(in, true), false);
}

TEST_F(FilterReferenceTest, GaussMatchesTheReference) {
  for (const GraphFormat& f : kFormats) {
    // {32, 200}: the weights past the seventh are zero, which the blur leaves out.
    for (auto [width, strength] : {std::pair{8, 100}, {16, 400}, {32, 1500}, {32, 200}, {1, 60}, {1000, 0}, {12, -5}}) {
      SCOPED_TRACE(std::string(f.name) + " width " + std::to_string(width) + " strength " + std::to_string(strength));
      // The 1 x 9 and 9 x 1 images are smaller than the blur's reach and exercise the repeated
      // edges.
      for (auto [w, h] : {std::pair{41, 29}, {1, 9}, {9, 1}}) {
        const int g = MakeGraph(f, w, h);
        Upload(g, RandomImage(w, h, 5u + w));
        const Image before = Read(g);
        ASSERT_EQ(ApplyGraphFilter(g, 1, width, strength), 0);
        EXPECT_EQ(MaxDifference(Read(g), Through(f, RefGauss(before, width, strength))), 0);
        ReleaseHandle(g);
      }
    }
  }
}

TEST_F(FilterReferenceTest, DownScaleMatchesTheReference) {
  for (const GraphFormat& f : kFormats) {
    for (int factor : {2, 4, 8}) {
      SCOPED_TRACE(std::string(f.name) + " factor " + std::to_string(factor));
      const int src = MakeGraph(f, 45, 35), dst = MakeGraph(f, 45, 35);
      Upload(src, RandomImage(45, 35, 77));
      Upload(dst, RandomImage(45, 35, 78));
      const Image before = Read(src), dstBefore = Read(dst);
      ASSERT_EQ(ApplyGraphFilterRect(src, dst, 3, 2, 45, 35, 5, 4, 2, factor), 0);
      // Starting from the old destination also checks that nothing outside the reduced rectangle
      // is written.
      Image want = dstBefore;
      // The source rectangle is 42 x 33. Factor 4 gives 10 x 8 whole blocks, and the leftover
      // columns and row are dropped.
      const int ow = 42 / factor, oh = 33 / factor;
      for (int y = 0; y < oh; ++y) {
        for (int x = 0; x < ow; ++x) {
          double s[4] = {};
          for (int dy = 0; dy < factor; ++dy)
            for (int dx = 0; dx < factor; ++dx) {
              const Px p = Unpack(before.at(3 + x * factor + dx, 2 + y * factor + dy));
              s[0] += p.b; s[1] += p.g; s[2] += p.r; s[3] += p.a;
            }
          const double n = factor * factor;
          want.at(5 + x, 4 + y) = Pack({int(Floor(s[0] / n)), int(Floor(s[1] / n)), int(Floor(s[2] / n)), int(Floor(s[3] / n))});
        }
      }
      EXPECT_EQ(MaxDifference(Read(dst), Through(f, want)), 0);
      EXPECT_EQ(Read(src).pixels, before.pixels);
      ReleaseHandle(src);
      ReleaseHandle(dst);
    }
  }
}

// ---- the blends ----

int Mix(int f, int s, int bA, int r) { return int(Floor((s * 65536.0 + double(f - s) * bA * r) / 65536)); }

// Gives the blended channel at full strength from the source's s and the second graph's b; the
// second alpha and the ratio are applied afterwards by Mix.
int RefChannel(int type, int s, int b) {
  switch (type) {
    case 0: return b;
    case 2: return int(Floor(s * b / 256.0));
    case 3: return std::max(s - b, 0);
    case 4: return std::min(s + b, 255);
    case 5: return 255 - int(Floor((255 - b) * (255 - s) / 256.0));
    case 6:
    case 12: {
      // The two types share their formulas and differ in which graph's channel selects the dark or
      // the light half.
      const int t = type == 6 ? s : b;
      if (t < 128) return int(Floor(2.0 * s * b / 256));
      return std::min(int(Floor(2.0 * ((256 - b) * s + 256 * b) / 256)) - 255, 255);
    }
    // The full value is answered first because 255 - b is the divisor. The next case adds 1 to b
    // for the same reason: s = 200, b = 99 gives -140 + 255 = 115.
    case 7: return b == 255 ? 255 : std::min(int(std::trunc(s * 256.0 / (255 - b))), 255);
    case 8: return std::max(int(std::trunc((s - 255) * 256.0 / (b + 1))) + 255, 0);
    case 9: return std::min(s, b);
    case 10: return std::max(s, b);
    case 11: {
      const double bf = b / 255.0;
      // The exponent falls from 2 at b = 0 to about 1 in the middle and 0.5 at b = 255. The second
      // form is used from 128 up, so it does not divide by zero.
      const double e = b < 128 ? 2 * (1 - bf) : 0.5 / bf;
      return Clamp(std::trunc(255 * std::pow(s / 255.0, e)));
    }
    default: return std::min(int(Floor(2.0 * ((128 - b) * s + 128 * b) / 256)), 255);
  }
}

// The blended pixel, or nullopt where the blend leaves it unwritten.
std::optional<Px> RefBlend(int type, Px s, Px b, int ratio) {
  // Ratio 255 becomes 256, a full share, and 77 stays 77. The caller must limit the ratio to 0 to
  // 255 first.
  const int r = int(std::trunc(float(ratio) / 255.0f * 256.0f));
  const bool pma = type >= 17;
  // Types 17 to 33 repeat 0 to 16 on premultiplied pixels.
  const int base = pma ? type - 17 : type;
  const Px su = In(s, pma), bu = pma ? Px{Un(b.b, b.a), Un(b.g, b.a), Un(b.r, b.a), b.a} : b;
  const int sc[3] = {su.b, su.g, su.r}, bc[3] = {bu.b, bu.g, bu.r};
  int out[3];
  int alpha = s.a;
  const int a = int(Floor(b.a * r / 256.0));
  switch (base) {
    case 14: {
      const double D = s.a * (256.0 - a) + a * 256.0;
      // Zero happens when both the source alpha and the scaled second alpha are 0; there is then
      // no colour to divide out.
      if (D == 0) return std::nullopt;
      alpha = int(Floor(D / 256));
      for (int c = 0; c < 3; ++c) {
        // An alpha-weighted average. Source alpha 128 and a = 64 give D = 40960, so the result has
        // alpha 160 with 60 percent of the source's colour and 40 percent of the second's.
        const int v = int(std::trunc((sc[c] * double(s.a) * (256 - a) + bc[c] * double(a) * 256) / D));
        out[c] = pma ? Pre(v & 0xFF, alpha) : v;
      }
      break;
    }
    case 15: {
      alpha = int(Floor((s.a * (256.0 - a) + a * 256.0) / 256));
      if (alpha == 0) return std::nullopt;
      for (int c = 0; c < 3; ++c) {
        // Unlike type 14, the source's share is not reduced by the second alpha, so overlapping
        // colours add up and need the cap at 255.
        const int v = std::min(int(std::trunc((bc[c] * double(a) + sc[c] * double(s.a)) / alpha)), 255);
        out[c] = pma ? Pre(v, alpha) : v;
      }
      break;
    }
    case 16: {
      const int m = int(Floor(s.a * b.a / 256.0));
      // Only alpha changes, moving toward the product of both alphas. With 200 and 128 at full
      // ratio, m is 100 and the result is 100. The second graph's colour has no effect.
      alpha = int(Floor((s.a * 65536.0 + (m - s.a) * double(r) * 255) / 65536));
      for (int c = 0; c < 3; ++c) out[c] = pma ? Pre(sc[c], alpha) : sc[c];
      break;
    }
    default:
      for (int c = 0; c < 3; ++c) {
        // Even at full ratio and alpha the weight is 255 * 256 = 65280 of 65536, so a blend from 0
        // to 255 gives 254. The pixel keeps the source's alpha.
        const int v = Mix(RefChannel(base, sc[c], bc[c]), sc[c], b.a, r);
        out[c] = pma ? Pre(v & 0xFF, s.a) : v;
      }
  }
  return Px{out[0], out[1], out[2], alpha};
}

TEST_F(FilterReferenceTest, BlendsMatchTheReference) {
  for (const GraphFormat& f : kFormats) {
    // The second graph is larger than the blended area, so its row length differs from the
    // source's, and the destination keeps one format throughout.
    const int src = MakeGraph(f, 37, 23), second = MakeGraph(f, 40, 30), dst = MakeGraph(kFormats[0], 37, 23);
    Upload(src, RandomImage(37, 23, 11));
    Upload(second, RandomImage(40, 30, 12));
    const Image s = Read(src), b = Read(second);
    for (int type = 0; type < 34; ++type) {
      // The channel mixes have no formula in RefChannel and are checked by the test below.
      if (type == 1 || type == 18) continue;
      for (int ratio : {0, 77, 255, 400}) {
        SCOPED_TRACE(std::string(f.name) + " type " + std::to_string(type) + " ratio " + std::to_string(ratio));
        // The fill is a visible pattern, yet unwritten pixels are expected to be 0, so the call
        // has to clear them rather than leave the old contents.
        Upload(dst, Image{37, 23, std::vector<uint32_t>(37 * 23, 0x5A5A5A5Au)});
        ASSERT_EQ(GraphFilter_Dispatch(1, src, second, dst, ratio, type, 0, 0, 37, 23, 0, 0, 0, 0, 0, 0, 0, 0), 0);
        Image want{37, 23, std::vector<uint32_t>(37 * 23)};
        for (int y = 0; y < 23; ++y)
          for (int x = 0; x < 37; ++x) {
            const auto p = RefBlend(type, Unpack(s.at(x, y)), Unpack(b.at(x, y)), std::clamp(ratio, 0, 255));
            want.at(x, y) = p ? Pack(*p) : 0u;  // unwritten pixels stay transparent black
          }
        const int tolerance = type == 11 || type == 28 ? 1 : 0;  // the power in single precision
        EXPECT_LE(MaxDifference(Read(dst), want), tolerance);
      }
    }
    ReleaseHandle(src);
    ReleaseHandle(second);
    ReleaseHandle(dst);
  }
}

TEST_F(FilterReferenceTest, ChannelMixCopiesTheSelectedBytes) {
  const int src = MakeGraph(kFormats[0], 16, 8), second = MakeGraph(kFormats[0], 16, 8),
            dst = MakeGraph(kFormats[0], 16, 8);
  Upload(src, RandomImage(16, 8, 21));
  Upload(second, RandomImage(16, 8, 22));
  const Image s = Read(src), b = Read(second);
  // Selectors 0 to 3 name the source's red, green, blue and alpha, and 4 to 7 the second graph's.
  // The last row uses 8 and -1 to check that values outside that range give 0.
  for (auto sel : {std::array{0, 1, 2, 3}, {3, 3, 3, 7}, {6, 5, 4, 8}, {8, 0, -1, 2}}) {
    // Both types must give the same bytes: the premultiplied form converts nothing.
    for (int type : {1, 18}) {
      Upload(dst, Image{16, 8, std::vector<uint32_t>(16 * 8, 0x5A5A5A5Au)});
      ASSERT_EQ(GraphFilter_Dispatch(1, src, second, dst, 255, type, 0, 0, 16, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                                     sel[0], sel[1], sel[2], sel[3]), 0);
      const Image got = Read(dst);
      for (size_t i = 0; i < got.pixels.size(); ++i) {
        const Px sp = Unpack(s.pixels[i]), bp = Unpack(b.pixels[i]);
        const int pick[8] = {sp.r, sp.g, sp.b, sp.a, bp.r, bp.g, bp.b, bp.a};
        // The cast to unsigned turns -1 into a large number, so one comparison rejects both ends
        // of the range before the array is read.
        auto chan = [&](int k) { return unsigned(sel[k]) <= 7 ? pick[sel[k]] : 0; };
        // Selectors come in red, green, blue, alpha order while Pack takes blue first, hence the
        // swapped indices.
        ASSERT_EQ(got.pixels[i], Pack({chan(2), chan(1), chan(0), chan(3)})) << i;
      }
    }
  }
}

}  // namespace
}  // namespace ZeRad
