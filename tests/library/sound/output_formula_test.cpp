// Every output against its own rule, by the samples it renders on the pull device: a constant
// sound under a table of volumes (the 0..255 form and the decibel form) and pans, a ramp under a
// table of frequencies, and a short looping ramp across its wraps. The expected samples are
// computed here from each output's own formula, never taken from another output:
// - DirectSound: the library's level and pan become one DirectSound volume and pan, which the
//   platform turns into an attenuation of the quieter side; frequency steps whole source frames.
// - XAudio2: each channel's level is 10^(hundredths / 2000), the pan lowers the far side's level
//   by its own hundredths; frequency is a ratio (at most 2.0) with linear interpolation.
// - WASAPI (the software mixer, float and 16-bit devices): a volume factor and a pan factor,
//   gains in single precision; frequency is resampled by linear interpolation in double.
#include <cmath>

#include "library/core/winapi_table.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

enum class FormulaRoute { kDirectSound, kXAudio2, kWasapiFloat, kWasapiInt16, kAsio };

const char* FormulaRouteName(FormulaRoute r) {
  switch (r) {
    case FormulaRoute::kDirectSound: return "DirectSound";
    case FormulaRoute::kXAudio2: return "XAudio2";
    case FormulaRoute::kWasapiFloat: return "WasapiFloat";
    case FormulaRoute::kWasapiInt16: return "WasapiInt16";
    case FormulaRoute::kAsio: return "Asio";
  }
  return "?";
}

// The library's level in hundredths of a decibel for a 0..255 volume (new volume curve).
int FormulaLevelOf255(int volume) {
  if (volume <= 0) return -10000;
  const double x = std::log10(volume / 255.0) * 50.0 * 100.0;
  return x < -10000.0 ? -10000 : static_cast<int>(x);
}

struct SideGains {
  float left;
  float right;
};

// DirectSound's platform side: the volume and the attenuation of the side away from the pan.
SideGains DirectSoundSides(int dsVolume, int dsPan) {
  auto side = [&](int attenuation) {
    const int l = dsVolume - attenuation;
    return dsVolume <= -10000 || l <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, l / 2000.0));
  };
  return {side(dsPan > 0 ? dsPan : 0), side(dsPan < 0 ? -dsPan : 0)};
}

// DirectSound: the buffer layer's level and pan (-10000..10000) as the DirectSound volume and
// pan the library hands the platform, then the platform's attenuation of each side.
SideGains DirectSoundGains(int level, int pan) {
  const int leftShare = pan < 0 ? 10000 : 10000 - pan;
  const int rightShare = pan < 0 ? 10000 + pan : 10000;
  const int a = std::clamp(level, -10000, 0) + 10000;
  const int lv = a * leftShare / 10000;
  const int rv = a * rightShare / 10000;
  int dsPan = 0;
  int dsVolume = lv - 10000;
  if (lv > rv) {
    dsPan = -(10000 - static_cast<int>(10000.0 * rv / lv));
  } else if (rv > lv) {
    dsPan = 10000 - static_cast<int>(10000.0 * lv / rv);
    dsVolume = rv - 10000;
  }
  return DirectSoundSides(dsVolume, dsPan);
}

// XAudio2: the voice's two channel levels (a mono sound plays through a stereo voice).
SideGains XAudio2Gains(int level, int pan) {
  float l = static_cast<float>(std::pow(10.0, level / 100.0 / 20.0));
  float r = l;
  if (pan < 0) r *= static_cast<float>(std::pow(10.0, pan / 100.0 / 20.0));
  if (pan > 0) l *= static_cast<float>(std::pow(10.0, -pan / 100.0 / 20.0));
  return {l, r};
}

// The software mixer: the volume and pan factors and the gains made of them.
SideGains MixerGains(int level, int pan) {
  const float g = level <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, level / 100.0 / 20.0));
  float p = 0.0f;
  if (pan <= -10000) p = -1.0f;
  else if (pan >= 10000) p = 1.0f;
  else if (pan != 0) p = static_cast<float>((1.0 - std::pow(10.0, -std::abs(pan) / 100.0 / 20.0)) * (pan < 0 ? -1 : 1));
  SideGains s{g, g};
  if (p > 0) s.left = g * (1.0f - p);
  if (p < 0) s.right = (1.0f + p) * g;
  return s;
}

class OutputFormulaTest : public SoundSystemTest, public ::testing::WithParamInterface<FormulaRoute> {
 protected:
  void SetUp() override {
    const FormulaRoute r = GetParam();
    if (r == FormulaRoute::kDirectSound || r == FormulaRoute::kXAudio2) AudioStandIn_SetEnumeratorFails(1);
    g_soundOutput.xaudio2Request = r == FormulaRoute::kXAudio2 ? 1 : 0;
    WinApi_EnsureLoaded();
    g_soundOutput.asioRequest = r == FormulaRoute::kAsio ? 1 : 0;
    const AUDIO_DEVICE_FORMAT int16 = {44100, 2, 16, 16, 0};
    const AUDIO_DEVICE_FORMAT float32 = {44100, 2, 32, 32, 1};
    Start(r == FormulaRoute::kWasapiInt16 ? &int16 : r == FormulaRoute::kAsio ? &float32 : nullptr);
    ASSERT_EQ(g_sound.selfMixing, Mixer() ? 1 : 0);
    ASSERT_EQ(g_sound.xaudio2, r == FormulaRoute::kXAudio2 ? 1 : 0);
    ASSERT_EQ(Sound_ASIO_InUse(), r == FormulaRoute::kAsio ? 1 : 0);
  }
  void TearDown() override {
    Stop();
    g_soundOutput.xaudio2Request = 0;
    g_soundOutput.asioRequest = 0;
  }
  bool Int16() const { return GetParam() == FormulaRoute::kWasapiInt16; }
  bool Mixer() const { return GetParam() != FormulaRoute::kDirectSound && GetParam() != FormulaRoute::kXAudio2; }
  int Load(const std::vector<std::int16_t>& samples, int channels) {
    WaveLayout w;
    w.channels = channels;
    w.data = Samples16(samples);
    const std::vector<std::uint8_t> image = BuildWave(w);
    return LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  }
  // Takes frames from the device as stereo values in the device's own unit (float samples, or
  // 16-bit integers).
  std::vector<double> Take(int frames) {
    std::vector<double> out;
    if (!Int16()) {
      for (float v : Pull(frames)) out.push_back(v);
      return out;
    }
    std::vector<std::int16_t> raw(static_cast<size_t>(frames) * 2);
    for (int done = 0; done < frames;) {
      const int n = std::min(frames - done, 512);
      EXPECT_EQ(AudioDevice_Pull(reinterpret_cast<std::uint8_t*>(raw.data() + static_cast<size_t>(done) * 2), n), 0);
      done += n;
    }
    for (std::int16_t v : raw) out.push_back(v);
    return out;
  }
  // What the output renders for a 16-bit source value x under a side gain g (no clipping).
  double Rendered(double x, float gain, bool plain) const {
    switch (GetParam()) {
      case FormulaRoute::kDirectSound:
      case FormulaRoute::kXAudio2: return static_cast<float>(x / 32768.0) * gain;
      case FormulaRoute::kWasapiFloat:
      case FormulaRoute::kAsio: return static_cast<float>(x) * (gain * 0.000030517578f);
      case FormulaRoute::kWasapiInt16:
        return plain ? std::trunc(x) : static_cast<double>(static_cast<std::int32_t>(static_cast<float>(x) * gain));
    }
    return 0.0;
  }
  SideGains Gains(int level, int pan, int channels = 2) const {
    switch (GetParam()) {
      // More than two channels: DirectSound takes the level and the pan as they are, and
      // XAudio2 gives every channel its level with no pan.
      case FormulaRoute::kDirectSound:
        return channels > 2 ? DirectSoundSides(std::clamp(level, -10000, 0), pan) : DirectSoundGains(level, pan);
      case FormulaRoute::kXAudio2: return XAudio2Gains(level, channels > 2 ? 0 : pan);
      default: return MixerGains(level, pan);
    }
  }
  double Tolerance() const { return Int16() ? 0.0 : 1e-6; }
};

struct GainRow {
  int volume255;  // -1: use the decibel form
  int volumeDb;   // 0..10000 (and beyond), the decibel form's argument
  int pan;
};

TEST_P(OutputFormulaTest, VolumesAndPansRenderWithTheOutputsOwnGains) {
  const GainRow rows[] = {
      {255, 0, 0},      {200, 0, 0},     {128, 0, 0},     {64, 0, 0},     {1, 0, 0},        {0, 0, 0},
      {300, 0, 0},      {-1, 10000, 0},  {-1, 9000, 0},   {-1, 5000, 0},  {-1, 0, 0},       {-1, 10100, 0},
      {200, 0, -12000}, {200, 0, -10000}, {200, 0, -5000}, {200, 0, -1},  {200, 0, 1},      {200, 0, 5000},
      {200, 0, 10000},  {200, 0, 12000}, {255, 0, 5000},  {255, 0, -5000}, {-1, 8000, 2000}, {-1, 8000, -2000},
  };
  for (const int channels : {2, 1, 4}) {
    const std::int16_t left = 20000;
    const std::int16_t right = channels == 1 ? left : -12000;
    std::vector<std::int16_t> samples;
    for (int i = 0; i < 441; ++i) {
      samples.push_back(left);
      if (channels >= 2) samples.push_back(right);
      // The channels past the first two are heard on no side of a stereo device.
      for (int c = 2; c < channels; ++c) samples.push_back(static_cast<std::int16_t>(3000 * c));
    }
    const int h = Load(samples, channels);
    ASSERT_NE(h, -1);
    ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1), 0);
    int failing = 0;
    for (const GainRow& row : rows) {
      int level;
      if (row.volume255 >= 0) {
        ASSERT_EQ(SetSoundHandleVolume(row.volume255, h), 0);
        level = FormulaLevelOf255(row.volume255);
      } else {
        ASSERT_EQ(SetSoundHandleVolumeDb(row.volumeDb, h), 0);
        level = std::max(row.volumeDb - 10000, -10000);
      }
      ASSERT_EQ(SetSoundHandlePan(row.pan, h), 0);
      const SideGains g = Gains(level, std::clamp(row.pan, -10000, 10000), channels);
      const bool plain = level == 0 && row.pan == 0;
      // What was mixed ahead with the previous row's gains plays first.
      Take(4096);
      const std::vector<double> out = Take(32);
      const double wantLeft = Rendered(left, g.left, plain);
      const double wantRight = Rendered(right, g.right, plain);
      bool ok = true;
      for (int i = 0; i < 32; ++i) {
        ok = ok && std::fabs(out[2 * i] - wantLeft) <= Tolerance() && std::fabs(out[2 * i + 1] - wantRight) <= Tolerance();
      }
      if (!ok) ++failing;
      EXPECT_TRUE(ok) << FormulaRouteName(GetParam()) << " channels " << channels << " volume " << row.volume255 << " db "
                      << row.volumeDb << " pan " << row.pan << ": got " << out[0] << ", " << out[1] << " want " << wantLeft
                      << ", " << wantRight;
    }
    EXPECT_EQ(failing, 0) << "failing rows, channels " << channels;
    StopSoundHandle(h, 0);
    DeleteSoundHandle(h);
    Take(4096);
  }
}

// Frame j of a ramp played at hz through the output, from its own resampling rule.
class RampRender {
 public:
  RampRender(FormulaRoute route, const std::vector<std::int16_t>& ramp, int hz, bool loop)
      : route_(route), ramp_(ramp), loop_(loop) {
    const int rate = hz > 0 ? hz : 44100;
    step_ = static_cast<double>(rate) / 44100.0;
    // The XAudio2 voice was made with a highest frequency ratio of 2.0.
    if (route == FormulaRoute::kXAudio2 && step_ > 2.0) step_ = 2.0;
  }
  // Source frame at i, past the end: frame i - length when looping, else silence (-1 marks it).
  bool At(std::int64_t i, double* v) const {
    const std::int64_t n = static_cast<std::int64_t>(ramp_.size());
    if (i >= n) {
      if (!loop_) return false;
      i %= n;
    }
    *v = ramp_[static_cast<size_t>(i)];
    return true;
  }
  // The first `frames` rendered values (16-bit units, before the output's gain), NaN once ended.
  std::vector<double> Frames(int frames) const {
    std::vector<double> out;
    std::int64_t pos = 0;
    double frac = 0.0;
    for (int j = 0; j < frames; ++j) {
      double now = 0.0;
      if (!At(pos, &now)) {
        out.push_back(std::nan(""));
        continue;
      }
      double next = 0.0;
      const bool hasNext = At(pos + 1, &next);
      switch (route_) {
        case FormulaRoute::kDirectSound: out.push_back(now); break;
        case FormulaRoute::kXAudio2: {
          // The voice interpolates within what is queued; past the last frame it holds.
          if (frac == 0.0 || !hasNext) next = now;
          const float a = static_cast<float>(now / 32768.0);
          const float b = static_cast<float>(next / 32768.0);
          out.push_back((a + (b - a) * static_cast<float>(frac)) * 32768.0);
          break;
        }
        default:
          if (!hasNext) next = 0.0;
          out.push_back(now + (next - now) * frac);
          break;
      }
      frac += step_;
      while (frac >= 1.0) {
        frac -= 1.0;
        ++pos;
      }
    }
    return out;
  }

 private:
  FormulaRoute route_;
  std::vector<std::int16_t> ramp_;
  bool loop_;
  double step_ = 1.0;
};

TEST_P(OutputFormulaTest, FrequenciesAndLoopWrapsFollowTheOutputsOwnResampling) {
  struct Row {
    int hz;  // -1: the data's own rate
    int frames;
    bool loop;
  };
  const Row rows[] = {{-1, 1500, false}, {22050, 1500, false}, {33075, 1500, false}, {11025, 1500, false},
                      {88200, 1500, false}, {100000, 1500, false}, {-1, 100, true}, {22050, 100, true}};
  int failing = 0;
  for (const Row& row : rows) {
    std::vector<std::int16_t> ramp;
    for (int i = 0; i < row.frames; ++i) ramp.push_back(static_cast<std::int16_t>(1000 + 11 * i));
    const int h = Load(ramp, 1);
    ASSERT_NE(h, -1);
    ASSERT_EQ(SetSoundHandleFrequency(row.hz, h), 0);
    ASSERT_EQ(PlaySoundHandle(h, row.loop ? DX_PLAYTYPE_LOOP : DX_PLAYTYPE_BACK, 1), 0);
    const int span = 1200;
    const std::vector<double> out = Take(4096 + span);
    int first = -1;
    for (size_t i = 0; i < out.size(); i += 2) {
      if (out[i] != 0.0) {
        first = static_cast<int>(i / 2);
        break;
      }
    }
    ASSERT_GE(first, 0) << row.hz;
    ASSERT_LE(first, 4096) << row.hz;
    const std::vector<double> want = RampRender(GetParam(), ramp, row.hz, row.loop).Frames(span);
    int bad = -1;
    for (int j = 0; j < span && bad < 0; ++j) {
      const double w = std::isnan(want[static_cast<size_t>(j)]) ? 0.0 : Rendered(want[static_cast<size_t>(j)], 1.0f, true);
      const double got = out[static_cast<size_t>(first + j) * 2];
      if (std::fabs(got - w) > std::max(Tolerance(), Int16() ? 0.0 : 2e-6) ||
          out[static_cast<size_t>(first + j) * 2 + 1] != got) {
        bad = j;
      }
    }
    if (bad >= 0) ++failing;
    EXPECT_LT(bad, 0) << FormulaRouteName(GetParam()) << " hz " << row.hz << " loop " << row.loop << " frame " << bad << ": got "
                      << out[static_cast<size_t>(first + std::max(bad, 0)) * 2] << " want "
                      << want[static_cast<size_t>(std::max(bad, 0))];
    StopSoundHandle(h, 0);
    DeleteSoundHandle(h);
    Take(4096);
  }
  EXPECT_EQ(failing, 0) << "failing rows";
}

// A loop point makes a stream whose ring each output refills and plays on its own terms; the
// jumps back land on the exact sample, with the handle's volume and pan on the ring's buffer.
TEST_P(OutputFormulaTest, AStreamJumpsBackOnTheExactSampleWithItsGains) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 12000; ++i) samples.push_back(static_cast<std::int16_t>(1000 + (i * 13) % 15000));
  WaveLayout w;
  w.data = Samples16(samples);
  w.smpl = true;
  w.loopStart = 3000;
  w.loopEnd = 10000;
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(h, -1);
  ASSERT_EQ(Sound_GetRecord(h)->kind, 1);
  ASSERT_EQ(SetSoundHandleVolume(200, h), 0);
  ASSERT_EQ(SetSoundHandlePan(-3000, h), 0);
  const SideGains g = Gains(FormulaLevelOf255(200), -3000);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  std::vector<double> out;
  for (int pulled = 0; pulled < 40000; pulled += 256) {
    Sound_UpdateStreams();
    const std::vector<double> part = Take(256);
    out.insert(out.end(), part.begin(), part.end());
  }
  size_t first = 0;
  while (first < out.size() && out[first] == 0.0) first += 2;
  ASSERT_LE(first / 2 + 31000, out.size() / 2);
  int bad = -1;
  for (int i = 0; i < 31000 && bad < 0; ++i) {
    const int x = i < 10000 ? samples[static_cast<size_t>(i)] : samples[static_cast<size_t>(3000 + (i - 10000) % 7000)];
    if (std::fabs(out[first + 2 * static_cast<size_t>(i)] - Rendered(x, g.left, false)) > Tolerance() ||
        std::fabs(out[first + 2 * static_cast<size_t>(i) + 1] - Rendered(x, g.right, false)) > Tolerance()) {
      bad = i;
    }
  }
  EXPECT_LT(bad, 0) << FormulaRouteName(GetParam()) << " frame " << bad;
  DeleteSoundHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputFormulaTest,
                         ::testing::Values(FormulaRoute::kDirectSound, FormulaRoute::kXAudio2, FormulaRoute::kWasapiFloat,
                                           FormulaRoute::kWasapiInt16, FormulaRoute::kAsio),
                         [](const ::testing::TestParamInfo<FormulaRoute>& info) { return std::string(FormulaRouteName(info.param)); });

// DirectSound places a 3D sound by the library's own rule: the distance along the radius, the
// listener's cone, and a pan toward the left that lowers the level (the right side is not
// counted); the result goes through the same volume rule as any sound.
class DirectSound3DFormulaTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    AudioStandIn_SetEnumeratorFails(1);
    g_sound.flag3D = 1;
    Start(nullptr);
    ASSERT_EQ(g_sound.selfMixing, 0);
    ASSERT_EQ(g_sound.xaudio2, 0);
  }
  void TearDown() override {
    Stop();
    g_sound.flag3D = 0;
  }
};

TEST_F(DirectSound3DFormulaTest, PlacedSoundsRenderWithTheLevelOfTheirPlace) {
  std::vector<std::int16_t> samples(441, 20000);
  WaveLayout w;
  w.data = Samples16(samples);
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(h, -1);
  const float places[][2] = {{0.0f, 0.01f}, {0.0f, 7.0f}, {0.0f, 13.9f}, {0.0f, 14.5f}, {0.0f, 40.0f}, {-5.0f, 0.0f},
                             {5.0f, 0.0f},  {-3.0f, 3.0f}, {3.0f, -3.0f}, {0.0f, -7.0f}, {-20.0f, 0.0f}, {0.0f, 0.0f}};
  int failing = 0;
  for (const auto& place : places) {
    SOUND_HANDLE_DATA* record = Sound_GetRecord(h);
    record->position3D[0] = place[0];
    record->position3D[1] = 0.0f;
    record->position3D[2] = place[1];
    ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1), 0);
    const std::vector<float> out = Pull(64);
    StopSoundHandle(h, 0);
    // The rule, with the listener at its start-up place and cone.
    const float d = std::max(std::sqrt(place[0] * place[0] + place[1] * place[1]), 1e-13f);
    const float distance = d > 14.0f ? 0.0f : 1.0f - d / 14.0f;
    const float ux = place[0] / d;
    const float angle = 2.0f * std::acos(std::clamp(place[1] / d, -1.0f, 1.0f));
    const float inner = 2.6179940f;
    const float outer = 5.7595868f;
    float cone = angle < inner ? 1.0f : angle > outer ? 0.75f : 1.0f + (0.75f - 1.0f) * (angle - inner) / (outer - inner);
    const float pan3D = std::clamp(ux, -0.8f, 0.8f);
    const float level = (pan3D < 0.0f ? 1.0f + pan3D : 1.0f) * cone * distance;
    const int v = level <= 0.0f ? -10000 : std::max(static_cast<int>(20.0f * std::log10(level) * 100.0f), -10000);
    const SideGains g = DirectSoundGains(v, 0);
    const double want = 20000 / 32768.0 * g.left;
    // One hundredth of a decibel either way: the level is truncated from single precision.
    const double slack = want * 0.0012 + 1e-7;
    const bool ok = std::fabs(out[40] - want) <= slack && std::fabs(out[41] - want) <= slack;
    if (!ok) ++failing;
    EXPECT_TRUE(ok) << "at " << place[0] << ", " << place[1] << ": got " << out[40] << ", " << out[41] << " want " << want;
  }
  EXPECT_EQ(failing, 0) << "failing places";
  DeleteSoundHandle(h);
}

}  // namespace
}  // namespace ZeRad
