// The Direct3D 9 stand-in's drawing: shader objects from our GLSL packages, the fixed-function
// stages generated as GLSL from the transform, lighting, fog and texture-stage settings (and
// cached by their source), the render states turned into OpenGL state, and the draw calls.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/d3d/d3d9_objects.h"
#include "platform/d3d/d3d9_shader_package.h"

namespace ZeRad {

namespace {

// How far a position moves right and down: just under half a pixel, so that Direct3D 9's pixel
// centres on integer coordinates land on OpenGL's centres and an edge through a centre
// always falls on the same side (the top-left rule) whatever the rasterizer's own tie rule.
constexpr float kD3D9PixelShift = 0.5f - 1.0f / 256.0f;

// Lines: Direct3D 9 draws a line from each pixel whose diamond it leaves, a diamond holding its
// left corner and not its right one, so a line from x.5 to y.5 along a row starts in the pixel
// right of x.5 and stops before the one right of y.5 (the shapes place their spans so). OpenGL's
// diamonds are open: a start or end on a corner, or on an edge as the triangles' shift puts it,
// falls either way by the rounding of the viewport's scale, and did so differently at 320, 400,
// 800 and 1280 pixels wide. A shift just over half a pixel across and a smaller one down puts such
// ends inside the right-hand pixel's diamond, clear of every edge.
constexpr float kLineShiftX = 0.5f + 1.0f / 256.0f;
constexpr float kLineShiftY = 0.5f + 1.0f / 1024.0f;

// PlavoClipToGl turns a Direct3D clip position into OpenGL's: depth 0..w becomes -w..w (z = 0
// gives -w, z = w gives w) and y is flipped. The offset is multiplied by w so that after the
// perspective division it is the same number of pixels at every depth.
constexpr const char* kVertexPreamble9 =
    "#version 330 core\n"
    "uniform vec2 plavoPixelOffset;\n"
    "vec4 PlavoClipToGl(vec4 p) {\n"
    "  return vec4(p.x + plavoPixelOffset.x * p.w, -p.y + plavoPixelOffset.y * p.w, 2.0 * p.z - p.w, p.w);\n"
    "}\n";

constexpr const char* kPackageVertexPreamble =
    "uniform vec4 vsF[256];\n"
    "uniform ivec4 vsI[16];\n"
    "uniform bool vsB[16];\n"
    "#line 1\n";

// The core profile has no fixed alpha test, so the pixel stages call PlavoAlphaPass instead. The
// case numbers are the D3DCMP values, with D3DCMP_ALWAYS (8) landing in default. Alpha is rounded
// to a byte before comparing: 0.5 becomes int(128.0) = 128, so it passes "greater or equal"
// against a reference of 128. The #version line has to stay first in the text.
constexpr const char* kPixelPreamble =
    "#version 330 core\n"
    "uniform int plavoAlphaFunc;\n"
    "uniform int plavoAlphaRef;\n"
    "bool PlavoAlphaPass(float alpha) {\n"
    "  int a = int(clamp(alpha, 0.0, 1.0) * 255.0 + 0.5);\n"
    "  switch (plavoAlphaFunc) {\n"
    "    case 1: return false;\n"
    "    case 2: return a < plavoAlphaRef;\n"
    "    case 3: return a == plavoAlphaRef;\n"
    "    case 4: return a <= plavoAlphaRef;\n"
    "    case 5: return a > plavoAlphaRef;\n"
    "    case 6: return a != plavoAlphaRef;\n"
    "    case 7: return a >= plavoAlphaRef;\n"
    "    default: return true;\n"
    "  }\n"
    "}\n"
    "layout(location = 0) out vec4 oC0;\n"
    "layout(location = 1) out vec4 oC1;\n"
    "layout(location = 2) out vec4 oC2;\n"
    "layout(location = 3) out vec4 oC3;\n";

// The package's main is renamed to PlavoPackageMain so that the real main, added after the source
// by kPackagePixelEnd, can run the alpha test on what the package wrote.
constexpr const char* kPackagePixelPreamble =
    "uniform vec4 psF[224];\n"
    "uniform ivec4 psI[16];\n"
    "uniform bool psB[16];\n"
    "#define main PlavoPackageMain\n"
    "#line 1\n";

// The macro has to be undefined before the wrapper's own main, or that would be renamed as well
// and the stage would have no entry point.
constexpr const char* kPackagePixelEnd =
    "\n#undef main\n"
    "void main() {\n"
    "  PlavoPackageMain();\n"
    "  if (!PlavoAlphaPass(oC0.a)) discard;\n"
    "}\n";

// Direct3D 9 passes float render states as the raw bits of a DWORD. Copying the bytes reads them
// back without a value conversion: 0x3F800000 gives 1.0.
float AsFloat(DWORD bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Unpacks 0xAARRGGBB into floats in the order red, green, blue, alpha that OpenGL takes:
// 0x80FF0000 becomes (1, 0, 0, 0.502).
void Colour(DWORD argb, float out[4]) {
  out[0] = ((argb >> 16) & 0xFF) / 255.0f;
  out[1] = ((argb >> 8) & 0xFF) / 255.0f;
  out[2] = (argb & 0xFF) / 255.0f;
  out[3] = (argb >> 24) / 255.0f;
}

// Plain row-by-column product. With Direct3D's row vectors the left matrix acts first, so
// Multiply(world_, view_) goes from model space to world space and then to view space.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  // Has to start at zero because the loops below add into it.
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
  return r;
}

// Used for colour and alpha factors alike. A value outside the list gives GL_ONE.
GLenum D3D9BlendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

// D3DCMP_ALWAYS and any value outside the list both give GL_ALWAYS.
GLenum CompareFunc(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// The modes without a case of their own, D3DTADDRESS_CLAMP among them, clamp to the edge.
GLenum AddressMode(DWORD mode) {
  switch (mode) {
    case D3DTADDRESS_WRAP: return GL_REPEAT;
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// Direct3D counts primitives and OpenGL counts vertices, so this gives both the mode and the
// vertex count: 10 triangles are 30 vertices as a list and 12 as a strip or fan. An unknown type
// answers 0 with a count of 0.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type, UINT count, UINT* vertices) {
  switch (type) {
    case D3DPT_POINTLIST: *vertices = count; return GL_POINTS;
    case D3DPT_LINELIST: *vertices = count * 2; return GL_LINES;
    case D3DPT_LINESTRIP: *vertices = count + 1; return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: *vertices = count * 3; return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: *vertices = count + 2; return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: *vertices = count + 2; return GL_TRIANGLE_FAN;
    default: *vertices = 0; return 0;
  }
}

// Looks an input up by its GLSL attribute name. When it is missing, size is left as it was, so a
// caller that reads it afterwards must have set it beforehand.
bool HasInput(const std::vector<D9_INPUT>& inputs, const char* name, GLint* size = nullptr) {
  for (const D9_INPUT& i : inputs)
    if (i.name == name) {
      // A packed colour is described by the token GL_BGRA in place of a component count; it holds
      // four components.
      if (size != nullptr) *size = i.size == GL_BGRA ? 4 : i.size;
      return true;
    }
  return false;
}

// The GLSL of one stage argument.
std::string Argument(DWORD arg, int stage, bool alpha) {
  // The text is built as a vec4 first, so that the modifiers below apply the same way to colour
  // and alpha, and is narrowed at the end. An example: D3DTA_TEXTURE with D3DTA_COMPLEMENT in
  // stage 1 gives "(vec4(1.0) - t1).rgb" for colour.
  std::string base;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "diffuse"; break;
    case D3DTA_CURRENT: base = "current"; break;
    case D3DTA_TEXTURE: base = "t" + std::to_string(stage); break;
    case D3DTA_TFACTOR: base = "plavoTextureFactor"; break;
    case D3DTA_SPECULAR: base = "specular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    case D3DTA_CONSTANT: base = "plavoStageConstant[" + std::to_string(stage) + "]"; break;
    default: base = "vec4(1.0)"; break;
  }
  // Replication comes before the complement, so an argument with both flags yields one minus its
  // alpha in all channels.
  if ((arg & D3DTA_ALPHAREPLICATE) != 0 || alpha) base = "vec4((" + base + ").a)";
  if ((arg & D3DTA_COMPLEMENT) != 0) base = "(vec4(1.0) - " + base + ")";
  return alpha ? base + ".a" : base + ".rgb";
}

// The GLSL of one stage operation on its arguments (rgb or a).
std::string Operation(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2, int stage,
                      bool alpha) {
  const std::string t = "t" + std::to_string(stage);
  // The first argument wins as the factor rises: f = 1 gives a1 and f = 0 gives a2.
  auto blend = [&](const std::string& f) { return "mix(" + a2 + ", " + a1 + ", " + f + ")"; };
  switch (op) {
    // The results are not bracketed, so a caller may put them only where a whole expression fits,
    // such as between the commas of a constructor call.
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return a1 + " * " + a2 + " * 2.0";
    case D3DTOP_MODULATE4X: return a1 + " * " + a2 + " * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA: return blend("diffuse.a");
    case D3DTOP_BLENDTEXTUREALPHA: return blend(t + ".a");
    case D3DTOP_BLENDFACTORALPHA: return blend("plavoTextureFactor.a");
    // The texture colour is taken as already multiplied by its alpha, so only the second argument
    // is scaled.
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - " + t + ".a)";
    case D3DTOP_BLENDCURRENTALPHA: return blend("current.a");
    // Argument 0 is the addend here, while in D3DTOP_LERP below it is the weight.
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    // Both arguments hold signed values packed into 0..1. Taking 0.5 from each and multiplying by
    // 4 equals the dot product of the unpacked vectors: (0.5, 0.5, 1.0) with itself gives 4 * 0.25
    // = 1.
    case D3DTOP_DOTPRODUCT3: {
      const std::string rgb1 = alpha ? "vec3(0.5)" : a1, rgb2 = alpha ? "vec3(0.5)" : a2;
      const std::string dot = "clamp(4.0 * dot(" + rgb1 + " - vec3(0.5), " + rgb2 + " - vec3(0.5)), 0.0, 1.0)";
      return alpha ? dot : "vec3(" + dot + ")";
    }
    // As colour operations, the four that mix an argument's colour with its alpha also end here.
    // FixedPixelShader replaces their text, because they need both forms of argument 1 and this
    // function gets one.
    default: return a1;  // the bump-map and premodulate operations are not drawn
  }
}

}  // namespace

// Remembers each location by name, including -1 for a uniform the linked program does not have, so
// that the driver is asked once per name and program.
GLint D9_PROGRAM::Uniform(const char* uniform) {
  auto it = uniforms.find(uniform);
  if (it != uniforms.end()) return it->second;
  const GLint location = glGetUniformLocation(name, uniform);
  uniforms[uniform] = location;
  return location;
}

// ---- shader objects ----

HRESULT D9Device::CreateShader(const DWORD* code, bool pixel, D9Shader** out) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  *out = nullptr;
  if (code == nullptr) return D3DERR_INVALIDCALL;
  // Only our packages run; their header gives the length. Any other byte code is refused
  // before more than its first two words are read.
  const auto* bytes = reinterpret_cast<const uint8_t*>(code);
  if (std::memcmp(bytes, "PLAVOGLS", 8) != 0) return D3DERR_INVALIDCALL;
  GLSL_SHADER_HEADER header{};
  std::memcpy(&header, bytes, sizeof header);
  // The length is refused above 64 MiB (67,108,864 bytes) before it is used to size the span
  // below.
  if (header.sourceLength > (64u << 20)) return D3DERR_INVALIDCALL;
  const size_t size = sizeof header + header.sourceLength;
  uint32_t stage = 0;
  std::string source, why;
  // A package that reads well but belongs to the other stage is refused too. In that case why is
  // still empty, which is how the message tells the two apart.
  if (!GlslPackage_Read(std::span<const uint8_t>(bytes, size), &stage, &source, &why) ||
      stage != (pixel ? kGlslStagePixel : kGlslStageVertex)) {
    SDL_Log("Direct3D 9 stand-in: shader refused: %s", why.empty() ? "wrong stage" : why.c_str());
    return D3DERR_INVALIDCALL;
  }
  // The smooth form is compiled now, so that a broken shader fails at creation. The flat form
  // waits until PackageStage needs it.
  const GLuint compiled = CompilePackage(pixel, source, false);
  if (compiled == 0) return D3DERR_INVALIDCALL;
  auto* shader = new D9Shader();
  shader->core = core_;
  shader->pixel = pixel;
  // Packages and the generated stages in Compiled draw their numbers from the same counter, so the
  // keys built from them cannot meet in programs_.
  shader->serial = nextSerial_++;
  shader->code.assign(bytes, bytes + size);
  shader->shader = compiled;
  // The source is kept because PackageStage may have to compile it again with the flat qualifier.
  shader->source = std::move(source);
  *out = shader;
  return S_OK;
}

// Puts the text around a package and compiles it, giving 0 and a log entry on failure. PLAVO_SHADE
// is defined in both forms: it expands to "flat" or to nothing, so a package can write it before a
// varying in either case. The define follows the preamble because #version must come first.
GLuint D9Device::CompilePackage(bool pixel, const std::string& source, bool flat) {
  const std::string shade = flat ? "#define PLAVO_SHADE flat\n" : "#define PLAVO_SHADE\n";
  const std::string full = pixel ? std::string(kPixelPreamble) + shade + kPackagePixelPreamble + source + kPackagePixelEnd
                                 : std::string(kVertexPreamble9) + shade + kPackageVertexPreamble + source;
  std::string log;
  const GLuint compiled = GlShader_Compile(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, full, &log);
  if (compiled == 0) SDL_Log("Direct3D 9 stand-in: shader does not compile: %s", log.c_str());
  return compiled;
}

std::pair<GLuint, uint64_t> D9Device::PackageStage(D9Shader* shader) {
  // Flat shading reaches a package's colour varyings through PLAVO_SHADE, so that a package
  // meets the generated stages (which honour D3DRS_SHADEMODE) on the same qualifiers.
  const bool flat = renderStates_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  // Each shader owns two keys, twice its serial for the smooth form and one more for the flat
  // form: serial 7 gives 14 and 15. Program tells linked pairs apart by these.
  if (!flat) return {shader->shader, shader->serial * 2};
  if (!shader->flatTried) {
    // A flat form that does not compile is not compiled (and logged) again at every draw.
    shader->flatTried = true;
    // A source that does not mention PLAVO_SHADE would compile to the same thing, so the smooth
    // shader is shared and keeps its even key, which spares a second link.
    shader->flatShader = shader->source.find("PLAVO_SHADE") == std::string::npos
                             ? shader->shader
                             : CompilePackage(shader->pixel, shader->source, true);
  }
  // If the flat form failed, the shader is 0 under the odd key. Program then keeps an entry
  // without a linked program for that key, and Draw refuses the call.
  return {shader->flatShader, shader->serial * 2 + (shader->flatShader == shader->shader ? 0 : 1)};
}

HRESULT D9Device::CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  // Starts as null because CreateShader can return before it writes its output, and the pointer is
  // handed on even when it fails.
  D9Shader* made = nullptr;
  const HRESULT hr = CreateShader(code, false, &made);
  *out = made;
  return hr;
}

HRESULT D9Device::CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  // Null for the same reason as in CreateVertexShader: on failure the caller still gets a defined
  // pointer.
  D9Shader* made = nullptr;
  const HRESULT hr = CreateShader(code, true, &made);
  *out = made;
  return hr;
}

// The whole source text is the key, so settings that generate the same text share one shader. A
// failure is stored as 0 as well, which keeps a broken stage from being compiled and logged again
// at each draw.
std::pair<GLuint, uint64_t> D9Device::Compiled(GLenum stage, const std::string& source) {
  auto it = fixedShaders_.find(source);
  if (it != fixedShaders_.end()) return it->second;
  std::string log;
  const GLuint shader = GlShader_Compile(stage, source, &log);
  if (shader == 0) SDL_Log("Direct3D 9 stand-in: generated stage does not compile: %s\n%s", log.c_str(), source.c_str());
  // Doubled to match the even keys of PackageStage, leaving the odd ones to flat packages.
  const auto made = std::make_pair(shader, 2 * nextSerial_++);
  fixedShaders_[source] = made;
  return made;
}

// ---- the fixed-function stages as GLSL ----

std::pair<GLuint, uint64_t> D9Device::FixedVertexShader(const std::vector<D9_INPUT>& inputs) {
  // Settings that choose code (types, modes, flags, which inputs exist) are written into the text,
  // while plain values such as matrices, colours and fog distances go through uniforms. Changing a
  // value therefore needs an upload, and changing a mode may need another shader.
  const auto& rs = renderStates_;
  const bool pretransformed = HasInput(inputs, "POSITIONT0");
  const bool hasNormal = HasInput(inputs, "NORMAL0");
  const bool hasDiffuse = HasInput(inputs, "COLOR0");
  const bool hasSpecular = HasInput(inputs, "COLOR1");
  // Pretransformed vertices are already in screen space and carry final colours, so they are not
  // lit whatever the state says.
  const bool lighting = rs[D3DRS_LIGHTING] != 0 && !pretransformed;
  // FixedPixelShader makes the same choice from the same state. The qualifiers of the two stages
  // have to agree for the program to link.
  const std::string flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? "flat " : "";
  std::string s = kVertexPreamble9;
  s += "uniform vec4 plavoViewport;\nuniform mat4 plavoWorldView;\nuniform mat4 plavoProjection;\n"
       "uniform mat3 plavoNormalMatrix;\nuniform mat4 plavoTextureMatrix[8];\nuniform vec4 plavoFogParams;\n";
  s += pretransformed ? "in vec4 POSITIONT0;\n" : "in vec4 POSITION0;\n";
  if (hasNormal) s += "in vec3 NORMAL0;\n";
  if (hasDiffuse) s += "in vec4 COLOR0;\n";
  if (hasSpecular) s += "in vec4 COLOR1;\n";
  // Zero marks a set the vertices do not have; the texture coordinate code below relies on that.
  std::array<GLint, 8> sizes{};
  for (int set = 0; set < 8; ++set) {
    const std::string name = "TEXCOORD" + std::to_string(set);
    // Declared as vec4 whatever its real size: OpenGL fills missing components with 0, 0 and 1 for
    // y, z and w.
    if (HasInput(inputs, name.c_str(), &sizes[set])) s += "in vec4 " + name + ";\n";
  }
  s += flat + "out vec4 vDiffuse;\n" + flat + "out vec4 vSpecular;\nout float vFog;\nout float vFogDepth;\n";
  // All eight are declared, though the pixel stage declares only those it reads. An output with no
  // matching input does not stop the link.
  for (int stage = 0; stage < 8; ++stage) s += "out vec4 vTex" + std::to_string(stage) + ";\n";

  // Lights: the first eight enabled, each with its own code by type.
  std::vector<DWORD> lightTypes;
  // A light's place in this list is its index in the uniform arrays. UploadUniforms must therefore
  // pick the same lights in the same order: the first eight enabled ones as lights_ is walked.
  if (lighting)
    for (const auto& [index, slot] : lights_)
      if (slot.enabled && lightTypes.size() < 8) lightTypes.push_back(slot.light.Type);
  if (lighting) {
    s += "uniform vec4 plavoLightPosition[8];\nuniform vec4 plavoLightDirection[8];\n"
         "uniform vec4 plavoLightDiffuse[8];\nuniform vec4 plavoLightSpecular[8];\n"
         "uniform vec4 plavoLightAmbient[8];\nuniform vec4 plavoLightAttenuation[8];\n"
         "uniform vec4 plavoLightSpot[8];\nuniform vec4 plavoMaterialDiffuse;\nuniform vec4 plavoMaterialAmbient;\n"
         "uniform vec4 plavoMaterialSpecular;\nuniform vec4 plavoMaterialEmissive;\nuniform float plavoMaterialPower;\n"
         "uniform vec4 plavoAmbient;\n";
  }
  s += "void main() {\n";
  if (pretransformed) {
    // The fourth component holds 1/w. Pixel positions are mapped to -1..1 and multiplied by w
    // again, so that the division by w gives them back while varyings are still interpolated in
    // perspective. In a 640 wide viewport at 0, x = 320 gives 0 before the offset. No y flip is
    // needed: the top row is -1 here, which is where PlavoClipToGl puts it too. A fourth component
    // of 0 is read as w = 1.
    s += "  vec4 p = POSITIONT0;\n"
         "  float w = p.w == 0.0 ? 1.0 : 1.0 / p.w;\n"
         "  vec2 ndc = (p.xy - plavoViewport.xy) / plavoViewport.zw * 2.0 - 1.0 + plavoPixelOffset;\n"
         "  gl_Position = vec4(ndc * w, (2.0 * p.z - 1.0) * w, w);\n"
         "  vec4 eye = vec4(0.0, 0.0, w, 1.0);\n"
         "  vec3 normal = vec3(0.0);\n";
  } else {
    s += "  vec4 eye = plavoWorldView * vec4(POSITION0.xyz, 1.0);\n"
         "  gl_Position = PlavoClipToGl(plavoProjection * eye);\n";
    // Without a normal the dot products with the lights are 0, so only ambient and emissive light
    // remain.
    s += hasNormal ? "  vec3 normal = plavoNormalMatrix * NORMAL0;\n" : "  vec3 normal = vec3(0.0);\n";
    // Done after the transform, because a scaling world matrix changes the length. A zero normal
    // is left alone, since normalizing it would divide by zero.
    if (rs[D3DRS_NORMALIZENORMALS] != 0) s += "  if (dot(normal, normal) > 0.0) normal = normalize(normal);\n";
  }
  // The defaults when the vertices carry no colour: white diffuse and zero specular.
  s += std::string("  vec4 inDiffuse = ") + (hasDiffuse ? "COLOR0" : "vec4(1.0)") + ";\n";
  s += std::string("  vec4 inSpecular = ") + (hasSpecular ? "COLOR1" : "vec4(0.0)") + ";\n";
  if (lighting) {
    // Chooses where a material colour comes from. Direct3D's names count from 1 and the attributes
    // from 0, so D3DMCS_COLOR1 is the attribute COLOR0. The material is used when vertex colours
    // are off or the vertices lack the colour asked for.
    auto source = [&](DWORD state, const char* material) -> std::string {
      const DWORD from = rs[D3DRS_COLORVERTEX] != 0 ? rs[state] : D3DMCS_MATERIAL;
      if (from == D3DMCS_COLOR1 && hasDiffuse) return "COLOR0";
      if (from == D3DMCS_COLOR2 && hasSpecular) return "COLOR1";
      return material;
    };
    s += "  vec4 md = " + source(D3DRS_DIFFUSEMATERIALSOURCE, "plavoMaterialDiffuse") + ";\n";
    s += "  vec4 ms = " + source(D3DRS_SPECULARMATERIALSOURCE, "plavoMaterialSpecular") + ";\n";
    s += "  vec4 ma = " + source(D3DRS_AMBIENTMATERIALSOURCE, "plavoMaterialAmbient") + ";\n";
    s += "  vec4 me = " + source(D3DRS_EMISSIVEMATERIALSOURCE, "plavoMaterialEmissive") + ";\n";
    s += "  vec3 ambientSum = vec3(0.0), diffuseSum = vec3(0.0), specularSum = vec3(0.0);\n";
    // View space looks along +z, so the fixed direction towards the viewer is -z. The local viewer
    // setting replaces it with the true direction from each vertex.
    s += rs[D3DRS_LOCALVIEWER] != 0 ? "  vec3 toEye = normalize(-eye.xyz);\n" : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
    // Each light gets a block of its own in the generated text, so the same local names can be
    // declared again for the next one.
    for (size_t i = 0; i < lightTypes.size(); ++i) {
      const std::string n = std::to_string(i);
      s += "  {\n    vec3 toLight; float atten = 1.0, spot = 1.0;\n";
      if (lightTypes[i] == D3DLIGHT_DIRECTIONAL) {
        s += "    toLight = -plavoLightDirection[" + n + "].xyz;\n";
      } else {
        // The attenuation vector holds the range in x and the constant, linear and quadratic
        // factors in y, z and w. With (100, 1, 0, 0.01) at distance 10 the divisor is 1 + 0 + 1 =
        // 2 and the light arrives at half strength; past 100 it is 0. A divisor of zero or less
        // counts as full strength.
        s += "    vec3 d = plavoLightPosition[" + n + "].xyz - eye.xyz;\n"
             "    float dist = length(d);\n"
             "    toLight = dist > 0.0 ? d / dist : vec3(0.0, 0.0, 1.0);\n"
             "    vec4 at = plavoLightAttenuation[" + n + "];\n"
             "    float den = at.y + at.z * dist + at.w * dist * dist;\n"
             "    atten = dist > at.x ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
        // Inside the inner cone the factor is 1, outside the outer cone 0, and between them a
        // power curve. With cosines 0.866 and 0.707, rho = 0.8 and a falloff of 1 it is 0.093 /
        // 0.159, about 0.58. The 1e-7 keeps the division defined when both cones are equal.
        if (lightTypes[i] == D3DLIGHT_SPOT)
          s += "    vec4 sp = plavoLightSpot[" + n + "];\n"
               "    float rho = dot(-plavoLightDirection[" + n + "].xyz, toLight);\n"
               "    spot = rho > sp.x ? 1.0 : (rho <= sp.y ? 0.0 : pow((rho - sp.y) / max(sp.x - sp.y, 1e-7), sp.z));\n";
      }
      // Ambient light ignores the angle to the surface but still fades with distance and cone.
      s += "    float nl = max(dot(normal, toLight), 0.0);\n"
           "    ambientSum += plavoLightAmbient[" + n + "].rgb * atten * spot;\n"
           "    diffuseSum += plavoLightDiffuse[" + n + "].rgb * nl * atten * spot;\n";
      // Uses the half vector between the eye and light directions. Surfaces turned away from the
      // light get no highlight.
      if (rs[D3DRS_SPECULARENABLE] != 0)
        s += "    if (nl > 0.0) specularSum += plavoLightSpecular[" + n + "].rgb * pow(max(dot(normal, normalize(toEye + toLight)), 0.0), plavoMaterialPower) * atten * spot;\n";
      s += "  }\n";
    }
    // The light sums are clamped here, once all lights are added. The diffuse alpha comes from the
    // diffuse source alone; lights do not change it.
    s += "  vDiffuse = clamp(vec4(me.rgb + ma.rgb * (plavoAmbient.rgb + ambientSum) + md.rgb * diffuseSum, md.a), 0.0, 1.0);\n"
         "  vSpecular = clamp(vec4(ms.rgb * specularSum, ms.a), 0.0, 1.0);\n";
  } else {
    s += "  vDiffuse = inDiffuse;\n  vSpecular = inSpecular;\n";
  }
  // Fog: per vertex from the eye distance, or the specular alpha that pretransformed
  // vertices (and a vertex mode of none) carry; per pixel the depth goes along.
  const DWORD vertexMode = rs[D3DRS_FOGVERTEXMODE];
  // For pretransformed vertices eye.z was set to w above, so they have a distance too. The factors
  // below are 1 for no fog and 0 for full fog: linear fog from 10 to 50 at distance 20 gives (50 -
  // 20) / 40 = 0.75. They may leave 0..1 here, since FixedPixelShader clamps them.
  s += "  float fogDistance = ";
  s += rs[D3DRS_RANGEFOGENABLE] != 0 && !pretransformed ? "length(eye.xyz);\n" : "abs(eye.z);\n";
  // Passed on whatever the vertex mode is, because table fog computes its factor from it in the
  // pixel stage.
  s += "  vFogDepth = fogDistance;\n";
  if (pretransformed || vertexMode == D3DFOG_NONE)
    s += std::string("  vFog = ") + (hasSpecular ? "inSpecular.a" : "1.0") + ";\n";
  else if (vertexMode == D3DFOG_LINEAR)
    s += "  vFog = (plavoFogParams.y - fogDistance) / (plavoFogParams.y - plavoFogParams.x);\n";
  else if (vertexMode == D3DFOG_EXP)
    s += "  vFog = exp(-fogDistance * plavoFogParams.z);\n";
  else
    s += "  vFog = exp(-(fogDistance * plavoFogParams.z) * (fogDistance * plavoFogParams.z));\n";

  // Texture coordinates, one set per stage.
  for (int stage = 0; stage < 8; ++stage) {
    const auto& ts = stageStates_[stage];
    // Looks at the stage before, so stage 0 gets a coordinate in every case and so does the stage
    // right after the last active one.
    if (stage > 0 && stageStates_[stage - 1][D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    const std::string n = std::to_string(stage);
    // The low word names the coordinate set and the high word how to generate one: 0x00020001
    // means the view-space position, and the set number 1 is then not used.
    const DWORD index = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF, generate = ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF0000;
    const DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    std::string coord;
    // The generated forms use the view-space normal and eye position computed above, so they
    // follow the world and view matrices but not the projection.
    if (generate == D3DTSS_TCI_CAMERASPACENORMAL) coord = "vec4(normal, 1.0)";
    else if (generate == D3DTSS_TCI_CAMERASPACEPOSITION) coord = "vec4(eye.xyz, 1.0)";
    else if (generate == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) coord = "vec4(reflect(normalize(eye.xyz), normal), 1.0)";
    else if (index < 8 && sizes[index] != 0) {
      const std::string in = "TEXCOORD" + std::to_string(index);
      // A transform sees a short set padded as Direct3D pads it: the element after the
      // last given one is 1, so that the row after the set's own rows moves it.
      if ((flags & 0xFF) == 0) coord = in;
      else if (sizes[index] == 1) coord = "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
      else if (sizes[index] == 2) coord = "vec4(" + in + ".xy, 1.0, 0.0)";
      else if (sizes[index] == 3) coord = "vec4(" + in + ".xyz, 1.0)";
      else coord = in;
    } else {
      // Reached when the stage names a set the vertices do not carry.
      coord = "vec4(0.0, 0.0, 0.0, 1.0)";
    }
    // The matrix is uploaded so that Direct3D's rows become GLSL's columns, which makes this
    // product equal to Direct3D's row vector times matrix. A two-element set padded to (u, v, 1,
    // 0) gives u' = u * m00 + v * m10 + m20, so the third row moves it.
    if ((flags & 0xFF) != 0) coord = "plavoTextureMatrix[" + n + "] * " + coord;
    s += "  vTex" + n + " = " + coord + ";\n";
  }
  s += "}\n";
  return Compiled(GL_VERTEX_SHADER, s);
}

std::pair<GLuint, uint64_t> D9Device::FixedPixelShader() {
  const auto& rs = renderStates_;
  const std::string flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? "flat " : "";
  // Declarations collect in s and statements in body, because each stage adds to both and GLSL
  // wants the declarations first.
  std::string s = kPixelPreamble;
  s += flat + "in vec4 vDiffuse;\n" + flat + "in vec4 vSpecular;\nin float vFog;\nin float vFogDepth;\n";
  s += "uniform vec4 plavoTextureFactor;\nuniform vec4 plavoStageConstant[8];\nuniform vec4 plavoFogColor;\n"
       "uniform vec4 plavoFogParams;\n";
  // current starts as the diffuse colour, so a first stage that reads D3DTA_CURRENT gets diffuse,
  // and with no active stage the diffuse colour is the result.
  std::string body = "void main() {\n  vec4 diffuse = vDiffuse, specular = vSpecular;\n"
                     "  vec4 current = diffuse, temp = vec4(0.0);\n";
  for (int stage = 0; stage < 8; ++stage) {
    const auto& ts = stageStates_[stage];
    // The first disabled stage ends the cascade, even if later ones are set up.
    if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    const std::string n = std::to_string(stage);
    s += "in vec4 vTex" + n + ";\n";
    // The kind of texture decides the sampler type in the text, so binding a cube map where a
    // plain texture was needs another generated shader.
    IDirect3DBaseTexture9* texture = textures_[stage];
    const DWORD flags = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    const DWORD count = flags & 0xFF;
    std::string coord = "vTex" + n;
    // Projected coordinates are divided by the last element the transform produces: z for a count
    // of 3, w for a count of 4. The table is indexed by that count.
    if ((flags & D3DTTFF_PROJECTED) != 0 && count >= 2) {
      static constexpr const char* kLast[5] = {"w", "x", "y", "z", "w"};
      coord = "(" + coord + " / " + coord + "." + kLast[count] + ")";
    }
    // An unbound stage reads as opaque white, so modulating by it leaves the other argument
    // unchanged.
    if (texture == nullptr) {
      body += "  vec4 t" + n + " = vec4(1.0);\n";
    } else if (texture->GetType() == D3DRTYPE_CUBETEXTURE) {
      s += "uniform samplerCube tex" + n + ";\n";
      body += "  vec4 t" + n + " = texture(tex" + n + ", " + coord + ".xyz);\n";
    } else if (texture->GetType() == D3DRTYPE_VOLUMETEXTURE) {
      s += "uniform sampler3D tex" + n + ";\n";
      body += "  vec4 t" + n + " = texture(tex" + n + ", " + coord + ".xyz);\n";
    } else {
      s += "uniform sampler2D tex" + n + ";\n";
      body += "  vec4 t" + n + " = texture(tex" + n + ", " + coord + ".xy);\n";
    }
    const std::string c = Operation(ts[D3DTSS_COLOROP], Argument(ts[D3DTSS_COLORARG0], stage, false),
                                    Argument(ts[D3DTSS_COLORARG1], stage, false),
                                    Argument(ts[D3DTSS_COLORARG2], stage, false), stage, false);
    // A disabled alpha operation passes the alpha of current along while the colour operation
    // still runs.
    const std::string a = ts[D3DTSS_ALPHAOP] == D3DTOP_DISABLE
                              ? "current.a"
                              : Operation(ts[D3DTSS_ALPHAOP], Argument(ts[D3DTSS_ALPHAARG0], stage, true),
                                          Argument(ts[D3DTSS_ALPHAARG1], stage, true),
                                          Argument(ts[D3DTSS_ALPHAARG2], stage, true), stage, true);
    const DWORD op = ts[D3DTSS_COLOROP];
    std::string colour = c;
    // These four use both the colour and the alpha of argument 1 in one expression, so they are
    // written out here and replace the text from Operation.
    if (op == D3DTOP_MODULATEALPHA_ADDCOLOR)
      colour = Argument(ts[D3DTSS_COLORARG1], stage, false) + " + " + Argument(ts[D3DTSS_COLORARG1], stage, true) +
               " * " + Argument(ts[D3DTSS_COLORARG2], stage, false);
    else if (op == D3DTOP_MODULATECOLOR_ADDALPHA)
      colour = Argument(ts[D3DTSS_COLORARG1], stage, false) + " * " + Argument(ts[D3DTSS_COLORARG2], stage, false) +
               " + " + Argument(ts[D3DTSS_COLORARG1], stage, true);
    else if (op == D3DTOP_MODULATEINVALPHA_ADDCOLOR)
      colour = "(1.0 - " + Argument(ts[D3DTSS_COLORARG1], stage, true) + ") * " +
               Argument(ts[D3DTSS_COLORARG2], stage, false) + " + " + Argument(ts[D3DTSS_COLORARG1], stage, false);
    else if (op == D3DTOP_MODULATEINVCOLOR_ADDALPHA)
      colour = "(vec3(1.0) - " + Argument(ts[D3DTSS_COLORARG1], stage, false) + ") * " +
               Argument(ts[D3DTSS_COLORARG2], stage, false) + " + " + Argument(ts[D3DTSS_COLORARG1], stage, true);
    // Each stage's result is limited to 0..1 before the next one reads it: 0.8 * 0.9 * 2 = 1.44
    // enters the next stage as 1.
    std::string result = "clamp(vec4(" + colour + ", " + a + "), 0.0, 1.0)";
    // The dot product fills alpha as well, so the stage's own alpha operation is dropped.
    if (op == D3DTOP_DOTPRODUCT3) result = "clamp(vec4(" + c + ", (" + c + ").x), 0.0, 1.0)";
    // A result sent to temp leaves current untouched. Later stages can read it through D3DTA_TEMP,
    // but the final colour is taken from current.
    body += std::string("  ") + (ts[D3DTSS_RESULTARG] == D3DTA_TEMP ? "temp" : "current") + " = " + result + ";\n";
  }
  // Specular is added after the last texture stage and before fog, so that textures do not tint it
  // and fog covers it.
  if (rs[D3DRS_SPECULARENABLE] != 0) body += "  current.rgb = clamp(current.rgb + specular.rgb, 0.0, 1.0);\n";
  // A table mode takes precedence over the vertex factor. The mix gives the fog colour at 0 and
  // the unfogged colour at 1, and alpha is not fogged.
  if (rs[D3DRS_FOGENABLE] != 0) {
    const DWORD table = rs[D3DRS_FOGTABLEMODE];
    std::string factor = "vFog";
    if (table == D3DFOG_LINEAR) factor = "(plavoFogParams.y - vFogDepth) / (plavoFogParams.y - plavoFogParams.x)";
    else if (table == D3DFOG_EXP) factor = "exp(-vFogDepth * plavoFogParams.z)";
    else if (table == D3DFOG_EXP2) factor = "exp(-(vFogDepth * plavoFogParams.z) * (vFogDepth * plavoFogParams.z))";
    body += "  current.rgb = mix(plavoFogColor.rgb, current.rgb, clamp(" + factor + ", 0.0, 1.0));\n";
  }
  body += "  oC0 = current;\n  if (!PlavoAlphaPass(current.a)) discard;\n}\n";
  return Compiled(GL_FRAGMENT_SHADER, s + body);
}

// ---- programs and their state ----

D9_PROGRAM* D9Device::Program(const std::vector<D9_INPUT>& inputs) {
  // Neither the inputs nor the states are compared here. Whatever changes a shader, the vertex
  // layout or a setting that feeds the generated text has to clear programValid_, or the previous
  // program goes on being used.
  if (programValid_ && lastProgram_ != nullptr) return lastProgram_;
  // The two stages are chosen separately, so a package on one side can be paired with a generated
  // stage on the other.
  const auto vs = vertexShader_ != nullptr ? PackageStage(vertexShader_) : FixedVertexShader(inputs);
  const auto ps = pixelShader_ != nullptr ? PackageStage(pixelShader_) : FixedPixelShader();
  const auto key = std::make_pair(vs.second, ps.second);
  auto it = programs_.find(key);
  if (it == programs_.end()) {
    // The entry is stored even when a stage is missing or the link fails, so the same pair is not
    // linked and logged again at each draw. Its name is then 0, which Draw checks.
    auto program = std::make_unique<D9_PROGRAM>();
    if (vs.first != 0 && ps.first != 0) {
      std::string log;
      program->name = GlProgram_Link(vs.first, ps.first, 0, &log);
      if (program->name == 0) SDL_Log("Direct3D 9 stand-in: stages do not link: %s", log.c_str());
    }
    if (program->name != 0) {
      // glUniform1i writes to the current program, so the new one must be in use before its
      // samplers are set.
      glUseProgram(program->name);
      for (int unit = 0; unit < kSamplers; ++unit) {
        // Units 0 to 15 serve the samplers named tex0 to tex15. The units above serve vtex0
        // onward, so unit 17 is vtex1.
        const std::string sampler = unit < 16 ? "tex" + std::to_string(unit) : "vtex" + std::to_string(unit - 16);
        const GLint location = glGetUniformLocation(program->name, sampler.c_str());
        if (location >= 0) glUniform1i(location, unit);
      }
      GLint count = 0;
      // Attribute locations are left to the linker and read back by name. Draw matches them
      // against the names of the vertex inputs.
      glGetProgramiv(program->name, GL_ACTIVE_ATTRIBUTES, &count);
      for (GLint i = 0; i < count; ++i) {
        char name[64];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program->name, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        program->attributes[name] = glGetAttribLocation(program->name, name);
      }
    }
    it = programs_.emplace(key, std::move(program)).first;
  }
  lastProgram_ = it->second.get();
  programValid_ = true;
  return lastProgram_;
}

// Expects p to be the current program, since the glUniform calls act on that one. Uniform values
// live in each program, so p.uploaded records which version of each state group this program has,
// and switching back to an older program sends only what changed since.
void D9Device::UploadUniforms(D9_PROGRAM& p) {
  // Answering true also marks the group as sent, so it must be asked once per call, with the whole
  // group uploaded after it.
  auto due = [&](StateGroup group) {
    if (p.uploaded[group] == versions_[group]) return false;
    p.uploaded[group] = versions_[group];
    return true;
  };
  GLint at;
  if (due(kGroupViewport)) {
    // Normalized coordinates span 2 across the viewport, so one pixel is 2 / Width. At 800 pixels
    // the triangle shift of 0.49609375 becomes about 0.00124. Lines use their own shift, which
    // Draw selects through lineShift_ before calling this.
    if ((at = p.Uniform("plavoPixelOffset")) >= 0)
      glUniform2f(at, 2.0f * (lineShift_ ? kLineShiftX : kD3D9PixelShift) / static_cast<float>(viewport_.Width),
                  2.0f * (lineShift_ ? kLineShiftY : kD3D9PixelShift) / static_cast<float>(viewport_.Height));
    if ((at = p.Uniform("plavoViewport")) >= 0)
      glUniform4f(at, static_cast<float>(viewport_.X), static_cast<float>(viewport_.Y),
                  static_cast<float>(viewport_.Width), static_cast<float>(viewport_.Height));
  }
  if (due(kGroupVsConstants)) {
    // The full register file is sent. If the linked program uses fewer elements of the array,
    // OpenGL ignores the rest.
    if ((at = p.Uniform("vsF")) >= 0) glUniform4fv(at, kD3d9VertexFloatRegisters, vsF_.data());
    if ((at = p.Uniform("vsI")) >= 0) glUniform4iv(at, kD3d9IntRegisters, vsI_.data());
    if ((at = p.Uniform("vsB")) >= 0) glUniform1iv(at, kD3d9BoolRegisters, vsB_.data());
  }
  if (due(kGroupPsConstants)) {
    if ((at = p.Uniform("psF")) >= 0) glUniform4fv(at, kD3d9PixelFloatRegisters, psF_.data());
    if ((at = p.Uniform("psI")) >= 0) glUniform4iv(at, kD3d9IntRegisters, psI_.data());
    if ((at = p.Uniform("psB")) >= 0) glUniform1iv(at, kD3d9BoolRegisters, psB_.data());
  }
  const D3DMATRIX worldView = Multiply(world_, view_);
  if (due(kGroupTransforms)) {
    // With GL_FALSE the rows in memory are read as columns, which transposes the matrix. That is
    // what lets the shaders write matrix times vector for Direct3D's vector times matrix.
    if ((at = p.Uniform("plavoWorldView")) >= 0) glUniformMatrix4fv(at, 1, GL_FALSE, &worldView.m[0][0]);
    if ((at = p.Uniform("plavoProjection")) >= 0) glUniformMatrix4fv(at, 1, GL_FALSE, &projection_.m[0][0]);
    if ((at = p.Uniform("plavoTextureMatrix")) >= 0)
      glUniformMatrix4fv(at, 8, GL_FALSE, &textureMatrices_[0].m[0][0]);
    if ((at = p.Uniform("plavoNormalMatrix")) >= 0) {
      // The inverse transpose of the world-view matrix's 3 x 3 part, as OpenGL columns.
      const auto& m = worldView.m;
      float c[3][3];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          // Taking the next two indices around the circle gives each cofactor its sign without a
          // separate factor: for i = 0, j = 1 this is m[1][2] * m[2][0] - m[1][0] * m[2][2].
          const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
          c[i][j] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
      const float det = m[0][0] * c[0][0] + m[0][1] * c[0][1] + m[0][2] * c[0][2];
      // A matrix that cannot be inverted gives a zero normal matrix instead of infinities. For a
      // uniform scale of 2 the determinant is 8 and the diagonal cofactors are 4, so normals
      // shrink to half length, which matters unless D3DRS_NORMALIZENORMALS is on.
      const float inv = std::fabs(det) > 1e-20f ? 1.0f / det : 0.0f;
      // A row normal times inverse(M) transposed is, as a column, inverse(M) times it; the
      // inverse's element (row, col) is the cofactor (col, row) over the determinant.
      float column[9];
      for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) column[col * 3 + row] = c[col][row] * inv;
      glUniformMatrix3fv(at, 1, GL_FALSE, column);
    }
  }
  if (due(kGroupLighting)) {
    if ((at = p.Uniform("plavoMaterialDiffuse")) >= 0) {
      glUniform4fv(at, 1, &material_.Diffuse.r);
      glUniform4fv(p.Uniform("plavoMaterialAmbient"), 1, &material_.Ambient.r);
      glUniform4fv(p.Uniform("plavoMaterialSpecular"), 1, &material_.Specular.r);
      glUniform4fv(p.Uniform("plavoMaterialEmissive"), 1, &material_.Emissive.r);
      glUniform1f(p.Uniform("plavoMaterialPower"), material_.Power);
      float ambient[4];
      Colour(renderStates_[D3DRS_AMBIENT], ambient);
      glUniform4fv(p.Uniform("plavoAmbient"), 1, ambient);
      // Zeroed because all eight slots are uploaded even when fewer lights are enabled.
      float position[8][4]{}, direction[8][4]{}, diffuse[8][4]{}, specular[8][4]{}, ambientL[8][4]{},
          attenuation[8][4]{}, spot[8][4]{};
      int n = 0;
      for (const auto& [index, slot] : lights_) {
        // Must select as FixedVertexShader does: enabled lights in the order of lights_, eight at
        // most. Otherwise a light's data would meet the code of another type.
        if (!slot.enabled || n == 8) continue;
        const D3DLIGHT9& l = slot.light;
        // Position and direction into view space (rows times the view matrix).
        const auto& v = view_.m;
        // Lighting is done in view space, so these values depend on the view matrix as well as on
        // the lights; a new view matrix calls for this group to be sent again.
        for (int j = 0; j < 3; ++j) {
          // Only the position takes the translation in the fourth row. A direction has no place to
          // move.
          position[n][j] = l.Position.x * v[0][j] + l.Position.y * v[1][j] + l.Position.z * v[2][j] + v[3][j];
          direction[n][j] = l.Direction.x * v[0][j] + l.Direction.y * v[1][j] + l.Direction.z * v[2][j];
        }
        const float length = std::sqrt(direction[n][0] * direction[n][0] + direction[n][1] * direction[n][1] +
                                       direction[n][2] * direction[n][2]);
        // A zero direction stays zero instead of turning into NaN.
        if (length > 0)
          for (int j = 0; j < 3; ++j) direction[n][j] /= length;
        std::memcpy(diffuse[n], &l.Diffuse, 16);
        std::memcpy(specular[n], &l.Specular, 16);
        std::memcpy(ambientL[n], &l.Ambient, 16);
        // A range of zero or less is taken as practically unlimited.
        attenuation[n][0] = l.Range > 0 ? l.Range : 1e30f;
        attenuation[n][1] = l.Attenuation0;
        attenuation[n][2] = l.Attenuation1;
        attenuation[n][3] = l.Attenuation2;
        // Theta and Phi are full cone angles in radians, so their halves are the angles from the
        // axis. The shader compares cosines, which spares it an arc cosine.
        spot[n][0] = std::cos(l.Theta / 2);
        spot[n][1] = std::cos(l.Phi / 2);
        spot[n][2] = l.Falloff;
        ++n;
      }
      glUniform4fv(p.Uniform("plavoLightPosition"), 8, &position[0][0]);
      glUniform4fv(p.Uniform("plavoLightDirection"), 8, &direction[0][0]);
      glUniform4fv(p.Uniform("plavoLightDiffuse"), 8, &diffuse[0][0]);
      glUniform4fv(p.Uniform("plavoLightSpecular"), 8, &specular[0][0]);
      glUniform4fv(p.Uniform("plavoLightAmbient"), 8, &ambientL[0][0]);
      glUniform4fv(p.Uniform("plavoLightAttenuation"), 8, &attenuation[0][0]);
      glUniform4fv(p.Uniform("plavoLightSpot"), 8, &spot[0][0]);
    }
  }
  // This group also carries the texture factor and the alpha test, so a change to any of those
  // must raise its version.
  if (due(kGroupFog)) {
    const auto& rs = renderStates_;
    // The generated code reads start, end and density as x, y and z. These states hold float bits,
    // hence AsFloat.
    if ((at = p.Uniform("plavoFogParams")) >= 0)
      glUniform4f(at, AsFloat(rs[D3DRS_FOGSTART]), AsFloat(rs[D3DRS_FOGEND]), AsFloat(rs[D3DRS_FOGDENSITY]), 0.0f);
    float colour[4];
    Colour(rs[D3DRS_FOGCOLOR], colour);
    if ((at = p.Uniform("plavoFogColor")) >= 0) glUniform4fv(at, 1, colour);
    Colour(rs[D3DRS_TEXTUREFACTOR], colour);
    if ((at = p.Uniform("plavoTextureFactor")) >= 0) glUniform4fv(at, 1, colour);
    // With the test off the function is sent as "always", so the shaders need no second form
    // without the test.
    if ((at = p.Uniform("plavoAlphaFunc")) >= 0)
      glUniform1i(at, rs[D3DRS_ALPHATESTENABLE] != 0 ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : D3DCMP_ALWAYS);
    if ((at = p.Uniform("plavoAlphaRef")) >= 0) glUniform1i(at, static_cast<GLint>(rs[D3DRS_ALPHAREF] & 0xFF));
  }
  // The per-stage constants read by arguments that name D3DTA_CONSTANT.
  if (due(kGroupStages)) {
    float constants[8][4];
    for (int stage = 0; stage < 8; ++stage) Colour(stageStates_[stage][D3DTSS_CONSTANT], constants[stage]);
    if ((at = p.Uniform("plavoStageConstant")) >= 0) glUniform4fv(at, 8, &constants[0][0]);
  }
}

void D9Device::ApplySamplers(D9_PROGRAM&) {
  for (int unit = 0; unit < kSamplers; ++unit) {
    IDirect3DBaseTexture9* texture = textures_[unit];
    const D9TextureStore* store = texture != nullptr ? D9_Store(texture) : nullptr;
    // Textures are compared by serial and not by pointer, so a new texture at the address of a
    // freed one still counts as a change. Zero stands for nothing bound.
    const uint64_t serial = store != nullptr ? store->serial : 0;
    if (serial != boundSerials_[unit]) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      // A texture unit has a separate binding for each target, so the old target is cleared first;
      // otherwise a cube map could stay bound beside a new 2D texture.
      if (boundSerials_[unit] != 0) glBindTexture(boundTargets_[unit], 0);
      if (store != nullptr) glBindTexture(store->target, store->name);
      glBindSampler(static_cast<GLuint>(unit), samplers_[unit]);
      boundSerials_[unit] = serial;
      boundTargets_[unit] = store != nullptr ? store->target : 0;
    }
    // Without a texture the dirty flag stays set, and the states are applied at the first draw
    // that has one bound.
    if (store == nullptr || !samplerDirty_[unit]) continue;
    samplerDirty_[unit] = false;
    const auto& ss = samplerStates_[unit];
    const GLuint s = samplers_[unit];
    // D3DTEXF_ANISOTROPIC is above D3DTEXF_LINEAR, so it counts as linear here and gets its extra
    // samples further down.
    const bool minLinear = ss[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
    // With no mip filter these plain filters stay in place and the texture's smaller levels are
    // not used.
    GLenum minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    if (ss[D3DSAMP_MIPFILTER] == D3DTEXF_POINT) minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else if (ss[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR) minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSU])));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSV])));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(ss[D3DSAMP_ADDRESSW])));
    float border[4];
    Colour(ss[D3DSAMP_BORDERCOLOR], border);
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, border);
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
    // D3DSAMP_MAXMIPLEVEL names the largest image that may be used, which in OpenGL is the lowest
    // level of detail: 2 keeps levels 0 and 1 out.
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, static_cast<float>(ss[D3DSAMP_MAXMIPLEVEL]));
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
      const bool anisotropic =
          ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
      // Set back to 1 when neither filter asks for anisotropy, since the sampler object keeps its
      // last value.
      glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                          anisotropic ? static_cast<float>(std::clamp<DWORD>(ss[D3DSAMP_MAXANISOTROPY], 1, 16)) : 1.0f);
    }
  }
}

void D9Device::ApplyFramebuffer() {
  // Bound at each call because other code may have bound another framebuffer; the attachments are
  // rebuilt only after a change.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (!framebufferDirty_) return;
  framebufferDirty_ = false;
  GLenum buffers[4];
  for (GLenum i = 0; i < 4; ++i) {
    D9Surface* target = renderTargets_[i];
    if (target != nullptr) {
      target->Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i);
      buffers[i] = GL_COLOR_ATTACHMENT0 + i;
    } else {
      // An empty slot is detached and its draw buffer set to GL_NONE, so that a shader output for
      // it goes nowhere.
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
      buffers[i] = GL_NONE;
    }
  }
  glDrawBuffers(4, buffers);
  // Both kinds of attachment are removed first. A new buffer may attach to the depth point alone,
  // and the stencil part of the old one would otherwise stay behind.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  // A depth buffer smaller than the target stays off it: OpenGL draws only where every
  // attachment reaches, so it would cut the drawing down to its own size, where Direct3D 9
  // draws over the whole target with the depth test off (a window's back buffer larger than the
  // screen's depth buffer, on a display whose full-screen mode is larger than the screen).
  const D9Surface* target = renderTargets_[0];
  if (depthStencil_ != nullptr &&
      (target == nullptr || (depthStencil_->width >= target->width && depthStencil_->height >= target->height)))
    depthStencil_->Attach(GL_FRAMEBUFFER, depthStencil_->AttachmentPoint());
}

void D9Device::ApplyRasterState() {
  const auto& rs = renderStates_;
  ApplyFramebuffer();
  // The viewport's y is passed unflipped, as are the scissor rectangles: the shaders already place
  // Direct3D's top row at OpenGL's row 0.
  glViewport(static_cast<GLint>(viewport_.X), static_cast<GLint>(viewport_.Y), static_cast<GLsizei>(viewport_.Width),
             static_cast<GLsizei>(viewport_.Height));
  glDepthRange(viewport_.MinZ, viewport_.MaxZ);
  if (rs[D3DRS_SCISSORTESTENABLE] != 0) {
    glEnable(GL_SCISSOR_TEST);
    // An inverted rectangle becomes an empty one, since OpenGL raises an error for a negative size
    // and would keep the old rectangle.
    glScissor(scissor_.left, scissor_.top, std::max<LONG>(0, scissor_.right - scissor_.left),
              std::max<LONG>(0, scissor_.bottom - scissor_.top));
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  // With the depth test off OpenGL does not write depth either, so the write mask needs no setting
  // in the other branch.
  if (depthStencil_ != nullptr && rs[D3DRS_ZENABLE] != 0) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    glDepthMask(rs[D3DRS_ZWRITEENABLE] != 0 ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDisable(GL_STENCIL_TEST);
  if (rs[D3DRS_ALPHABLENDENABLE] != 0) {
    glEnable(GL_BLEND);
    // Without the separate setting the alpha channel uses the same factors and operation as the
    // colour.
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    glBlendFuncSeparate(D3D9BlendFactor(rs[D3DRS_SRCBLEND]), D3D9BlendFactor(rs[D3DRS_DESTBLEND]),
                        D3D9BlendFactor(separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND]),
                        D3D9BlendFactor(separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND]));
    glBlendEquationSeparate(BlendEquation(rs[D3DRS_BLENDOP]),
                            BlendEquation(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
    float factor[4];
    Colour(rs[D3DRS_BLENDFACTOR], factor);
    glBlendColor(factor[0], factor[1], factor[2], factor[3]);
  } else {
    glDisable(GL_BLEND);
  }
  static constexpr D3DRENDERSTATETYPE kWrites[4] = {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1,
                                                    D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
  for (GLuint i = 0; i < 4; ++i) {
    // The bits stand for red 1, green 2, blue 4 and alpha 8, so 7 writes the colour and keeps the
    // target's alpha.
    const DWORD w = rs[kWrites[i]];
    glColorMaski(i, (w & 1) != 0, (w & 2) != 0, (w & 4) != 0, (w & 8) != 0);
  }
  // The y flip of PlavoClipToGl turns Direct3D's clockwise into OpenGL's counter-clockwise.
  glFrontFace(GL_CCW);
  if (rs[D3DRS_CULLMODE] == D3DCULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    // Direct3D names the winding to drop: D3DCULL_CW drops clockwise faces, which are OpenGL's
    // front faces under the setting above.
    glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
  }
  const DWORD fill = rs[D3DRS_FILLMODE];
  glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
  const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]), slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  // For a 16-bit buffer a bias of 0.0001 becomes 0.0001 * 65535, about 6.55 steps. The offset is
  // enabled for filled and line polygons, so it still applies in wireframe mode.
  if (bias != 0.0f || slope != 0.0f) {
    // Direct3D's bias is in depth units; OpenGL's in steps of the depth buffer.
    const float steps = depthStencil_ != nullptr && depthStencil_->format->bytes == 2 ? 65535.0f : 16777215.0f;
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(slope, bias * steps);
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
  }
  if (rs[D3DRS_MULTISAMPLEANTIALIAS] != 0) glEnable(GL_MULTISAMPLE);
  else glDisable(GL_MULTISAMPLE);
}

HRESULT D9Device::Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depthStencil_ == nullptr) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) != 0 && !depthStencil_->format->stencil) return D3DERR_INVALIDCALL;
  // While the device is lost the call succeeds without touching OpenGL, as Draw does.
  if (lost_ != S_OK) return S_OK;
  ApplyFramebuffer();
  // The area: the viewport, within the scissor rectangle when that test is on, and within
  // each rectangle given.
  RECT area{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
            static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
  // The rectangles are intersected by taking the larger of the left and top edges and the smaller
  // of the right and bottom ones. The result may be inverted, which the loop below treats as
  // empty.
  if (renderStates_[D3DRS_SCISSORTESTENABLE] != 0) {
    area.left = std::max(area.left, scissor_.left);
    area.top = std::max(area.top, scissor_.top);
    area.right = std::min(area.right, scissor_.right);
    area.bottom = std::min(area.bottom, scissor_.bottom);
  }
  GLbitfield mask = 0;
  if ((flags & D3DCLEAR_TARGET) != 0) mask |= GL_COLOR_BUFFER_BIT;
  if ((flags & D3DCLEAR_ZBUFFER) != 0) mask |= GL_DEPTH_BUFFER_BIT;
  if ((flags & D3DCLEAR_STENCIL) != 0) mask |= GL_STENCIL_BUFFER_BIT;
  float c[4];
  Colour(colour, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClearDepth(std::clamp(z, 0.0f, 1.0f));
  glClearStencil(static_cast<GLint>(stencil));
  // glClear obeys the colour, depth and stencil masks and the scissor, so masks left by the last
  // draw would hold back parts of the clear. The masks are opened here and not restored, because
  // ApplyRasterState sets colour and depth writes and the scissor again before the next draw.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glEnable(GL_SCISSOR_TEST);
  const auto* list = static_cast<const D3DRECT*>(rects);
  // Without a list there is one piece, the whole area.
  const DWORD pieces = list != nullptr && count > 0 ? count : 1;
  for (DWORD i = 0; i < pieces; ++i) {
    RECT r = area;
    if (list != nullptr && count > 0) {
      r.left = std::max(r.left, list[i].x1);
      r.top = std::max(r.top, list[i].y1);
      r.right = std::min(r.right, list[i].x2);
      r.bottom = std::min(r.bottom, list[i].y2);
    }
    // Skips pieces with nothing left: with a 640 wide viewport, a rectangle from 700 to 800 ends
    // up as 700 to 640.
    if (r.left >= r.right || r.top >= r.bottom) continue;
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClear(mask);
  }
  return S_OK;
}

// ---- drawing ----

HRESULT D9Device::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* upVertices, UINT upStride,
                       const void* upIndices, D3DFORMAT upIndexFormat, UINT startVertex, INT baseVertex,
                       UINT startIndex, UINT vertexCount) {
  // All four public draw calls end here. A non-null upVertices means the caller's memory is used
  // instead of the streams, and a baseVertex of INT32_MIN means a stream draw without indices. The
  // program comes first, then raster state, uniforms and textures, then the vertex attributes and
  // the draw itself.
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  UINT count = 0;
  const GLenum mode = PrimitiveMode(type, primitiveCount, &count);
  // GL_POINTS is 0 itself: only another type answering 0 is unknown.
  if (mode == 0 && type != D3DPT_POINTLIST) return D3DERR_INVALIDCALL;
  if (primitiveCount == 0 || lost_ != S_OK) return S_OK;
  const std::vector<D9_INPUT>* inputs = nullptr;
  // A vertex declaration takes precedence over a vertex format code. The inputs for a code are
  // worked out once and kept in fvfInputs_.
  if (declaration_ != nullptr) {
    inputs = &declaration_->inputs;
  } else {
    if (fvf_ == 0) return D3DERR_INVALIDCALL;
    auto it = fvfInputs_.find(fvf_);
    if (it == fvfInputs_.end()) it = fvfInputs_.emplace(fvf_, D9_FvfInputs(fvf_, nullptr)).first;
    inputs = &it->second;
  }
  D9_PROGRAM* program = Program(*inputs);
  if (program == nullptr || program->name == 0) return D3DERR_INVALIDCALL;
  ApplyRasterState();
  // Switching between lines and other primitives changes plavoPixelOffset. Touching the viewport
  // group makes each program send it again at its next use, so this must come before
  // UploadUniforms.
  if (const bool lines = mode == GL_LINES || mode == GL_LINE_STRIP; lines != lineShift_) {
    lineShift_ = lines;
    Touch(kGroupViewport);
  }
  // Program can return a remembered program without making it current, so it is selected here
  // before its uniforms are written.
  glUseProgram(program->name);
  UploadUniforms(*program);
  ApplySamplers(*program);
  glBindVertexArray(vertexArray_);

  // Vertex data: the caller's memory, or the streams.
  const bool up = upVertices != nullptr;
  if (up) {
    // The indices are not shifted down to the first vertex used, so the copy has to start at
    // vertex 0: a first index of 4 and 10 vertices need 14.
    const UINT vertices = upIndices != nullptr ? startVertex + vertexCount : count;
    glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
    // Giving the buffer new storage at each call lets draws still in progress keep the old
    // contents.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(size_t{vertices} * upStride), upVertices, GL_STREAM_DRAW);
  }
  uint32_t enabled = 0;
  for (const D9_INPUT& input : *inputs) {
    auto it = program->attributes.find(input.name);
    // The shader does not read this input, so its stream need not even be set.
    if (it == program->attributes.end() || it->second < 0) continue;
    const GLuint location = static_cast<GLuint>(it->second);
    size_t offset = input.offset;
    GLsizei stride = static_cast<GLsizei>(upStride);
    if (!up) {
      const Stream& stream = streams_[input.stream];
      if (stream.buffer == nullptr) return D3DERR_INVALIDCALL;
      // glVertexAttribPointer records the buffer bound at that moment, so the bind has to come
      // before it for each input, as inputs may come from different streams.
      glBindBuffer(GL_ARRAY_BUFFER, stream.buffer->Sync());
      offset += stream.offset;
      stride = static_cast<GLsizei>(stream.stride);
    }
    glVertexAttribPointer(location, input.size, input.type, input.normalized, stride,
                          reinterpret_cast<const void*>(offset));
    glEnableVertexAttribArray(location);
    enabled |= 1u << location;
  }
  // What a shader reads that no input gives: white for the diffuse colour, else zero.
  for (const auto& [name, location] : program->attributes) {
    if (location < 0 || (enabled & (1u << location)) != 0) continue;
    // Texture coordinates are the exception to zero: they get 1 in w, the same (0, 0, 0, 1) that
    // FixedVertexShader uses for a missing set.
    if (name == "COLOR0") glVertexAttrib4f(static_cast<GLuint>(location), 1, 1, 1, 1);
    else glVertexAttrib4f(static_cast<GLuint>(location), 0, 0, 0, name.rfind("TEXCOORD", 0) == 0 ? 1.0f : 0.0f);
  }
  // Turns off what an earlier draw left enabled and this one does not use: with 0b0111 before and
  // 0b0011 now, location 2 goes off. Left on, it would read from an old buffer.
  for (GLuint location = 0; location < 32; ++location)
    if ((enabledAttributes_ & ~enabled & (1u << location)) != 0) glDisableVertexAttribArray(location);
  enabledAttributes_ = enabled;

  if (up && upIndices != nullptr) {
    const size_t indexSize = upIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
    // The index buffer binding belongs to the vertex array object, so this has to happen after
    // vertexArray_ is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * indexSize), upIndices, GL_STREAM_DRAW);
    glDrawElements(mode, static_cast<GLsizei>(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
  } else if (up) {
    glDrawArrays(mode, 0, static_cast<GLsizei>(count));
  } else if (baseVertex != INT32_MIN) {
    if (indices_ == nullptr) return D3DERR_INVALIDCALL;
    const size_t indexSize = indices_->format == D3DFMT_INDEX32 ? 4 : 2;
    // Worked out in size_t so that large values do not wrap at 32 bits. A draw that would read
    // past the end of the index data is refused.
    if ((size_t{startIndex} + count) * indexSize > indices_->memory.size()) return D3DERR_INVALIDCALL;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_->Sync());
    // baseVertex is added to each index after it is fetched and may be negative. startIndex is
    // turned into a byte offset into the index buffer.
    glDrawElementsBaseVertex(mode, static_cast<GLsizei>(count), indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(size_t{startIndex} * indexSize), baseVertex);
  } else {
    glDrawArrays(mode, static_cast<GLint>(startVertex), static_cast<GLsizei>(count));
  }
  // Unbinding keeps later index buffer binds elsewhere from changing vertexArray_.
  glBindVertexArray(0);
  return S_OK;
}

HRESULT D9Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
  return Draw(type, primitiveCount, nullptr, 0, nullptr, D3DFMT_UNKNOWN, startVertex, INT32_MIN, 0, 0);
}

// The lowest index and vertex count that Direct3D passes are not needed here, since the streams
// are already in buffers and nothing has to be copied by range.
HRESULT D9Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT, UINT startIndex,
                                       UINT primitiveCount) {
  // INT32_MIN is the mark Draw uses for "not indexed", so it cannot be accepted as a real base.
  if (baseVertex == INT32_MIN) return D3DERR_INVALIDCALL;
  return Draw(type, primitiveCount, nullptr, 0, nullptr, D3DFMT_UNKNOWN, 0, baseVertex, startIndex, 0);
}

HRESULT D9Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
  // A null pointer would make Draw read from the streams instead of the caller's memory, so it is
  // refused here.
  if (vertices == nullptr || stride == 0) return D3DERR_INVALIDCALL;
  return Draw(type, primitiveCount, vertices, stride, nullptr, D3DFMT_UNKNOWN, 0, INT32_MIN, 0, 0);
}

HRESULT D9Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                         const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                         UINT stride) {
  // Draw treats any format other than D3DFMT_INDEX32 as 16-bit, so other formats have to be turned
  // away first.
  if (vertices == nullptr || indices == nullptr || stride == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  // The vertices from the first up to minIndex + vertexCount are what the indices may name.
  return Draw(type, primitiveCount, vertices, stride, indices, indexFormat, minIndex, INT32_MIN, 0, vertexCount);
}

}  // namespace ZeRad
