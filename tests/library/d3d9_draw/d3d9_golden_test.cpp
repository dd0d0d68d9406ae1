// The golden draw scripts drawn through the Direct3D 9 back end (our stand-in over OpenGL under
// a private Xvfb) against the software renderer's pictures, with the tolerances of the
// Direct3D 11 goldens.
#include "fixtures/hardware_golden.h"

namespace {

class D3D9GoldenTest : public plavo_test::HardwareGoldenTest {
 protected:
  D3D9GoldenTest() : HardwareGoldenTest("d3d9", "画面のフォーマットは") {}
  static const std::vector<Case> kCases;
};

// The scripts with the channel tolerances and left-out areas of the Direct3D 11 goldens (see
// there for why each differs where it does).
const std::vector<D3D9GoldenTest::Case> D3D9GoldenTest::kCases = {
    // The rotated image's and the rotated tiles' slanted edges, where the top-left fill rule
    // meets the software renderer's edge rule; the tiles' corners reach the device unshifted,
    // half a pixel off the software renderer's grid, so some 100 more of their pixels differ.
    {"sheet_stretch", 0, 230, {}, {}},
    {"blend_modes", 3, 0, {{212, 8, 260, 56}, {56, 64, 104, 112}}, {}},
    // As on Direct3D 11, and some rows of the filled circle and oval begin and end one pixel to
    // the left of the software renderer's: the lines that fill them take the draw offset that
    // the start-up probe chose for this device.
    {"shapes", 2, 115, {{200, 70, 301, 121}}, {{160, 80, 300, 140, 3.0}}},
    // The same rows of the filled circle inside the drawable graph.
    {"drawable", 2, 45, {{140, 40, 300, 200}}, {{16, 16, 111, 111, 3.0}}},
    {"mask_stamp", 0, 0, {}, {}},
    // The mask graph weighs by a blend, which rounds where the software renderer rounds too; the
    // filled circle's rows one pixel to the left, as in the shapes.
    {"mask_graph", 1, 10, {}, {}},
    // Image glyphs, turned for vertical text, copied unblended and unfiltered.
    {"image_glyphs", 0, 0, {}, {}},
    // Drawn again after the device was lost and made again: every graph came back.
    {"device_loss", 3, 0, {}, {}},
};

// The device runs shaders: the 2D draws go through the back end's base pixel shaders.
TEST_F(D3D9GoldenTest, ScriptsMatchTheSoftwareRendererThroughTheShaders) {
  logLines_.push_back("プログラマブルシェーダーを使用します");
  CompareAll(kCases);
}

// A device without shaders: every draw goes through the fixed-function texture stages.
TEST_F(D3D9GoldenTest, ScriptsMatchTheSoftwareRendererThroughTheFixedStages) {
  environment_ = "PLAVO_D3D9_FIXED_FUNCTION=1";
  logLines_.push_back("プログラマブルシェーダーを使用しません");
  // Without shaders the stages read a mask graph's alpha whatever channel was chosen: the two
  // boxes masked by the ramp's red and blue are left out.
  std::vector<Case> cases = kCases;
  for (Case& c : cases)
    if (std::string(c.name) == "mask_graph") c.skip = {{0, 0, 240, 16}, {0, 84, 240, 120}};
  CompareAll(cases);
}

}  // namespace
