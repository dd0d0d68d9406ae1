// Test movies made on the spot: Ogg Theora pictures (with an optional Ogg Vorbis tone) encoded
// through libtheora's and libvorbis's encoders, for the movie tests, the movie benchmark, the
// fuzz seeds and `plavo-tool movie make`.
#pragma once

#include <cstdint>
#include <vector>

namespace plavo::tools {

enum class MoviePattern {
  // Frame i is flat grey with luma 16 + 3i (chroma 128).
  kLumaRamp,
  // The left half is the luma ramp above; the right half is a fixed colour (luma 81, U 90,
  // V 240: a strong red) in every frame.
  kRampAndColour,
  // Moving texture that keeps every block busy (benchmark content).
  kBusy,
};

struct MovieEncodeSettings {
  int width = 64;
  int height = 48;
  int fpsNumerator = 30;
  int fpsDenominator = 1;
  int frames = 40;
  int chroma = 0;  // 0 4:2:0, 2 4:2:2, 3 4:4:4 (libtheora's pixel formats)
  int keyframeInterval = 8;
  int quality = 63;
  MoviePattern pattern = MoviePattern::kLumaRamp;
  bool sound = false;     // a Vorbis tone as long as the pictures
  int soundSeconds10 = 0;  // the tone's length in tenths of a second (0: the pictures' length)
  bool soundFirst = false;  // the Vorbis stream's first page before the Theora stream's
  int soundRate = 22050;
  double toneHz = 441.0;
};

// The Ogg file; empty when an encoder refuses the settings.
std::vector<std::uint8_t> EncodeTestMovie(const MovieEncodeSettings& settings);

}  // namespace plavo::tools
