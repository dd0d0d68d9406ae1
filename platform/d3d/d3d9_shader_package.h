// The byte code the Direct3D 9 stand-in runs: the same GLSL packages as the Direct3D 11 stand-in
// (d3d11_shader_package.h, GlslPackage_Make), one stage each, handed to CreateVertexShader /
// CreatePixelShader as the DWORD pointer (the package's own header gives its length). Byte code
// of any other kind (a game's compiled shaders) is refused with D3DERR_INVALIDCALL.
//
// What the stand-in puts in front of a package's source (so a package does not declare these):
// - the constant registers as uniform arrays: vertex `vsF[256]` (vec4), `vsI[16]` (ivec4),
//   `vsB[16]` (bool); pixel `psF[224]`, `psI[16]`, `psB[16]`; SetVertexShaderConstantF (first,
//   data, count) writes vsF[first .. first + count - 1], and so on;
// - in a vertex shader, `vec4 PlavoClipToGl(vec4 p)`: a vertex shader ends with
//   gl_Position = PlavoClipToGl(position in Direct3D 9 clip space). It flips y (rows go to
//   memory top first), maps depth 0..1 to OpenGL's -1..1 and moves the position by just under
//   half a pixel, so that Direct3D 9's pixel centres on integer coordinates and its top-left
//   fill rule come out of OpenGL's rasterizer;
// - in a pixel shader, the colour outputs `oC0`..`oC3` (vec4, render targets 0..3). The
//   stand-in runs the alpha test (D3DRS_ALPHATESTENABLE) on oC0 after the package's main, as
//   Direct3D 9 does after any pixel shader. Fog is not added to a pixel shader's result (the
//   shader versions reported are 3.0): a package that wants fog computes it itself.
// What a package declares itself:
// - vertex inputs named by usage and usage index of the vertex declaration: "POSITION0",
//   "BLENDWEIGHT0", "BLENDINDICES0", "NORMAL0", "PSIZE0", "TEXCOORD0".."TEXCOORD7", "TANGENT0",
//   "BINORMAL0", "POSITIONT0", "COLOR0", "COLOR1", "FOG0"; a D3DCOLOR element arrives as
//   (r, g, b, a) in 0..1; with an FVF instead of a declaration the FVF's parts get the same names
//   (XYZ / XYZRHW "POSITION0" / "POSITIONT0", DIFFUSE "COLOR0", SPECULAR "COLOR1");
// - samplers: "tex0".."tex15" for the pixel samplers (sampler2D, samplerCube or sampler3D, as
//   the bound texture is), "vtex0".."vtex3" for D3DVERTEXTEXTURESAMPLER0..3; each is sampled
//   with the sampler states of its number;
// - the varyings between its two stages (any names, matched by OpenGL's linker). A package
//   stage paired with the fixed-function other stage meets it on these names: `vDiffuse`,
//   `vSpecular`, `vTex0`..`vTex7` (vec4; vTexN is texture stage N's coordinate) and `vFog`
//   (float, the fog factor); a vertex package drawn with the fixed-function pixel stage must
//   write all of them. The colour varyings take the shade mode: declare them with the macro
//   `PLAVO_SHADE` (`PLAVO_SHADE in vec4 vDiffuse;`), which the stand-in defines as `flat` while
//   D3DRS_SHADEMODE is D3DSHADE_FLAT (a package that uses it is compiled a second time for
//   that) and as nothing otherwise.
#pragma once

#include "platform/d3d/d3d11_shader_package.h"

namespace ZeRad {

inline constexpr int kD3d9VertexFloatRegisters = 256;
inline constexpr int kD3d9PixelFloatRegisters = 224;
inline constexpr int kD3d9IntRegisters = 16;
inline constexpr int kD3d9BoolRegisters = 16;

}  // namespace ZeRad
