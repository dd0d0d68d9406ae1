// The model shaders of the Direct3D 9 renderer: where a model shader code (the mixed-radix
// numbers the back end's standard selection and the mesh's material build) finds its shader in
// the model package. Many codes share one shader: the package holds a slot for every program
// that differs, vertex slots first, then pixel slots.
#pragma once

namespace ZeRad {

// Vertex slot: lights + 20 (fog + 4 (normal map + 2 (skin class + 3 (outline + 2 shadow maps in
// use)))); an outline slot has no lights, and an unlit one samples no shadow map.
inline constexpr int kMV1D3D9VertexSlots = 1920;
// Pixel slot: specular + 2 (lit + 2 variant); the variants are the standard material with no or
// one of four second-layer blends (0-4), toon type 1 with its specular and diffuse gradation
// choices (5-8), toon type 2 with no, a multiplied or an added sphere map (9-11) and the further
// material types 3 to 8 (12-17); then all of them again for shadow maps in use (only the lit
// slots of the first twelve variants sample them).
inline constexpr int kMV1D3D9PixelVariants = 18;
inline constexpr int kMV1D3D9PixelSlots = 2 * 2 * kMV1D3D9PixelVariants * 2;
// The per-pixel-lighting pair of a device with shader model 3.0 for both stages, after those:
// vertex slot fog + 4 (normal map + 2 skin class) from the vertex table index (its shadow digit
// draws as without shadows); pixel slot specular + 2 (lights - 1 + 83 variant) from the second
// pixel code, the lights being one of the 83 lit combinations of six lights and the variants the
// first twelve above (materials of types 3 to 8 draw unlit, without this pair).
inline constexpr int kMV1D3D9PerPixelVertexSlots = 24;
inline constexpr int kMV1D3D9PerPixelLights = 83;
inline constexpr int kMV1D3D9PerPixelVariants = 12;
inline constexpr int kMV1D3D9PerPixelPixelSlots = 2 * kMV1D3D9PerPixelLights * kMV1D3D9PerPixelVariants;
inline constexpr int kMV1D3D9ModelPackageEntries =
    kMV1D3D9VertexSlots + kMV1D3D9PixelSlots + kMV1D3D9PerPixelVertexSlots + kMV1D3D9PerPixelPixelSlots;

// The digits of a vertex code, least significant first: specular (2), light combination (20),
// fog (4), normal map (2), skin class (3), shadow maps in use (2), one unused (2), family (3:
// per-vertex lighting, per-pixel lighting, outline).
constexpr int MV1_D3D9_VertexSlot(int code) {
  const int lights = code / 2 % 20, fog = code / 40 % 4, tangent = code / 160 % 2, kind = code / 320 % 3;
  const int shadow = code / 960 % 2, outline = code / 3840 % 3 == 2 ? 1 : 0;
  return (outline ? 0 : lights) + 20 * (fog + 4 * (tangent + 2 * (kind + 3 * (outline + 2 * shadow))));
}

// The digits of a pixel code: specular (2), light classes (10), normal map (2), specular map (2),
// specular gradation added (2), diffuse gradation multiplied (2), sphere map (3), toon type 2 (2),
// toon (2), second layer (5), shadow maps in use (2), one unused (2), family (3), material type
// (9: 0, or 3 to 8).
constexpr int MV1_D3D9_PixelSlot(int code) {
  const int specular = code % 2, lit = code / 2 % 10 != 0 ? 1 : 0;
  const int sg = code / 80 % 2, dg = code / 160 % 2, sp = code / 320 % 3;
  const int toon2 = code / 960 % 2, toon = code / 1920 % 2, layer = code / 3840 % 5, type = code / 230400 % 9;
  const int variant = type >= 3 ? 12 + type - 3 : toon && toon2 ? 9 + sp : toon ? 5 + sg + 2 * dg : layer;
  const int shadow = code / 19200 % 2;
  return specular + 2 * (lit + 2 * (variant + kMV1D3D9PixelVariants * shadow));
}

// The vertex table index: fog (4), normal map (2), skin class (3), shadow maps in use (2).
constexpr int MV1_D3D9_PerPixelVertexSlot(int tableIndex) { return tableIndex % kMV1D3D9PerPixelVertexSlots; }

// The six-light combination of a second pixel code; 0 when no light is on.
constexpr int MV1_D3D9_PerPixelLights(int code2) { return code2 / 2 % 84; }

// The digits of the second pixel code: specular (2), six-light combination (84), normal map (2),
// specular map (2), specular gradation added (2), diffuse gradation multiplied (2), sphere map
// (3), toon type 2 (2), second layer (5), shadow maps in use (2), toon (2). -1 for a code with no
// light on, which has no per-pixel program.
constexpr int MV1_D3D9_PerPixelPixelSlot(int code2) {
  const int specular = code2 % 2, lights = MV1_D3D9_PerPixelLights(code2);
  if (lights == 0) return -1;
  const int sg = code2 / 672 % 2, dg = code2 / 1344 % 2, sp = code2 / 2688 % 3, toon2 = code2 / 8064 % 2;
  const int layer = code2 / 16128 % 5, toon = code2 / 161280 % 2;
  const int variant = toon && toon2 ? 9 + sp : toon ? 5 + sg + 2 * dg : layer;
  return specular + 2 * (lights - 1 + kMV1D3D9PerPixelLights * variant);
}

}  // namespace ZeRad
