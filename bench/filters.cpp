// The graph filters beside pixman in the same run, at 640x480 and 1280x720, each on a whole
// 32-bit graph with alpha through the public call (copy out, compute, write back):
// - the Gauss blur with the 32-pixel kernel against pixman's separable convolution filter of
//   32 taps per axis (an untransformed SRC composite through the filter);
// - the HSB filter with an absolute hue against pixman's HSL_HUE composite of that hue;
// - the multiply blend of two graphs against pixman's MULTIPLY composite of the same images;
// - the Gauss blur with the 32-pixel kernel against OpenCV's GaussianBlur (one thread) of the
//   same picture with the same spread, the same kernel reach and repeated edge pixels; the
//   benchmark first checks that the two pictures agree and reports the largest difference.
// Each benchmark alternates ours and the reference and reports ref_over_ours, the reference's
// time divided by ours (above 1: ours is faster).
// BM_InPlaceFiltersD3D11 is the engine's screen effect on a forced Direct3D 11 device (our
// stand-in over OpenGL, on Mesa's llvmpipe under a private Xvfb): a picture drawn into a
// 1280x720 drawable graph, in-place HSB then Gauss over it, the graph drawn to the back screen
// and flipped. It reports the frame time and readbacks_per_frame, the copies into staging
// textures the stand-in made per frame (each a GPU stall and a transfer to the CPU; goal 0).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "bench/compare.h"
#include "library/system/library_init.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/screen_flip.h"
#include "library/image/base_image.h"
#include "platform/d3d/d3d11.h"
#include "tests/fixtures/xvfb_display.h"

namespace {

using namespace ZeRad;
using Clock = std::chrono::steady_clock;

// One untimed call each first, so that neither pays for first-touch memory in the timing.
void Compare(benchmark::State& state, const std::function<void()>& ours, const std::function<void()>& ref) {
  bench::Compare(state, ours, ref, {.warmFirst = true});
}

// Graphics started on the software renderer, with one picture as a graph and as pixman images.
struct Scene {
  Scene(int w, int h) : width(w), height(h), pixels(size_t(w) * h), second(size_t(w) * h), out(size_t(w) * h) {
    RegisterGraphicsAreaHooks();
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
    SetScreenMode(w, h, 32, 60);
    started = Graphics_Start() == 0;
    std::mt19937 rng(3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t grain = rng() & 0x0F0F0F;
        pixels[size_t(y) * w + x] = 0xFF000000u | ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | ((x + y) & 0xFF) | grain;
        second[size_t(y) * w + x] = 0xC0000000u | (rng() & 0x00FFFFFF);
      }
    graph = MakeGraph(pixels);
    secondGraph = MakeGraph(second);
    destGraph = MakeGraph(second);
    src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, pixels.data(), w * 4);
    sec = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, second.data(), w * 4);
    dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, out.data(), w * 4);
  }
  ~Scene() {
    pixman_image_unref(src);
    pixman_image_unref(sec);
    pixman_image_unref(dst);
    Graphics_End();
  }
  int MakeGraph(const std::vector<uint32_t>& px) {
    BASEIMAGE image{};
    CreateARGB8BaseImage(width, height, &image);
    for (int y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(image.Pixels) + int64_t(y) * image.Pitch, &px[size_t(y) * width], size_t(width) * 4);
    GRAPHCREATE_PARAM p{};
    Graphics_Image_InitPlainCreateParam(&p, 32, 1, 0);
    const int g = Graphics_Image_MakeGraphWithParam(&p, width, height);
    const RECT whole{0, 0, width, height};
    Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, g, &image, nullptr, 0, 0, 0);
    FreeBaseImage(&image);
    return g;
  }
  int width, height;
  bool started = false;
  std::vector<uint32_t> pixels, second, out;
  int graph = -1, secondGraph = -1, destGraph = -1;
  pixman_image_t* src = nullptr;
  pixman_image_t* sec = nullptr;
  pixman_image_t* dst = nullptr;
};

void BM_Gauss32VsPixmanSeparableConvolution(benchmark::State& state) {
  Scene s(int(state.range(0)), int(state.range(1)));
  if (!s.started) return state.SkipWithError("graphics did not start");
  const int strength = 2000;  // variance 20
  // pixman's kernel: 32 taps a side, the same Gaussian, no sub-pixel phases.
  constexpr int kTaps = 32;
  std::vector<pixman_fixed_t> params(4 + 2 * kTaps);
  params[0] = pixman_int_to_fixed(kTaps);
  params[1] = pixman_int_to_fixed(kTaps);
  params[2] = 0;
  params[3] = 0;
  double weights[kTaps], sum = 0;
  for (int i = 0; i < kTaps; ++i) sum += weights[i] = std::exp(-0.5 * (i - 15.5) * (i - 15.5) / (strength / 100.0));
  for (int i = 0; i < kTaps; ++i) params[4 + i] = params[4 + kTaps + i] = pixman_double_to_fixed(weights[i] / sum);
  pixman_image_set_filter(s.src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(), int(params.size()));
  pixman_transform_t identity;
  pixman_transform_init_identity(&identity);
  pixman_image_set_transform(s.src, &identity);
  pixman_image_set_repeat(s.src, PIXMAN_REPEAT_PAD);
  Compare(
      state, [&] { ApplyGraphFilterToGraph(s.graph, s.destGraph, 1, 32, strength); },
      [&] { pixman_image_composite32(PIXMAN_OP_SRC, s.src, nullptr, s.dst, 0, 0, 0, 0, 0, 0, s.width, s.height); });
}

void BM_HsbVsPixmanHslHue(benchmark::State& state) {
  Scene s(int(state.range(0)), int(state.range(1)));
  if (!s.started) return state.SkipWithError("graphics did not start");
  // A hue of 200 degrees at full saturation, as the solid source of the HSL_HUE composite.
  const pixman_color_t hue{0x0000, 0xAAAA, 0xFFFF, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&hue);
  Compare(
      state, [&] { ApplyGraphFilterToGraph(s.graph, s.destGraph, 5, 1, 200, 0, 0); },
      [&] {
        std::memcpy(s.out.data(), s.pixels.data(), s.pixels.size() * 4);
        pixman_image_composite32(PIXMAN_OP_HSL_HUE, solid, nullptr, s.dst, 0, 0, 0, 0, 0, 0, s.width, s.height);
      });
  pixman_image_unref(solid);
}

void BM_MultiplyBlendVsPixmanMultiply(benchmark::State& state) {
  Scene s(int(state.range(0)), int(state.range(1)));
  if (!s.started) return state.SkipWithError("graphics did not start");
  Compare(
      state,
      [&] {
        GraphFilter_Dispatch(1, s.graph, s.secondGraph, s.destGraph, 255, 2, 0, 0, s.width, s.height, 0, 0, 0, 0, 0, 0,
                             0, 0);
      },
      [&] {
        std::memcpy(s.out.data(), s.pixels.data(), s.pixels.size() * 4);
        pixman_image_composite32(PIXMAN_OP_MULTIPLY, s.sec, nullptr, s.dst, 0, 0, 0, 0, 0, 0, s.width, s.height);
      });
}

// Our 32-pixel kernel as OpenCV sees it: the centre weight, and each later weight shared by
// the pixels at distances 2k - 1 and 2k; its spread (sigma, in pixels) and its reach.
double GaussSigmaInPixels(int kernel) {
  const GAUSS_WEIGHT_TABLE& t = GraphFilter_GetGaussWeights();
  const int n = kernel / 2;
  double sum = t.weights[0], moment = 0.0;
  for (int d = 1; d <= 2 * (n - 1); ++d) {
    const double w = t.weights[(d + 1) / 2] / 2.0;
    sum += 2 * w;
    moment += 2 * w * d * d;
  }
  return std::sqrt(moment / sum);
}

void BM_GaussVsOpenCV(benchmark::State& state) {
  Scene s(int(state.range(0)), int(state.range(1)));
  if (!s.started) return state.SkipWithError("graphics did not start");
  cv::setNumThreads(1);
  const int strength = 2000;  // variance 20
  ApplyGraphFilterToGraph(s.graph, s.destGraph, 1, 32, strength);
  const double sigma = GaussSigmaInPixels(32);
  const int reach = 30;
  const cv::Mat in(s.height, s.width, CV_8UC4, s.pixels.data());
  cv::Mat blurred(s.height, s.width, CV_8UC4, s.out.data());
  auto reference = [&] {
    cv::GaussianBlur(in, blurred, cv::Size(2 * reach + 1, 2 * reach + 1), sigma, sigma, cv::BORDER_REPLICATE);
  };
  // The same blur: our picture against OpenCV's, channel by channel.
  reference();
  BASEIMAGE ours{};
  const RECT whole{0, 0, s.width, s.height};
  int largest = 0;
  if (Graphics_Screen_LockToBaseImage(&whole, &ours, s.destGraph, 0, 0, 1, 0) == 0) {
    for (int y = 0; y < s.height; ++y) {
      const uint8_t* a = static_cast<const uint8_t*>(ours.Pixels) + int64_t(y) * ours.Pitch;
      const uint8_t* b = blurred.ptr<uint8_t>(y);
      for (int i = 0; i < s.width * 4; ++i) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    Graphics_Screen_UnlockBaseImage();
  } else {
    return state.SkipWithError("the blurred graph could not be read");
  }
  state.counters["sigma"] = sigma;
  state.counters["largest_difference"] = largest;
  Compare(state, [&] { ApplyGraphFilterToGraph(s.graph, s.destGraph, 1, 32, strength); }, reference);
}

BENCHMARK(BM_Gauss32VsPixmanSeparableConvolution)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HsbVsPixmanHslHue)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiplyBlendVsPixmanMultiply)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GaussVsOpenCV)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

void BM_InPlaceFiltersD3D11(benchmark::State& state) {
  constexpr int kWidth = 1280, kHeight = 720;
  static plavo_test::XvfbDisplay display(1280, 1024);
  if (display.display().empty()) return state.SkipWithError("no Xvfb: the Direct3D 11 back end needs a display");
  display.UseInThisProcess();
  setenv("PLAVO_GRAPHICS", "d3d11", 1);
  SetUseHardwareRendering(1);
  SetWaitForVSync(0);
  SetScreenMode(kWidth, kHeight, 32, 60);
  if (InitializeLibrary() != 0 || Graphics_BackendSelector != kGraphicsBackendD3D11) {
    TerminateLibrary();
    unsetenv("PLAVO_GRAPHICS");
    return state.SkipWithError("Direct3D 11 did not start");
  }
  {
    BASEIMAGE image{};
    CreateARGB8BaseImage(kWidth, kHeight, &image);
    std::mt19937 rng(3);
    for (int y = 0; y < kHeight; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + int64_t(y) * image.Pitch);
      for (int x = 0; x < kWidth; ++x)
        row[x] = 0xFF000000u | ((x * 255 / kWidth) << 16) | ((y * 255 / kHeight) << 8) | ((x + y) & 0xFF) |
                 (rng() & 0x0F0F0F);
    }
    GRAPHCREATE_PARAM p{};
    Graphics_Image_InitPlainCreateParam(&p, 32, 1, 0);
    const int picture = Graphics_Image_MakeGraphWithParam(&p, kWidth, kHeight);
    const RECT whole{0, 0, kWidth, kHeight};
    Graphics_Image_TransferBaseImageToGraph(&whole, 0, 0, picture, &image, nullptr, 0, 0, 0);
    FreeBaseImage(&image);
    const int effectScreen = CreateDrawableGraph(kWidth, kHeight, 0);
    auto frame = [&] {
      SetDrawTarget(effectScreen);
      SetBlendMode(0, 255);  // no blending
      DrawGraphAt(0, 0, picture, 0);
      ApplyGraphFilter(effectScreen, kFilterHSB, 0, 40, 30, -10);
      ApplyGraphFilter(effectScreen, kFilterGauss, 16, 400);
      SetDrawTarget(kDrawTargetBackScreen);
      DrawGraphAt(0, 0, effectScreen, 0);
      FlipScreen();
    };
    frame();  // the shaders and work textures are made on first use
    const uint64_t before = D3D11StandIn_StagingReadbacks();
    Clock::duration total{};
    for (auto _ : state) {
      const auto t0 = Clock::now();
      frame();
      total += Clock::now() - t0;
    }
    const double frames = double(state.iterations());
    state.counters["frame_ms"] = std::chrono::duration<double, std::milli>(total).count() / frames;
    state.counters["readbacks_per_frame"] = double(D3D11StandIn_StagingReadbacks() - before) / frames;
    ReleaseHandle(effectScreen);
    ReleaseHandle(picture);
  }
  TerminateLibrary();
  ClearEndRequest();
  unsetenv("PLAVO_GRAPHICS");
}

BENCHMARK(BM_InPlaceFiltersD3D11)->Unit(benchmark::kMillisecond);

}  // namespace
