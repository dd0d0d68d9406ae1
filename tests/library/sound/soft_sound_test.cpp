// Soft sounds and their conversions, and the time stretch, resample and pitch change built on
// them: lengths, pitch by zero crossings, the lag search, the degenerate ratios and rates.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/system/library_init.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

using SoftSoundTest = SoundSystemTest;

// The cast is unchecked, so the handle must hold 32-bit float samples. Channels are interleaved:
// channel c of frame i is at [i * channels + c].
float* Floats(int handle) { return static_cast<float*>(Sound_GetSoftRecord(handle)->data); }

// Zero crossings of the left channel from rising edges, over the middle of the sound.
int Crossings(const float* data, std::int64_t frames, int channels) {
  int count = 0;
  // The start is one past the quarter point so that i - 1 also lies in the middle half, and the
  // sound's ends stay out of the count. A 441 Hz tone at 44100 Hz has a period of 100 frames, so
  // 44100 frames give about 22050 / 100 = 220 crossings.
  for (std::int64_t i = frames / 4 + 1; i < frames * 3 / 4; ++i) {
    // A zero counts as positive, so a sample that lands exactly on 0 ends one rising edge and
    // cannot start a second.
    if (data[(i - 1) * channels] < 0.0f && data[i * channels] >= 0.0f) ++count;
  }
  return count;
}

// Writes the same half-scale sine to each channel, so a count on the left channel holds for the
// right one too.
int SineSound(int frames, int rate, double hz, int channels) {
  const int h = CreateSoftSoundHandle(channels, 32, rate, 1, frames);
  float* d = Floats(h);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) d[i * channels + c] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * i / rate));
  }
  return h;
}

TEST_F(SoftSoundTest, DataHandlesAndConversions) {
  const int f = CreateSoftSoundHandle(2, 32, 44100, 1, 4);
  const int i16 = CreateSoftSoundHandle(2, 16, 44100, 0, 4);
  const int i8 = CreateSoftSoundHandle(2, 8, 44100, 0, 4);
  ASSERT_NE(f, -1);
  EXPECT_EQ(GetSoftSoundHandleSampleCount(f), 4);
  int channels = 0;
  int bits = 0;
  int rate = 0;
  int isFloat = 0;
  EXPECT_EQ(GetSoftSoundHandleFormat(f, &channels, &bits, &rate, &isFloat), 0);
  // One number checks two fields: 2 channels * 1000 + 32 bits = 2032.
  EXPECT_EQ(channels * 1000 + bits, 2032);
  EXPECT_EQ(isFloat, 1);
  // Full scale, halves, silence and values beyond full scale. The 2.0 and -2.0 are outside what an
  // integer format can hold.
  const float values[8] = {1.0f, -1.0f, 0.5f, 0.0f, 2.0f, -2.0f, -0.5f, 0.25f};
  std::memcpy(Floats(f), values, sizeof values);
  ASSERT_EQ(ConvertSoftSoundFloatToInt(f, i16), 0);
  const std::int16_t* s = static_cast<std::int16_t*>(Sound_GetSoftRecord(i16)->data);
  // 1.0 would scale to 32768, one more than 16 bits can hold, so it saturates at 32767, while -1.0
  // reaches -32768 exactly. 0.5 gives 32768 / 2 = 16384.
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32768);
  EXPECT_EQ(s[2], 16384);
  ASSERT_EQ(ConvertSoftSoundFloatToInt(f, i8), 0);
  const std::uint8_t* b = static_cast<std::uint8_t*>(Sound_GetSoftRecord(i8)->data);
  EXPECT_EQ(b[0], 255);
  EXPECT_EQ(b[1], 0);
  // 8-bit samples are unsigned, and silence sits at 127 here.
  EXPECT_EQ(b[3], 127);
  const int back = CreateSoftSoundHandle(2, 32, 44100, 1, 4);
  ASSERT_EQ(ConvertSoftSoundIntToFloat(i8, back), 0);
  // The way back has to use the same centre: 127 returns to exactly 0, and 255, which is 128 above
  // it, to exactly 1.
  EXPECT_FLOAT_EQ(Floats(back)[3], 0.0f);
  EXPECT_FLOAT_EQ(Floats(back)[0], 1.0f);
  // Mismatches are refused.
  const int longer = CreateSoftSoundHandle(2, 16, 44100, 0, 5);
  // Four refusals, each for its own reason: the lengths differ (4 against 5 frames), the source is
  // not float, the source is already float, and a plain copy is asked to change the sample size.
  EXPECT_EQ(ConvertSoftSoundFloatToInt(f, longer), -1);
  EXPECT_EQ(ConvertSoftSoundFloatToInt(i16, i8), -1);
  EXPECT_EQ(ConvertSoftSoundIntToFloat(f, back), -1);
  EXPECT_EQ(CopySoftSound(i16, i8), -1);
  EXPECT_EQ(CopySoftSound(f, back), 0);
  const int stereo = CreateSoftSoundHandle(2, 16, 44100, 0, 44100);
  // 4 bytes per stereo 16-bit frame * 44100 frames = 176400 bytes.
  EXPECT_EQ(Sound_GetSoftRecord(stereo)->format.nBlockAlign * GetSoftSoundHandleSampleCount(stereo), 176400);
  EXPECT_EQ(DeleteSoftSoundHandle(f), 0);
  EXPECT_EQ(GetSoftSoundHandleSampleCount(f), -1);
}

TEST_F(SoftSoundTest, PlayersAreRefusedByDataOperations) {
  const int player = Sound_MakeSoftSoundCore(1, 2, 16, 44100, 0, 0, -1, 0);
  ASSERT_NE(player, -1);
  EXPECT_EQ(DeleteSoftSoundHandle(player), -1);
  EXPECT_EQ(GetSoftSoundHandleSampleCount(player), -1);
  SOFTSOUND_HANDLE_DATA* p = Sound_GetSoftRecord(player);
  // One second of ring: 44100 frames * 4 bytes.
  EXPECT_EQ(p->ringSize, 176400);
  // A started player with nothing queued writes silence and marks where the data ended.
  p->started = 1;
  Sound_Buffer_Play(&p->ring, 1);
  // The player's state is set by hand instead of through StartSoftSoundPlayer, so that the pass
  // below meets a chosen write position with an empty queue.
  p->writePosition = p->distance32 / 2;
  Sound_UpdateSoftSoundPlayers();
  EXPECT_GE(p->endMarker, 0);
  Sound_Buffer_Stop(&p->ring, 0);
}

TEST_F(SoftSoundTest, TimeStretchChangesLengthNotPitch) {
  const int src = SineSound(44100, 44100, 441.0, 1);
  const int dst = CreateSoftSoundHandle(1, 32, 44100, 1, 88200);
  ASSERT_EQ(Sound_Soft_TimeStretch(src, dst), 0);
  const int before = Crossings(Floats(src), 44100, 1);
  const int after = Crossings(Floats(dst), 88200, 1);
  // At an unchanged pitch the crossings grow with the length: about 220 in the middle of the
  // source, about 441 in that of the result. Plain resampling to the same length would leave them
  // at about 220. The tolerance of 3 allows for the edges of the counted range.
  EXPECT_NEAR(after, before * 2, 3);
  const int shorter = CreateSoftSoundHandle(1, 32, 44100, 1, 30000);
  ASSERT_EQ(Sound_Soft_TimeStretch(src, shorter), 0);
  // 441 * 30000 / 44100 = 300 periods in the whole result, of which the middle half holds 150.
  EXPECT_NEAR(Crossings(Floats(shorter), 30000, 1), 441 * 30000 / 44100 / 2, 3);
  // Equal lengths and different formats are refused.
  EXPECT_EQ(Sound_Soft_TimeStretch(src, src), -1);
  const int other = CreateSoftSoundHandle(1, 32, 22050, 1, 100);
  EXPECT_EQ(Sound_Soft_TimeStretch(src, other), -1);
}

// A ramp makes the position readable from the value: output 60 lies at 61 / 2 = 30.5, so it should
// be about 0.305. The tolerance of 0.01 is one source step, and the outputs checked stay well away
// from both ends.
TEST_F(SoftSoundTest, ResampleCentresOutputsBetweenSources) {
  const int src = CreateSoftSoundHandle(1, 32, 44100, 1, 100);
  for (int i = 0; i < 100; ++i) Floats(src)[i] = static_cast<float>(i) / 100.0f;
  const int dst = CreateSoftSoundHandle(1, 32, 44100, 1, 200);
  ASSERT_EQ(Sound_Soft_Resample(src, dst), 0);
  // Output k sits at source position (k + 1) / 2: on a ramp, its value is that position.
  for (int k = 60; k < 140; k += 7) EXPECT_NEAR(Floats(dst)[k], (k + 1) * 0.5f / 100.0f, 0.01f) << k;
  // 16-bit sounds are accepted as well, here when halving the length.
  const int i16 = CreateSoftSoundHandle(1, 16, 44100, 0, 100);
  const int i16b = CreateSoftSoundHandle(1, 16, 44100, 0, 50);
  EXPECT_EQ(Sound_Soft_Resample(i16, i16b), 0);
}

TEST_F(SoftSoundTest, DegenerateRatiosAndRatesEnd) {
  // Lengths within 1/512 of each other, a silent left channel, a rate whose shortest period
  // would be 0 samples and a source shorter than two periods: each finishes and fills the
  // whole destination.
  const int near = SineSound(10000, 44100, 300, 1);
  // One frame shorter, and below one frame longer, than the 10000 of the source. A search that
  // made no progress would hang the test, so returning at all is part of each check.
  const int nearDst = CreateSoftSoundHandle(1, 32, 44100, 1, 9999);
  EXPECT_EQ(Sound_Soft_TimeStretch(near, nearDst), 0);
  const int nearUp = CreateSoftSoundHandle(1, 32, 44100, 1, 10001);
  EXPECT_EQ(Sound_Soft_TimeStretch(near, nearUp), 0);
  const int slow = SineSound(400, 100, 5, 1);
  const int slowDst = CreateSoftSoundHandle(1, 32, 100, 1, 800);
  EXPECT_EQ(Sound_Soft_TimeStretch(slow, slowDst), 0);
  const int tiny = SineSound(500, 44100, 300, 2);
  const int tinyDst = CreateSoftSoundHandle(2, 32, 44100, 1, 1700);
  EXPECT_EQ(Sound_Soft_TimeStretch(tiny, tinyDst), 0);
  const int quietLeft = SineSound(8000, 44100, 300, 2);
  // Only the left channel is cleared. The right one keeps its sine, so the sound as a whole is not
  // silent.
  for (int i = 0; i < 8000; ++i) Floats(quietLeft)[i * 2] = 0.0f;
  const int quietDst = CreateSoftSoundHandle(2, 32, 44100, 1, 12000);
  EXPECT_EQ(Sound_Soft_TimeStretch(quietLeft, quietDst), 0);
}

TEST_F(SoftSoundTest, PitchAndStretchLoads) {
  std::vector<std::int16_t> tone;
  for (int i = 0; i < 22050; ++i) tone.push_back(static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 441.0 * i / 44100)));
  WaveLayout w;
  w.data = Samples16(tone);
  const std::vector<std::uint8_t> image = BuildWave(w);
  struct Case {
    int pitch;
    float pitchRate;
    int stretch;
    float stretchRate;
    std::int64_t samples;
    int crossingsTimes100;
  };
  // The last column is the expected pitch in percent of the original. A pitch change keeps the
  // 22050 samples and multiplies the crossings, a stretch doubles the samples and keeps the pitch,
  // and a pitch rate of 1 changes neither.
  const Case cases[] = {{1, 2.0f, 0, 1.0f, 22050, 200}, {1, 5.0f, 0, 1.0f, 22050, 500}, {0, 1.0f, 1, 2.0f, 44100, 100},
                        {1, 1.0f, 0, 1.0f, 22050, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitchRate * 10 + c.stretchRate);
    g_sound.pitchLoadFlag = c.pitch;
    g_sound.pitchLoadRate = c.pitchRate;
    g_sound.stretchLoadFlag = c.stretch;
    g_sound.stretchLoadRate = c.stretchRate;
    const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
    // The load settings are global, so the flags are cleared before the first ASSERT, which could
    // leave the test early and pass them on to later loads.
    g_sound.pitchLoadFlag = 0;
    g_sound.stretchLoadFlag = 0;
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundHandleTotalSamples(h), c.samples);
    SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
    const std::int16_t* pcm = static_cast<const std::int16_t*>(s->pcmData);
    int crossings = 0;
    for (std::int64_t i = c.samples / 4 + 1; i < c.samples * 3 / 4; ++i) {
      if (pcm[i - 1] < 0 && pcm[i] >= 0) ++crossings;
    }
    // For pitch rate 2: 441 * 11025 / 44100 = 110.25 crossings in the middle half, times 200 / 100
    // gives 220, with a tolerance of 220 / 20 + 3 = 14.
    const int expected = static_cast<int>(441.0 * (c.samples / 2) / 44100 * c.crossingsTimes100 / 100);
    EXPECT_NEAR(crossings, expected, expected / 20 + 3);
    DeleteSoundHandle(h);
  }
}

// With asynchronous loading on, soft sounds are made and loaded by a job: the handle comes back
// marked as loading, every lookup waits for it, and a failed job takes its handle with it.
class AsyncSoftSoundTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    AsyncLoad_Initialize(SysThread_GetCurrentId());
    SetAsyncLoadFlag(1);
  }
  // The flag goes off first, so the sound system shuts down with asynchronous loading disabled but
  // the loader still initialised. The loader is terminated only after its threads have stopped.
  void TearDown() override {
    SetAsyncLoadFlag(0);
    SoundSystemTest::TearDown();
    AsyncLoad_StopThreads();
    AsyncLoad_Terminate();
  }
};

TEST_F(AsyncSoftSoundTest, MadeAndLoadedByAJobThatLookupsWaitFor) {
  // No worker threads yet: each job stays queued until a lookup runs it.
  const int made = CreateSoftSoundHandle(2, 16, 22050, 0, 100);
  // 12 bits is no accepted sample size, but the call still returns a handle, because the format is
  // refused only when the job runs. The failure shows at the first lookup.
  const int refused = CreateSoftSoundHandle(2, 12, 22050, 0, 100);
  ASSERT_NE(made, -1);
  ASSERT_NE(refused, -1);
  EXPECT_EQ(Handle_IsAsyncLoading(made), 1);
  EXPECT_EQ(Handle_IsAsyncLoading(refused), 1);
  EXPECT_EQ(GetSoftSoundHandleSampleCount(made), 100);
  int channels = 0, bits = 0, rate = 0, isFloat = -1;
  EXPECT_EQ(GetSoftSoundHandleFormat(made, &channels, &bits, &rate, &isFloat), 0);
  // 2 * 10000 + 16 * 100 + 0 = 21600. isFloat starts at -1, so the 0 proves that the call wrote
  // it.
  EXPECT_EQ(channels * 10000 + bits * 100 + isFloat, 21600);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(GetSoftSoundHandleSampleCount(refused), -1);
  EXPECT_EQ(Handle_GetRecord(refused), nullptr);

  WaveLayout w;
  w.channels = 2;
  const std::vector<std::int16_t> ramp = Ramp(3000, 2);
  w.data = Samples16(ramp);
  const std::vector<std::uint8_t> image = BuildWave(w);
  std::vector<std::uint8_t> broken = image;
  std::memcpy(broken.data(), "RIFX", 4);
  // The process id in the name keeps test runs going on at the same time out of each other's
  // directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plavo-soft-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before any load opens it.
  std::ofstream((dir / "ramp.wav").string(), std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                                    static_cast<std::streamsize>(image.size()));
  char16_t path[512] = {};
  const std::string narrow = (dir / "ramp.wav").string();
  // Widens byte by byte, which suits an ASCII path shorter than 512 characters; the zeroed array
  // supplies the terminator.
  for (size_t i = 0; i < narrow.size(); ++i) path[i] = static_cast<char16_t>(narrow[i]);
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  const int fromImage = LoadSoftSoundHandle(&param, nullptr, image.data(), static_cast<std::int64_t>(image.size()), 1);
  const int fromFile = LoadSoftSoundHandle(&param, path, nullptr, 0, 1);
  const int bad = LoadSoftSoundHandle(&param, nullptr, broken.data(), static_cast<std::int64_t>(broken.size()), 1);
  for (int h : {fromImage, fromFile, bad}) {
    ASSERT_NE(h, -1);
    EXPECT_EQ(Handle_IsAsyncLoading(h), 1);
  }
  for (int h : {fromImage, fromFile}) {
    ASSERT_EQ(GetSoftSoundHandleSampleCount(h), 3000);
    EXPECT_EQ(std::memcmp(Sound_GetSoftRecord(h)->data, ramp.data(), ramp.size() * 2), 0);
  }
  EXPECT_EQ(GetSoftSoundHandleSampleCount(bad), -1);
  EXPECT_EQ(Handle_GetRecord(bad), nullptr);
  // The directory can go only now: the lookup of fromFile above has waited for the job that reads
  // the file.
  std::filesystem::remove_all(dir);

  // A stretch load that itself runs as a job makes its soft sounds at once: a job it queued
  // could only be waited for by the main thread.
  ASSERT_EQ(AsyncLoad_StartThreads(4), 0);
  g_sound.stretchLoadFlag = 1;
  g_sound.stretchLoadRate = 2.0f;
  const int stretched = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  // The settings are reset as soon as the call returns, when the job may not have run yet. The
  // 6000 samples expected below (3000 * 2.0) therefore need the load to keep the values it was
  // called with.
  g_sound.stretchLoadFlag = 0;
  g_sound.stretchLoadRate = 1.0f;
  ASSERT_NE(stretched, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(stretched), 6000);
  // refused and bad are not deleted here, since their failed jobs already removed them.
  for (int h : {made, fromImage, fromFile}) DeleteSoftSoundHandle(h);
  DeleteSoundHandle(stretched);
}

}  // namespace
}  // namespace ZeRad
