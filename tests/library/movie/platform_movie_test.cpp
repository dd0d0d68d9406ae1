// Movies that are not Ogg Theora, played through the source-reader player: files made with the
// ffmpeg command line in each container and codec a game may ship come out frame by frame as
// FFmpeg's own decoder gives them (within the rounding of the colour conversion), and the
// player's clock loops, ends, pauses and seeks as the Theora player's does.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "library/core/winapi_table.h"
#include "library/files/archive_filesystem.h"
#include "library/files/stream_funcs.h"
#include "library/sound/sound.h"
#include "fixtures/video_range_rgb.h"
#include "movie_fixture.h"
#include "tools/archive_writer.h"

namespace ZeRad {
namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The first microsecond of a frame under the movie clock's 16.16 frame rate.
uint64_t FrameStart(const MOVIE_HANDLE_DATA* m, int frame) {
  const uint64_t rate = static_cast<uint64_t>(m->platform.rateNumerator) * 65536 / m->platform.rateDenominator;
  return (static_cast<uint64_t>(frame) * 65536000000ULL + rate - 1) / rate;
}


// The largest difference of any channel between a picture and frame f of FFmpeg's 4:2:0 decode,
// turned to RGB by the video-range formula.
int WorstDifference(const std::vector<uint8_t>& ref, int f, int w, int h, const BASEIMAGE* picture) {
  const uint8_t* y = ref.data() + static_cast<size_t>(f) * w * h * 3 / 2;
  const uint8_t* u = y + w * h;
  const uint8_t* v = u + (w / 2) * (h / 2);
  int worst = 0;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      const int chroma = (py / 2) * (w / 2) + px / 2;
      const plavo_test::VideoRangeRgb want = plavo_test::ToRgbVideoRange(y[py * w + px], u[chroma], v[chroma]);
      const Bgr got = PixelAt(picture, px, py);
      worst = std::max({worst, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
    }
  }
  return worst;
}

// The largest and the mean difference of any channel between a picture and frame f of an RGB
// decode (three bytes a pixel, red first).
struct RgbDifference {
  int worst;
  double mean;
};
RgbDifference CompareWithRgb(const std::vector<uint8_t>& ref, int f, int w, int h, const BASEIMAGE* picture) {
  const uint8_t* frame = ref.data() + static_cast<size_t>(f) * w * h * 3;
  int worst = 0;
  int64_t sum = 0;
  for (int py = 0; py < h; ++py) {
    for (int px = 0; px < w; ++px) {
      const uint8_t* want = frame + (static_cast<size_t>(py) * w + px) * 3;
      const Bgr got = PixelAt(picture, px, py);
      for (const int d : {std::abs(got.r - want[0]), std::abs(got.g - want[1]), std::abs(got.b - want[2])}) {
        worst = std::max(worst, d);
        sum += d;
      }
    }
  }
  return {worst, static_cast<double>(sum) / (3.0 * w * h)};
}

class PlatformMovieTest : public MovieTest {
 protected:
  // Makes a movie of the test pattern with the ffmpeg command line.
  std::string Make(const std::string& name, const std::string& codec, const std::string& size = "64x48",
                   const std::string& extra = "") {
    const std::string path = (folder_ / name).string();
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size + ":rate=25:duration=0.4 " + extra + " " +
                                codec + " '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
  // FFmpeg's own decode of every frame as 4:2:0 planes.
  std::vector<uint8_t> Reference(const std::string& path) {
    const std::string out = path + ".yuv";
    const std::string command = "ffmpeg -v error -y -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt yuv420p '" + out +
                                "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadAll(out);
  }
  // FFmpeg's own decode of every frame as RGB, with its own conversion (full range where the file
  // says so).
  std::vector<uint8_t> ReferenceRgb(const std::string& path) {
    const std::string out = path + ".rgb";
    const std::string command = "ffmpeg -v error -y -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 '" + out +
                                "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadAll(out);
  }
  int Open(const std::string& path, int* w = nullptr, int* h = nullptr) {
    return Movie_Open(-1, nullptr, WidePath(path).c_str(), nullptr, 0, w, h, 0, 0, 0);
  }
  // Movies whose pictures a player once got wrong against FFmpeg's own decode: MPEG program
  // streams, whose clock FFmpeg's muxer starts at about half a second (a file large enough that
  // going back to its start by time guesses a byte position), and a full-range Motion JPEG file.
  struct OddMovie {
    const char* file;
    const char* codec;
  };
  static constexpr OddMovie kOddMovies[] = {
      {"late1.mpg", "-c:v mpeg1video"}, {"late2.mpg", "-c:v mpeg2video -f vob"}, {"full.avi", "-c:v mjpeg -pix_fmt yuvj420p"}};
  static constexpr int kOddWidth = 320, kOddHeight = 240, kOddFrames = 25;
  std::string MakeOdd(const OddMovie& c) {
    const std::string path = (folder_ / c.file).string();
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=1 " + std::string(c.codec) +
                                " '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }
};

TEST_F(PlatformMovieTest, EveryContainerPlaysFrameForFrameAsFfmpegDecodes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  struct Case {
    const char* file;
    const char* codec;
    int tolerance;
  };
  // MJPEG pictures are full-range 4:4:4 and pass a scaler on both sides, so they get a little
  // more room than the pictures decoded to 4:2:0 video range directly.
  const Case cases[] = {
      {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p", 2}, {"mpeg1.mpg", "-c:v mpeg1video", 2},
      {"mpeg2.mpg", "-c:v mpeg2video -f vob", 2},         {"mjpeg.avi", "-c:v mjpeg", 4},
      {"mpeg4.avi", "-c:v mpeg4", 2},                     {"wmv2.wmv", "-c:v wmv2", 2},
  };
  const int w = 64, h = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Make(c.file, c.codec);
    const std::vector<uint8_t> ref = Reference(path);
    const size_t frameBytes = w * h * 3 / 2;
    ASSERT_EQ(ref.size(), 10 * frameBytes);
    int width = 0, height = 0;
    const int movie = Open(path, &width, &height);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(Movie_GetTotalFrames(movie), 10);
    EXPECT_EQ(Movie_GetFrameTime(movie), 40000);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    const uint64_t start = g_fakeMicroseconds;
    ASSERT_EQ(Movie_Play(movie, DX_PLAYTYPE_BACK, 0), 0);
    int worst = 0;
    for (int f = 0; f < 10; ++f) {
      g_fakeMicroseconds = start + FrameStart(m, f);
      ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
      ASSERT_EQ(m->platform.targetFrame, f);
      worst = std::max(worst, WorstDifference(ref, f, w, h, m->currentImage));
    }
    EXPECT_LE(worst, c.tolerance);
    // The last frame reached without the loop bit ends the movie.
    EXPECT_EQ(Movie_GetState(movie), 0);
    Handle_Release(movie);
  }
}

// Played frame by frame, every frame is the one FFmpeg decodes at its place, in its colours.
TEST_F(PlatformMovieTest, LateStartingAndFullRangeMoviesPlayAsFfmpegDecodesThem) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  const int w = kOddWidth, h = kOddHeight;
  // Each movie in a step of its own, so that one going wrong does not hide the others.
  const auto play = [&](const OddMovie& c) {
    SCOPED_TRACE(c.file);
    const std::string path = MakeOdd(c);
    const std::vector<uint8_t> ref = ReferenceRgb(path);
    ASSERT_EQ(ref.size(), static_cast<size_t>(kOddFrames) * w * h * 3);
    const int movie = Open(path);
    ASSERT_NE(movie, -1);
    struct Release {
      int movie;
      ~Release() { Handle_Release(movie); }
    } release{movie};
    ASSERT_EQ(Movie_GetTotalFrames(movie), kOddFrames);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    const uint64_t start = g_fakeMicroseconds;
    ASSERT_EQ(Movie_Play(movie, DX_PLAYTYPE_BACK, 0), 0);
    for (int f = 0; f < kOddFrames; ++f) {
      g_fakeMicroseconds = start + FrameStart(m, f);
      ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
      ASSERT_EQ(m->platform.targetFrame, f);
      const RgbDifference d = CompareWithRgb(ref, f, w, h, m->currentImage);
      ASSERT_LE(d.worst, 3) << "frame " << f << ", mean difference " << d.mean;
      ASSERT_LT(d.mean, 1.0) << "frame " << f;
    }
    // A seek shows the frame of its time, also where the container's seek lands on a picture
    // without a time stamp.
    for (const int f : {13, 5, 24, 1}) {
      ASSERT_EQ(Movie_Seek(movie, f * 40), 0);
      ASSERT_EQ(m->platform.targetFrame, f);
      const RgbDifference d = CompareWithRgb(ref, f, w, h, m->currentImage);
      EXPECT_LE(d.worst, 3) << "frame " << f << ", mean difference " << d.mean;
      EXPECT_LT(d.mean, 1.0) << "frame " << f;
    }
  };
  for (const OddMovie& c : kOddMovies) play(c);
}

TEST_F(PlatformMovieTest, LoopSeekPauseAndTell) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  const std::string path = Make("clip.mp4", "-c:v libx264 -pix_fmt yuv420p -g 4");
  const std::vector<uint8_t> ref = Reference(path);
  const int movie = Open(path);
  ASSERT_NE(movie, -1);
  MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
  // The luma of the pattern's top-left pixel tells the frames apart through the RGB picture.
  const auto green = [&](int frame) {
    const double Y = (ref[frame * 64 * 48 * 3 / 2] - 16) * 1.164;
    const uint8_t* u = ref.data() + frame * 64 * 48 * 3 / 2 + 64 * 48;
    return plavo_test::ClampChannel(Y - 0.391 * (u[0] - 128.0) - 0.813 * (u[32 * 24] - 128.0));
  };
  const uint64_t start = g_fakeMicroseconds;
  ASSERT_EQ(Movie_Play(movie, DX_PLAYTYPE_LOOP, 0), 0);
  g_fakeMicroseconds = start + FrameStart(m, 9);
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(m->platform.targetFrame, 9);
  // Past the end the loop wraps to the frame the time falls in, read again from the start.
  g_fakeMicroseconds = start + FrameStart(m, 12);
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(m->platform.targetFrame, 2);
  EXPECT_EQ(Movie_GetState(movie), 1);
  EXPECT_NEAR(PixelAt(m->currentImage, 0, 0).g, green(2), 2);
  // A seek lands on the frame of the time, also between key pictures.
  ASSERT_EQ(Movie_Seek(movie, 280), 0);
  EXPECT_EQ(m->platform.targetFrame, 7);
  EXPECT_NEAR(PixelAt(m->currentImage, 0, 0).g, green(7), 2);
  EXPECT_EQ(Movie_Seek(movie, 400), -1);  // at the end
  EXPECT_EQ(Movie_Tell(movie), 280);
  // Paused, the clock stands still.
  ASSERT_EQ(Movie_Pause(movie, 0), 0);
  g_fakeMicroseconds += 1000000;
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(m->platform.targetFrame, 7);
  EXPECT_EQ(Movie_GetState(movie), 0);
  // Played again it goes on from there.
  ASSERT_EQ(Movie_Play(movie, DX_PLAYTYPE_BACK, 0), 0);
  g_fakeMicroseconds += 40000;
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(m->platform.targetFrame, 8);
  EXPECT_NEAR(PixelAt(m->currentImage, 0, 0).g, green(8), 2);
  Handle_Release(movie);
}

// A seek shows the frame of its time in every container, also where the container seeks by
// guessed byte positions (MPEG program streams) and lands past the key picture it needs.
TEST_F(PlatformMovieTest, SeeksShowTheFrameOfTheirTimeInEveryContainer) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  const char* const cases[][2] = {{"mpeg1.mpg", "-c:v mpeg1video"}, {"mpeg2.mpg", "-c:v mpeg2video -f vob"},
                                  {"mpeg4.avi", "-c:v mpeg4"},      {"wmv2.wmv", "-c:v wmv2"},
                                  {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    const std::string path = Make(c[0], c[1]);
    const std::vector<uint8_t> ref = Reference(path);
    ASSERT_EQ(ref.size(), 10u * 64 * 48 * 3 / 2);
    const int movie = Open(path);
    ASSERT_NE(movie, -1);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    for (const int f : {6, 2, 9}) {
      ASSERT_EQ(Movie_Seek(movie, f * 40), 0);
      EXPECT_EQ(m->platform.targetFrame, f);
      EXPECT_LE(WorstDifference(ref, f, 64, 48, m->currentImage), 2) << f;
    }
    Handle_Release(movie);
  }
}

TEST_F(PlatformMovieTest, OddSizesAndFilesThatAreNoMovie) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  int width = 0, height = 0;
  const int odd = Open(Make("odd.avi", "-c:v mjpeg", "33x17"), &width, &height);
  ASSERT_NE(odd, -1);
  EXPECT_EQ(width, 33);
  EXPECT_EQ(height, 17);
  Handle_Release(odd);
  // A sound file without pictures, and a file cut short inside its header, do not open.
  const std::string sound = (folder_ / "tone.m4a").string();
  ASSERT_EQ(std::system(("ffmpeg -v error -f lavfi -i sine=duration=0.2 '" + sound + "' >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(Open(sound), -1);
  const std::vector<uint8_t> whole = ReadAll(Make("cut.mp4", "-c:v libx264"));
  EXPECT_EQ(Open(WriteFile("cut2.mp4", std::vector<uint8_t>(whole.begin(), whole.begin() + 40))), -1);
}

// The filter-graph player takes the movies the source reader cannot open; here the reader is
// made unavailable, as on a system without it.
class GraphMovieTest : public PlatformMovieTest {
 protected:
  void SetUp() override {
    PlatformMovieTest::SetUp();
    WinApi_EnsureLoaded();
    saved_ = WinApiTable.MFCreateSourceReaderFromURL;
    WinApiTable.MFCreateSourceReaderFromURL = nullptr;
  }
  void TearDown() override {
    WinApiTable.MFCreateSourceReaderFromURL = saved_;
    PlatformMovieTest::TearDown();
  }
  // Updates the movie until its renderer has delivered a new frame (the graph runs on its own
  // threads): false after ten seconds without one.
  static bool AwaitFrame(int movie) {
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    m->newFrame = 0;
    for (int i = 0; i < 2000; ++i) {
      UpdateMovieFrame(movie, 0);
      if (m->newFrame) return true;
      usleep(5000);
    }
    return false;
  }
  static int CountFrame(MOVIE_HANDLE_DATA*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
  }
  decltype(WinApiTable.MFCreateSourceReaderFromURL) saved_ = nullptr;
};

TEST_F(GraphMovieTest, SeeksFrameForFrameAsFfmpegDecodes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  struct Case {
    const char* file;
    const char* codec;
    int tolerance;
  };
  const Case cases[] = {{"h264.mp4", "-c:v libx264 -pix_fmt yuv420p", 2}, {"mpeg1.mpg", "-c:v mpeg1video", 2}, {"wmv2.wmv", "-c:v wmv2", 2}};
  const int w = 64, h = 48;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Make(c.file, c.codec);
    const std::vector<uint8_t> ref = Reference(path);
    const size_t frameBytes = w * h * 3 / 2;
    ASSERT_EQ(ref.size(), 10 * frameBytes);
    int width = 0, height = 0;
    const int movie = Open(path, &width, &height);
    ASSERT_NE(movie, -1);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    ASSERT_NE(m->platform.graphBuilder, nullptr);
    EXPECT_EQ(m->platform.sourceReader, nullptr);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(Movie_GetTotalFrames(movie), 10);
    EXPECT_EQ(Movie_GetFrameTime(movie), 40000);
    int frames = 0;
    Movie_SetFrameCallback(movie, CountFrame, &frames);
    // Paused, each seek shows the frame of its time.
    ASSERT_EQ(m->platform.mediaControl->Pause(), S_OK);
    int worst = 0;
    for (int f = 9; f >= 0; f -= 3) {
      ASSERT_EQ(Movie_Seek(movie, f * 40), 0);
      ASSERT_TRUE(AwaitFrame(movie)) << f;
      worst = std::max(worst, WorstDifference(ref, f, w, h, m->currentImage));
    }
    EXPECT_LE(worst, c.tolerance);
    EXPECT_GE(frames, 4);
    Handle_Release(movie);
  }
}

TEST_F(GraphMovieTest, LateStartingAndFullRangeMoviesShowWhatFfmpegDecodes) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  const int w = kOddWidth, h = kOddHeight;
  for (const OddMovie& c : kOddMovies) {
    SCOPED_TRACE(c.file);
    const std::string path = MakeOdd(c);
    const std::vector<uint8_t> ref = ReferenceRgb(path);
    ASSERT_EQ(ref.size(), static_cast<size_t>(kOddFrames) * w * h * 3);
    const int movie = Open(path);
    ASSERT_NE(movie, -1);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    ASSERT_NE(m->platform.graphBuilder, nullptr);
    EXPECT_EQ(Movie_GetTotalFrames(movie), kOddFrames);
    int frames = 0;
    Movie_SetFrameCallback(movie, CountFrame, &frames);
    // Paused, each seek shows the frame of its time.
    ASSERT_EQ(m->platform.mediaControl->Pause(), S_OK);
    for (const int f : {0, 5, 13, 24, 1}) {
      ASSERT_EQ(Movie_Seek(movie, f * 40), 0);
      ASSERT_TRUE(AwaitFrame(movie)) << f;
      const RgbDifference d = CompareWithRgb(ref, f, w, h, m->currentImage);
      EXPECT_LE(d.worst, 3) << "frame " << f << ", mean difference " << d.mean;
      EXPECT_LT(d.mean, 1.0) << "frame " << f;
    }
    Handle_Release(movie);
  }
}

// The movie's sound track, which the graph plays by itself, is checked sample for sample with the
// source reader's in the movie sound suite.
TEST_F(GraphMovieTest, PlaysToItsEndAndLoops) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  const std::string path = (folder_ / "sound.avi").string();
  const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -f lavfi -i sine=duration=0.4 "
                              "-c:v mpeg4 -c:a pcm_s16le -shortest '" + path + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const int movie = Open(path);
  ASSERT_NE(movie, -1);
  // Played once, the movie stops at its end.
  ASSERT_EQ(Movie_Play(movie, DX_PLAYTYPE_BACK, 0), 0);
  EXPECT_EQ(Movie_GetState(movie), 1);
  for (int i = 0; i < 3000 && Movie_GetState(movie) == 1; ++i) {
    UpdateMovieFrame(movie, 0);
    usleep(5000);
  }
  EXPECT_EQ(Movie_GetState(movie), 0);
  EXPECT_EQ(Movie_Tell(movie), 400);
  // Looping, it starts over at its end and goes on playing.
  ASSERT_EQ(Movie_Seek(movie, 0), 0);
  ASSERT_EQ(Movie_Play(movie, DX_PLAYTYPE_LOOP, 0), 0);
  bool wrapped = false;
  int last = 0;
  for (int i = 0; i < 3000 && !wrapped; ++i) {
    UpdateMovieFrame(movie, 0);
    const int now = Movie_Tell(movie);
    wrapped = now < last;
    last = now;
    usleep(5000);
  }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(Movie_GetState(movie), 1);
  Handle_Release(movie);
}

TEST_F(GraphMovieTest, AnArchivedMoviePlaysFromATemporaryFileDeletedAtRelease) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  SetUseArchive(1);
  SetArchiveDiskFirst(0);
  SetArchiveExtension("zelk");
  SetArchiveKeyString(nullptr);
  struct Restore {
    ~Restore() {
      Archive_CloseUnused(1);
      SetArchiveExtension(nullptr);
    }
  } restore;
  // The movie is only inside the archive: the players read files on disk, so each gets a copy.
  const std::string made = Make("clip.mpg", "-c:v mpeg1video");
  const std::vector<uint8_t> ref = Reference(made);
  plavo::tools::ArchiveSourceEntry file;
  file.name = "clip.mpg";
  file.data = ReadAll(made);
  plavo::tools::ArchiveSourceEntry root;
  root.directory = true;
  root.children.push_back(file);
  WriteFile("Data.zelk", plavo::tools::BuildArchive(root, plavo::tools::ArchivePackOptions{}));
  std::filesystem::remove(made);
  const std::string archived = (folder_ / "Data" / "clip.mpg").string();
  // The source-reader player, then the filter-graph player.
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "filter graph" : "source reader");
    WinApiTable.MFCreateSourceReaderFromURL = graph ? nullptr : saved_;
    const int movie = Open(archived);
    ASSERT_NE(movie, -1);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    EXPECT_EQ(m->platform.graphBuilder != nullptr, graph);
    ASSERT_EQ(m->platform.temporaryFile, 1);
    // The record keeps the path in the platform's form, "\" between folders.
    std::u16string name(m->platform.path);
    std::replace(name.begin(), name.end(), u'\\', u'/');
    const std::filesystem::path copy(name);
    EXPECT_TRUE(std::filesystem::exists(copy)) << copy;
    EXPECT_EQ(Movie_GetTotalFrames(movie), 10);
    if (graph) {
      ASSERT_EQ(m->platform.mediaControl->Pause(), S_OK);
    }
    ASSERT_EQ(Movie_Seek(movie, 6 * 40), 0);
    if (graph) {
      ASSERT_TRUE(AwaitFrame(movie));
    }
    EXPECT_LE(WorstDifference(ref, 6, 64, 48, m->currentImage), 2);
    Handle_Release(movie);
    EXPECT_FALSE(std::filesystem::exists(copy)) << copy;
  }
  // A game names its movies with "\\" and in any letter case: both players open the file that is
  // there, as the file layer finds it, without copying it first.
  std::filesystem::create_directories(folder_ / "Movie");
  Make("Movie/Clip.mp4", "-c:v libx264");
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "filter graph" : "source reader");
    WinApiTable.MFCreateSourceReaderFromURL = graph ? nullptr : saved_;
    const int movie = Open(folder_.string() + "/movie\\CLIP.mp4");
    ASSERT_NE(movie, -1);
    EXPECT_EQ(Movie_GetRecord(movie)->platform.graphBuilder != nullptr, graph);
    EXPECT_EQ(Movie_GetRecord(movie)->platform.temporaryFile, 0) << "played where it is, not from a copy";
    EXPECT_EQ(Movie_GetTotalFrames(movie), 10);
    Handle_Release(movie);
  }
  // A name neither the disk nor an archive has fails, and leaves nothing behind.
  EXPECT_EQ(Open((folder_ / "Data" / "missing.mpg").string()), -1);
  EXPECT_EQ(Open((folder_ / "missing.mp4").string()), -1);
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

// The 4:2:0 picture conversion gives the formula of the library's 14-bit fixed-point YUV tables
// exactly (1.164, 1.596, 0.391, 0.813 and 2.018 in units of 1/16384, each dropping its fraction:
// 19070, 26148, 6406, 13320 and 33062), for every width the vector path leaves over (it takes
// eight pixels at a time) and any sample values.
TEST(MovieConversion, HalfChromaGivesTheFixedPointFormulaExactly) {
  uint32_t seed = 12345;
  const auto next = [&] { return static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (const int width : {2, 6, 8, 10, 30, 64, 256}) {
    const int height = 4;
    std::vector<uint8_t> y(static_cast<size_t>(width) * height), uv(static_cast<size_t>((width + 1) / 2 * 2) * (height / 2));
    for (uint8_t& v : y) v = next();
    for (uint8_t& v : uv) v = next();
    THEORA_FRAME_STOCK f{};
    f.y = y.data();
    f.uv = uv.data();
    f.yWidth = width;
    f.yHeight = height;
    f.yPitch = width;
    f.uvWidth = (width + 1) / 2;
    f.uvHeight = height / 2;
    f.uvPitch = (width + 1) / 2 * 2;
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    Theora_ConvertToRgb(&f, 0, 0, width, height, out.data(), width * 4);
    for (int row = 0; row < height; ++row) {
      for (int x = 0; x < width; ++x) {
        const int u = uv[(row / 2) * f.uvPitch + (x & ~1)] - 128, v = uv[(row / 2) * f.uvPitch + (x & ~1) + 1] - 128;
        const int l = (y[row * width + x] - 16) * 19070;
        const uint8_t* p = out.data() + (row * width + x) * 4;
        ASSERT_EQ(p[0], std::clamp((l + 33062 * u) >> 14, 0, 255)) << width << " " << x;
        ASSERT_EQ(p[1], std::clamp((l - 6406 * u - 13320 * v) >> 14, 0, 255)) << width << " " << x;
        ASSERT_EQ(p[2], std::clamp((l + 26148 * v) >> 14, 0, 255)) << width << " " << x;
        ASSERT_EQ(p[3], 255);
      }
    }
  }
}

}  // namespace
}  // namespace ZeRad
