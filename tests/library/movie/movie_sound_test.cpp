// A movie's Vorbis track plays through the sound output in step with its pictures, follows the
// movie's volume, and holds the end of a movie that plays once until it has finished; the sound
// track of a movie the platform players play comes out of the mixer as FFmpeg decodes it.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "library/core/winapi_table.h"
#include "library/sound/sound_fixture.h"
#include "movie_fixture.h"

namespace ZeRad {
namespace {

using plavo::tools::MovieEncodeSettings;

class MovieSoundTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    ASSERT_EQ(Movie_Initialize(), 0);
    g_fakeMicroseconds = 1000000;
    Movie_SetTimeSource(FakeClock);
    folder_ = std::filesystem::temp_directory_path() / ("plavo_movie_sound_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    Movie_Terminate();
    Movie_SetTimeSource(nullptr);
    std::filesystem::remove_all(folder_);
    SoundSystemTest::TearDown();
  }
  int OpenFile(const MovieEncodeSettings& settings) {
    const std::vector<uint8_t> bytes = plavo::tools::EncodeTestMovie(settings);
    const std::string path = (folder_ / "tone.ogv").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Movie_Open(-1, nullptr, WidePath(path).c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
  }
  std::filesystem::path folder_;
};

// The loudest sample of the last half of the frames (the first half may still hold what the
// output had mixed before a change).
double Peak(const std::vector<float>& stereo) {
  double peak = 0;
  for (size_t i = stereo.size() / 2; i < stereo.size(); ++i) peak = std::max(peak, static_cast<double>(std::fabs(stereo[i])));
  return peak;
}

TEST_F(MovieSoundTest, TheTrackPlaysInStepWithTheFramesAndHoldsTheEnd) {
  MovieEncodeSettings settings;
  settings.frames = 30;  // one second of pictures and of tone
  settings.sound = true;
  const int movie = OpenFile(settings);
  ASSERT_NE(movie, -1);
  MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
  ASSERT_NE(m->sound, -1);
  EXPECT_NEAR(static_cast<double>(m->soundLengthMs), 1000.0, 30.0);
  EXPECT_EQ(m->soundFrequency, 22050);
  ASSERT_EQ(Movie_Play(movie, 1, 0), 0);
  // Half a second of output and of clock.
  const std::vector<float> first = PullWithStreams(22050);
  g_fakeMicroseconds += 500000;
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(m->decoder), 15);
  EXPECT_NEAR(static_cast<double>(GetSoundPlayPositionTime(m->sound)), 500.0, 60.0);
  // The tone (amplitude 0.5) is there, after the output's start-up.
  EXPECT_GT(Peak(first), 0.3);
  // Silent at volume 0, audible again at full volume.
  ASSERT_EQ(Movie_SetVolume(0, movie), 0);
  EXPECT_LT(Peak(PullWithStreams(8820)), 0.01);
  ASSERT_EQ(Movie_SetVolume(10000, movie), 0);
  EXPECT_GT(Peak(PullWithStreams(4410)), 0.3);
  // Past the last frame the movie reports playing while its track still sounds, then ends.
  g_fakeMicroseconds += 600000;
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(Theora_GetCurrentFrame(m->decoder), 29);
  if (IsSoundHandlePlaying(m->sound) == 1) {
    EXPECT_EQ(Movie_GetState(movie), 1);
  }
  PullWithStreams(22050);
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(IsSoundHandlePlaying(m->sound), 0);
  EXPECT_EQ(Movie_GetState(movie), 0);
}

TEST_F(MovieSoundTest, PausingStopsTheTrack) {
  MovieEncodeSettings settings;
  settings.frames = 30;
  settings.sound = true;
  const int movie = OpenFile(settings);
  ASSERT_NE(movie, -1);
  MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
  Movie_Play(movie, 1, 0);
  PullWithStreams(4410);
  EXPECT_EQ(IsSoundHandlePlaying(m->sound), 1);
  ASSERT_EQ(Movie_Pause(movie, 0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(m->sound), 0);
  EXPECT_LT(Peak(PullWithStreams(8820)), 0.01);
}

// The stereo frames of a pulled output that carry sound, in order: the test's tracks are never
// silent in either channel, so the frames without sound are the output's waits for the track.
std::vector<std::array<float, 2>> SoundingFrames(const std::vector<float>& stereo) {
  std::vector<std::array<float, 2>> out;
  for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
    if (stereo[i] != 0.0f || stereo[i + 1] != 0.0f) out.push_back({stereo[i], stereo[i + 1]});
  }
  return out;
}

// The largest difference between sounding frames and FFmpeg's 16-bit decode from its frame
// first on, each decoded sample scaled by gain.
double WorstSoundDifference(const std::vector<std::array<float, 2>>& got, size_t from, size_t count,
                            const std::vector<int16_t>& ref, size_t first, double gain) {
  double worst = 0;
  for (size_t i = 0; i < count; ++i) {
    for (int c = 0; c < 2; ++c) {
      const double want = ref[(first + i) * 2 + c] / 32768.0 * gain;
      worst = std::max(worst, std::fabs(got[from + i][c] - want));
    }
  }
  return worst;
}

// Both platform players: the source reader's movie plays its track as a sound handle through the
// library's mixer, the filter graph's movie through its own audio renderer into the same device.
// Each track comes out sample for sample as FFmpeg decodes the file, and follows the movie's
// volume (5000 of 10000 is 50 dB down).
TEST_F(MovieSoundTest, APlatformMoviesTrackSoundsAsFfmpegDecodesIt) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  const std::string path = (folder_ / "track.avi").string();
  // A track that never falls silent: each channel keeps to one side of zero.
  const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.4 -f lavfi -i "
                           "'aevalsrc=0.3+0.2*sin(2*PI*440*t)|-0.3+0.15*sin(2*PI*660*t):s=44100:d=0.4' -c:v mpeg4 -c:a pcm_s16le "
                           "-shortest '" + path + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string decoded = path + ".pcm";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -i '" + path + "' -vn -f s16le -ac 2 -ar 44100 '" + decoded + "' >/dev/null 2>&1").c_str()), 0);
  std::ifstream in(decoded, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> ref(bytes.size() / 2);
  std::memcpy(ref.data(), bytes.data(), ref.size() * 2);
  const size_t frames = ref.size() / 2;
  ASSERT_GT(frames, 17000u);
  WinApi_EnsureLoaded();
  const auto reader = WinApiTable.MFCreateSourceReaderFromURL;
  for (const bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "filter graph" : "source reader");
    // Without the source reader the movie goes to the filter graph, as on a system without it.
    WinApiTable.MFCreateSourceReaderFromURL = graph ? nullptr : reader;
    const int movie = Movie_Open(-1, nullptr, WidePath(path).c_str(), nullptr, 0, nullptr, nullptr, 0, 0, 0);
    WinApiTable.MFCreateSourceReaderFromURL = reader;
    ASSERT_NE(movie, -1);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    ASSERT_EQ(m->platform.graphBuilder != nullptr, graph);
    ASSERT_EQ(Movie_Play(movie, DX_PLAYTYPE_BACK, 0), 0);
    // The graph plays on its own clock: the output is taken until the movie has ended and a pull
    // after its end brings no more sound (a minute at most), and the graph's end must not cut its
    // last sound off; the source reader's track comes as fast as it is taken.
    std::vector<std::array<float, 2>> got;
    const size_t half = frames / 2;
    bool turnedDown = false;
    size_t turnedAt = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (int i = 0; graph ? std::chrono::steady_clock::now() < limit : i < 40 && got.size() + 2 < frames; ++i) {
      // The movie's end is looked for before the output is taken: the end must wait for the sound.
      UpdateMovieFrame(movie, 0);
      const bool ended = Movie_GetState(movie) == 0;
      const std::vector<std::array<float, 2>> part = SoundingFrames(PullWithStreams(2205));
      if (graph && ended && part.empty()) break;
      got.insert(got.end(), part.begin(), part.end());
      if (!turnedDown && got.size() >= half) {
        // Half way, the movie's volume goes down; the output settles on it a little later.
        ASSERT_EQ(Movie_SetVolume(5000, movie), 0);
        turnedDown = true;
        turnedAt = got.size();
      }
      if (graph) usleep(5000);
    }
    // The last frame of the graph's track may wait for one that never comes.
    ASSERT_GE(got.size() + 2, frames);
    ASSERT_TRUE(turnedDown);
    EXPECT_LT(WorstSoundDifference(got, 0, turnedAt, ref, 0, 1.0), 1e-6);
    const size_t settled = turnedAt + 4410;
    ASSERT_LT(settled + 1000, got.size());
    EXPECT_LT(WorstSoundDifference(got, settled, got.size() - settled, ref, settled, std::pow(10.0, -50.0 / 20.0)), 2e-4);
    Handle_Release(movie);
  }
}

}  // namespace
}  // namespace ZeRad
