// The model shader tables of the Direct3D 11 renderer, in the order their entries stand in the
// model shader package (one package entry per table entry).
#pragma once

namespace ZeRad {

enum MV1ShaderTable : int {
  kMV1VSPerPixel,          // I1 (48)
  kMV1VSPerVertex,         // K + 20 I1 (960)
  kMV1VSUnlit,             // f + 4 (t + 2k) (24)
  kMV1VSShadow,            // t + 2k (6)
  kMV1VSOutline,           // f + 4 (t + 2k) (24)
  kMV1VSOutlineShadow,     // t + 2k (6)
  kMV1PSPerPixelStandard,  // a + 2 ((n - 1) + 6 (t + 2 (m + 5 s))) (240)
  kMV1PSPerPixelToon1,     // a + 2 ((n - 1) + 6 (t + 2 (sg + 2 (dg + 2 s)))) (192)
  kMV1PSPerPixelToon2,     // a + 2 ((n - 1) + 6 (sp + 3 s)) (72)
  kMV1PSPerVertexStandard, // a + 2 (L + 10 (t + 2 (m + 5 s))) (400)
  kMV1PSPerVertexToon1,    // a + 2 (L + 10 (t + 2 (sg + 2 (dg + 2 s)))) (320)
  kMV1PSPerVertexToon2,    // a + 2 (L + 10 (sp + 3 s)) (120)
  kMV1PSUnlitStandard,     // a + 2m (10)
  kMV1PSUnlitToon1,        // a + 2dg (4)
  kMV1PSUnlitToon2,        // a (2)
  kMV1PSShadowStandard,    // a (2)
  kMV1PSShadowToon1,       // a + 2dg (4)
  kMV1PSShadowToon2,       // a + 4sp (10)
  kMV1PSSpecial,           // a + 2 (type - 3) (12)
  kMV1ShaderTableCount
};

inline constexpr int kMV1ShaderTableSize[kMV1ShaderTableCount] = {
    48, 960, 24, 6, 24, 6, 240, 192, 72, 400, 320, 120, 10, 4, 2, 2, 4, 10, 12};
inline constexpr int kMV1FirstPixelTable = kMV1PSPerPixelStandard;

// The first package entry of each table and the package's entry count.
constexpr int MV1_ShaderTableFirst(int table) {
  int first = 0;
  for (int i = 0; i < table; ++i) first += kMV1ShaderTableSize[i];
  return first;
}
inline constexpr int kMV1ModelPackageEntries = MV1_ShaderTableFirst(kMV1ShaderTableCount);

}  // namespace ZeRad
