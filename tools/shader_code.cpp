// plavo-tool shader-code OUT.cpp [OUT_D3D9.cpp]: writes the Direct3D 11 back end's standard
// shaders as packed packages into a C++ source (library/d3d11/d3d11_shader_code.cpp is its
// committed output), and with a second name the Direct3D 9 back end's package
// (library/d3d9/d3d9_shader_code.cpp).
// The shaders are GLSL, one package per entry in the back end's entry order; a package is
// the entries' byte codes behind a table of their u16 sizes, compressed with the archive's LZ
// and written as base64 text with its six-character length prefix.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_shader_code.h"
#include "library/graphics/light_tables.h"
#include "platform/d3d/d3d11_shader_package.h"
#include "tools/archive_codec.h"
#include "tools/archive_writer.h"
#include "tools/filter_shader_sources.h"
#include "tools/lit_shader_template.h"
#include "tools/shader_code_d3d9.h"
#include "tools/shader_code.h"
#include "tools/tool_registry.h"

namespace {

// ---- the GLSL sources ----

constexpr const char* kVertexVaryings =
    "out vec4 vDiffuse;\n"
    "out vec4 vSpecular;\n"
    "out vec2 vTex0;\n"
    "out vec2 vTex1;\n";

// The vertex-base buffer: draw-area and screen matrices (columns as rows), view and world
// matrices (their first three columns as rows), a float4 and the switches.
constexpr const char* kVertexBase =
    "layout(std140) uniform cb_vs1 {\n"
    "  vec4 drawAreaRows[4];\n"
    "  vec4 screenRows[4];\n"
    "  vec4 viewRows[3];\n"
    "  vec4 worldRows[3];\n"
    "  vec4 float4Value;\n"
    "  vec4 vertexSwitches;\n"
    "};\n"
    "vec4 ToScreen(vec4 p) {\n"
    "  return vec4(dot(p, screenRows[0]), dot(p, screenRows[1]), dot(p, screenRows[2]),\n"
    "              dot(p, screenRows[3]));\n"
    "}\n"
    "vec4 WorldView(vec3 position) {\n"
    "  vec4 p = vec4(position, 1.0);\n"
    "  vec4 w = vec4(dot(p, worldRows[0]), dot(p, worldRows[1]), dot(p, worldRows[2]), 1.0);\n"
    "  return vec4(dot(w, viewRows[0]), dot(w, viewRows[1]), dot(w, viewRows[2]), 1.0);\n"
    "}\n";

struct VertexFormatSource {
  const char* inputs;
  const char* body;
};

// Vertex formats 0..6. The 2D formats carry pixels (x, y, z, rhw), the 3D ones model positions;
// the image coordinates always leave as vTex0 and a blend image's as vTex1.
const VertexFormatSource kVertexFormats[7] = {
    {"in vec4 POSITION0;\nin vec4 COLOR0;\n",
     "  gl_Position = PlavoClipToGl(ToScreen(vec4(POSITION0.xyz, 1.0)));\n"
     "  vDiffuse = COLOR0; vSpecular = vec4(0.0); vTex0 = vec2(0.0); vTex1 = vec2(0.0);\n"},
    {"in vec4 POSITION0;\nin vec4 COLOR0;\nin vec2 TEXCOORD0;\n",
     "  gl_Position = PlavoClipToGl(ToScreen(vec4(POSITION0.xyz, 1.0)));\n"
     "  vDiffuse = COLOR0; vSpecular = vec4(0.0); vTex0 = TEXCOORD0; vTex1 = vec2(0.0);\n"},
    {"in vec4 POSITION0;\nin vec4 COLOR0;\nin vec4 COLOR1;\nin vec2 TEXCOORD0;\nin vec2 TEXCOORD1;\n",
     "  gl_Position = PlavoClipToGl(ToScreen(vec4(POSITION0.xyz, 1.0)));\n"
     "  vDiffuse = COLOR0; vSpecular = COLOR1; vTex0 = TEXCOORD1; vTex1 = TEXCOORD0;\n"},
    {"in vec3 POSITION0;\nin vec4 COLOR0;\n",
     "  gl_Position = PlavoClipToGl(ToScreen(WorldView(POSITION0)));\n"
     "  vDiffuse = COLOR0; vSpecular = vec4(0.0); vTex0 = vec2(0.0); vTex1 = vec2(0.0);\n"},
    {"in vec3 POSITION0;\nin vec4 COLOR0;\nin vec2 TEXCOORD0;\n",
     "  gl_Position = PlavoClipToGl(ToScreen(WorldView(POSITION0)));\n"
     "  vDiffuse = COLOR0; vSpecular = vec4(0.0); vTex0 = TEXCOORD0; vTex1 = vec2(0.0);\n"},
    {"in vec3 POSITION0;\nin vec3 NORMAL0;\nin vec4 COLOR0;\nin vec4 COLOR1;\n"
     "in vec2 TEXCOORD0;\nin vec2 TEXCOORD1;\n",
     "  gl_Position = PlavoClipToGl(ToScreen(WorldView(POSITION0)));\n"
     "  vDiffuse = COLOR0; vSpecular = COLOR1; vTex0 = TEXCOORD0; vTex1 = TEXCOORD1;\n"},
    {"in vec3 POSITION0;\nin vec4 POSITION1;\nin vec3 NORMAL0;\nin vec3 TANGENT0;\n"
     "in vec3 BINORMAL0;\nin vec4 COLOR0;\nin vec4 COLOR1;\nin vec2 TEXCOORD0;\nin vec2 TEXCOORD1;\n",
     "  gl_Position = PlavoClipToGl(ToScreen(WorldView(POSITION0)));\n"
     "  vDiffuse = COLOR0; vSpecular = COLOR1; vTex0 = TEXCOORD0; vTex1 = TEXCOORD1;\n"},
};

std::string VertexShader(int format) {
  std::string s = kVertexVaryings;
  s += kVertexBase;
  s += kVertexFormats[format].inputs;
  s += "void main() {\n";
  s += kVertexFormats[format].body;
  s += "}\n";
  return s;
}

// The 2D pixel shaders' head: the pixel-base buffer, the varyings and images, the alpha test.
std::string PixelBase() {
  return std::string(plavo::tools::kGlslPixelBaseBlock) +
         "in vec4 vDiffuse;\n"
         "in vec2 vTex0;\n"
         "in vec2 vTex1;\n"
         "uniform sampler2D tex0;\n"
         "uniform sampler2D tex1;\n"
         "layout(location = 0) out vec4 outColor;\n" +
         plavo::tools::kGlslAlphaTest;
}

// A standard pixel shader. table: -1 no texture, 0 one texture, 1..3 blend-texture kinds 0..2;
// kind: the blend mode's shader kind 0..6.
std::string PixelShader(int table, int kind, bool ignoreColour, bool opaque, bool alphaTest) {
  std::string s = PixelBase();
  s += "void main() {\n";
  if (table < 0) {
    s += "  vec4 t = vec4(1.0);\n";
  } else {
    s += "  vec4 t = texture(tex0, vTex0);\n";
    if (opaque) s += "  t.a = 1.0;\n";
    if (ignoreColour) s += "  t.rgb = vec3(1.0);\n";
  }
  // Inverted source: the image's colour before the draw colour modulates it; without an image
  // the draw colour itself (inverting the stand-in white texel would leave black).
  if (kind == 2 && table >= 0) s += "  t.rgb = vec3(1.0) - t.rgb;\n";
  s += "  vec4 c = t * vDiffuse;\n";
  if (kind == 2 && table < 0) s += "  c.rgb = vec3(1.0) - c.rgb;\n";
  if (table == 1) {
    // Cross-fade towards the blend image by the factor's alpha.
    s += "  vec4 b = texture(tex1, vTex1) * vDiffuse;\n"
         "  c = mix(c, b, factorColor.a);\n";
  } else if (table == 2) {
    // A wipe: the blend image's value (a blend image's texture holds it in every channel; a
    // plain graph used as one gives its blue) moved by the border position (w) and steepened
    // by the range (z), so that 0 stands at the border and the whole graph a range later.
    s += "  float w = (texture(tex1, vTex1).b + factorColor.w) * factorColor.z;\n"
         "  c.a *= clamp(w, 0.0, 1.0);\n";
  } else if (table == 3) {
    s += "  c.a *= texture(tex1, vTex1).a;\n";
  }
  s += "  c.rgb = min(c.rgb + addColor.rgb, vec3(1.0));\n";
  switch (kind) {
    case 1: s += "  c.rgb = mix(vec3(1.0), c.rgb, c.a);\n"; break;  // multiplied onto the target
    case 3: s += "  c.rgb = min(c.rgb * 4.0, vec3(1.0));\n"; break;
    case 4: s += "  c.rgb *= vDiffuse.a;\n"; break;  // premultiplied source
    case 5: s += "  c.rgb = (t.a - t.rgb * vDiffuse.rgb) * vDiffuse.a;\n"; break;
    case 6: s += "  c.rgb = min(c.rgb * 4.0, vec3(1.0)) * vDiffuse.a;\n"; break;
    default: break;
  }
  if (alphaTest)
    s += "  if (!AlphaPasses(c.a)) discard;\n";
  else
    s += "  if (Byte(c.a) <= Byte(alphaRef)) discard;\n";
  s += "  outColor = c;\n}\n";
  return s;
}

constexpr const char* kTransferVertex =
    "in vec2 POSITION0;\nin vec2 TEXCOORD0;\nin vec2 TEXCOORD1;\n"
    "out vec2 vTex0;\nout vec2 vTex1;\n"
    "void main() {\n"
    "  gl_Position = PlavoClipToGl(vec4(POSITION0, 0.0, 1.0));\n"
    "  vTex0 = TEXCOORD0; vTex1 = TEXCOORD1;\n"
    "}\n";

std::string TransferVertex8() {
  std::string s = "in vec2 POSITION0;\n";
  for (int i = 0; i < 8; ++i) s += "in vec2 TEXCOORD" + std::to_string(i) + ";\n";
  for (int i = 0; i < 8; ++i) s += "out vec2 vTex" + std::to_string(i) + ";\n";
  s += "void main() {\n  gl_Position = PlavoClipToGl(vec4(POSITION0, 0.0, 1.0));\n";
  for (int i = 0; i < 8; ++i) s += "  vTex" + std::to_string(i) + " = TEXCOORD" + std::to_string(i) + ";\n";
  s += "}\n";
  return s;
}

constexpr const char* kTransferPixelHead =
    "in vec2 vTex0;\nin vec2 vTex1;\n"
    "uniform sampler2D tex0;\nuniform sampler2D tex1;\n"
    "layout(location = 0) out vec4 outColor;\n";

// The mask shaders read the drawn colour from source 0 and the mask from source 1: the mask
// bitmap lets a pixel through where it is 0 (reversed: where it is not). A mask graph's channel
// (0 alpha, 1 red, 2 green, 3 blue) gives the drawn pixel's weight, 1 - value (reversed: the
// value), the blend mixing it with the target.
std::string MaskPixel(int channel, bool reverse) {
  std::string s = kTransferPixelHead;
  s += "void main() {\n  vec4 c = texture(tex0, vTex0);\n";
  if (channel < 0) {
    s += reverse ? "  if (texture(tex1, vTex1).r < 0.5 / 255.0) discard;\n"
                 : "  if (texture(tex1, vTex1).r >= 0.5 / 255.0) discard;\n";
    s += "  outColor = c;\n";
  } else {
    const char channels[] = "argb";
    s += std::string("  float m = texture(tex1, vTex1).") + channels[channel] + ";\n";
    s += reverse ? "  outColor = vec4(c.rgb, m);\n" : "  outColor = vec4(c.rgb, 1.0 - m);\n";
  }
  s += "}\n";
  return s;
}

std::vector<uint8_t> Vertex(const std::string& source) {
  return GlslPackage_Make(ZeRad::kGlslStageVertex, source);
}
std::vector<uint8_t> Pixel(const std::string& source) {
  return GlslPackage_Make(ZeRad::kGlslStagePixel, source);
}

// ---- the packages ----

std::vector<std::vector<uint8_t>> Base2DEntries() {
  std::vector<std::vector<uint8_t>> entries;
  for (int format = 0; format < 7; ++format) entries.push_back(Vertex(VertexShader(format)));
  for (int kind = 0; kind < 7; ++kind)
    for (int test = 0; test < 2; ++test)
      entries.push_back(Pixel(PixelShader(-1, kind, false, false, test != 0)));
  for (int table = 0; table < 4; ++table)
    for (int kind = 0; kind < 7; ++kind)
      for (int variant = 0; variant < 8; ++variant)
        entries.push_back(Pixel(PixelShader(table, kind, (variant & 4) != 0, (variant & 2) != 0,
                                            (variant & 1) != 0)));
  entries.push_back(Pixel(MaskPixel(-1, false)));
  entries.push_back(Pixel(MaskPixel(-1, true)));
  for (int channel = 0; channel < 4; ++channel) entries.push_back(Pixel(MaskPixel(channel, false)));
  for (int channel = 0; channel < 4; ++channel) entries.push_back(Pixel(MaskPixel(channel, true)));
  entries.push_back(Vertex(kTransferVertex));
  entries.push_back(Vertex(TransferVertex8()));
  entries.push_back(Pixel(std::string(kTransferPixelHead) +
                          "void main() { outColor = texture(tex0, vTex0); }\n"));
  return entries;
}

// The 512 precompiled channel mixes of the filters, by number.
std::vector<std::vector<uint8_t>> FilterCodeEntries() {
  std::vector<std::vector<uint8_t>> entries;
  for (int n = 0; n < ZeRad::kD3D11FilterEntries; ++n)
    entries.push_back(Pixel(plavo::tools::ChannelMixShaderSource(n)));
  return entries;
}

// The standard 3D shaders of vertex format 5, from the lit template. The shadow-map variants
// (s = 1) light like the others: nothing samples the maps yet.
std::vector<std::vector<uint8_t>> ThreeDEntries() {
  using plavo::tools::LitPixelEntry;
  using plavo::tools::LitShaderChoice;
  using plavo::tools::LitVertexEntry;
  ZeRad::Graphics_BuildLightTables();
  std::vector<std::vector<uint8_t>> entries;
  auto lit = [](int perPixel) {
    LitShaderChoice c;
    c.lit = 1;
    c.perPixel = perPixel;
    return c;
  };
  // Per-pixel lighting: vertex shaders by fog mode (+ 4 with shadow maps), pixel shaders by
  // ((six-light number + 84 s) x 7 + blend kind) x 2 + alpha-test flag.
  for (int i = 0; i < 8; ++i) {
    LitShaderChoice c = lit(1);
    c.fog = i % 4;
    entries.push_back(LitVertexEntry(c));
  }
  for (int i = 0; i < 2352; ++i) {
    LitShaderChoice c = lit(1);
    c.alphaTest = i % 2;
    c.blendKind = (i / 2) % 7;
    std::copy_n(ZeRad::Graphics_LightTables.sixTypes[(i / 14) % 84], 6, c.light);
    entries.push_back(LitPixelEntry(c));
  }
  // Drawing into a shadow map.
  for (int i = 0; i < 2; ++i) {
    LitShaderChoice c;
    c.shadow = 1;
    entries.push_back(LitVertexEntry(c));
  }
  // Unlit vertex shaders by fog mode.
  for (int f = 0; f < 4; ++f) {
    LitShaderChoice c;
    c.fog = f;
    entries.push_back(LitVertexEntry(c));
  }
  // Per-vertex lighting: vertex shaders by three-light number + 20 (fog mode + 4 s).
  for (int i = 0; i < 160; ++i) {
    LitShaderChoice c = lit(0);
    std::copy_n(ZeRad::Graphics_LightTables.threeTypes[i % 20], 3, c.light);
    c.fog = (i / 20) % 4;
    entries.push_back(LitVertexEntry(c));
  }
  for (int a = 0; a < 2; ++a) {
    LitShaderChoice c;
    c.shadow = 1;
    c.alphaTest = a;
    c.blendKind = 0;
    entries.push_back(LitPixelEntry(c));
  }
  // Unlit pixel shaders by blend kind x 2 + alpha-test flag.
  for (int i = 0; i < 14; ++i) {
    LitShaderChoice c;
    c.blendKind = i / 2;
    c.alphaTest = i % 2;
    entries.push_back(LitPixelEntry(c));
  }
  // Per-vertex lighting's pixel shaders by ((reduced three-light number + 10 s) x 7 + blend
  // kind) x 2 + alpha-test flag: the vertex stage lit the colours already.
  for (int i = 0; i < 280; ++i) {
    LitShaderChoice c = lit(0);
    c.blendKind = (i / 2) % 7;
    c.alphaTest = i % 2;
    entries.push_back(LitPixelEntry(c));
  }
  return entries;
}

// The filters' named shader files as an archive image: stored unpacked, so that a file's bytes
// can be used where they lie once the archive is open in memory.
std::vector<uint8_t> FilterArchive() {
  plavo::tools::ArchiveSourceEntry root;
  root.directory = true;
  for (auto& [name, source] : plavo::tools::FilterShaderSources()) {
    plavo::tools::ArchiveSourceEntry file;
    file.name = name;
    file.data = Pixel(source);
    root.children.push_back(std::move(file));
  }
  plavo::tools::ArchivePackOptions options;
  options.coding = plavo::tools::ArchiveCoding::None;
  options.codePage = 932;
  return plavo::tools::BuildArchive(root, options);
}

}  // namespace

namespace plavo::tools {

const char* const kGlslPixelBaseBlock =
    "layout(std140) uniform cb_ps1 {\n"
    "  vec4 factorColor;\n"
    "  float pixelSwitch;\n"
    "  float alphaRef;\n"
    "  float pixelPad0, pixelPad1;\n"
    "  int alphaFunc;\n"
    "  int pixelIntFlag;\n"
    "  int pixelPad2, pixelPad3;\n"
    "  vec4 colorSwitches;\n"
    "  vec4 addColor;\n"
    "};\n";

// Alpha values compare as the 8-bit values they stand for; the functions are the comparison
// functions 1 (never) to 8 (always).
const char* const kGlslAlphaTest =
    "float Byte(float v) { return floor(v * 255.0 + 0.5); }\n"
    "bool AlphaPasses(float a) {\n"
    "  float x = Byte(a), r = Byte(alphaRef);\n"
    "  if (alphaFunc == 1) return false;\n"
    "  if (alphaFunc == 2) return x < r;\n"
    "  if (alphaFunc == 3) return x == r;\n"
    "  if (alphaFunc == 4) return x <= r;\n"
    "  if (alphaFunc == 5) return x > r;\n"
    "  if (alphaFunc == 6) return x != r;\n"
    "  if (alphaFunc == 7) return x >= r;\n"
    "  return true;\n"
    "}\n";

// N u16 sizes, then the codes back to back.
std::vector<uint8_t> SizeTable(const std::vector<std::vector<uint8_t>>& entries, size_t count) {
  std::vector<uint8_t> out(count * 2, 0);
  for (size_t i = 0; i < entries.size() && i < count; ++i) {
    const size_t size = entries[i].size();
    out[i * 2] = static_cast<uint8_t>(size & 0xFF);
    out[i * 2 + 1] = static_cast<uint8_t>(size >> 8);
    out.insert(out.end(), entries[i].begin(), entries[i].end());
  }
  return out;
}

std::string Base64WithLength(std::span<const uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  auto group = [&](const uint8_t* p, size_t n) {
    const uint32_t v = (uint32_t{p[0]} << 16) | (n > 1 ? uint32_t{p[1]} << 8 : 0) | (n > 2 ? p[2] : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (n > 1) out += kAlphabet[(v >> 6) & 63];
    if (n > 2) out += kAlphabet[v & 63];
  };
  const uint32_t length = static_cast<uint32_t>(bytes.size());
  const uint8_t prefix[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
  group(prefix, 3);
  // The fourth length byte takes two characters, as a group of one.
  group(prefix + 3, 1);
  for (size_t i = 0; i < bytes.size(); i += 3) group(bytes.data() + i, std::min<size_t>(3, bytes.size() - i));
  return out;
}

void WriteBlob(std::ofstream& out, const char* name, const std::vector<uint8_t>& package) {
  const std::vector<uint8_t> packed = plavo::tools::ArchiveLzEncode(package);
  const std::string text = Base64WithLength(packed);
  out << "char " << name << "[] =\n";
  for (size_t i = 0; i < text.size(); i += 96) out << "    \"" << text.substr(i, 96) << "\"\n";
  out << "    ;\n\n";
}

}  // namespace plavo::tools

namespace {

using plavo::tools::SizeTable;
using plavo::tools::WriteBlob;

int RunShaderCode(const std::vector<std::string_view>& args) {
  if (args.size() != 1 && args.size() != 2) {
    std::fprintf(stderr, "usage: plavo-tool shader-code OUT.cpp [OUT_D3D9.cpp]\n");
    return 2;
  }
  std::ofstream out{std::string(args[0]), std::ios::binary};
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", std::string(args[0]).c_str());
    return 1;
  }
  out << "// Generated by `plavo-tool shader-code` (tools/shader_code.cpp): the Direct3D 11 back\n"
         "// end's standard shaders, packed. Do not edit; run the tool again instead.\n"
         "#include \"library/d3d11/d3d11_shader_code.h\"\n\n"
         "namespace ZeRad {\n\n";
  WriteBlob(out, "Graphics_D3D11_Base2DPackageText", SizeTable(Base2DEntries(), ZeRad::kD3D11Base2DEntries));
  WriteBlob(out, "Graphics_D3D11_FilterPackageText", SizeTable(FilterCodeEntries(), ZeRad::kD3D11FilterEntries));
  WriteBlob(out, "Graphics_D3D11_FilterArchiveText", FilterArchive());
  WriteBlob(out, "Graphics_D3D11_3DPackageText", SizeTable(ThreeDEntries(), ZeRad::kD3D11ThreeDPackageEntries));
  out << "}  // namespace ZeRad\n";
  if (!out) return 1;
  if (args.size() == 1) return 0;
  std::ofstream d3d9{std::string(args[1]), std::ios::binary};
  if (!d3d9) {
    std::fprintf(stderr, "cannot write %s\n", std::string(args[1]).c_str());
    return 1;
  }
  d3d9 << "// Generated by `plavo-tool shader-code` (tools/shader_code.cpp): the Direct3D 9 back\n"
          "// end's shaders, packed. Do not edit; run the tool again instead.\n"
          "#include \"library/d3d9/d3d9_shader_code.h\"\n\n"
          "namespace ZeRad {\n\n";
  WriteBlob(d3d9, "Graphics_D3D9_BasePackageText", plavo::tools::D3D9ShaderPackage(plavo::tools::D3D9ShaderEntries()));
  d3d9 << "}  // namespace ZeRad\n";
  return d3d9 ? 0 : 1;
}

}  // namespace

PLAVO_TOOL_COMMAND("shader-code", "", "OUT.cpp [OUT_D3D9.cpp]", RunShaderCode);
