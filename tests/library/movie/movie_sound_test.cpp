// A movie's Vorbis track plays through the sound output in step with its pictures, follows the
// movie's volume, and holds the end of a movie that plays once until it has finished.
#include <cmath>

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

}  // namespace
}  // namespace ZeRad
