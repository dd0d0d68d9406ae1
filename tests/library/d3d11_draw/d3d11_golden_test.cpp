// The golden draw scripts of `plavo-tool draw` drawn through the Direct3D 11 back end (our
// stand-in over OpenGL, on Mesa's llvmpipe under a private Xvfb) against the software
// renderer's pictures. Opaque, unmodulated draws without filtering must match exactly; blended
// draws may differ by the rounding of the blend (the software renderer floors where the GPU
// rounds). On a failure the picture and a difference map stay in the work folder.
#include "fixtures/hardware_golden.h"

namespace {

class D3D11GoldenTest : public plavo_test::HardwareGoldenTest {
 protected:
  D3D11GoldenTest() : HardwareGoldenTest("d3d11", "IDXGIDevice1 を取得します.... 成功") {}
};

// Each script with the tolerance its draws allow per channel, the pixels that may lie beyond it
// and where, and a rectangle left out of the comparison.
TEST_F(D3D11GoldenTest, ScriptsMatchTheSoftwareRenderer) {
  CompareAll({
      // Axis-aligned, opaque and unfiltered draws match exactly; the rotated image and the
      // rotated tiles differ on their slanted edges, where the two rasterizers' edge rules meet.
      {"sheet_stretch", 0, 150, {}},
      // Blending within 3 (the software renderer divides by 256 and floors where the GPU
      // divides by 255 and rounds). Multiplying (mode 4) weights by the
      // image's alpha in software but not in the blend unit, so the sprite's half-transparent
      // rim differs; mode 14 draws nothing in software, a plain copy on the GPU (left out).
      {"blend_modes", 3, 300, {56, 64, 104, 112}},
      // Slanted edges of the filled triangle and the thick line (a filled quadrangle).
      {"shapes", 2, 250, {}},
      // The drawable graph stretched by 5/3 with point sampling: the software renderer takes the
      // texel under a pixel's left edge, the GPU the one under its centre; and the thick line.
      {"drawable", 2, 2400, {}},
      {"mask_stamp", 0, 0, {}},
  });
}

}  // namespace
