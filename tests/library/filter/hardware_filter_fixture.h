// What the filter suites of the hardware back ends share: a work folder on the shared display for
// the library to run in, the pictures kept there for a person to look at (hardware_library.h),
// and the filters compared with the software filters, each with the channel difference it allows
// and how many pixels may go beyond it (the shaders compute in floats and round where the
// software computes in fixed point and floors, so luminance thresholds meet at other points).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/filter/filter_test_support.h"
#include "library/filter/graph_filter.h"

namespace ZeRad::filter_test {

struct HardwareFilterCase {
  std::string name;
  bool pma;  // runs on the premultiplied picture
  std::function<int(int graph)> apply;
  int tolerance;
  int allowed;  // pixels beyond the tolerance (a threshold or a lookup step met elsewhere)
};

// The one-graph filters both hardware back ends draw with shaders.
inline const std::vector<HardwareFilterCase>& HardwareFilterCases() {
  static const std::vector<HardwareFilterCase> cases = {
      {"mono", false, [](int g) { return ApplyGraphFilter(g, kFilterMono, 40, -60); }, 2, 0},
      {"invert", false, [](int g) { return ApplyGraphFilter(g, kFilterInvert); }, 0, 0},
      {"invert_pma", true, [](int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 3); }, 2, 0},
      {"bright_clip_less_fill", false,
       [](int g) { return ApplyGraphFilter(g, kFilterBrightClip, 2, 128, 1, 0xFF0000, 200); }, 1, 40},
      {"bright_clip_greater_fill_pma", true,
       [](int g) { return ApplyGraphFilter(g, kFilterPmaFirst, 5, 150, 1, 0x2040FF, 128); }, 1, 40},
      // The hue, saturation and lightness steps floor at each step in software.
      {"brightness_scale", false, [](int g) { return ApplyGraphFilter(g, kFilterBrightnessScale, 40, 200); }, 6, 0},
      // Two passes through the float intermediate image of hue, saturation and lightness.
      {"hsb_turn", false, [](int g) { return ApplyGraphFilter(g, kFilterHSB, 0, 90, 60, -30); }, 6, 0},
      {"hsb_turn_pma", true, [](int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 2, 0, 90, 60, -30); }, 6, 0},
      {"hsb_lock", false, [](int g) { return ApplyGraphFilter(g, kFilterHSB, 1, 200, -50, 20); }, 4, 0},
      {"level", false, [](int g) { return ApplyGraphFilter(g, kFilterLevel, 30, 220, 150, 10, 240); }, 3, 0},
      {"level_pma", true, [](int g) { return ApplyGraphFilter(g, kFilterPmaFirst + 4, 30, 220, 150, 10, 240); }, 4, 0},
      {"two_color", false,
       [](int g) { return ApplyGraphFilter(g, kFilterTwoColor, 120, 0x102030, 255, 0xF0E0D0, 128); }, 1, 40},
      {"replacement", false,
       [](int g) { return ApplyGraphFilter(g, kFilterReplacement, 255, 255, 255, 255, 0, 0, 255, 255); }, 0, 0},
      {"premultiplied_alpha", false, [](int g) { return ApplyGraphFilter(g, kFilterPremultipliedAlpha); }, 2, 0},
      {"interpolated_alpha", true, [](int g) { return ApplyGraphFilter(g, kFilterInterpolatedAlpha); }, 2, 0},
      // Two passes through the work textures and back into the graph.
      {"gauss", false, [](int g) { return ApplyGraphFilter(g, kFilterGauss, 16, 400); }, 2, 0},
      {"gauss_32", false, [](int g) { return ApplyGraphFilter(g, kFilterGauss, 32, 1200); }, 2, 0},
      // The reduced image lands in the cleared top-left corner.
      {"down_scale", false, [](int g) { return ApplyGraphFilter(g, kFilterDownScale, 4); }, 2, 0},
  };
  return cases;
}

// A suite on the shared display that runs the library in a work folder of its own; `backend`
// names the folder, and with a screen size the library starts on it before each test.
class HardwareFilterTest : public plavo_test::HardwareLibraryTest {
 protected:
  explicit HardwareFilterTest(const std::string& backend, int width = 0, int height = 0)
      : HardwareLibraryTest(backend + "-filter", width, height) {}

  // Keeps a picture as NAME.png in the work folder.
  void Save(const Image& img, const std::string& name) const {
    KeepPicture(img.width, img.height, img.pixels.data(), name);
  }
};

}  // namespace ZeRad::filter_test
