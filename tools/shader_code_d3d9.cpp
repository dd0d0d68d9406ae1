// The Direct3D 9 back end's shader package (see shader_code_d3d9.h): the hardware filters'
// pixel shaders, the same GLSL as the Direct3D 11 filters read through the Direct3D 9 stand-in's
// conventions. There are no base 2D shaders yet: the back end draws everything else through the
// device's fixed-function stages, which the stand-in turns into GLSL of its own.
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

}  // namespace

std::vector<std::pair<std::string, std::vector<uint8_t>>> D3D9ShaderEntries() {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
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
