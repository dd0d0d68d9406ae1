// What the movie suites share: test movies encoded on the spot, written to a scratch folder when
// a path is needed, the movie module started with a clock the test moves, and the colour the
// decoder's formula gives for a grey luma.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/movie/movie.h"
#include "library/movie/theora_decoder.h"
#include "tools/movie_encode.h"

namespace ZeRad {

inline uint64_t g_fakeMicroseconds = 0;
inline uint64_t FakeClock() { return g_fakeMicroseconds; }

// The byte value a grey of luma y becomes (every channel).
inline int GreyOf(int y) {
  const int v = static_cast<int>((y - 16) * 1.164);
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// {blue, green, red} of the pixel at (x, y) of an X8R8G8B8 image.
struct Bgr {
  int b, g, r;
};
inline Bgr PixelAt(const BASEIMAGE* image, int x, int y) {
  const auto* p = static_cast<const uint8_t*>(image->Pixels) + static_cast<ptrdiff_t>(y) * image->Pitch + x * 4;
  return {p[0], p[1], p[2]};
}

inline std::u16string WidePath(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Movie_Initialize(), 0);
    g_fakeMicroseconds = 5000000;
    Movie_SetTimeSource(FakeClock);
    folder_ = std::filesystem::temp_directory_path() / ("plavo_movie_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    Movie_Terminate();
    Movie_SetTimeSource(nullptr);
    std::filesystem::remove_all(folder_);
  }
  // Encodes and keeps the bytes alive for a memory open.
  const std::vector<uint8_t>& Encode(const plavo::tools::MovieEncodeSettings& settings) {
    images_.push_back(plavo::tools::EncodeTestMovie(settings));
    EXPECT_FALSE(images_.back().empty());
    return images_.back();
  }
  int OpenMemory(const std::vector<uint8_t>& bytes, int* w = nullptr, int* h = nullptr) {
    return Movie_Open(-1, nullptr, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), w, h, 0, 1, 0);
  }
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = (folder_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path folder_;
  std::deque<std::vector<uint8_t>> images_;
};

}  // namespace ZeRad
