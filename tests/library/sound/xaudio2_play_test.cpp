// The XAudio2 route over the platform's own XAudio2 stand-in, rendered through the pull device:
// plain sounds come out sample for sample, a changed frequency resamples them, and 3D sounds are
// placed by distance and bearing with their reverb ringing on after the sound has ended.
#include <cmath>

#include "library/sound/sound.h"
#include "platform/audio/xaudio2.h"
#include "platform/win32/module_loader.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

class XAudio2PlayTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    AudioStandIn_SetEnumeratorFails(1);
    g_soundOutput.xaudio2Request = 1;
  }
  void TearDown() override {
    Stop();
    g_soundOutput.xaudio2Request = 0;
    g_sound.flag3D = 0;
  }
  int Load(const std::vector<std::int16_t>& samples, int channels, int rate) {
    WaveLayout w;
    w.channels = channels;
    w.rate = rate;
    w.data = Samples16(samples);
    const std::vector<std::uint8_t> image = BuildWave(w);
    return LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  }
  static std::vector<std::int16_t> Tone(int frames, double amplitude) {
    std::vector<std::int16_t> out;
    for (int i = 0; i < frames; ++i) out.push_back(static_cast<std::int16_t>(std::lrint(amplitude * std::sin(i * 0.0628))));
    return out;
  }
};

TEST_F(XAudio2PlayTest, SoundsPlaySampleForSampleAndResampleWithTheirFrequency) {
  Start(nullptr);
  ASSERT_EQ(g_sound.xaudio2, 1);
  ASSERT_EQ(g_soundOutput.xaudio2Request, 1);
  EXPECT_TRUE(AudioDevice_IsOpen());
  // Stereo, then mono (through the stereo copy: both sides carry it).
  const std::vector<std::int16_t> ramp = Ramp(3000, 2);
  const int stereo = Load(ramp, 2, 44100);
  ASSERT_EQ(PlaySoundHandle(stereo, DX_PLAYTYPE_BACK, 1), 0);
  std::vector<float> out = Pull(3000 + 200);
  for (int i = 0; i < 3000 * 2; ++i) ASSERT_EQ(out[i], ramp[i] / 32768.0f) << i;
  for (int i = 3000 * 2; i < 3200 * 2; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(IsSoundHandlePlaying(stereo), 0);

  const std::vector<std::int16_t> tone = Tone(2000, 12000.0);
  const int mono = Load(tone, 1, 44100);
  ASSERT_EQ(SetSoundHandleFrequency(22050, mono), 0);
  ASSERT_EQ(PlaySoundHandle(mono, DX_PLAYTYPE_BACK, 1), 0);
  out = Pull(2000);
  // Half speed: every source frame, then the point halfway to the next.
  for (int i = 0; i < 999; ++i) {
    const float a = tone[i] / 32768.0f;
    const float b = tone[i + 1] / 32768.0f;
    ASSERT_FLOAT_EQ(out[4 * i], a) << i;
    ASSERT_FLOAT_EQ(out[4 * i + 1], a) << i;
    ASSERT_NEAR(out[4 * i + 2], (a + b) / 2.0f, 1e-6f) << i;
  }
  Stop();
  EXPECT_FALSE(AudioDevice_IsOpen());
}

TEST_F(XAudio2PlayTest, ThreeDSoundsArePlacedAndLeaveAReverbTail) {
  g_sound.flag3D = 1;
  Start(nullptr);
  ASSERT_EQ(g_sound.xaudio2, 1);
  Sound_Output_StopThread();  // the test refreshes the placement itself
  const std::vector<std::int16_t> tone = Tone(4410, 16000.0);
  const int h = Load(tone, 1, 44100);
  ASSERT_GE(h, 0);
  SOUNDBUFFER& b = Sound_GetRecord(h)->buffers[0];
  // Loudness per side over the first 100 ms, before the forest's reverb (162 ms late) arrives.
  auto place = [&](float x, float z) {
    // A play places the buffer where its handle stands.
    SOUND_HANDLE_DATA* record = Sound_GetRecord(h);
    record->position3D[0] = x;
    record->position3D[1] = 0.0f;
    record->position3D[2] = z;
    EXPECT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
    const std::vector<float> out = Pull(4410);
    StopSoundHandle(h, 0);
    Pull(44100 * 3);  // let the reverb of this placing die away
    double left = 0.0, right = 0.0, source = 0.0;
    for (int i = 0; i < 4410; ++i) {
      left += out[2 * i] * out[2 * i];
      right += out[2 * i + 1] * out[2 * i + 1];
      source += (tone[i] / 32768.0) * (tone[i] / 32768.0);
    }
    return std::pair<double, double>{std::sqrt(left / source), std::sqrt(right / source)};
  };
  // Straight ahead at the listener's side: full level, even on both speakers (constant power).
  const auto near = place(0.0f, 0.01f);
  EXPECT_NEAR(near.first, std::sqrt(0.5), 0.01);
  EXPECT_NEAR(near.second, std::sqrt(0.5), 0.01);
  // Ahead, half-way out along the volume curve (radius 14): half the level.
  const auto ahead = place(0.0f, 7.0f);
  EXPECT_NEAR(ahead.first, 0.5 * std::sqrt(0.5), 0.01);
  EXPECT_NEAR(ahead.second, ahead.first, 1e-6);
  // To the right: the right speaker alone.
  const auto right = place(5.0f, 0.0f);
  EXPECT_LT(right.first, 0.001);
  EXPECT_GT(right.second, 0.4);
  // Past the curve's end: nothing direct.
  const auto far = place(0.0f, 20.0f);
  EXPECT_LT(far.first + far.second, 0.001);

  // The reverb: after the sound ends the forest rings on, and three seconds of cycles later it
  // is switched off and the output is silent.
  Sound_GetRecord(h)->position3D[2] = 7.0f;
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  Pull(4410 + 512);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  const std::vector<float> tail = Pull(22050);
  double energy = 0.0;
  for (float v : tail) energy += v * v;
  EXPECT_GT(energy, 0.01);
  EXPECT_EQ(Sound_Output_BufferCycle(&b), 0);
  DeleteSoundHandle(h);
}

}  // namespace
}  // namespace ZeRad
