// The software renderer's 640 x 480 back screen for the engine's drawing tests: started with
// UTF-8 texts, read pixel by pixel, hashed for the golden checks, and written as a PNG file to
// look at when PLAVO_GOLDEN_DIR names a folder; and the PNG writer of the tests' own images.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/core/text_encoding.h"
#include "library/core/char_code.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/png_libpng.h"
#include "library/system/library_init.h"

// Call through ASSERT_NO_FATAL_FAILURE: a screen that does not start stops the test.
inline void StartSoftwareScreen() {
  ZeRad::RegisterGraphicsAreaHooks();
  ZeRad::SetNarrowCharCode(ZeRad::CHARCODE_UTF8);
  ZeRad::SetUseHardwareRendering(0);
  ZeRad::SetWaitForVSync(0);
  ASSERT_EQ(ZeRad::SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(ZeRad::Graphics_Start(), 0);
  ZeRad::SetDrawTarget(-2);
}

inline uint32_t ScreenPixel(int x, int y) { return static_cast<uint32_t>(ZeRad::ReadDrawTargetPixel(x, y)) & 0xFFFFFF; }

// 64-bit FNV-1a over the screen's pixels, one step a pixel.
inline uint64_t ScreenHash() {
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) h = (h ^ ScreenPixel(x, y)) * 1099511628211ull;
  }
  return h;
}

// Writes the ARGB image that `pixel` makes into a PNG file, its folder made first.
inline void WriteImage(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& pixel) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ZeRad::BASEIMAGE image{};
  ASSERT_EQ(ZeRad::CreateARGB8BaseImage(w, h, &image), 0);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<int64_t>(y) * image.Pitch);
    for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
  }
  ASSERT_EQ(ZeRad::SaveBaseImageToPng(ConvertUtf8ToWide(path).c_str(), &image, 1), 0);
  ZeRad::FreeBaseImage(&image);
}

inline void SaveScreen(const std::string& path) {
  WriteImage(path, 640, 480, [](int x, int y) { return 0xFF000000u | ScreenPixel(x, y); });
}

// The golden check: the screen's hash against `want`, the screen saved as <name>.png first.
inline void ExpectScreenHash(const std::string& name, uint64_t want) {
  if (const char* dir = std::getenv("PLAVO_GOLDEN_DIR")) SaveScreen(std::string(dir) + "/" + name + ".png");
  EXPECT_EQ(ScreenHash(), want) << name << ": 0x" << std::hex << ScreenHash() << "ull";
}
