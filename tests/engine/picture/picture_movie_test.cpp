// Pictures that show a movie file: the show starts it from its beginning, the drawn picture is
// the frame of the movie's clock, the picture effects set its speed, position and volume, and a
// movie whose name asks for a loop starts again when it ends. The movie clock is the test's.
#include <gtest/gtest.h>

#include <fstream>

#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_movie.h"
#include "library/movie/movie.h"
#include "library/movie/movie_fixture.h"
#include "library/sound/sound.h"
#include "picture_test_support.h"
#include "platform/audio/audio_device.h"
#include "tools/movie_encode.h"

namespace {

using picture_test::Pixel;
using picture_test::PictureTest;

class PictureMovieTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    ZeRad::AudioDevice_SetPullMode(1, nullptr);
    ASSERT_EQ(ZeRad::SoundConvert_Initialize(), 0);
    ASSERT_EQ(ZeRad::Sound_Initialize(), 0);
    ASSERT_EQ(ZeRad::Movie_Initialize(), 0);
    ZeRad::g_fakeMicroseconds = 5000000;
    ZeRad::Movie_SetTimeSource(ZeRad::FakeClock);
  }
  void TearDown() override {
    PictureTest::TearDown();
    ZeRad::Movie_Terminate();
    ZeRad::Movie_SetTimeSource(nullptr);
    ZeRad::Sound_Terminate();
    ZeRad::SoundConvert_Terminate();
    ZeRad::AudioDevice_SetPullMode(0, nullptr);
  }
  // A 64 x 48 movie at 30 frames a second whose frame i is a flat grey of luma 16 + 3i, with a
  // tone as its sound track when asked (nothing takes the sound from the output here, so such a
  // movie holds its end for the track).
  std::string Movie(const std::string& name, int frames, bool sound = true, int fps = 30) {
    plavo::tools::MovieEncodeSettings settings;
    settings.fpsNumerator = fps;
    settings.frames = frames;
    settings.sound = sound;
    const std::vector<uint8_t> bytes = plavo::tools::EncodeTestMovie(settings);
    EXPECT_FALSE(bytes.empty());
    std::ofstream(DataFolderPath + "Pictures/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return "Pictures/" + name;
  }
  void Pass(int milliseconds) { ZeRad::g_fakeMicroseconds += static_cast<uint64_t>(milliseconds) * 1000; }
  void Effect(int type, int32_t a) { g_PictureList.ApplyPictureEffectToRange(1, 1, type, a, 0, 0, 0); }
  // The green of the drawn movie, and the frame whose grey it is.
  int Green() { return static_cast<int>(Pixel(40, 30) >> 8 & 0xFF); }
  int Volume() {
    const ZeRad::GRAPHINFO* info = ZeRad::Graphics_Image_GetGraphInfo(Pic(1).graph);
    if (info == nullptr) return -1;
    const ZeRad::MOVIE_HANDLE_DATA* m = ZeRad::Movie_GetRecord(info->source->movie);
    if (m == nullptr || m->sound == -1) return -1;
    return ZeRad::Sound_GetChannelVolumeLevel(0, m->sound);
  }
};

TEST_F(PictureMovieTest, AShowPlaysFromTheStartAndDrawsTheFrameOfTheClock) {
  const std::string clip = Movie("clip.ogv", 40);
  Show(1, clip, 10, 10);
  ASSERT_EQ(Pic(1).isMovie, 1);
  EXPECT_EQ(Pic(1).moviePlayState, 1);
  EXPECT_EQ(Pic(1).movieLoop, 0);
  EXPECT_EQ(Pic(1).movieSpeed, 100);
  EXPECT_EQ(Volume(), 10000);
  EXPECT_EQ(ZeRad::GetGraphMovieState(Pic(1).graph), 1);
  Frame();
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16), 2);
  Pass(20 * 1000 / 30 + 1);  // frame 20
  Frame();
  EXPECT_NEAR(Pic(1).movieTime, 667, 34);
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16 + 3 * 20), 2);
  EXPECT_EQ(Pixel(5, 5), 0u);  // placed at (10, 10)
  EXPECT_NE(Pixel(73, 57), 0u);
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(1, 22), 40 * 33333 / 1000);
  EXPECT_NEAR(g_PictureList.GetPictureInfoByNumber(1, 21), 667, 34);
  // Shown again, the same movie starts over.
  Show(1, clip, 10, 10);
  Frame();
  EXPECT_LT(Pic(1).movieTime, 34);
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16), 2);
}

// A still picture's graph answers the play call too (there is nothing to play): the picture
// takes no movie state, which a save would carry and a load would apply to it again.
TEST_F(PictureMovieTest, AStillPictureTakesNoMovieState) {
  Show(1, Image("still.png", "png", 16, 16), 10, 10);
  ASSERT_EQ(Pic(1).isMovie, 0);
  EXPECT_EQ(Pic(1).moviePlayState, -1);
  EXPECT_EQ(Pic(1).movieTime, -1);
  Frame();
  EXPECT_EQ(Pic(1).moviePlayState, -1);
  EXPECT_EQ(Pic(1).movieTime, -1);
}

TEST_F(PictureMovieTest, EffectsSetSpeedPositionAndVolume) {
  Show(1, Movie("clip.ogv", 40), 10, 10);
  Effect(19, 500);  // seek: frame 15
  EXPECT_EQ(Pic(1).movieTime, 500);
  Frame();
  EXPECT_NEAR(Pic(1).movieTime, 500, 34);
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16 + 3 * 15), 2);
  Effect(18, 200);  // twice as fast: 200 ms later the movie is 400 ms on
  EXPECT_EQ(Pic(1).movieSpeed, 200);
  Pass(200);
  Frame();
  EXPECT_NEAR(Pic(1).movieTime, 900, 34);
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16 + 3 * 27), 3);
  Effect(18, 0);  // a speed of 0 pauses
  EXPECT_EQ(Pic(1).movieSpeed, 0);
  const int32_t paused = ZeRad::GetGraphMovieTime(Pic(1).graph);
  Pass(300);
  Frame();
  EXPECT_EQ(Pic(1).moviePlayState, 0);
  EXPECT_EQ(Pic(1).movieTime, paused);
  Effect(18, 100);  // and plays on from where it stood
  Pass(100);
  Frame();
  EXPECT_EQ(Pic(1).moviePlayState, 1);
  EXPECT_NEAR(Pic(1).movieTime, paused + 100, 34);
  // The volume through the curve, and under the master volume.
  Effect(20, 50);
  EXPECT_EQ(Pic(1).movieVolume, 50);
  EXPECT_EQ(Volume(), 8750);
  g_ScreenState.bgmVolume = 50;
  Effect(20, 100);
  EXPECT_EQ(Volume(), 8750);
  Effect(20, 0);
  EXPECT_EQ(Volume(), 0);
  // A movie takes no image filters: nothing is recorded and no copy is made.
  for (int type : {21, 22, 23, 24, 26}) Effect(type, 30);
  EXPECT_TRUE(Pic(1).filterList.empty());
  EXPECT_EQ(Pic(1).filterCopyGraph, -1);
}

TEST_F(PictureMovieTest, ALoopingMovieStartsAgainAndAnotherStopsAtItsEnd) {
  Show(1, Movie("clip_loop.ogv", 10, false), 10, 10);  // a third of a second
  EXPECT_EQ(Pic(1).movieLoop, 1);
  Show(2, Movie("once.ogv", 10, false, 60), 100, 10);  // a sixth of a second
  EXPECT_EQ(Pic(2).movieLoop, 0);
  Frame();
  Pass(400);
  Frame();
  // The frame that reaches the end still shows the last frame, and the movies still play.
  EXPECT_EQ(Pic(1).moviePlayState, 1);
  EXPECT_EQ(Pic(1).movieTime, 300);
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16 + 3 * 9), 2);
  EXPECT_EQ(Pic(2).moviePlayState, 1);
  // The next frame finds them ended: the looping one starts again, the other stays stopped.
  Frame();
  EXPECT_EQ(Pic(1).moviePlayState, 1);
  EXPECT_EQ(Pic(1).movieTime, 0);
  EXPECT_EQ(Pic(2).moviePlayState, 0);
  Pass(100);
  Frame();
  EXPECT_NEAR(Pic(1).movieTime, 100, 34);
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16 + 3 * 3), 2);
  // A stopped movie whose last frame's time lies within 24 ms of its length tells the length as
  // its time (150 of 166 ms here); one whose last frame is 33 ms before the end tells the time.
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(2, 22), 166);
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(2, 21), 166);
  Show(3, Movie("once30.ogv", 10, false), 100, 100);
  Pass(400);
  Frame();
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(3, 22), 333);
  EXPECT_EQ(g_PictureList.GetPictureInfoByNumber(3, 21), 300);
}

// A movie picture read from a save takes its time, speed, volume and play state again at its
// next update.
TEST_F(PictureMovieTest, ASavedMovieGetsItsSettingsBackAtTheNextUpdate) {
  const std::string clip = Movie("clip.ogv", 40);
  Show(1, clip, 10, 10);
  Effect(19, 600);
  Effect(18, 50);
  Effect(20, 50);
  Frame();
  SaveDataStream save;
  save.BeginCountPass();
  ASSERT_TRUE(g_PictureList.WritePictureListSection(save));
  save.BeginWritePass();
  ASSERT_TRUE(g_PictureList.WritePictureListSection(save));
  const std::vector<uint8_t> bytes(save.buffer.begin(), save.buffer.begin() + save.position);
  // The movie, stopped and rewound, as a game that loads the save finds it.
  ZeRad::PauseGraphMovie(Pic(1).graph);
  ZeRad::SeekGraphMovie(Pic(1).graph, 0);
  ZeRad::SetGraphMoviePlaySpeed(Pic(1).graph, 1.0);
  ZeRad::SetGraphMovieVolume(10000, Pic(1).graph);
  g_PictureList.ClearPictureList(true);
  SaveDataStream read;
  read.BeginRead(bytes);
  read.formatVersion = 140;
  read.textsAreUtf8 = 1;
  ASSERT_TRUE(g_PictureList.ReadPictureListSection(read, true));
  EXPECT_EQ(Pic(1).movieReapply, 1);
  Frame();
  EXPECT_EQ(Pic(1).movieReapply, 0);
  EXPECT_EQ(Pic(1).moviePlayState, 1);
  EXPECT_EQ(Volume(), 8750);
  EXPECT_NEAR(Pic(1).movieTime, 600, 34);
  Pass(400);  // at half speed: 200 ms on
  Frame();
  EXPECT_NEAR(Pic(1).movieTime, 800, 34);
  EXPECT_NEAR(Green(), ZeRad::GreyOf(16 + 3 * 24), 3);
}

}  // namespace
