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
// and where, and the rectangles and line bands where the two renderers are meant to differ.
TEST_F(D3D11GoldenTest, ScriptsMatchTheSoftwareRenderer) {
  CompareAll({
      // Axis-aligned, opaque and unfiltered draws match exactly; the rotated image and the
      // rotated tiles differ on their slanted edges, where the two rasterizers' edge rules meet.
      {"sheet_stretch", 0, 120, {}, {}},
      // Blending within 3 (the software renderer divides by 256 and floors where the GPU
      // divides by 255 and rounds). Left out: multiplying (mode 4) turns the sprite's
      // transparent ground black and its half-transparent rim towards black by their alpha in
      // software, where the blend unit multiplies by the colour alone; mode 14 draws nothing in
      // software, a plain copy on the GPU.
      {"blend_modes", 3, 0, {{212, 8, 260, 56}, {56, 64, 104, 112}}, {}},
      // The slanted edges of the filled triangle (the software walk closes each span one pixel
      // further right) and of the outlined one. Left out: the thick line, whose quadrangle
      // corners the software path truncates to whole pixels.
      {"shapes", 2, 10, {{200, 70, 301, 121}}, {{160, 80, 300, 140, 3.0}}},
      // Left out: the thick line in the drawable graph (its corners truncated in software, and
      // black, the transparent colour, is keyed out of a software graph drawn with trans while a
      // render target keeps it), and the graph stretched by 5/3 with point sampling (the software
      // renderer takes the texel under a pixel's top-left corner, the GPU the one under its
      // centre).
      {"drawable", 2, 0, {{140, 40, 300, 200}}, {{16, 16, 111, 111, 3.0}}},
      {"mask_stamp", 0, 0, {}, {}},
      // The mask graph weighs by a blend, which rounds where the software renderer rounds too.
      {"mask_graph", 1, 0, {}, {}},
      // Image glyphs, turned for vertical text, copied unblended and unfiltered.
      {"image_glyphs", 0, 0, {}, {}},
      // Quadrangles: inside, the two renderers take texels at most one step of the gradient
      // apart; on the slanted and far edges their coverage rules differ by a pixel.
      {"deformed", 5, 360, {}, {}},
      // The device draws a quadrangle that is no parallelogram as an 8 x 8 grid, the software
      // renderer as two triangles: inside, the texels drift apart by up to two steps of the
      // gradient, and the edges differ as above.
      {"deformed_grid", 32, 560, {}, {}},
  });
}

}  // namespace
