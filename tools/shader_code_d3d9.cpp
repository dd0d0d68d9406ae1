// The Direct3D 9 back end's shader package (see shader_code_d3d9.h): the base 2D shaders (the
// texture-stage programs of the standard 2D draws as pixel shaders, the mask composite's
// shaders and the 2D vertex shader) and the hardware filters' pixel shaders, the same GLSL as
// the Direct3D 11 filters read through the Direct3D 9 stand-in's conventions.
#include "tools/shader_code_d3d9.h"

#include <cstdio>
#include <stdexcept>

#include "platform/d3d/d3d11_shader_package.h"
#include "tools/filter_shader_sources.h"

namespace plavo::tools {

namespace {

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// How a filter shader reads its constant c<i> from the pixel float registers (psF, declared by
// the stand-in). Most filters put four consecutive constants in each register; the Gauss filter
// keeps the texture size in register 0, its weights in 1..4 and one offset pair per register
// from 5; the down-scale one offset pair per register; the general channel mix its selectors
// after the blend ratio, in register 1.
constexpr const char* kPlainConstants = "float C(int i) { return psF[i >> 2][i & 3]; }\n";
constexpr const char* kGaussConstants =
    "float C(int i) {\n"
    "  return i < 16 ? psF[1 + (i >> 2)][i & 3] : psF[5 + ((i - 16) >> 1)][(i - 16) & 1];\n"
    "}\n";
constexpr const char* kAfterRatioConstants = "float C(int i) { return psF[1 + (i >> 2)][i & 3]; }\n";
constexpr const char* kOffsetPairConstants = "float C(int i) { return psF[i >> 1][i & 1]; }\n";

// A Direct3D 11 filter shader as a Direct3D 9 pixel package: the constants from psF, the colour
// to oC0, and the coordinates from the fixed-function vertex stage (vTex0..vTex7 arrive as vec4).
std::vector<uint8_t> FilterPackage(const std::string& name, std::string source) {
  const char* constants = name.starts_with("Gauss_")       ? kGaussConstants
                          : name.starts_with("DownScaleX") ? kOffsetPairConstants
                          : name.starts_with("RGBAMix_Base") ? kAfterRatioConstants
                                                           : kPlainConstants;
  ReplaceAll(&source, "layout(std140) uniform cb_ps3 { vec4 fc[80]; };\n", "");
  ReplaceAll(&source, "layout(location = 0) out vec4 outColor;\n", "");
  ReplaceAll(&source, "float C(int i) { return fc[i >> 2][i & 3]; }\n", constants);
  ReplaceAll(&source, "outColor", "oC0");
  // The bicubic taps start from the fourth coordinate pair on Direct3D 11; here the one pair the
  // draw gives carries that position.
  if (name == "Bicubic.pso") {
    ReplaceAll(&source, "vTex4.x", "vTex0.x");
    ReplaceAll(&source, "vTex4.y", "vTex0.y");
  }
  for (int n = 0; n < 8; ++n) {
    const std::string v = "vTex" + std::to_string(n);
    ReplaceAll(&source, v, v + ".xy");
    ReplaceAll(&source, "in vec2 " + v + ".xy;", "in vec4 " + v + ";");
  }
  if (source.find("fc[") != std::string::npos)
    throw std::runtime_error("filter shader " + name + " reads the constant buffer directly");
  return ZeRad::GlslPackage_Make(ZeRad::kGlslStagePixel, source);
}

// ---- the base 2D shaders ----

// They run behind the device's fixed-function vertex stage (pretransformed vertices), which
// hands over the diffuse colour and stage 0's texture coordinates. Pixel float register 5 holds
// the texture factor with its bytes from the lowest: (blue, green, red, alpha).
constexpr const char* kBase2DHead =
    "PLAVO_SHADE in vec4 vDiffuse;\n"
    "vec4 TextureFactor() { return psF[5].zyxw; }\n";

// One stage program of the standard 2D draws by stage kind: 0 plain, 1 towards the texture
// factor by alpha, 2 inverted colour, 3 colour x4, 4 premultiplied, 5 inverted and
// premultiplied, 6 x4 and premultiplied. Textured, the image colour (or, ignoring it, the
// texture factor's) is modulated by the diffuse colour and the alpha is the image's times the
// diffuse alpha (or the diffuse alpha alone, ignoring the image's); untextured, the diffuse
// colour is the source. The draw's additive colour (pixel float register 22, y to w) is added
// to that colour before the kind's own step, as the Direct3D 11 shaders add theirs. Each step
// clamps as the texture stages do.
std::string Base2DPixel(bool textured, int kind, bool ignoreColour, bool ignoreTextureAlpha) {
  std::string s = kBase2DHead;
  if (textured) s += "in vec4 vTex0;\nuniform sampler2D tex0;\n";
  s += "void main() {\n  vec4 d = vDiffuse;\n";
  if (textured) {
    s += "  vec4 t = texture(tex0, vTex0.xy);\n";
    s += ignoreColour ? "  vec3 x = TextureFactor().rgb;\n" : "  vec3 x = t.rgb;\n";
    if (kind == 2 || kind == 5) s += "  x = vec3(1.0) - x;\n";
    s += ignoreTextureAlpha ? "  float a = d.a;\n" : "  float a = t.a * d.a;\n";
    s += "  vec3 c = x * d.rgb;\n";
  } else {
    s += "  float a = d.a;\n";
    s += kind == 2 || kind == 5 ? "  vec3 c = vec3(1.0) - d.rgb;\n" : "  vec3 c = d.rgb;\n";
  }
  s += "  c = min(c + psF[22].yzw, vec3(1.0));\n";
  if (kind == 3 || kind == 6) s += "  c = min(4.0 * c, vec3(1.0));\n";
  if (kind == 1) s += "  c = mix(TextureFactor().rgb, c, a);\n";
  if (kind >= 4) s += "  c *= d.a;\n";
  s += "  oC0 = vec4(c, a);\n}\n";
  return s;
}

// The mask composite: the colour of what was drawn (stage 0, the mask screen) and the mask's
// alpha (stage 1); with a mask graph one of its channels, inverted unless reversed.
std::string D3D9MaskPixel(int channel, bool reverse) {
  std::string s = "in vec4 vTex0;\nin vec4 vTex1;\nuniform sampler2D tex0;\nuniform sampler2D tex1;\n";
  s += "void main() {\n  vec4 m = texture(tex1, vTex1.xy);\n";
  if (channel < 0) {
    s += "  float a = m.a;\n";
  } else {
    s += std::string("  float a = m.") + "argb"[channel] + ";\n";
    if (!reverse) s += "  a = 1.0 - a;\n";
  }
  s += "  oC0 = vec4(texture(tex0, vTex0.xy).rgb, a);\n}\n";
  return s;
}

// The 2D vertex shader passes vertices whose positions are already in clip space, with their
// two colours and two coordinate sets, on to the pixel shaders above.
constexpr const char* kBase2DVertex =
    "in vec4 POSITION0;\nin vec4 COLOR0;\nin vec4 COLOR1;\nin vec4 TEXCOORD0;\nin vec4 TEXCOORD1;\n"
    "PLAVO_SHADE out vec4 vDiffuse;\nPLAVO_SHADE out vec4 vSpecular;\nout vec4 vTex0;\nout vec4 vTex1;\n"
    "void main() {\n"
    "  gl_Position = PlavoClipToGl(POSITION0);\n"
    "  vDiffuse = COLOR0;\n  vSpecular = COLOR1;\n  vTex0 = TEXCOORD0;\n  vTex1 = TEXCOORD1;\n"
    "}\n";

std::vector<uint8_t> D3D9Pixel(const std::string& source) { return ZeRad::GlslPackage_Make(ZeRad::kGlslStagePixel, source); }

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> D3D9ShaderEntries() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
  entries.emplace_back("Base2DVertexShader.vso", ZeRad::GlslPackage_Make(ZeRad::kGlslStageVertex, kBase2DVertex));
  // Only the shaders the draws bind are shipped: alpha-channel variant 0, and no blend-image
  // kinds (draws with a blend image take the fixed-function stages). The other slots stay empty.
  for (int kind = 0; kind < 7; ++kind)
    entries.emplace_back("ps_nonetex_type" + std::to_string(kind) + "_ach0.pso", D3D9Pixel(Base2DPixel(false, kind, false, false)));
  for (int kind = 0; kind < 7; ++kind)
    for (int igc = 0; igc < 2; ++igc)
      for (int iga = 0; iga < 2; ++iga)
        entries.emplace_back("ps_blend0_type" + std::to_string(kind) + "_igcolor" + std::to_string(igc) + "_igtalpha" +
                                 std::to_string(iga) + "_ach0.pso",
                             D3D9Pixel(Base2DPixel(true, kind, igc != 0, iga != 0)));
  entries.emplace_back("ps_mask_blend.pso", D3D9Pixel(D3D9MaskPixel(-1, false)));
  for (int reverse = 0; reverse < 2; ++reverse)
    for (int channel = 0; channel < 4; ++channel)
      entries.emplace_back(std::string("ps_mask_blend_use_grhandle_ch") + "argb"[channel] + (reverse ? "_reverse" : "") +
                               ".pso",
                           D3D9Pixel(D3D9MaskPixel(channel, reverse != 0)));
  // The occlusion and colour-scale filters have no Direct3D 9 form; the HSB change runs in two
  // passes instead of the Direct3D 11 one.
  for (auto& [name, source] : FilterShaderSources()) {
    if (name.starts_with("SSAO") || name == "FloatColorScale.pso" || name.starts_with("Hsb_HSB_BASE")) continue;
    entries.emplace_back(name, FilterPackage(name, source));
  }
  for (auto& [name, source] : HsbTwoPassShaderSources()) entries.emplace_back(name, FilterPackage(name, source));
  // The precompiled channel mixes, by number.
  for (int n = 0; n < 512; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "RGBAMix_%03d.pso", n);
    entries.emplace_back(name, FilterPackage(name, ChannelMixShaderSource(n)));
  }
  return entries;
}

std::vector<uint8_t> D3D9ShaderPackage(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  std::vector<uint8_t> out;
  const size_t count = entries.size();
  out.push_back(static_cast<uint8_t>(count));
  out.push_back(static_cast<uint8_t>(count >> 8));
  for (const auto& [name, code] : entries) {
    out.push_back(static_cast<uint8_t>(name.size()));
    out.insert(out.end(), name.begin(), name.end());
    const uint32_t size = static_cast<uint32_t>(code.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
    out.insert(out.end(), code.begin(), code.end());
  }
  return out;
}

}  // namespace plavo::tools
