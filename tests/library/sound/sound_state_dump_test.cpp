// The dump of the sound state: every field of every record it lists is there (a field added to a
// record and left out of the dump fails here), and the output's restart, each way the library
// restarts it, leaves every field of every sound as a run without the restart has it: a 3D
// sound heard from a moved listener, sounds with their own per-channel volumes, pan, frequency,
// reverb block, a stream with a loop point, a soft-sound player, paused through a restart and
// resumed, and the ends asked for (stop at the end) reached after one; then the samples.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>

#include "fixtures/declared_fields.h"
#include "library/sound/sound_state_dump.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

using StreamState = decltype(SOUND_HANDLE_DATA::stream);
using BeepState = std::remove_extent_t<decltype(SOUND_SYSTEM::beep)>;

TEST(SoundStateDump, ListsEveryFieldOfEveryRecord) {
  if (!plavo_test::CompilerListsFields()) GTEST_SKIP() << plavo_test::kFieldsNotChecked;
  using plavo_test::FieldsOf;
  plavo_test::ExpectEveryFieldDumped(Sound_DumpedRecordFields(),
                                     {
                                         {"HANDLELINK", FieldsOf<HANDLELINK>()},
                                         {"DATALINK", FieldsOf<DATALINK>()},
                                         {"HANDLEHEAD", FieldsOf<HANDLEHEAD>()},
                                         {"WAVEFORMATEX", FieldsOf<WAVEFORMATEX>()},
                                         {"SOUND_PCM_BLOCK", FieldsOf<SOUND_PCM_BLOCK>()},
                                         {"X3DAUDIO_VECTOR", FieldsOf<X3DAUDIO_VECTOR>()},
                                         {"X3DAUDIO_CONE", FieldsOf<X3DAUDIO_CONE>()},
                                         {"X3DAUDIO_EMITTER", FieldsOf<X3DAUDIO_EMITTER>()},
                                         {"X3DAUDIO_LISTENER", FieldsOf<X3DAUDIO_LISTENER>()},
                                         {"SOUNDBUFFER", FieldsOf<SOUNDBUFFER>()},
                                         {"STREAM_FUNCS", FieldsOf<STREAM_FUNCS>()},
                                         {"SOUNDCONV", FieldsOf<SOUNDCONV>()},
                                         {"STREAMSOUND_SOURCE", FieldsOf<STREAMSOUND_SOURCE>()},
                                         {"SoundStreamState", FieldsOf<StreamState>()},
                                         {"SOUND_HANDLE_DATA", FieldsOf<SOUND_HANDLE_DATA>()},
                                         {"RINGBUFFER", FieldsOf<RINGBUFFER>()},
                                         {"SOFTSOUND_HANDLE_DATA", FieldsOf<SOFTSOUND_HANDLE_DATA>()},
                                         {"SOUND_OUTPUT_DESC", FieldsOf<SOUND_OUTPUT_DESC>()},
                                         {"SoundBeep", FieldsOf<BeepState>()},
                                         {"SOUND_SYSTEM", FieldsOf<SOUND_SYSTEM>()},
                                     });
}

// The lines of `after` that differ from `before` (by field name), as "-line" and "+line".
// Lines whose field name ends in one of `nearly` may differ by one in their number.
std::vector<std::string> Differences(const std::vector<std::string>& before, const std::vector<std::string>& after,
                                     const std::set<std::string>& expected, const std::set<std::string>& nearly) {
  const auto keyOf = [](const std::string& line) { return line.substr(0, line.find('=')); };
  const auto near = [&](const std::string& key, const std::string& a, const std::string& b) {
    for (const std::string& suffix : nearly) {
      if (key.size() < suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      const long long x = std::stoll(a.substr(a.find('=') + 1));
      const long long y = std::stoll(b.substr(b.find('=') + 1));
      return x - y <= 1 && y - x <= 1;
    }
    return false;
  };
  std::map<std::string, std::string> old;
  for (const std::string& line : before) old[keyOf(line)] = line;
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const std::string& line : after) {
    const std::string key = keyOf(line);
    seen.insert(key);
    if (expected.count(key) != 0) continue;
    const auto found = old.find(key);
    if (found == old.end()) {
      out.push_back("+" + line);
    } else if (found->second != line && !near(key, found->second, line)) {
      out.push_back("-" + found->second);
      out.push_back("+" + line);
    }
  }
  for (const auto& [key, line] : old) {
    if (seen.count(key) == 0 && expected.count(key) == 0) out.push_back("-" + line);
  }
  return out;
}

// One way the output restarts: the device it starts on and the one a default-device change
// brings, in shared or in exclusive mode.
struct RestartWay {
  const char* name;
  int exclusive;
  AUDIO_DEVICE_FORMAT before;
  AUDIO_DEVICE_FORMAT after;
  // The system's lines the restart changes by design.
  std::set<std::string> changed;
  // Fields the restart may move by one: a buffer's start on the mixer's clock, played on after
  // the clock was taken over in another rate's frames (the fraction of a frame the conversion
  // truncates).
  std::set<std::string> nearly = {};
};

class SoundRestartDumpTest : public SoundSystemTest, public ::testing::WithParamInterface<RestartWay> {
 protected:
  void SetUp() override {}
  void TearDown() override {
    Stop();
    g_soundOutput.wasapiExclusive = 0;
    g_sound.flag3D = 0;
    SetSoundOldVolumeCurve(0);
  }

  // What one run recorded: the dumps at each point of the scene, by name, and the frames the
  // devices played, with where each device's frames begin and the mixer's frame they begin at.
  struct Run {
    std::vector<std::pair<std::string, std::vector<std::string>>> dumps;
    std::vector<std::uint8_t> out;  // every device frame pulled, in order
    struct Device {
      std::size_t firstFrame;      // its first frame in out (its silence before the mixer's)
      std::size_t prefill;         // the silent frames it started with
      std::uint64_t mixerStart;    // the mixer's frame its first mixed frame is
    };
    std::vector<Device> devices;
    int frameBytes = 0;
  };

  // Takes frames from the device a period at a time, each time waiting until the mixer has
  // filled the device again and then running the stream and player tasks, as the sound thread
  // would: both runs refill at the same frames of the mixer, however their threads are timed.
  void PullSettled(Run& r, int frames) {
    const int period = static_cast<int>(g_soundOutput.bufferFrames);
    ASSERT_GT(period, 0);
    for (; frames > 0; frames -= period) {
      const std::size_t at = r.out.size();
      r.out.resize(at + static_cast<std::size_t>(period) * r.frameBytes);
      ASSERT_EQ(AudioDevice_Pull(r.out.data() + at, period), 0);
      expectedClock_ += static_cast<std::uint64_t>(period);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (;;) {
        Lock_Enter(&g_sound.lockSelfMix, __FILE__, __LINE__);
        const std::uint64_t clock = g_sound.selfMixClock;
        Lock_Leave(&g_sound.lockSelfMix);
        if (clock == expectedClock_) break;
        ASSERT_LT(clock, expectedClock_);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the mixer stopped at " << clock;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      Sound_UpdateStreams();
      Sound_UpdateSoftSoundPlayers();
    }
  }

  void Restart(Run& r, const AUDIO_DEVICE_FORMAT& format) {
    AudioDevice_SetPullMode(1, &format);
    AudioDevice_ReportDeviceChange();
    Sound_Output_CheckDeviceChange();
    ASSERT_EQ(Sound_Output_IsAvailable(), 1);
    ASSERT_EQ(g_sound.selfMixing, 1);
    ASSERT_EQ(g_soundOutput.wasapiExclusive, GetParam().exclusive);
    expectedClock_ = g_sound.selfMixClock;
    AddDevice(r);
  }

  void AddDevice(Run& r) {
    r.frameBytes = AudioDevice_GetFormat().channels * AudioDevice_GetFormat().bits / 8;
    r.devices.push_back({r.out.size() / static_cast<std::size_t>(r.frameBytes), g_soundOutput.bufferFrames, expectedClock_});
  }

  // The dumps of the system, of each sound and of the player. Handle numbers count on from one
  // start of the sound system to the next: each is written as its place in the scene.
  void Record(Run& r, const char* point, const std::vector<int>& sounds, int player) {
    std::vector<std::string> lines = Sound_DumpSystemState();
    for (std::size_t i = 0; i < sounds.size(); ++i) {
      const std::vector<std::string> more = Sound_DumpHandleState(sounds[i]);
      EXPECT_FALSE(more.empty()) << sounds[i];
      for (const std::string& line : more) lines.push_back(std::to_string(i) + "." + line);
    }
    const std::vector<std::string> more = Sound_DumpSoftSoundState(player);
    EXPECT_FALSE(more.empty());
    lines.insert(lines.end(), more.begin(), more.end());
    std::vector<int> handles = sounds;
    handles.push_back(player);
    for (std::string& line : lines) {
      // The handle manager's check number of a record counts the records made since its type
      // was registered: the second run's are other numbers.
      if (line.find(".head.checkValue=") != std::string::npos) line.erase(line.find('=') + 1);
      for (std::size_t i = 0; i < handles.size(); ++i) {
        const std::string number = std::to_string(handles[i]);
        for (std::size_t at = line.find(number); at != std::string::npos; at = line.find(number, at + 1)) {
          const bool whole = (at == 0 || !std::isdigit(static_cast<unsigned char>(line[at - 1]))) &&
                             (at + number.size() == line.size() || !std::isdigit(static_cast<unsigned char>(line[at + number.size()])));
          if (whole) line.replace(at, number.size(), "<handle " + std::to_string(i) + ">");
        }
      }
    }
    r.dumps.emplace_back(point, std::move(lines));
  }

  // The scene, with the output restarted while every sound plays and while every sound is paused
  // when `restart` is set. A device of another rate plays its frames at another pace than the
  // plain run's: without `sameRate` the output restarts only while paused, and the scene ends
  // where the mixer would run on the new device.
  Run Scene(bool restart, bool sameRate) {
    const RestartWay& way = GetParam();
    Run r;
    Stop();
    g_soundOutput.wasapiExclusive = way.exclusive;
    Start(&way.before);
    expectedClock_ = 0;
    AddDevice(r);
    // The sound thread waits while the test holds the two locks it takes: the streams and the
    // players are refilled at the test's points alone.
    struct Locks {
      Locks() {
        Lock_Enter(Sound_HandleLock(), __FILE__, __LINE__);
        Lock_Enter(Sound_SoftHandleLock(), __FILE__, __LINE__);
      }
      ~Locks() {
        Lock_Leave(Sound_SoftHandleLock());
        Lock_Leave(Sound_HandleLock());
      }
    };
    const auto locks = std::make_unique<Locks>();

    // The listener moved, turned and given its own cone; the X3DAudio listener too.
    const float position[3] = {1.5f, 0.25f, -2.0f};
    const float front[3] = {0.6f, 0.0f, 0.8f};
    const float velocity[3] = {0.125f, 0.0f, -0.5f};
    std::memcpy(g_sound.listenerPosition, position, sizeof position);
    std::memcpy(g_sound.listenerFront, front, sizeof front);
    std::memcpy(g_sound.listenerVelocity, velocity, sizeof velocity);
    g_sound.listenerConeInner = 1.5f;
    g_sound.listenerConeOuter = 4.5f;
    g_sound.listenerInnerVolume = 0.875f;
    g_sound.listenerOuterVolume = 0.5f;
    X3DAUDIO_LISTENER& listener = Sound_XAudio2_Listener();
    listener.Position = {3.0f, 1.0f, 2.0f};
    listener.Velocity = {0.5f, 0.0f, 0.0f};
    listener.OrientFront = {1.0f, 0.0f, 0.0f};
    SetSoundOldVolumeCurve(1);

    // A 3D sound of two buffers, a stereo sound of another rate, a stream, and a loud sound
    // that holds the limiter.
    WaveLayout mono;
    mono.data = Samples16(Ramp(30000, 1, 7));
    WaveLayout stereo;
    stereo.channels = 2;
    stereo.rate = 22050;
    stereo.data = Samples16(Ramp(12000, 2, 11));
    WaveLayout stream;
    stream.data = Samples16(Ramp(44100, 1, 13));
    WaveLayout loud;
    loud.channels = 2;
    loud.data = Samples16(std::vector<std::int16_t>(2 * 5000, 30000));
    g_sound.flag3D = 1;
    const std::vector<std::uint8_t> monoImage = BuildWave(mono);
    const int sound3D = LoadSoundHandleFromMemImage(monoImage.data(), static_cast<std::int64_t>(monoImage.size()), 2, -1);
    g_sound.flag3D = 0;
    const std::vector<std::uint8_t> stereoImage = BuildWave(stereo);
    const int plain = LoadSoundHandleFromMemImage(stereoImage.data(), static_cast<std::int64_t>(stereoImage.size()), 1, -1);
    SetSoundLoadDataType(2);
    const std::vector<std::uint8_t> streamImage = BuildWave(stream);
    const int streamed = LoadSoundHandleFromMemImage(streamImage.data(), static_cast<std::int64_t>(streamImage.size()), 1, -1);
    SetSoundLoadDataType(0);
    const std::vector<std::uint8_t> loudImage = BuildWave(loud);
    const int held = LoadSoundHandleFromMemImage(loudImage.data(), static_cast<std::int64_t>(loudImage.size()), 1, -1);
    EXPECT_NE(sound3D, -1);
    EXPECT_NE(plain, -1);
    EXPECT_NE(streamed, -1);
    EXPECT_NE(held, -1);
    const std::vector<int> sounds = {sound3D, plain, streamed, held};

    SOUND_HANDLE_DATA* s3 = Sound_GetRecord(sound3D);
    const float at[3] = {4.0f, 0.0f, 3.0f};
    const float moving[3] = {0.5f, 0.0f, -0.25f};
    std::memcpy(s3->position3D, at, sizeof at);
    std::memcpy(s3->velocity3D, moving, sizeof moving);
    s3->radius3D = 20.0f;
    s3->reverb3D = 1;
    for (int i = 0; i < 64; ++i) s3->reverbParam[i] = static_cast<std::uint8_t>(i * 3 + 1);
    SetSoundHandlePan(1500, sound3D);
    SetSoundHandleFrequency(22050, sound3D);
    SetSoundHandleVolume(200, plain);
    SetSoundHandlePan(-2500, plain);
    SetSoundHandleFrequency(11025, plain);
    SetSoundHandleVolumeDb(10000 - 400, streamed);
    SetSoundHandlePan(3000, streamed);
    SetSoundHandleFrequency(88200, streamed);
    EXPECT_EQ(SetSoundLoopPointSample(30000, streamed), 0);
    // Every channel its own volume (the mixer hears the first; the rest are the sound's own).
    for (const int h : sounds) {
      SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
      for (int ch = 0; ch < 8; ++ch) {
        s->channelVolumeDb[ch] = -150 * (ch + 1) - 37 * (h & 3);
        s->channelVolume255[ch] = 240 - 9 * ch;
      }
    }
    const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
    EXPECT_NE(player, -1);
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 44100 * 3; ++i) {
      frames.push_back(static_cast<std::int16_t>(i % 20000));
      frames.push_back(static_cast<std::int16_t>(-(i % 9000)));
    }
    EXPECT_EQ(QueueSoftSoundPlayerData(player, frames.data(), 44100 * 3), 0);

    // Everything starts on one frame of the mixer.
    Lock_Enter(&g_sound.lockSelfMix, __FILE__, __LINE__);
    for (const int h : sounds) EXPECT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1), 0);
    EXPECT_EQ(StartSoftSoundPlayer(player), 0);
    Sound_UpdateSoftSoundPlayers();
    Lock_Leave(&g_sound.lockSelfMix);

    PullSettled(r, 20000);
    EXPECT_GT(g_sound.limiterActive, 0);
    Record(r, "playing", sounds, player);
    if (restart && sameRate) Restart(r, way.after);
    Record(r, "right after a restart while playing", sounds, player);
    if (sameRate) {
      PullSettled(r, 15000);
      Record(r, "played on", sounds, player);
    }
    // The stream and the stereo sound are to stop at their ends; then every sound pauses.
    EXPECT_EQ(StopSoundHandle(plain, 1), 0);
    EXPECT_EQ(StopSoundHandle(streamed, 1), 0);
    EXPECT_EQ(Sound_PauseAllSounds(1), 0);
    EXPECT_EQ(Sound_PauseSoftSoundPlayers(1), 0);
    Record(r, "paused", sounds, player);
    if (restart) Restart(r, way.after);
    Record(r, "right after a restart while paused", sounds, player);
    if (sameRate) {
      PullSettled(r, 5000);
      Record(r, "paused on", sounds, player);
    }
    EXPECT_EQ(Sound_PauseAllSounds(0), 0);
    EXPECT_EQ(Sound_PauseSoftSoundPlayers(0), 0);
    Record(r, "resumed", sounds, player);
    if (sameRate) {
      PullSettled(r, 60000);
      EXPECT_EQ(IsSoundHandlePlaying(plain), 0);
      EXPECT_EQ(IsSoundHandlePlaying(streamed), 0);
      EXPECT_EQ(IsSoundHandlePlaying(sound3D), 1);
      Record(r, "the ends reached", sounds, player);
    }
    return r;
  }

  std::uint64_t expectedClock_ = 0;
};

// A device of the same format, the same in exclusive mode, and one of another rate: its frames
// go at another pace than the plain run's, so that way is compared where the mixer has not
// run on it yet (at the restart, and paused), and its samples are not compared.
const RestartWay kWays[] = {
    {"shared", 0, {44100, 2, 32, 32, 1}, {44100, 2, 32, 32, 1}, {"system.deviceClockStart"}},
    {"exclusive", 1, {44100, 2, 16, 16, 0}, {44100, 2, 16, 16, 0}, {"system.deviceClockStart"}},
    {"another rate",
     0,
     {44100, 2, 32, 32, 1},
     {48000, 2, 32, 32, 1},
     {"system.deviceClockStart", "system.selfMixClock", "system.outputRate", "system.halfOutputRate",
      "system.startDelayStep", "system.output.format.nSamplesPerSec", "system.output.format.nAvgBytesPerSec",
      "system.workCapacity", "system.startDelayAccumulator"},
     {".startSample"}},
};

TEST_P(SoundRestartDumpTest, EveryFieldGoesOnThroughTheRestartAsWithoutIt) {
  const RestartWay& way = GetParam();
  const bool sameRate = way.before.rate == way.after.rate;
  const Run plainRun = Scene(false, sameRate);
  const Run restarted = Scene(true, sameRate);
  ASSERT_EQ(plainRun.dumps.size(), restarted.dumps.size());
  for (std::size_t i = 0; i < plainRun.dumps.size(); ++i) {
    const auto& [point, lines] = restarted.dumps[i];
    EXPECT_GT(lines.size(), 1000u) << point;
    EXPECT_EQ(Differences(plainRun.dumps[i].second, lines, way.changed, way.nearly), std::vector<std::string>{}) << point;
  }
  if (!sameRate) return;
  // The frames each device of the restarted run played after its silence, against the plain
  // run's frames of the same mixer frames.
  const auto frameAt = [](const Run& r, std::size_t index) {
    return std::vector<std::uint8_t>(r.out.begin() + static_cast<std::ptrdiff_t>(index) * r.frameBytes,
                                     r.out.begin() + static_cast<std::ptrdiff_t>(index + 1) * r.frameBytes);
  };
  const std::size_t plainFrames = plainRun.out.size() / static_cast<std::size_t>(plainRun.frameBytes);
  const std::size_t frames = restarted.out.size() / static_cast<std::size_t>(restarted.frameBytes);
  std::size_t compared = 0;
  for (std::size_t d = 0; d < restarted.devices.size(); ++d) {
    const auto& device = restarted.devices[d];
    const std::size_t end = d + 1 < restarted.devices.size() ? restarted.devices[d + 1].firstFrame : frames;
    for (std::size_t j = device.firstFrame + device.prefill; j < end; ++j) {
      const std::size_t plainIndex = plainRun.devices[0].prefill + device.mixerStart + (j - device.firstFrame - device.prefill);
      ASSERT_LT(plainIndex, plainFrames);
      ASSERT_EQ(frameAt(restarted, j), frameAt(plainRun, plainIndex)) << "device " << d << ", its frame " << j - device.firstFrame;
      ++compared;
    }
  }
  EXPECT_GT(compared, 90000u);
}

INSTANTIATE_TEST_SUITE_P(Ways, SoundRestartDumpTest, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<RestartWay>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace ZeRad
