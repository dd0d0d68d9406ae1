// plavo-tool movie make and movie frames: a test movie written by the tool comes back frame by
// frame as PNG files with the colours the decoder gives, movies made with the ffmpeg command
// line come back as FFmpeg decodes them; a file that is no movie is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/image/base_image.h"
#include "fixtures/video_range_rgb.h"
#include "library/image/png_libpng.h"

#include "tests/fixtures/temp_pattern.h"

namespace {

// Reads a whole file as bytes. A file that cannot be opened gives an empty vector, so the failure
// shows in the caller's size, text or decoding check.
std::vector<uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(MovieTools, MakeAndFrames) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  std::string pattern = plavo_test::TempPath("plavo-movie-tools-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  const std::string t = std::string(tool);
  ASSERT_EQ(std::system((t + " movie make " + dir + "/m.ogv --frames 12 --size 48x32 --colour").c_str()), 0);
  // The pictures go to the folder while the summary line on standard output is kept in out.txt,
  // which is compared next and used again below as a file that is no movie.
  ASSERT_EQ(std::system((t + " movie frames " + dir + "/m.ogv " + dir + " --count 5 > " + dir + "/out.txt").c_str()), 0);
  const std::vector<uint8_t> out = Read(dir + "/out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "48x32, 12 frames, 30.000 fps; wrote 5\n");
  for (int i = 0; i < 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%04d.png", i);
    ZeRad::BASEIMAGE image{};
    ASSERT_EQ(ZeRad::BaseImage_Decode_PngLib(Read(dir + name), &image, 0), 0) << name;
    ASSERT_EQ(image.Width, 48);
    ASSERT_EQ(image.Height, 32);
    // Row 16 is the middle of the 32 rows. Rows are found by Pitch, the bytes from one row to the
    // next, which may be more than the width times the pixel size.
    const auto* row = static_cast<const uint8_t*>(image.Pixels) + 16 * image.Pitch;
    const int bpp = image.ColorFormat.BytesPerPixel;
    // The ramp's luma rises by 3 a frame, and 1.164 stretches video range to full range. Frame 4
    // gives 12 * 1.164 = 13.968, cut to 13; the tolerance of 2 takes up the rounding.
    const int grey = static_cast<int>((3 * i) * 1.164);
    EXPECT_NEAR(row[8 * bpp + 1], grey, 2) << name;  // green of the ramp half
    // Red is byte 0 when its shift is 0 and byte 2 otherwise. Green is byte 1 in both orders, so
    // the check above needs no such choice.
    const int redAt = image.ColorFormat.RedShift == 0 ? 0 : 2;
    EXPECT_NEAR(row[40 * bpp + redAt], 254, 3) << name;
    ZeRad::FreeBaseImage(&image);
  }
  // Numbering starts at 0, so five frames end with frame_0004.png.
  EXPECT_FALSE(std::filesystem::exists(dir + "/frame_0005.png"));
  // out.txt exists and can be read, so the refusal is about its content and not about a missing
  // file.
  EXPECT_NE(std::system((t + " movie frames " + dir + "/out.txt " + dir + " 2>/dev/null >/dev/null").c_str()), 0);
  std::filesystem::remove_all(dir);
}


// The frames' folder is made when it is not there yet, as the other commands that write into
// a folder make theirs.
TEST(MovieTools, FramesMakeTheirFolder) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  std::string pattern = plavo_test::TempPath("plavo-movie-folder-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  const std::string t = std::string(tool);
  ASSERT_EQ(std::system((t + " movie make " + dir + "/m.ogv --frames 4 --size 32x32").c_str()), 0);
  // Neither new nor new/frames exists yet, so the tool has to make the parent folder as well.
  EXPECT_EQ(std::system((t + " movie frames " + dir + "/m.ogv " + dir + "/new/frames --count 2 > " + dir + "/out.txt").c_str()), 0);
  const std::vector<uint8_t> out = Read(dir + "/out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "32x32, 4 frames, 30.000 fps; wrote 2\n");
  EXPECT_TRUE(std::filesystem::exists(dir + "/new/frames/frame_0001.png"));
  std::filesystem::remove_all(dir);
}

TEST(MovieTools, FramesOfOtherContainersMatchFfmpeg) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  std::string pattern = plavo_test::TempPath("plavo-movie-tools-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  // The size must match the one given to testsrc, and the frame count its length: 0.24 seconds at
  // 25 frames a second are 6 frames.
  const int w = 48, h = 32, frames = 6;
  for (const auto& [file, codec] : {std::pair{"m.mp4", "-c:v libx264 -pix_fmt yuv420p"}, std::pair{"m.mpg", "-c:v mpeg2video"},
                                    std::pair{"m.avi", "-c:v mpeg4"}, std::pair{"m.wmv", "-c:v wmv2"}}) {
    SCOPED_TRACE(file);
    const std::string movie = dir + "/" + file;
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=48x32:rate=25:duration=0.24 " + std::string(codec) + " " +
                           movie + " >/dev/null 2>&1").c_str()), 0);
    // Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so that
    // frame f of the reference is frame f of the movie.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + movie + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + dir +
                           "/ref.yuv >/dev/null 2>&1").c_str()), 0);
    const std::vector<uint8_t> ref = Read(dir + "/ref.yuv");
    // A yuv420p frame takes one and a half bytes a pixel: 48 * 32 * 3 / 2 = 2304, and 13824 for
    // all six.
    ASSERT_EQ(ref.size(), static_cast<size_t>(frames * w * h * 3 / 2));
    // More frames are asked for than the movie holds; the tool must stop at its end and report the
    // 6 it wrote.
    ASSERT_EQ(std::system((std::string(tool) + " movie frames " + movie + " " + dir + " --count 10 > " + dir + "/out.txt").c_str()), 0);
    const std::vector<uint8_t> out = Read(dir + "/out.txt");
    EXPECT_EQ(std::string(out.begin(), out.end()), "48x32, 6 frames, 25.000 fps; wrote 6\n");
    for (int f = 0; f < frames; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/frame_%04d.png", f);
      ZeRad::BASEIMAGE image{};
      ASSERT_EQ(ZeRad::BaseImage_Decode_PngLib(Read(dir + name), &image, 0), 0) << name;
      ASSERT_EQ(image.Width, w);
      ASSERT_EQ(image.Height, h);
      const int bpp = image.ColorFormat.BytesPerPixel;
      const int redAt = image.ColorFormat.RedShift == 0 ? 0 : 2;
      // Each reference frame holds its planes one after the other: 1536 bytes of luma, then 384 of
      // U and 384 of V, both at half the width and height.
      const uint8_t* y = ref.data() + f * w * h * 3 / 2;
      const uint8_t* u = y + w * h;
      const uint8_t* v = u + (w / 2) * (h / 2);
      int worst = 0;
      for (int py = 0; py < h; ++py) {
        for (int px = 0; px < w; ++px) {
          // Four pixels in a 2x2 square share one chroma sample: px 5, py 3 gives 1 * 24 + 2 = 26.
          const int chroma = (py / 2) * (w / 2) + px / 2;
          const plavo_test::VideoRangeRgb want = plavo_test::ToRgbVideoRange(y[py * w + px], u[chroma], v[chroma]);
          const uint8_t* p = static_cast<const uint8_t*>(image.Pixels) + py * image.Pitch + px * bpp;
          // Blue sits at the end opposite red, hence 2 - redAt. The largest difference over all
          // pixels and channels is kept, so a bad frame fails once and not once a pixel.
          worst = std::max({worst, std::abs(p[redAt] - want.r), std::abs(p[1] - want.g), std::abs(p[2 - redAt] - want.b)});
        }
      }
      EXPECT_LE(worst, 2) << name;
      ZeRad::FreeBaseImage(&image);
      // Every container writes the same file names; a frame left here could pass for one that the
      // next movie failed to produce.
      std::filesystem::remove(dir + name);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
