// plavo-tool movie make / movie frames: write a small Ogg Theora test movie (optionally with a
// Vorbis tone), and write the first frames of any movie the library plays as PNG files, played
// through the library's own movie path on a clock of the tool's that steps one frame at a time,
// so the pictures are what a game would show.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/image/png_libpng.h"
#include "library/movie/movie.h"
#include "library/sound/sound.h"
#include "library/movie/theora_decoder.h"
#include "tools/movie_encode.h"
#include "tools/tool_registry.h"

namespace {

// std::stoi throws on text without leading digits and on values outside int. The catch turns both
// into false with *out untouched, so a default stays in place. Text after the digits is ignored:
// "12abc" reads as 12.
bool ReadNumber(std::string_view text, int* out) {
  try {
    *out = std::stoi(std::string(text));
    return true;
  } catch (...) {
    return false;
  }
}

int RunMake(const std::vector<std::string_view>& args) {
  plavo::tools::MovieEncodeSettings settings;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const bool hasValue = i + 1 < args.size();
    // A value that fails to parse makes this condition false, and the argument, starting with
    // "--", falls through to the last branch and the usage text.
    if (a == "--frames" && hasValue && ReadNumber(args[i + 1], &settings.frames)) {
      ++i;
    } else if (a == "--size" && hasValue) {
      const std::string v(args[++i]);
      if (std::sscanf(v.c_str(), "%dx%d", &settings.width, &settings.height) != 2) return 2;
    } else if (a == "--fps" && hasValue && ReadNumber(args[i + 1], &settings.fpsNumerator)) {
      ++i;
    } else if (a == "--sound") {
      settings.sound = true;
    } else if (a == "--colour") {
      settings.pattern = plavo::tools::MoviePattern::kRampAndColour;
    } else if (out.empty() && !a.starts_with("--")) {
      out = std::string(a);
    } else {
      // Clearing the name sends bad arguments to the same usage exit as a missing one. The break
      // matters: a later plain argument would fill the name again and hide the error.
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: plavo-tool movie make OUT.ogv [--frames N] [--size WxH] [--fps N] [--sound] [--colour]\n");
    return 2;
  }
  const std::vector<std::uint8_t> bytes = plavo::tools::EncodeTestMovie(settings);
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Refused settings give no bytes, and writing none leaves the stream good, so emptiness is
  // tested separately. A failed open shows up in the stream state.
  if (bytes.empty() || !file) {
    std::fprintf(stderr, "movie make: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

std::u16string WidenPath(const std::string& text) {
  // UTF-16 never needs more units than UTF-8 has bytes, so this leaves room for the terminator the
  // return below relies on. A 10-byte path gets 28 units, passed on as 56 bytes.
  std::vector<char16_t> buffer(text.size() * 2 + 8);
  if (ZeRad::CharCode_ConvertString(text.c_str(), -1, ZeRad::CHARCODE_UTF8, buffer.data(), static_cast<int>(buffer.size() * 2),
                                    ZeRad::CHARCODE_UTF16LE) < 0)
    return {};
  return std::u16string(buffer.data());
}

// The clock the movie plays on while the tool steps it.
uint64_t g_toolMicroseconds = 0;
uint64_t ToolClock() { return g_toolMicroseconds; }

// The movie clock's frame rate in 16.16 fixed point, as each player computes it.
uint64_t FixedFrameRate(const ZeRad::MOVIE_HANDLE_DATA* m) {
  // The fraction is cut, not rounded: 29.97 gives 1964113, and 30 gives 1966080.
  if (m->theora) return static_cast<uint32_t>(static_cast<int>(m->frameRate * 65536.0));
  // Widening to 64 bits keeps large numerators from overflowing. A zero denominator yields 0,
  // which RunFrames rejects before it divides by the rate.
  return m->platform.rateDenominator == 0 ? 0 : static_cast<uint64_t>(m->platform.rateNumerator) * 65536 / m->platform.rateDenominator;
}

double FrameRate(const ZeRad::MOVIE_HANDLE_DATA* m) {
  if (m->theora) return m->frameRate;
  return m->platform.rateDenominator == 0 ? 0.0 : static_cast<double>(m->platform.rateNumerator) / m->platform.rateDenominator;
}

int RunFrames(const std::vector<std::string_view>& args) {
  int count = 1;
  if (!(args.size() == 2 || (args.size() == 4 && args[2] == "--count" && ReadNumber(args[3], &count) && count > 0))) {
    std::fprintf(stderr, "usage: plavo-tool movie frames FILE OUTDIR [--count N]\n");
    return 2;
  }
  const std::string path(args[0]);
  const std::string folder(args[1]);
  ZeRad::Movie_Initialize();
  g_toolMicroseconds = 0;
  ZeRad::Movie_SetTimeSource(ToolClock);
  const std::u16string wide = WidenPath(path);
  int width = 0;
  int height = 0;
  const int movie = ZeRad::Movie_Open(-1, nullptr, wide.c_str(), nullptr, 0, &width, &height, 0, 0, 0);
  ZeRad::MOVIE_HANDLE_DATA* m = movie == -1 ? nullptr : ZeRad::Movie_GetRecord(movie);
  const uint64_t rate = m == nullptr ? 0 : FixedFrameRate(m);
  const int total = movie == -1 ? 0 : ZeRad::Movie_GetTotalFrames(movie);
  // These checks guard the code below: m is dereferenced and rate is a divisor.
  if (m == nullptr || rate == 0 || total <= 0) {
    std::fprintf(stderr, "movie frames: cannot play %s as a movie\n", path.c_str());
    ZeRad::Movie_Terminate();
    ZeRad::Movie_SetTimeSource(nullptr);
    return 1;
  }
  int result = 0;
  int written = 0;
  const int frames = count < total ? count : total;
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) {
    std::fprintf(stderr, "movie frames: cannot make the folder %s\n", folder.c_str());
    result = 1;
  }
  ZeRad::Movie_Play(movie, ZeRad::DX_PLAYTYPE_BACK, 0);
  // Times round up because rounding down would land in the previous frame. At 30 fps (rate
  // 1966080) frame 1 starts at 33333.3 microseconds, so the clock is set to 33334; 33333 would
  // still count as frame 0.
  for (int i = 0; i < frames && result == 0; ++i) {
    // The first microsecond of frame i under the clock's arithmetic.
    g_toolMicroseconds = (static_cast<uint64_t>(i) * 65536000000ULL + rate - 1) / rate;
    ZeRad::UpdateMovieFrame(movie, 0);
    const ZeRad::BASEIMAGE* image = m->theora ? Theora_GetImage(m->decoder) : m->currentImage;
    char name[32];
    // The leading slash joins the name to the folder: i = 7 gives "/frame_0007.png". Even a
    // ten-digit index fits the 32 bytes.
    std::snprintf(name, sizeof name, "/frame_%04d.png", i);
    const std::u16string out = WidenPath(folder + name);
    if (image == nullptr || SaveBaseImageToPng(out.c_str(), image, -1) != 0) {
      std::fprintf(stderr, "movie frames: cannot write %s%s\n", folder.c_str(), name);
      // A nonzero result ends the loop through its condition, so the summary and the teardown
      // still run.
      result = 1;
    } else {
      ++written;
    }
  }
  // This has to come before Movie_Terminate, since FrameRate still reads the movie's record.
  std::printf("%dx%d, %d frames, %.3f fps; wrote %d\n", width, height, total, FrameRate(m), written);
  ZeRad::Movie_Terminate();
  ZeRad::Movie_SetTimeSource(nullptr);
  return result;
}

}  // namespace

// Both commands return 2 for bad arguments, 1 for a failure while working and 0 for success.
PLAVO_TOOL_COMMAND("movie", "make", "OUT.ogv [--frames N] [--size WxH] [--fps N] [--sound] [--colour]", RunMake);
PLAVO_TOOL_COMMAND("movie", "frames", "FILE OUTDIR [--count N]", RunFrames);
