// The golden draw scripts of `plavo-tool draw` drawn through the Direct3D 11 back end (our
// stand-in over OpenGL, on Mesa's llvmpipe under a private Xvfb) against the software
// renderer's pictures. Opaque, unmodulated draws without filtering must match exactly; blended
// draws may differ by the rounding of the blend (the software renderer floors where the GPU
// rounds). On a failure the picture and a difference map stay in the work folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/xvfb_display.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "platform/win32/windows_types.h"

namespace {

namespace fs = std::filesystem;
using namespace ZeRad;

std::unique_ptr<plavo_test::XvfbDisplay> g_display;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};

bool Load(const fs::path& path, Picture* out) {
  BASEIMAGE image{};
  if (BaseImage_Decode_PngLib(ReadBytes(path), &image, 0) != 0) return false;
  out->width = image.Width;
  out->height = image.Height;
  out->argb.resize(static_cast<size_t>(image.Width) * image.Height);
  for (int y = 0; y < image.Height; ++y)
    for (int x = 0; x < image.Width; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      GetBaseImagePixel(&image, x, y, &r, &g, &b, &a);
      out->argb[static_cast<size_t>(y) * image.Width + x] = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
  FreeBaseImage(&image);
  return true;
}

class D3D11GoldenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (g_display == nullptr) g_display = std::make_unique<plavo_test::XvfbDisplay>(640, 480);
  }
  void SetUp() override {
    if (g_display->display().empty()) GTEST_SKIP() << "Xvfb did not start: no OpenGL display to draw on";
    tool_ = std::getenv("PLAVO_TOOL") != nullptr ? std::getenv("PLAVO_TOOL") : "";
    source_ = std::getenv("PLAVO_SOURCE_DIR") != nullptr ? std::getenv("PLAVO_SOURCE_DIR") : "";
    if (tool_.empty() || source_.empty()) GTEST_SKIP() << "run through ctest (PLAVO_TOOL, PLAVO_SOURCE_DIR)";
    dir_ = fs::temp_directory_path() / ("plavo-d3d11-golden-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
  }

  // Draws a script through Direct3D 11 and returns how far it is from the software picture:
  // the largest channel difference and the number of pixels beyond `tolerance`.
  void Compare(const std::string& name, int tolerance, const RECT& skip, int* largest, int* beyond) {
    const fs::path script = fs::path(source_) / "tests/fixtures/graphics" / (name + ".txt");
    const fs::path out = dir_ / (name + ".png");
    const fs::path work = dir_ / name;
    fs::create_directories(work);
    const std::string command = "cd " + work.string() + " && DISPLAY=" + g_display->display() +
                                " SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 PLAVO_GRAPHICS=d3d11 " + tool_ +
                                " draw " + script.string() + " " + out.string() + " --hardware > draw.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << name << ": see " << (work / "draw.txt");
    // The picture came from the Direct3D 11 back end.
    std::ifstream log(work / "Log.txt", std::ios::binary);
    std::stringstream text;
    text << log.rdbuf();
    ASSERT_NE(text.str().find("d3d11.dll の読み込み.... 成功"), std::string::npos) << name;
    Picture got, want;
    ASSERT_TRUE(Load(out, &got)) << name;
    ASSERT_TRUE(Load(fs::path(source_) / "tests/fixtures/graphics" / (name + ".png"), &want)) << name;
    ASSERT_EQ(got.width, want.width) << name;
    ASSERT_EQ(got.height, want.height) << name;
    *largest = 0;
    *beyond = 0;
    std::ofstream diff(dir_ / (name + ".diff.pgm"), std::ios::binary);
    diff << "P5\n" << got.width << " " << got.height << "\n255\n";
    for (size_t i = 0; i < got.argb.size(); ++i) {
      const LONG x = static_cast<LONG>(i % got.width), y = static_cast<LONG>(i / got.width);
      if (x >= skip.left && x < skip.right && y >= skip.top && y < skip.bottom) {
        diff.put(0);
        continue;
      }
      int d = 0;
      for (int shift = 0; shift < 24; shift += 8)
        d = std::max(d, std::abs(int((got.argb[i] >> shift) & 0xFF) - int((want.argb[i] >> shift) & 0xFF)));
      *largest = std::max(*largest, d);
      if (d > tolerance) ++*beyond;
      diff.put(static_cast<char>(std::min(255, d * 16)));
    }
  }

  std::string tool_, source_;
  fs::path dir_;
};

// Each script with the tolerance its draws allow per channel, the pixels that may lie beyond it
// and where, and a rectangle left out of the comparison.
TEST_F(D3D11GoldenTest, ScriptsMatchTheSoftwareRenderer) {
  struct Case {
    const char* name;
    int tolerance;
    int allowed;
    RECT skip;
  };
  const Case cases[] = {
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
  };
  for (const Case& c : cases) {
    int largest = 0, beyond = 0;
    Compare(c.name, c.tolerance, c.skip, &largest, &beyond);
    EXPECT_LE(beyond, c.allowed) << c.name << ": largest difference " << largest << ", pictures in " << dir_;
  }
}

}  // namespace
