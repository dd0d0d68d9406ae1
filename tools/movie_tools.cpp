// plavo-tool movie make / movie frames: write a small Ogg Theora test movie (optionally with a
// Vorbis tone), and write the first frames of a movie as PNG files exactly as the library
// decodes and converts them, for checks from outside.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/image/png_libpng.h"
#include "library/movie/movie.h"
#include "library/movie/theora_decoder.h"
#include "tools/movie_encode.h"
#include "tools/tool_registry.h"

namespace {

using namespace ZeRad;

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
  if (bytes.empty() || !file) {
    std::fprintf(stderr, "movie make: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

std::u16string Wide(const std::string& text) {
  std::vector<char16_t> buffer(text.size() * 2 + 8);
  if (CharCode_ConvertString(text.c_str(), -1, CHARCODE_UTF8, buffer.data(), static_cast<int>(buffer.size() * 2),
                             CHARCODE_UTF16LE) < 0)
    return {};
  return std::u16string(buffer.data());
}

int RunFrames(const std::vector<std::string_view>& args) {
  int count = 1;
  if (!(args.size() == 2 || (args.size() == 4 && args[2] == "--count" && ReadNumber(args[3], &count) && count > 0))) {
    std::fprintf(stderr, "usage: plavo-tool movie frames FILE OUTDIR [--count N]\n");
    return 2;
  }
  const std::string path(args[0]);
  const std::string folder(args[1]);
  Movie_Initialize();
  const std::u16string wide = Wide(path);
  int width = 0;
  int height = 0;
  const int movie = Movie_Open(-1, nullptr, wide.c_str(), nullptr, 0, &width, &height, 0, 1, 0);
  MOVIE_HANDLE_DATA* m = movie == -1 ? nullptr : Movie_GetRecord(movie);
  if (m == nullptr || !m->theora) {
    std::fprintf(stderr, "movie frames: cannot open %s as an Ogg Theora movie\n", path.c_str());
    Movie_Terminate();
    return 1;
  }
  int result = 0;
  const int frames = count < m->totalFrames ? count : m->totalFrames;
  for (int i = 0; i < frames && result == 0; ++i) {
    if (i > 0) Theora_AdvanceFrames(m->decoder, 1);
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", i);
    const std::u16string out = Wide(folder + name);
    if (SaveBaseImageToPng(out.c_str(), Theora_GetImage(m->decoder), -1) != 0) {
      std::fprintf(stderr, "movie frames: cannot write %s%s\n", folder.c_str(), name);
      result = 1;
    }
  }
  std::printf("%dx%d, %d frames, %.3f fps; wrote %d\n", width, height, m->totalFrames, m->frameRate, frames);
  Movie_Terminate();
  return result;
}

}  // namespace

PLAVO_TOOL_COMMAND("movie", "make", "OUT.ogv [--frames N] [--size WxH] [--fps N] [--sound] [--colour]", RunMake);
PLAVO_TOOL_COMMAND("movie", "frames", "FILE OUTDIR [--count N]", RunFrames);
