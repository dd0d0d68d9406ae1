// Pictures on the software renderer at 1280 x 720: 200 pictures that move, turn and blend by
// alpha, under a full-screen colour tone, stepped and drawn as the map scene does once a frame
// (the screen state's timers, the picture list's update, the lower layer with the tone's
// darkening, the additive tone box, the upper layer). Reports frame_share: the time of one
// frame as a share of a 60 Hz frame (16.7 ms); the goal is at most 0.25 on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>

#include "engine/core/globals.h"
#include "engine/core/text_encoding.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/picture/picture_cache.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"

namespace {

using Clock = std::chrono::steady_clock;

void WriteSprite(const std::string& path, int w, int h) {
  ZeRad::BASEIMAGE image{};
  ZeRad::CreateARGB8BaseImage(w, h, &image);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < w; ++x) {
      const double dx = x - (w - 1) / 2.0, dy = y - (h - 1) / 2.0;
      const double d = std::sqrt(dx * dx + dy * dy), radius = std::min(w, h) / 2.0 - 1;
      const uint32_t a = d <= radius - 3 ? 255 : d <= radius ? 128 : 0;
      row[x] = a << 24 | static_cast<uint32_t>(x * 255 / w) << 16 | static_cast<uint32_t>(y * 255 / h) << 8 | 96;
    }
  }
  const std::u16string wide = ConvertUtf8ToWide(path);
  ZeRad::SaveBaseImageToPng(wide.c_str(), &image, 1);
  ZeRad::FreeBaseImage(&image);
}

void BM_PicturesFrame(benchmark::State& state) {
  const int w = 1280, h = 720;
  ZeRad::RegisterGraphicsAreaHooks();
  ZeRad::SetUseHardwareRendering(0);
  ZeRad::SetScreenMode(w, h, 32, 60);
  ZeRad::Graphics_Start();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "plavo_bench_pictures";
  std::filesystem::create_directories(folder);
  DataFolderPath = folder.string() + "/";
  WriteSprite(DataFolderPath + "ball.png", 96, 96);
  FrameStep = 1;
  WindowScale = 1;
  ScreenWidth = w;
  ScreenHeight = h;
  g_PictureList = Game_PictureList();
  g_ScreenState = Game_ScreenState();
  for (int32_t n = 0; n < 200; ++n) {
    g_PictureList.ShowPicturesInRange(n, n, "ball.png", 1, 1, (n * 61) % w, (n * 37) % h, 1, 160 + n % 90, 0, 0, 100,
                                      100, n * 17, 1, kNeutralPackedColour, 0, false, false);
  }
  SetScreenTone(40, -30, 0, 0);
  int frame = 0;
  auto runFrame = [&]() {
    // Every picture gets a new move every 60 frames: position, angle and zoom all animate.
    if (frame % 60 == 0) {
      g_PictureList.MovePicturesInRange(0, 199, (frame * 7) % 200 - 100, (frame * 5) % 120 - 60, 1, 200, 0, 60, 80, 120,
                                        3600, kKeepColour, 0, true);
    }
    ++frame;
    g_ScreenState.UpdateScreenStateTimers();
    g_PictureList.UpdatePictureList();
    ZeRad::SetDrawTarget(-2);
    ZeRad::SetBlendMode(0, 255);
    ZeRad::ClearDrawTarget();
    g_ScreenState.ApplyScreenTone(false, false);
    g_PictureList.DrawPictureLayer(-1);
    g_ScreenState.ApplyScreenTone(true, false);
    g_ScreenState.ApplyScreenTone(false, true);
    g_PictureList.DrawPictureLayer(0);
  };
  for (int i = 0; i < 5; ++i) runFrame();
  Clock::duration total{};
  int64_t frames = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    runFrame();
    total += Clock::now() - t0;
    ++frames;
  }
  const double ms = std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(std::max<int64_t>(frames, 1));
  state.counters["ms_per_frame"] = ms;
  state.counters["frame_share"] = ms / (1000.0 / 60.0);
  g_PictureList.ClearPictureList(true);
  g_ScreenState = Game_ScreenState();
  ZeRad::Graphics_End();
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_PicturesFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
