// The lit shaders' GLSL template: the common buffer, the vertex stage (skinning, outline,
// per-vertex lighting, fog, shadow-map depth) and the pixel stage (per-pixel lighting, the
// model materials' texture layers and toon gradations, the standard draws' blend kinds, fog and
// the alpha test).
#include "tools/lit_shader_template.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/d3d/d3d11_shader_package.h"
#include "tools/shader_code.h"

namespace {

constexpr const char* kCommonBlock =
    "{\n"
    "  vec4 lightData[42];\n"  // six lights of seven float4 each
    "  vec4 matDiffuse;\n"
    "  vec4 matSpecular;\n"
    "  vec4 matAmbientEmissive;\n"
    "  vec4 matPower;\n"
    "  vec4 fogParam;\n"
    "  vec4 fogColor;\n"
    "};\n";

constexpr const char* kVaryings =
    "vec4 vDiffuse;\n"
    "vec4 vSpecular;\n"
    "vec2 vTex0;\n"
    "vec2 vTex1;\n"
    "vec3 vNormal;\n"
    "vec3 vViewPos;\n"
    "float vFog;\n"
    "vec4 vToon;\n";

// With shadow maps in use: each map's clip position of the vertex, and what each of the first
// three lights adds to the diffuse and specular colour, for the pixel stage to take back where
// a map hides its light.
constexpr const char* kShadowVaryings =
    "vec4 vShadowPos0;\n"
    "vec4 vShadowPos1;\n"
    "vec4 vShadowPos2;\n"
    "vec3 vLightD0;\n"
    "vec3 vLightD1;\n"
    "vec3 vLightD2;\n"
    "vec3 vLightS0;\n"
    "vec3 vLightS1;\n"
    "vec3 vLightS2;\n";

std::string Prefixed(const char* prefix, const char* lines) {
  std::string out;
  for (const char* line = lines; *line != 0;) {
    const char* end = line;
    while (*end != '\n' && *end != 0) ++end;
    out += prefix;
    out.append(line, end);
    out += '\n';
    line = *end == '\n' ? end + 1 : end;
  }
  return out;
}

// One light: its view-space position and direction, colours (the ambient one already
// multiplied by the material's), range, falloff, attenuation and cone, read through accessors
// that each device's prologue defines.
constexpr const char* kLightFunction =
    "void Light(int i, int type, vec3 vp, vec3 N, vec3 V, inout vec3 d, inout vec3 s, inout vec3 a) {\n"
    "  vec3 L = -normalize(LightDirection(i));\n"
    "  float k = 1.0;\n"
    "  if (type != 3) {\n"
    "    vec3 toLight = LightPosition(i) - vp;\n"
    "    float dd = dot(toLight, toLight);\n"
    "    if (dd > LightRangeSq(i)) return;\n"
    "    float dist = sqrt(dd);\n"
    "    L = toLight / max(dist, 1e-6);\n"
    "    vec3 att = LightAttenuation(i);\n"
    "    k = 1.0 / max(att.x + att.y * dist + att.z * dd, 1e-6);\n"
    "    if (type == 2)\n"
    "      k *= pow(clamp((dot(-L, normalize(LightDirection(i))) - LightCosHalfPhi(i)) * LightConeScale(i), 0.0, 1.0),\n"
    "               max(LightFalloff(i), 1e-6));\n"
    "  }\n"
    "  a += LightAmbient(i) * k;\n"
    "  float lambert = max(dot(N, L), 0.0);\n"
    "  d += LightDiffuse(i) * lambert * k;\n"
    "  if (lambert > 0.0) s += LightSpecular(i) * pow(max(dot(N, normalize(L + V)), 0.0), matPower.x) * k;\n"
    "}\n";

// What the Direct3D 11 stages read: constant buffers, integer bone slots. Seven float4 a light
// in the common buffer: type, position and range², direction and falloff, diffuse and the outer
// cone's cosine, specular and the cone scale, ambient, attenuation.
constexpr const char* kD3D11LightAccessors =
    "#define LightPosition(i) lightData[(i) * 7 + 1].xyz\n"
    "#define LightRangeSq(i) lightData[(i) * 7 + 1].w\n"
    "#define LightDirection(i) lightData[(i) * 7 + 2].xyz\n"
    "#define LightFalloff(i) lightData[(i) * 7 + 2].w\n"
    "#define LightDiffuse(i) lightData[(i) * 7 + 3].rgb\n"
    "#define LightCosHalfPhi(i) lightData[(i) * 7 + 3].w\n"
    "#define LightSpecular(i) lightData[(i) * 7 + 4].rgb\n"
    "#define LightConeScale(i) lightData[(i) * 7 + 4].w\n"
    "#define LightAmbient(i) lightData[(i) * 7 + 5].rgb\n"
    "#define LightAttenuation(i) lightData[(i) * 7 + 6].xyz\n";

constexpr const char* kD3D11VertexPrologue =
    "layout(std140) uniform cb_vs1 {\n"
    "  vec4 drawAreaRows[4];\n"
    "  vec4 screenRows[4];\n"
    "  vec4 viewRows[3];\n"
    "  vec4 worldRows[3];\n"
    "  vec4 outlineWidth;\n"
    "  vec4 vertexSwitches;\n"
    "};\n"
    "#if KIND > 0\n"
    "layout(std140) uniform cb_vs3 { vec4 bones[162]; };\n"
    "#endif\n"
    "#define BONE_INDEX uvec4\n"
    "#define Bone(r) bones[r]\n"
    "#define WorldRow(i) worldRows[i]\n"
    "#define ViewRow(i) viewRows[i]\n"
    "#define ScreenRow(i) screenRows[i]\n"
    // The first coordinate set through the texture transform: its first two columns as rows in
    // the other-matrix buffer, after the shadow maps' view-projection matrices (transposed).
    "layout(std140) uniform cb_vs2 { vec4 otherMatrixRows[18]; };\n"
    "#define FirstTexCoord(t) vec2(dot(t, otherMatrixRows[12]), dot(t, otherMatrixRows[13]))\n";

// What the Direct3D 9 stages read: the float registers (vsF, psF, declared by the device), bone
// offsets as floats, the world matrix or the bones from register 94 on. Seven registers a light
// from 14: position, direction, diffuse, specular, ambient, (range², falloff, attenuation 0, 1),
// (attenuation 2, the outer cone's cosine, the cone scale). The device runs the alpha test after
// the pixel stage, so the stage itself keeps every pixel.
constexpr const char* kD3D9VertexPrologue =
    "#define BONE_INDEX vec4\n"
    "#define Bone(r) vsF[94 + (r)]\n"
    "#define WorldRow(i) vsF[94 + (i)]\n"
    "#define ViewRow(i) vsF[6 + (i)]\n"
    "#define ScreenRow(i) vsF[2 + (i)]\n"
    // The first coordinate set through the material's texture transform (two rows over u, v, 1, 1).
    "#define FirstTexCoord(t) vec2(dot(t, vsF[88]), dot(t, vsF[89]))\n"
    "#define matAmbientEmissive vsF[1]\n"
    "#define fogParam vsF[10]\n"
    "#define matDiffuse vsF[11]\n"
    "#define matSpecular vsF[12]\n"
    "#define matPower vsF[13]\n"
    "#define LightPosition(i) vsF[14 + 7 * (i)].xyz\n"
    "#define LightDirection(i) vsF[15 + 7 * (i)].xyz\n"
    "#define LightDiffuse(i) vsF[16 + 7 * (i)].rgb\n"
    "#define LightSpecular(i) vsF[17 + 7 * (i)].rgb\n"
    "#define LightAmbient(i) vsF[18 + 7 * (i)].rgb\n"
    "#define LightRangeSq(i) vsF[19 + 7 * (i)].x\n"
    "#define LightFalloff(i) vsF[19 + 7 * (i)].y\n"
    "#define LightAttenuation(i) vec3(vsF[19 + 7 * (i)].zw, vsF[20 + 7 * (i)].x)\n"
    "#define LightCosHalfPhi(i) vsF[20 + 7 * (i)].y\n"
    "#define LightConeScale(i) vsF[20 + 7 * (i)].z\n"
    "#define outlineWidth vsF[42]\n"
    "#define vertexSwitches vec4(vsF[43].xy, 1.0, 0.0)\n";

constexpr const char* kD3D9PixelPrologue =
    "#define matAmbientEmissive psF[1]\n"
    "#define matDiffuse psF[2]\n"
    "#define matSpecular psF[3]\n"
    "#define factorColor psF[5]\n"
    "#define fogColor psF[8]\n"
    "#define pixelSwitch psF[22].x\n"
    // The per-pixel lights: the same seven registers a light as the vertex stage's, from 32.
    "#define matPower psF[4]\n"
    "#define LightPosition(i) psF[32 + 7 * (i)].xyz\n"
    "#define LightDirection(i) psF[33 + 7 * (i)].xyz\n"
    "#define LightDiffuse(i) psF[34 + 7 * (i)].rgb\n"
    "#define LightSpecular(i) psF[35 + 7 * (i)].rgb\n"
    "#define LightAmbient(i) psF[36 + 7 * (i)].rgb\n"
    "#define LightRangeSq(i) psF[37 + 7 * (i)].x\n"
    "#define LightFalloff(i) psF[37 + 7 * (i)].y\n"
    "#define LightAttenuation(i) vec3(psF[37 + 7 * (i)].zw, psF[38 + 7 * (i)].x)\n"
    "#define LightCosHalfPhi(i) psF[38 + 7 * (i)].y\n"
    "#define LightConeScale(i) psF[38 + 7 * (i)].z\n"
    "#define addColor vec4(psF[22].yzw, 0.0)\n"
    "#define alphaRef (-1.0)\n"
    "#define alphaFunc 8\n"
    "#define outColor oC0\n";

constexpr const char* kVertexHead =
    "#if KIND > 0\n"
    "in BONE_INDEX BLENDINDICES0;\n"
    "in vec4 BLENDWEIGHT0;\n"
    "#endif\n"
    "#if KIND > 1\n"
    "in BONE_INDEX BLENDINDICES1;\n"
    "in vec4 BLENDWEIGHT1;\n"
    "#endif\n"
    "in vec3 POSITION0;\n"
    "in vec3 NORMAL0;\n"
    "in vec4 COLOR0;\n"
    "in vec4 COLOR1;\n"
    "in vec4 TEXCOORD0;\n"
    "in vec4 TEXCOORD1;\n"
    "vec3 Rows(vec4 p, vec4 r0, vec4 r1, vec4 r2) { return vec3(dot(p, r0), dot(p, r1), dot(p, r2)); }\n"
    "#if KIND > 0\n"
    "void Skin(BONE_INDEX index, vec4 weight, vec4 p, vec4 n, inout vec3 wp, inout vec3 wn) {\n"
    "  for (int k = 0; k < 4; ++k) {\n"
    "    if (weight[k] == 0.0) continue;\n"
    "    int r = int(index[k]);\n"
    "    wp += weight[k] * Rows(p, Bone(r), Bone(r + 1), Bone(r + 2));\n"
    "    wn += weight[k] * Rows(n, Bone(r), Bone(r + 1), Bone(r + 2));\n"
    "  }\n"
    "}\n"
    "#endif\n";

constexpr const char* kVertexMain =
    "void main() {\n"
    "  vec4 p = vec4(POSITION0, 1.0);\n"
    "  vec4 n = vec4(NORMAL0, 0.0);\n"
    "#if KIND == 0\n"
    "  vec3 wp = Rows(p, WorldRow(0), WorldRow(1), WorldRow(2));\n"
    "  vec3 wn = Rows(n, WorldRow(0), WorldRow(1), WorldRow(2));\n"
    "#else\n"
    "  vec3 wp = vec3(0.0);\n"
    "  vec3 wn = vec3(0.0);\n"
    "  Skin(BLENDINDICES0, BLENDWEIGHT0, p, n, wp, wn);\n"
    "#if KIND > 1\n"
    "  Skin(BLENDINDICES1, BLENDWEIGHT1, p, n, wp, wn);\n"
    "#endif\n"
    "#endif\n"
    "#if OUTLINE\n"
    "  if (dot(wn, wn) > 0.0) wp += normalize(wn) * outlineWidth.x;\n"
    "#endif\n"
    "  vec3 vp = Rows(vec4(wp, 1.0), ViewRow(0), ViewRow(1), ViewRow(2));\n"
    "  vec3 vn = Rows(vec4(wn, 0.0), ViewRow(0), ViewRow(1), ViewRow(2));\n"
    "  vec3 N = dot(vn, vn) > 0.0 ? normalize(vn) : vec3(0.0, 0.0, -1.0);\n"
    "  vec4 clip = vec4(dot(vec4(vp, 1.0), ScreenRow(0)), dot(vec4(vp, 1.0), ScreenRow(1)),\n"
    "                   dot(vec4(vp, 1.0), ScreenRow(2)), dot(vec4(vp, 1.0), ScreenRow(3)));\n"
    "  gl_Position = PlavoClipToGl(clip);\n"
    "  vec4 diffuseSource = vertexSwitches.x > 0.5 && OUTLINE == 0 ? COLOR0 : matDiffuse;\n"
    "  vec4 specularSource = vertexSwitches.y > 0.5 ? COLOR1 : matSpecular;\n"
    "  vToon = vec4(0.0);\n"
    "#if LIT && PERPIXEL\n"
    // The pixel stage lights each pixel from the colour sources.
    "  vDiffuse = diffuseSource;\n"
    "  vSpecular = vec4(specularSource.rgb * vertexSwitches.z, 0.0);\n"
    "#elif LIT\n"
    "  vec3 V = normalize(-vp);\n"
    "  vec3 d = vec3(0.0), s = vec3(0.0), a = vec3(0.0);\n"
    "#if RECEIVE\n"
    "  vec3 d0 = vec3(0.0), d1 = vec3(0.0), d2 = vec3(0.0), s0 = vec3(0.0), s1 = vec3(0.0), s2 = vec3(0.0);\n"
    "#if L0 > 0\n"
    "  Light(0, L0, vp, N, V, d0, s0, a);\n"
    "#endif\n"
    "#if L1 > 0\n"
    "  Light(1, L1, vp, N, V, d1, s1, a);\n"
    "#endif\n"
    "#if L2 > 0\n"
    "  Light(2, L2, vp, N, V, d2, s2, a);\n"
    "#endif\n"
    "  d = d0 + d1 + d2;\n"
    "  s = s0 + s1 + s2;\n"
    "  vLightD0 = d0 * diffuseSource.rgb;\n"
    "  vLightD1 = d1 * diffuseSource.rgb;\n"
    "  vLightD2 = d2 * diffuseSource.rgb;\n"
    "  vLightS0 = s0 * specularSource.rgb * vertexSwitches.z;\n"
    "  vLightS1 = s1 * specularSource.rgb * vertexSwitches.z;\n"
    "  vLightS2 = s2 * specularSource.rgb * vertexSwitches.z;\n"
    "  vec4 w = vec4(wp, 1.0);\n"
    "  vShadowPos0 = vec4(dot(w, ShadowRow(0)), dot(w, ShadowRow(1)), dot(w, ShadowRow(2)), dot(w, ShadowRow(3)));\n"
    "  vShadowPos1 = vec4(dot(w, ShadowRow(4)), dot(w, ShadowRow(5)), dot(w, ShadowRow(6)), dot(w, ShadowRow(7)));\n"
    "  vShadowPos2 = vec4(dot(w, ShadowRow(8)), dot(w, ShadowRow(9)), dot(w, ShadowRow(10)), dot(w, ShadowRow(11)));\n"
    "#else\n"
    "#if L0 > 0\n"
    "  Light(0, L0, vp, N, V, d, s, a);\n"
    "#endif\n"
    "#if L1 > 0\n"
    "  Light(1, L1, vp, N, V, d, s, a);\n"
    "#endif\n"
    "#if L2 > 0\n"
    "  Light(2, L2, vp, N, V, d, s, a);\n"
    "#endif\n"
    "#endif\n"
    "  vDiffuse = vec4(matAmbientEmissive.rgb + a + d * diffuseSource.rgb, diffuseSource.a);\n"
    "  vSpecular = vec4(s * specularSource.rgb * vertexSwitches.z, 0.0);\n"
    "  vToon = vec4(clamp(max(d.r, max(d.g, d.b)), 0.0, 1.0), clamp(max(s.r, max(s.g, s.b)), 0.0, 1.0),\n"
    "               0.0, 0.0);\n"
    "#else\n"
    "  vDiffuse = diffuseSource;\n"
    "  vSpecular = vec4(0.0);\n"
    "#endif\n"
    "  vTex0 = FirstTexCoord(TEXCOORD0);\n"
    "  vTex1 = TEXCOORD1.xy;\n"
    "  vNormal = N;\n"
    "  vViewPos = vp;\n"
    "  float z = vp.z;\n"
    "#if FOG == 1\n"
    "  vFog = clamp(1.0 / exp(z * fogParam.z), 0.0, 1.0);\n"
    "#elif FOG == 2\n"
    "  vFog = clamp(1.0 / exp((z * fogParam.z) * (z * fogParam.z)), 0.0, 1.0);\n"
    "#elif FOG == 3\n"
    "  vFog = clamp(fogParam.x + z * fogParam.y, 0.0, 1.0);\n"
    "#else\n"
    "  vFog = 1.0;\n"
    "#endif\n"
    "#if SHADOWMAP\n"
    "  vToon = vec4(clip.z / max(clip.w, 1e-6));\n"
    "#endif\n"
    "}\n";

constexpr const char* kPixelImages =
    "uniform sampler2D tex0;\n"
    "uniform sampler2D tex2;\n"
    "uniform sampler2D tex3;\n"
    "uniform sampler2D tex4;\n"
    "uniform sampler2D tex5;\n"
    "uniform sampler2D tex7;\n";

// Whether a shadow map lets its light reach the pixel: 0 where the map holds something nearer to
// the light than the pixel (by more than the map's first depth parameter), 1 elsewhere and
// outside the map.
constexpr const char* kShadowLookup =
    "uniform sampler2D tex8;\n"
    "uniform sampler2D tex9;\n"
    "uniform sampler2D tex10;\n"
    "float ShadowLit(int i, vec4 p, sampler2D map) {\n"
    "  if (p.w <= 0.0) return 1.0;\n"
    "  vec3 q = p.xyz / p.w;\n"
    "  vec2 uv = vec2(q.x * 0.5 + 0.5, 0.5 - q.y * 0.5);\n"
    "  if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0 || q.z > 1.0) return 1.0;\n"
    "  return q.z - ShadowParam(i, 0) > texture(map, uv).r ? 0.0 : 1.0;\n"
    "}\n"
    // What light j keeps: the product of the maps it uses.
    "float LightKept(int j, vec3 lit) {\n"
    "  float k = 1.0;\n"
    "  for (int i = 0; i < 3; ++i)\n"
    "    if (ShadowParam(i, 2 + j) > 0.5) k *= lit[i];\n"
    "  return k;\n"
    "}\n";

constexpr const char* kPixelMain =
    "void main() {\n"
    "#if SHADOWMAP\n"
    "  float depth = vToon.x;\n"
    "#if BLENDKIND < 0\n"
    "  if (texture(tex0, vTex0).a * vDiffuse.a * factorColor.a <= 0.0) discard;\n"
    "#else\n"
    "  if (texture(tex0, vTex0).a * vDiffuse.a <= 0.0) discard;\n"
    "#endif\n"
    "  outColor = vec4(depth, depth, depth, 1.0);\n"
    "  return;\n"
    "#endif\n"
    "  vec4 dif = vDiffuse;\n"
    "  vec3 spc = vSpecular.rgb;\n"
    "#if RECEIVE\n"
    "  vec3 lit = vec3(ShadowLit(0, vShadowPos0, tex8), ShadowLit(1, vShadowPos1, tex9), ShadowLit(2, vShadowPos2, tex10));\n"
    "  vec3 held = vec3(1.0 - LightKept(0, lit), 1.0 - LightKept(1, lit), 1.0 - LightKept(2, lit));\n"
    "  dif.rgb -= vLightD0 * held.x + vLightD1 * held.y + vLightD2 * held.z;\n"
    "  spc -= vLightS0 * held.x + vLightS1 * held.y + vLightS2 * held.z;\n"
    "#endif\n"
    "#if LIT && PERPIXEL\n"
    "  vec3 N = normalize(vNormal);\n"
    "  vec3 V = normalize(-vViewPos);\n"
    "  vec3 d = vec3(0.0), s = vec3(0.0), a = vec3(0.0);\n"
    "#if L0 > 0\n"
    "  Light(0, L0, vViewPos, N, V, d, s, a);\n"
    "#endif\n"
    "#if L1 > 0\n"
    "  Light(1, L1, vViewPos, N, V, d, s, a);\n"
    "#endif\n"
    "#if L2 > 0\n"
    "  Light(2, L2, vViewPos, N, V, d, s, a);\n"
    "#endif\n"
    "#if L3 > 0\n"
    "  Light(3, L3, vViewPos, N, V, d, s, a);\n"
    "#endif\n"
    "#if L4 > 0\n"
    "  Light(4, L4, vViewPos, N, V, d, s, a);\n"
    "#endif\n"
    "#if L5 > 0\n"
    "  Light(5, L5, vViewPos, N, V, d, s, a);\n"
    "#endif\n"
    "  dif = vec4(matAmbientEmissive.rgb + a + d * vDiffuse.rgb, vDiffuse.a);\n"
    "  spc = s * vSpecular.rgb;\n"
    "  vec4 toon = vec4(clamp(max(d.r, max(d.g, d.b)), 0.0, 1.0), clamp(max(s.r, max(s.g, s.b)), 0.0, 1.0), 0.0, 0.0);\n"
    "#else\n"
    "  vec4 toon = vToon;\n"
    "#endif\n"
    "  vec4 t = texture(tex0, vTex0);\n"
    "#if BLENDKIND >= 0\n"
    // The pixel switches: an image without alpha draws opaque; the colour switch keeps only the
    // texture's alpha.
    "  if (colorSwitches.w > 0.5) t.a = 1.0;\n"
    "  if (colorSwitches.x > 0.5) t.rgb = vec3(1.0);\n"
    "#endif\n"
    "#if BLENDKIND == 2\n"
    "  t.rgb = vec3(1.0) - t.rgb;\n"  // inverted source
    "#endif\n"
    "  vec4 c = t * dif;\n"
    "#if MTEX == 1\n"
    "  vec4 t2 = texture(tex7, vTex1);\n"
    "  c.rgb = mix(c.rgb, t2.rgb * dif.rgb, t2.a);\n"
    "#elif MTEX == 2\n"
    "  c.rgb += texture(tex7, vTex1).rgb;\n"
    "#elif MTEX == 3\n"
    "  c.rgb *= texture(tex7, vTex1).rgb;\n"
    "#elif MTEX == 4\n"
    "  c.rgb *= texture(tex7, vTex1).rgb * 2.0;\n"
    "#endif\n"
    "#if FAMILY == 1 && LIT\n"
    // Toon: the light's strength looks up the diffuse gradation (its alpha-blended form keeps
    // the lit colour and multiplies the gradation in).
    "  vec3 gradation = texture(tex3, vec2(toon.x, 0.5)).rgb;\n"
    "#if DG\n"
    "  c.rgb *= gradation;\n"
    "#else\n"
    "  c.rgb = t.rgb * (matAmbientEmissive.rgb + matDiffuse.rgb * gradation);\n"
    "#endif\n"
    "#if SG\n"
    "  c.rgb += texture(tex4, vec2(toon.y, 0.5)).rgb * matSpecular.rgb;\n"
    "#endif\n"
    "#endif\n"
    "#if FAMILY == 2\n"
    "#if LIT\n"
    "  c.rgb *= texture(tex3, vec2(0.5, 1.0 - toon.x)).rgb;\n"
    "#endif\n"
    "  vec2 sphere = vNormal.xy * vec2(0.5, -0.5) + 0.5;\n"
    // The sphere map multiplies for its blend type 2 (choice 1) and adds for type 1 (choice 2).
    "#if SP == 1\n"
    "  c.rgb *= texture(tex5, sphere).rgb;\n"
    "#elif SP == 2\n"
    "  c.rgb += texture(tex5, sphere).rgb;\n"
    "#endif\n"
    "#endif\n"
    "#if FAMILY == 3\n"
    // Further material types: the diffuse colour with the specular map's strength.
    "  c.rgb += spc * texture(tex2, vTex0).rgb * float(SPECIAL);\n"
    "#endif\n"
    "#if SPECULAR\n"
    "  c.rgb += spc;\n"
    "#endif\n"
    "  c.rgb = mix(fogColor.rgb, c.rgb, vFog);\n"
    "  c.rgb = min(c.rgb + addColor.rgb, vec3(1.0));\n"
    "#if BLENDKIND < 0\n"
    "  c.a *= factorColor.a;\n"
    "#endif\n"
    "#if ALPHATEST\n"
    "  if (!AlphaPasses(c.a)) discard;\n"
    "#else\n"
    "  if (Byte(c.a) <= Byte(alphaRef)) discard;\n"
    "#endif\n"
    // What the blend state needs of the colour: a model's premultiplying switch, or the
    // standard blend kinds (multiplied onto the target, quadrupled, premultiplied).
    "#if BLENDKIND < 0\n"
    "  if (pixelSwitch > 0.5) c.rgb *= c.a;\n"
    "#elif BLENDKIND == 1\n"
    "  c.rgb = mix(vec3(1.0), c.rgb, c.a);\n"
    "#elif BLENDKIND == 3\n"
    "  c.rgb = min(c.rgb * 4.0, vec3(1.0));\n"
    "#elif BLENDKIND == 4\n"
    "  c.rgb *= dif.a;\n"
    "#elif BLENDKIND == 5\n"
    "  c.rgb = (t.a - t.rgb * dif.rgb) * dif.a;\n"
    "#elif BLENDKIND == 6\n"
    "  c.rgb = min(c.rgb * 4.0, vec3(1.0)) * dif.a;\n"
    "#endif\n"
    "  outColor = c;\n"
    "}\n";

using DefineList = std::vector<std::pair<const char*, int>>;

DefineList Defines(const plavo::tools::LitShaderChoice& c) {
  return {{"KIND", c.kind},         {"TANGENT", c.tangent},     {"FOG", c.fog},
          {"LIT", c.lit},           {"PERPIXEL", c.perPixel},   {"L0", c.light[0]},
          {"L1", c.light[1]},       {"L2", c.light[2]},         {"L3", c.light[3]},
          {"L4", c.light[4]},       {"L5", c.light[5]},         {"OUTLINE", c.outline},
          {"SHADOWMAP", c.shadow},  {"FAMILY", c.family},       {"ALPHATEST", c.alphaTest},
          {"MTEX", c.mtex},         {"DG", c.dg},               {"SG", c.sg},
          {"SP", c.sp},             {"SPECIAL", c.special},     {"BLENDKIND", c.blendKind},
          {"SPECULAR", c.specular}, {"RECEIVE", c.receive}};
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A directive's condition: terms joined by "&&", each a name alone (true when not 0) or a name,
// a comparison and a number. Empty when the condition holds something else.
std::optional<bool> Condition(std::string_view text, const DefineList& defines) {
  bool result = true;
  while (!text.empty()) {
    const size_t split = text.find("&&");
    const std::string_view term = Trim(text.substr(0, split));
    text = split == std::string_view::npos ? std::string_view{} : text.substr(split + 2);
    const size_t nameEnd = std::min(term.find(' '), term.size());
    const std::string_view name = term.substr(0, nameEnd);
    const auto found = std::find_if(defines.begin(), defines.end(), [&](const auto& d) { return name == d.first; });
    if (found == defines.end()) return std::nullopt;
    const int value = found->second;
    const std::string_view rest = Trim(term.substr(nameEnd));
    if (rest.empty()) {
      result = result && value != 0;
      continue;
    }
    const size_t opEnd = std::min(rest.find(' '), rest.size());
    const std::string_view op = rest.substr(0, opEnd);
    const std::string number(Trim(rest.substr(opEnd)));
    if (number.empty() || number.find_first_not_of("-0123456789") != std::string::npos) return std::nullopt;
    const int n = std::stoi(number);
    if (op == "==") result = result && value == n;
    else if (op == "!=") result = result && value != n;
    else if (op == ">") result = result && value > n;
    else if (op == ">=") result = result && value >= n;
    else if (op == "<") result = result && value < n;
    else if (op == "<=") result = result && value <= n;
    else return std::nullopt;
  }
  return result;
}

std::string DefineLines(const DefineList& defines, std::string_view usedIn) {
  std::string lines;
  for (const auto& [name, value] : defines)
    if (usedIn.find(name) != std::string_view::npos)
      lines += "#define " + std::string(name) + " " + std::to_string(value) + "\n";
  return lines;
}

// The source with only the lines the entry's values select, behind the #define lines they still
// use: every one of thousands of entries would otherwise carry (and compile) the whole template.
// A condition this cannot read leaves the source whole, for the compiler to resolve.
std::string Resolve(const std::string& source, const DefineList& defines) {
  const std::string whole = DefineLines(defines, source) + source;
  std::string out;
  struct Level {
    bool outer, taken, active;
  };
  std::vector<Level> levels;
  bool active = true;
  std::string_view rest = source;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(line.size());
    const std::string_view text = Trim(line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0)));
    auto condition = [&](size_t skip) { return Condition(text.substr(skip), defines); };
    if (text.starts_with("#if ")) {
      const auto holds = condition(4);
      if (!holds) return whole;
      levels.push_back({active, *holds, active && *holds});
    } else if (text.starts_with("#elif ")) {
      if (levels.empty()) return whole;
      Level& l = levels.back();
      const auto holds = condition(6);
      if (!holds) return whole;
      l.active = l.outer && !l.taken && *holds;
      l.taken = l.taken || *holds;
    } else if (text == "#else") {
      if (levels.empty()) return whole;
      Level& l = levels.back();
      l.active = l.outer && !l.taken;
      l.taken = true;
    } else if (text == "#endif") {
      if (levels.empty()) return whole;
      levels.pop_back();
    } else if (active) {
      out += line;
      continue;
    } else {
      continue;
    }
    active = levels.empty() || levels.back().active;
  }
  return levels.empty() ? DefineLines(defines, out) + out : whole;
}

}  // namespace

namespace plavo::tools {

std::vector<uint8_t> LitVertexEntry(const LitShaderChoice& c) {
  std::string s;
  if (c.device9) {
    s += kD3D9VertexPrologue;
  } else {
    s += "layout(std140) uniform cb_vs0 ";
    s += kCommonBlock;
    s += kD3D11VertexPrologue;
    s += kD3D11LightAccessors;
  }
  s += Prefixed("out ", kVaryings);
  if (c.receive) {
    s += Prefixed("out ", kShadowVaryings);
    // The shadow maps' view-projection matrices, transposed: the first twelve rows of the
    // other-matrix buffer, or vertex registers 44 to 55.
    s += c.device9 ? "#define ShadowRow(i) vsF[44 + (i)]\n" : "#define ShadowRow(i) otherMatrixRows[i]\n";
  }
  s += kVertexHead;
  if (c.lit && !c.perPixel) s += kLightFunction;
  s += kVertexMain;
  return GlslPackage_Make(ZeRad::kGlslStageVertex, Resolve(s, Defines(c)));
}

std::vector<uint8_t> LitPixelEntry(const LitShaderChoice& c) {
  std::string s;
  if (c.device9) {
    s += kD3D9PixelPrologue;
  } else {
    // The pixel stage names its copy of the common block, whose members would otherwise clash
    // with the vertex stage's at link time.
    std::string block = kCommonBlock;
    block.replace(block.rfind("};"), 2, "} ps0;");
    s += "layout(std140) uniform cb_ps0 ";
    s += block;
    for (const char* member : {"lightData", "matDiffuse", "matSpecular", "matAmbientEmissive", "matPower", "fogColor"})
      s += std::string("#define ") + member + " ps0." + member + "\n";
    s += kD3D11LightAccessors;
    s += plavo::tools::kGlslPixelBaseBlock;
    // The shadow maps' depth parameters and light uses, eight floats a map in the pixel-extra
    // buffer.
    if (c.receive)
      s += "layout(std140) uniform cb_ps2 { vec4 shadowParams[6]; };\n"
           "#define ShadowParam(i, n) shadowParams[2 * (i) + (n) / 4][(n) % 4]\n";
    s += "layout(location = 0) out vec4 outColor;\n";
  }
  s += Prefixed("in ", kVaryings);
  if (c.receive) {
    s += Prefixed("in ", kShadowVaryings);
    // Five places a shadow map in the block of registers 18 to 21: the two depth parameters and
    // whether lights 0, 1 and 2 use the map.
    if (c.device9) s += "#define ShadowParam(i, n) psF[18 + (5 * (i) + (n)) / 4][(5 * (i) + (n)) % 4]\n";
  }
  s += kPixelImages;
  s += plavo::tools::kGlslAlphaTest;
  if (c.lit && c.perPixel) s += kLightFunction;
  if (c.receive) s += kShadowLookup;
  s += kPixelMain;
  return GlslPackage_Make(ZeRad::kGlslStagePixel, Resolve(s, Defines(c)));
}

}  // namespace plavo::tools
