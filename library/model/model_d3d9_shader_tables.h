// The model shaders of the Direct3D 9 renderer: where a model shader code (the mixed-radix
// numbers the back end's standard selection and the mesh's material build) finds its shader in
// the model package. Many codes share one shader: the package holds a slot for every program
// that differs, vertex slots first, then pixel slots.
#pragma once

namespace ZeRad {

// Vertex slot: lights + 20 (fog + 4 (normal map + 2 (skin class + 3 outline))); an outline
// slot has no lights.
inline constexpr int kMV1D3D9VertexSlots = 960;
// Pixel slot: specular + 2 (lit + 2 variant); the variants are the standard material with no or
// one of four second-layer blends (0-4), toon type 1 with its specular and diffuse gradation
// choices (5-8), toon type 2 with no, a multiplied or an added sphere map (9-11) and the further
// material types 3 to 8 (12-17).
inline constexpr int kMV1D3D9PixelVariants = 18;
inline constexpr int kMV1D3D9PixelSlots = 2 * 2 * kMV1D3D9PixelVariants;
inline constexpr int kMV1D3D9ModelPackageEntries = kMV1D3D9VertexSlots + kMV1D3D9PixelSlots;

// The digits of a vertex code, least significant first: specular (2), light combination (20),
// fog (4), normal map (2), skin class (3), shadow maps in use (2), one unused (2), family (3:
// per-vertex lighting, per-pixel lighting, outline).
constexpr int MV1_D3D9_VertexSlot(int code) {
  const int lights = code / 2 % 20, fog = code / 40 % 4, tangent = code / 160 % 2, kind = code / 320 % 3;
  const int outline = code / 3840 % 3 == 2 ? 1 : 0;
  return (outline ? 0 : lights) + 20 * (fog + 4 * (tangent + 2 * (kind + 3 * outline)));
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
  return specular + 2 * (lit + 2 * variant);
}

}  // namespace ZeRad
