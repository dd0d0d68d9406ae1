// The hardware filters' GLSL pixel shaders (see filter_shader_sources.h). Each computes what the
// software filter of its type computes, in floats over 0..1 instead of the software's fixed
// point (the Y/UV conversion in whole numbers, exactly as the software), from the constants the
// filter writes; the premultiplied (PMA) variants undo the multiplication before computing and
// redo it on the result, as the software does.
#include "tools/filter_shader_sources.h"

#include <cstdio>

namespace plavo::tools {

namespace {

constexpr const char* kHead =
    "in vec2 vTex0;\n"
    "in vec2 vTex1;\n"
    "uniform sampler2D tex0;\n"
    "uniform sampler2D tex1;\n"
    "uniform sampler2D tex2;\n"
    "layout(std140) uniform cb_ps3 { vec4 fc[80]; };\n"
    "layout(location = 0) out vec4 outColor;\n"
    "float C(int i) { return fc[i >> 2][i & 3]; }\n"
    "vec3 Straight(vec4 c) { return c.a > 0.0 ? min(c.rgb / c.a, vec3(1.0)) : vec3(0.0); }\n";

// The straight colour of the source pixel as `c` (and the pixel as `s`), and how a computed
// colour `r` leaves with the source's alpha.
std::string ReadSource(bool pma) {
  return std::string("  vec4 s = texture(tex0, vTex0);\n") +
         (pma ? "  vec3 c = Straight(s);\n" : "  vec3 c = s.rgb;\n");
}
std::string StoreColor(bool pma, const char* rgb) {
  return std::string("  outColor = vec4(") + (pma ? "(" : "") + rgb + (pma ? ") * s.a" : "") +
         ", s.a);\n";
}
// A straight colour written whole (fill colours, map entries): premultiplied by its own alpha.
std::string StorePixel(bool pma, const char* color) {
  return pma ? std::string("  { vec4 p = ") + color + "; outColor = vec4(p.rgb * p.a, p.a); }\n"
             : std::string("  outColor = ") + color + ";\n";
}

std::string Shader(const std::string& body) { return std::string(kHead) + "void main() {\n" + body + "}\n"; }
// A whole program (its functions and main) after the shared head.
std::string Program(const std::string& source) { return std::string(kHead) + source; }

// The lightness step of the brightness scale and the HSB filter: a hue colour x at lightness l.
constexpr const char* kHslHelpers =
    "vec3 ApplyLightness(vec3 x, float l) {\n"
    "  return l <= 0.5 ? 2.0 * l * x : x + (1.0 - x) * (l - 0.5) * 2.0;\n"
    "}\n"
    "float Saturation(float mx, float mn) {\n"
    "  if (mx == mn) return 0.0;\n"
    "  float l = (mx + mn) * 0.5;\n"
    "  float d = l > 0.5 ? 2.0 - mx - mn : mx + mn;\n"
    "  return d > 0.0 ? min((mx - mn) / d, 1.0) : 1.0;\n"
    "}\n";

// The steps the HSB shaders share. The colour c moved by the brightness c2 (-1..1), and its
// largest and smallest channels:
constexpr const char* kMoveBrightness =
    "  float b = clamp(C(2), -1.0, 1.0);\n"
    "  c = b > 0.0 ? c + (1.0 - c) * b : c * (1.0 + b);\n"
    "  float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));\n";
// c's own hue in sectors of six (0 <= own < 6; 0 for a grey):
constexpr const char* kOwnHue =
    "  float own = 0.0;\n"
    "  if (mx > mn) {\n"
    "    float d = mx - mn;\n"
    "    if (c.r == mx) own = (c.g - c.b) / d;\n"
    "    else if (c.g == mx) own = (c.b - c.r) / d + 2.0;\n"
    "    else own = (c.r - c.g) / d + 4.0;\n"
    "    if (own < 0.0) own += 6.0;\n"
    "  }\n";
// A turned hue brought back into 0..6:
constexpr const char* kWrapHue = "  if (hue < 0.0) hue += 6.0; else if (hue >= 6.0) hue -= 6.0;\n";
// The colour h of the hue at the saturation sat, before the lightness step:
constexpr const char* kHueColour =
    "  float f = fract(hue);\n"
    "  int sector = int(floor(hue));\n"
    "  vec3 h;\n"
    "  if (sector <= 0) h = vec3(1.0, f, 0.0);\n"
    "  else if (sector == 1) h = vec3(1.0 - f, 1.0, 0.0);\n"
    "  else if (sector == 2) h = vec3(0.0, 1.0, f);\n"
    "  else if (sector == 3) h = vec3(0.0, 1.0 - f, 1.0);\n"
    "  else if (sector == 4) h = vec3(f, 0.0, 1.0);\n"
    "  else h = vec3(1.0, 0.0, 1.0 - f);\n"
    "  h += (0.5 - h) * (1.0 - sat);\n";

std::string Mono() {
  return Shader(
      "  vec4 s = texture(tex0, vTex0);\n"
      "  float y = dot(s.rgb, vec3(C(0), C(1), C(2)));\n"
      "  outColor = vec4(clamp(vec3(y) + vec3(C(4), C(5), C(6)), 0.0, 1.0), s.a);\n");
}

std::string BrightClip(bool greater, bool fill, bool pma) {
  std::string body = ReadSource(pma);
  body += "  float y = dot(c, vec3(C(4), C(5), C(6)));\n";
  body += greater ? "  bool clipped = y > C(0);\n" : "  bool clipped = y < C(0);\n";
  body += "  if (!clipped) { outColor = s; return; }\n";
  // Clipped pixels without a fill keep what the output holds.
  body += fill ? StorePixel(pma, "vec4(C(8), C(9), C(10), C(11))") : "  discard;\n";
  return Shader(body);
}

std::string BrightnessScale(bool pma) {
  std::string body = ReadSource(pma);
  body +=
      "  float mx = max(c.r, max(c.g, c.b)), mn = min(c.r, min(c.g, c.b));\n"
      "  vec3 h = mx > mn ? (c - mn) / (mx - mn) : vec3(1.0, 0.0, 0.0);\n"
      "  h += (0.5 - h) * (1.0 - Saturation(mx, mn));\n"
      "  float n = clamp(((mx + mn) * 0.5 - C(0)) * C(1), 0.0, 1.0);\n"
      "  vec3 r = clamp(ApplyLightness(h, n), 0.0, 1.0);\n";
  body += StoreColor(pma, "r");
  return std::string(kHslHelpers) + Shader(body);
}

// type 0 turns the hue by c0 sectors (of six), type 1 sets it to c0.
std::string Hsb(bool hueLock, bool pma) {
  std::string body = ReadSource(pma) + kMoveBrightness + "  float hue;\n";
  if (hueLock) {
    body += "  hue = C(0) >= 6.0 ? C(0) - 6.0 : C(0);\n";
  } else {
    body += kOwnHue;
    body += "  hue = own + C(0);\n";
    body += kWrapHue;
  }
  body += "  float sat = min(1.0, (1.0 + C(1)) * Saturation(mx, mn));\n";
  body += kHueColour;
  body += "  vec3 r = clamp(ApplyLightness(h, (mx + mn) * 0.5), 0.0, 1.0);\n";
  body += StoreColor(pma, "r");
  return std::string(kHslHelpers) + Shader(body);
}

// The HSB change in two passes through a work image holding hue / 6, saturation and lightness
// of the brightness-moved colour in red, green and blue (alpha kept): the first pass converts,
// the second turns the hue by c0 sectors, scales the saturation and converts back.
std::string HsbToHsb(bool pma) {
  std::string body = ReadSource(pma) + kMoveBrightness + kOwnHue;
  body += "  outColor = vec4(own / 6.0, Saturation(mx, mn), (mx + mn) * 0.5, s.a);\n";
  return std::string(kHslHelpers) + Shader(body);
}

std::string HsbToRgb(bool pma) {
  std::string body = "  vec4 s = texture(tex0, vTex0);\n  float hue = s.r * 6.0 + C(0);\n";
  body += kWrapHue;
  body += "  float sat = min(1.0, (1.0 + C(1)) * s.g);\n";
  body += kHueColour;
  body += "  vec3 r = clamp(ApplyLightness(h, s.b), 0.0, 1.0);\n";
  body += StoreColor(pma, "r");
  return std::string(kHslHelpers) + Shader(body);
}

std::string Invert(bool pma) { return Shader(ReadSource(pma) + StoreColor(pma, "1.0 - c")); }

// The curve of the gamma sits in the 256 x 1 lookup texture (second texture); c0 and c1 map the
// input range onto it (an empty range is a step at its one value), c2 and c3 the output range.
std::string Level(bool pma) {
  std::string body = ReadSource(pma);
  body +=
      "  vec3 k = isinf(C(1)) ? vec3(greaterThan(c, vec3(C(0)))) : clamp((c - C(0)) * C(1), 0.0, 1.0);\n"
      "  vec3 idx = floor(k * 255.0 + 0.001);\n"
      "  vec3 t = vec3(texture(tex1, vec2((idx.r + 0.5) / 256.0, 0.5)).r,\n"
      "                texture(tex1, vec2((idx.g + 0.5) / 256.0, 0.5)).r,\n"
      "                texture(tex1, vec2((idx.b + 0.5) / 256.0, 0.5)).r);\n"
      "  vec3 r = C(2) + t * (C(3) - C(2));\n";
  body += StoreColor(pma, "r");
  return Shader(body);
}

std::string TwoColor(bool pma) {
  std::string body = ReadSource(pma);
  body += "  float y = dot(c, vec3(C(0), C(1), C(2)));\n";
  body += "  vec4 p = y < C(3) ? vec4(C(4), C(5), C(6), C(7)) : vec4(C(8), C(9), C(10), C(11));\n";
  body += StorePixel(pma, "p");
  return Shader(body);
}

// The map graph's first row read at (luminance step x its width / 256), as the software's
// 256-entry table does.
std::string GradientMap(bool reverse, bool pma) {
  std::string body = ReadSource(pma);
  body +=
      "  float y = dot(c, vec3(C(0), C(1), C(2)));\n"
      "  float i = clamp(floor(y * 255.0 + 0.001), 0.0, 255.0);\n";
  if (reverse) body += "  i = 255.0 - i;\n";
  body +=
      "  vec2 size = vec2(textureSize(tex1, 0));\n"
      "  float x = floor(i * size.x / 256.0);\n"
      "  vec4 p = texture(tex1, vec2((x + 0.5) / size.x, 0.5 / size.y));\n";
  body += StorePixel(pma, "p");
  return Shader(body);
}

std::string Replacement(bool pma) {
  std::string body = ReadSource(pma);
  body +=
      "  vec4 want = floor(vec4(C(0), C(1), C(2), C(3)) * 255.0 + 0.5);\n"
      "  vec4 have = floor(vec4(c, s.a) * 255.0 + 0.5);\n"
      "  if (have != want) { outColor = s; return; }\n";
  body += StorePixel(pma, "vec4(C(4), C(5), C(6), C(7))");
  return Shader(body);
}

std::string PremultipliedAlpha() {
  return Shader("  vec4 s = texture(tex0, vTex0);\n  outColor = vec4(s.rgb * s.a, s.a);\n");
}
std::string InterpolatedAlpha() {
  return Shader("  vec4 s = texture(tex0, vTex0);\n  outColor = vec4(Straight(s), s.a);\n");
}

// Y in the luma graph's blue byte, U and V in the chroma graph's blue and green bytes (without a
// chroma graph: in the luma pixel's green and red bytes). The RRA forms take the alpha from the
// right half of both graphs. The colour is worked out in whole numbers as the software filter
// does it (sums in 1/32768, held to 0..255 x 32768 and shifted down, so every fraction is
// dropped): in floats a channel came out one level higher wherever the written float rounded up.
std::string YuvToRgb(bool withUv, bool rightAlpha) {
  std::string body =
      "  int y = Byte(texture(tex0, vTex0).b);\n";
  body += withUv ? "  vec2 at = vTex0 * vec2(C(0), C(1));\n"
                   "  vec4 uv = texture(tex1, at);\n"
                   "  int u = Byte(uv.b) - 128, v = Byte(uv.g) - 128;\n"
                 : "  vec4 own = texture(tex0, vTex0);\n"
                   "  int u = Byte(own.g) - 128, v = Byte(own.r) - 128;\n";
  body +=
      "  int l = y * 32768;\n"
      "  vec3 rgb = vec3(Level(l + 45940 * v), Level(l - 11272 * u - 23396 * v), Level(l + 58064 * u));\n"
      "  float a = 1.0;\n";
  if (rightAlpha) {
    body += "  int ay = Byte(texture(tex0, vTex0 + vec2(C(2), 0.0)).b);\n";
    body += withUv ? "  int av = Byte(texture(tex1, at + vec2(C(3), 0.0)).g) - 128;\n"
                   : "  int av = Byte(texture(tex0, vTex0 + vec2(C(2), 0.0)).r) - 128;\n";
    body += "  a = Level(ay * 32768 + 45940 * av);\n";
  }
  body += "  outColor = vec4(rgb, a);\n";
  // A texel's byte back from its 0..1 value, and a sum in 1/32768 as a written level (n / 255
  // is stored as n exactly).
  return Program(
      "int Byte(float c) { return int(c * 255.0 + 0.5); }\n"
      "float Level(int sum) { return float(clamp(sum, 0, 0x7F8000) >> 15) / 255.0; }\n"
      "void main() {\n" + body + "}\n");
}

// Taps at the source and at 15 offset pairs each way (c16.. as x, y pairs); every offset after
// the first lies between two texels, so one bilinear read averages two.
std::string Gauss(int taps) {
  std::string body = "  vec4 sum = texture(tex0, vTex0) * C(0);\n";
  body += "  for (int k = 1; k < " + std::to_string(taps) + "; ++k) {\n";
  body +=
      "    vec2 o = vec2(C(16 + 2 * k), C(17 + 2 * k));\n"
      "    sum += (texture(tex0, vTex0 + o) + texture(tex0, vTex0 - o)) * C(k);\n"
      "  }\n"
      "  outColor = sum;\n";
  return Shader(body);
}

// The average of bilinear reads at the offsets of c0.. (one, four or sixteen (x, y) pairs).
std::string DownScale(int pairs) {
  std::string body = "  vec4 sum = vec4(0.0);\n";
  body += "  for (int k = 0; k < " + std::to_string(pairs) + "; ++k)\n";
  body += "    sum += texture(tex0, vTex0 + vec2(C(2 * k), C(2 * k + 1)));\n";
  body += "  outColor = sum / " + std::to_string(pairs) + ".0;\n";
  return Shader(body);
}

// Resampling through the eight-coordinate transfer: pair 4 (bicubic) or pair 0 (Lanczos-3)
// carries the base position less half a texel in x; the taps are fetched around it, clamped at
// the texture's edges. c0, c1 are the source texture's size.
constexpr const char* kResampleHead =
    "in vec2 vTex0;\nin vec2 vTex1;\nin vec2 vTex2;\nin vec2 vTex3;\n"
    "in vec2 vTex4;\nin vec2 vTex5;\nin vec2 vTex6;\nin vec2 vTex7;\n"
    "uniform sampler2D tex0;\n"
    "layout(std140) uniform cb_ps3 { vec4 fc[80]; };\n"
    "layout(location = 0) out vec4 outColor;\n"
    "float C(int i) { return fc[i >> 2][i & 3]; }\n"
    "vec4 Texel(int x, int y) {\n"
    "  ivec2 size = textureSize(tex0, 0);\n"
    "  return texelFetch(tex0, clamp(ivec2(x, y), ivec2(0), size - 1), 0);\n"
    "}\n";

// Catmull-Rom weights of a fraction t for the taps -1, 0, 1, 2.
std::string Bicubic() {
  return std::string(kResampleHead) +
         "vec4 Weights(float t) {\n"
         "  float t2 = t * t, t3 = t2 * t;\n"
         "  return vec4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0,\n"
         "              -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2);\n"
         "}\n"
         "void main() {\n"
         "  vec2 p = vec2(vTex4.x * C(0), (vTex4.y + 1.5 / C(1)) * C(1) - 0.5);\n"
         "  vec2 i = floor(p), t = p - i;\n"
         "  vec4 wx = Weights(t.x), wy = Weights(t.y);\n"
         "  vec4 sum = vec4(0.0);\n"
         "  for (int y = 0; y < 4; ++y) {\n"
         "    vec4 row = vec4(0.0);\n"
         "    for (int x = 0; x < 4; ++x) row += Texel(int(i.x) - 1 + x, int(i.y) - 1 + y) * wx[x];\n"
         "    sum += row * wy[y];\n"
         "  }\n"
         "  outColor = clamp(sum, 0.0, 1.0);\n"
         "}\n";
}

std::string Lanczos3() {
  return std::string(kResampleHead) +
         "float L(float x) {\n"
         "  if (abs(x) < 1e-5) return 1.0;\n"
         "  if (abs(x) >= 3.0) return 0.0;\n"
         "  float px = 3.14159265 * x;\n"
         "  return 3.0 * sin(px) * sin(px / 3.0) / (px * px);\n"
         "}\n"
         "void main() {\n"
         "  vec2 p = vec2(vTex0.x * C(0), (vTex0.y + 2.5 / C(1)) * C(1) - 0.5);\n"
         "  vec2 i = floor(p), t = p - i;\n"
         "  float wx[6], wy[6];\n"
         "  float sx = 0.0, sy = 0.0;\n"
         "  for (int k = 0; k < 6; ++k) {\n"
         "    wx[k] = L(float(k - 2) - t.x); sx += wx[k];\n"
         "    wy[k] = L(float(k - 2) - t.y); sy += wy[k];\n"
         "  }\n"
         "  vec4 sum = vec4(0.0);\n"
         "  for (int y = 0; y < 6; ++y) {\n"
         "    vec4 row = vec4(0.0);\n"
         "    for (int x = 0; x < 6; ++x) row += Texel(int(i.x) - 2 + x, int(i.y) - 2 + y) * wx[x];\n"
         "    sum += row * wy[y];\n"
         "  }\n"
         "  outColor = clamp(sum / (sx * sy), 0.0, 1.0);\n"
         "}\n";
}

// Occlusion: the view-space position of each pixel from its depth (second texture) and the
// inverse projection (c24..c39), 64 hemisphere samples (c40..) turned by the noise texture
// (third), counted where the depth buffer lies in front of them; c0 is the sampling radius, c1
// a depth bias. The result (1 = open) goes to all channels.
std::string Ssao() {
  return Program(
      "mat4 M(int first) {\n"
      "  return mat4(fc[first / 4], fc[first / 4 + 1], fc[first / 4 + 2], fc[first / 4 + 3]);\n"
      "}\n"
      "vec3 ViewAt(vec2 uv) {\n"
      "  float d = texture(tex1, uv).r;\n"
      "  vec4 clip = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, d, 1.0);\n"
      "  vec4 v = M(24) * clip;\n"
      "  return v.xyz / v.w;\n"
      "}\n"
      "void main() {\n"
      "  vec3 p = ViewAt(vTex0);\n"
      "  vec2 texel = vec2(1.0 / C(6), 1.0 / C(7));\n"
      "  vec3 n = normalize(cross(ViewAt(vTex0 + vec2(texel.x, 0.0)) - p, ViewAt(vTex0 + vec2(0.0, texel.y)) - p));\n"
      "  if (n.z > 0.0) n = -n;\n"
      "  vec3 r = normalize(texture(tex2, vTex0 * vec2(C(6), C(7)) / 4.0).xyz * 2.0 - 1.0 + vec3(0.0, 0.0, 1e-3));\n"
      "  vec3 t = normalize(r - n * dot(r, n));\n"
      "  mat3 basis = mat3(t, cross(n, t), n);\n"
      "  float radius = C(0) > 0.0 ? C(0) : 1.0;\n"
      "  float hidden = 0.0;\n"
      "  for (int i = 0; i < 64; ++i) {\n"
      "    vec3 s = p + basis * fc[10 + i].xyz * radius;\n"
      "    vec4 clip = M(8) * vec4(s, 1.0);\n"
      "    vec2 uv = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);\n"
      "    float z = ViewAt(uv).z;\n"
      "    float near = smoothstep(0.0, 1.0, radius / max(abs(p.z - z), 1e-4));\n"
      "    hidden += (z <= s.z - C(1) ? 1.0 : 0.0) * near;\n"
      "  }\n"
      "  float open = 1.0 - hidden / 64.0;\n"
      "  outColor = vec4(open, open, open, 1.0);\n"
      "}\n");
}

// A 5 x 5 average of the occlusion, taking only neighbours at a depth close to the centre's
// (within c0 of it).
std::string SsaoBlur() {
  return Program(
      "void main() {\n"
      "  vec2 texel = vec2(1.0 / C(4), 1.0 / C(5));\n"
      "  float d0 = texture(tex1, vTex0).r;\n"
      "  float sum = 0.0, count = 0.0;\n"
      "  for (int y = -2; y <= 2; ++y)\n"
      "    for (int x = -2; x <= 2; ++x) {\n"
      "      vec2 at = vTex0 + vec2(x, y) * texel;\n"
      "      if (abs(texture(tex1, at).r - d0) > C(0)) continue;\n"
      "      sum += texture(tex0, at).r;\n"
      "      count += 1.0;\n"
      "    }\n"
      "  float open = count > 0.0 ? sum / count : 1.0;\n"
      "  outColor = vec4(open, open, open, 1.0);\n"
      "}\n");
}

// The picture (second texture) darkened towards the occlusion colour c0..c2 by the occlusion
// times the intensity c4.
std::string SsaoMix() {
  return Program(
      "void main() {\n"
      "  vec4 picture = texture(tex1, vTex0);\n"
      "  float hidden = clamp((1.0 - texture(tex0, vTex0).r) * C(4), 0.0, 1.0);\n"
      "  outColor = vec4(mix(picture.rgb, vec3(C(0), C(1), C(2)), hidden), picture.a);\n"
      "}\n");
}

// Every channel scaled by the first four floats, then moved by the second four.
std::string FloatColorScale() {
  return Shader(
      "  vec4 s = texture(tex0, vTex0);\n"
      "  outColor = s * vec4(C(0), C(1), C(2), C(3)) + vec4(C(4), C(5), C(6), C(7));\n");
}

// ---- blends: the source in texture 0, the blend graph in texture 1, the ratio in c0 ----

// The channel function f(s, b) of the blend types 0 and 2..13, over straight colours.
const char* ChannelFunction(int type) {
  switch (type) {
    case 0: return "b";
    case 2: return "s * b";
    case 3: return "max(s - b, vec3(0.0))";
    case 4: return "min(s + b, vec3(1.0))";
    case 5: return "1.0 - (1.0 - b) * (1.0 - s)";
    case 6: return "Overlay(s, b, s)";
    case 7: return "Dodge(s, b)";
    case 8: return "Burn(s, b)";
    case 9: return "min(s, b)";
    case 10: return "max(s, b)";
    case 11: return "SoftLight(s, b)";
    case 12: return "Overlay(s, b, b)";
    default: return "min(2.0 * ((0.5 - b) * s + 0.5 * b), vec3(1.0))";  // exclusion
  }
}

constexpr const char* kBlendHelpers =
    "vec3 Overlay(vec3 s, vec3 b, vec3 t) {\n"
    "  vec3 lo = 2.0 * s * b;\n"
    "  vec3 hi = min(2.0 * ((1.0 - b) * s + b) - 1.0, vec3(1.0));\n"
    "  return mix(lo, hi, step(0.5, t));\n"
    "}\n"
    "vec3 Dodge(vec3 s, vec3 b) {\n"
    "  vec3 r;\n"
    "  for (int i = 0; i < 3; ++i) r[i] = b[i] >= 1.0 ? 1.0 : min(s[i] / (1.0 - b[i]), 1.0);\n"
    "  return r;\n"
    "}\n"
    "vec3 Burn(vec3 s, vec3 b) {\n"
    "  return max((s - 1.0) / (b + 1.0 / 255.0) + 1.0, vec3(0.0));\n"
    "}\n"
    "vec3 SoftLight(vec3 s, vec3 b) {\n"
    "  vec3 r;\n"
    "  for (int i = 0; i < 3; ++i) {\n"
    "    float e = b[i] < 0.5 ? 2.0 * (1.0 - b[i]) : 0.5 / b[i];\n"
    "    r[i] = pow(s[i], e);\n"
    "  }\n"
    "  return r;\n"
    "}\n";

std::string Blend(int type, bool pma) {
  std::string body =
      "  vec4 sp = texture(tex0, vTex0);\n"
      "  vec4 bp = texture(tex1, vTex1);\n";
  body += pma ? "  vec3 s = Straight(sp), b = Straight(bp);\n" : "  vec3 s = sp.rgb, b = bp.rgb;\n";
  body += "  float ratio = C(0);\n";
  if (type <= 13) {
    body += std::string("  vec3 f = ") + ChannelFunction(type) + ";\n";
    body += "  vec3 r = s + (f - s) * bp.a * ratio;\n";
    body += pma ? "  outColor = vec4(r * sp.a, sp.a);\n" : "  outColor = vec4(r, sp.a);\n";
  } else if (type == 14 || type == 15) {
    // Normal and add with the blend graph's alpha: the result's alpha is the union of both.
    body +=
        "  float a = bp.a * ratio;\n"
        "  float alpha = sp.a * (1.0 - a) + a;\n"
        "  if (alpha <= 0.0) { outColor = vec4(0.0); return; }\n";
    body += type == 14 ? "  vec3 r = (s * sp.a * (1.0 - a) + b * a) / alpha;\n"
                       : "  vec3 r = min((b * a + s * sp.a) / alpha, vec3(1.0));\n";
    body += pma ? "  outColor = vec4(r * alpha, alpha);\n" : "  outColor = vec4(r, alpha);\n";
  } else {
    // The alpha multiplied by the blend graph's, by the ratio; the colour stays.
    body += "  float alpha = sp.a + (sp.a * bp.a - sp.a) * ratio;\n";
    body += pma ? "  outColor = vec4(s * alpha, alpha);\n" : "  outColor = vec4(s, alpha);\n";
  }
  return std::string(kHead) + kBlendHelpers + "void main() {\n" + body + "}\n";
}

const char kChannels[] = "rgba";

// The general channel mix: selectors in c0..c3 (plus 0.5); 0..3 the source's channels, 4..7 the
// blend graph's, 8 and above leave the channel at 0, as the software mix leaves it unwritten in
// its transparent black result.
std::string ChannelMixGeneral() {
  return Shader(
      "  vec4 s = texture(tex0, vTex0), b = texture(tex1, vTex1);\n"
      "  float pick[8] = float[8](s.r, s.g, s.b, s.a, b.r, b.g, b.b, b.a);\n"
      "  vec4 r = vec4(0.0);\n"
      "  for (int i = 0; i < 4; ++i) {\n"
      "    int k = int(C(i));\n"
      "    if (k >= 0 && k < 8) r[i] = pick[k];\n"
      "  }\n"
      "  outColor = r;\n");
}

// Colour channels from the source (r, g, b selectors 0..3) and alpha from the blend graph's
// channel a (0..3).
std::string ChannelMixFormed(char r, char g, char b, int a) {
  std::string body = "  vec4 s = texture(tex0, vTex0), t = texture(tex1, vTex1);\n";
  body += std::string("  outColor = vec4(s.") + r + ", s." + g + ", s." + b + ", t." + kChannels[a] + ");\n";
  return Shader(body);
}

}  // namespace

std::string ChannelMixShaderSource(int n) {
  const int a = (n >> 1) & 3, b = (n >> 3) & 3, g = (n >> 5) & 3, r = (n >> 7) & 3;
  std::string body = "  vec4 s = texture(tex0, vTex0);\n";
  body += std::string("  outColor = vec4(s.") + kChannels[r] + ", s." + kChannels[g] + ", s." +
          kChannels[b] + ", s." + kChannels[a] + ");\n";
  return Shader(body);
}

std::vector<std::pair<std::string, std::string>> HsbTwoPassShaderSources() {
  std::vector<std::pair<std::string, std::string>> out;
  for (int pma = 0; pma < 2; ++pma) {
    const std::string suffix = pma ? "_PMA.pso" : ".pso";
    out.emplace_back("Hsb_RGB_TO_HSB" + suffix, HsbToHsb(pma != 0));
    out.emplace_back("Hsb_HSB_TO_RGB" + suffix, HsbToRgb(pma != 0));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> FilterShaderSources() {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](std::string name, std::string source) { out.emplace_back(std::move(name), std::move(source)); };
  add("Gauss_08Pixel_PS.pso", Gauss(4));
  add("Gauss_16Pixel_PS.pso", Gauss(8));
  add("Gauss_32Pixel_PS.pso", Gauss(16));
  for (int greater = 0; greater < 2; ++greater)
    for (int fill = 0; fill < 2; ++fill)
      for (int pma = 0; pma < 2; ++pma)
        add(std::string("BrightClip") + (fill ? "Fill" : "") + (greater ? "Greater" : "Less") +
                (pma ? "_PMA" : "") + ".pso",
            BrightClip(greater != 0, fill != 0, pma != 0));
  const char* pmaSuffix[2] = {"", "_PMA"};
  for (int pma = 0; pma < 2; ++pma) {
    add(std::string("BrightnessScale") + pmaSuffix[pma] + ".pso", BrightnessScale(pma != 0));
    add(std::string("Hsb_HSB_BASE") + pmaSuffix[pma] + ".pso", Hsb(false, pma != 0));
    add(std::string("Hsb_HSB_HLOCK") + pmaSuffix[pma] + ".pso", Hsb(true, pma != 0));
    add(std::string("Invert") + pmaSuffix[pma] + ".pso", Invert(pma != 0));
    add(std::string("Level") + pmaSuffix[pma] + ".pso", Level(pma != 0));
    add(std::string("TwoColor") + pmaSuffix[pma] + ".pso", TwoColor(pma != 0));
    add(std::string("GradientMap") + pmaSuffix[pma] + ".pso", GradientMap(false, pma != 0));
    add(std::string("GradientMapRev") + pmaSuffix[pma] + ".pso", GradientMap(true, pma != 0));
    add(std::string("Replacement") + pmaSuffix[pma] + ".pso", Replacement(pma != 0));
  }
  add("DownScaleX2.pso", DownScale(1));
  add("DownScaleX4.pso", DownScale(4));
  add("DownScaleX8.pso", DownScale(16));
  add("Mono.pso", Mono());
  add("PremultipliedAlpha.pso", PremultipliedAlpha());
  add("InterpolatedAlpha.pso", InterpolatedAlpha());
  add("Y2uv2ToRgb.pso", YuvToRgb(false, false));
  add("Y2uv1ToRgb.pso", YuvToRgb(true, false));
  add("Y2uv2ToRgb_RRA.pso", YuvToRgb(false, true));
  add("Y2uv1ToRgb_RRA.pso", YuvToRgb(true, true));
  add("Bicubic.pso", Bicubic());
  add("Lanczos3.pso", Lanczos3());
  add("SSAO.pso", Ssao());
  add("SSAO_Blur.pso", SsaoBlur());
  add("SSAO_MIX.pso", SsaoMix());
  add("FloatColorScale.pso", FloatColorScale());
  static const char* const kBlendNames[17] = {
      "BasBF_Normal", nullptr, "BasBF_Multiple", "BasBF_Difference", "BasBF_Add", "BasBF_Screen",
      "BasBF_Overlay", "BasBF_Dodge", "BasBF_Burn", "BasBF_Darken", "BasBF_Lighten",
      "BasBF_SoftLight", "BasBF_HardLight", "BasBF_Exclusion", "BasBF_Normal_AlphaCh",
      "BasBF_Add_AlphaCh", "BasBF_Multiple_AOnly",
  };
  for (int pma = 0; pma < 2; ++pma)
    for (int type = 0; type < 17; ++type)
      if (kBlendNames[type] != nullptr)
        add(std::string(kBlendNames[type]) + pmaSuffix[pma] + ".pso", Blend(type, pma != 0));
  add("RGBAMix_Base.pso", ChannelMixGeneral());
  add("RGBAMix_Base_PMA.pso", ChannelMixGeneral());
  for (int pma = 0; pma < 2; ++pma)
    for (int a = 0; a < 4; ++a) {
      char name[48];
      std::snprintf(name, sizeof name, "RGBAMix_SRSGSBB%c%s.pso", "RGBA"[a], pmaSuffix[pma]);
      add(name, ChannelMixFormed('r', 'g', 'b', a));
      for (int r = 0; r < 3; ++r) {
        std::snprintf(name, sizeof name, "RGBAMix_S%cS%cS%cB%c%s.pso", "RGBA"[r], "RGBA"[r], "RGBA"[r],
                      "RGBA"[a], pmaSuffix[pma]);
        add(name, ChannelMixFormed(kChannels[r], kChannels[r], kChannels[r], a));
      }
    }
  return out;
}

}  // namespace plavo::tools
