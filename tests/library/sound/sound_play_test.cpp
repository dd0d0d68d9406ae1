// The sound system end to end on the pull device: start-up through WASAPI (and DirectSound when
// WASAPI cannot start), loading WAVE images, playing, volumes and pan, duplicates, positions,
// loop points that turn a sound into a stream, streams across their ring, pause and resume,
// and a restart after a default-device change. Rendered samples are compared exactly, aligned
// on the first non-silent frame (the output runs ahead of the first play).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "library/core/log.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

std::vector<std::uint8_t> MonoWave(const std::vector<std::int16_t>& samples, int rate = 44100) {
  WaveLayout w;
  w.rate = rate;
  w.data = Samples16(samples);
  return BuildWave(w);
}

// Distinct, never-silent values, so every frame identifies its sample.
std::vector<std::int16_t> Marked(int frames) {
  std::vector<std::int16_t> out(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) out[static_cast<size_t>(i)] = static_cast<std::int16_t>(1 + i % 30000);
  return out;
}

// The left values from the first sounding frame on, as 16-bit samples.
std::vector<int> LeftFromStart(const std::vector<float>& stereo, int frames) {
  const int first = FirstSound(stereo);
  std::vector<int> out;
  if (first < 0) return out;
  for (int i = first; i < first + frames && static_cast<size_t>(i) * 2 < stereo.size(); ++i) {
    out.push_back(static_cast<int>(std::lround(stereo[static_cast<size_t>(i) * 2] * 32768.0f)));
  }
  return out;
}

TEST(SoundStartUp, DeleteAllBeforeStartFails) { EXPECT_EQ(DeleteAllSoundHandles(), -1); }

// The start-up deletes the sounds as DeleteAllSoundHandles does, the library's current music
// slot with them: the first start of a program reads it as every later start does.
TEST(SoundStartUp, StartsWithNoCurrentMusicHandle) {
  g_sound.globalMusicHandle = 0;
  AudioDevice_SetPullMode(1, nullptr);
  ASSERT_EQ(SoundConvert_Initialize(), 0);
  ASSERT_EQ(Sound_Initialize(), 0);
  EXPECT_EQ(g_sound.globalMusicHandle, -1);
  Sound_Terminate();
  SoundConvert_Terminate();
  AudioDevice_SetPullMode(0, nullptr);
}

TEST_F(SoundSystemTest, StartsOnWasapiSelfMixing) {
  EXPECT_EQ(Sound_Output_IsAvailable(), 1);
  EXPECT_EQ(g_sound.selfMixing, 1);
  EXPECT_EQ(g_sound.output.isFloat, 1);
  // The play thread feeds the device: nothing of the game's may hold it up.
  EXPECT_EQ(GetThreadPriority(g_soundOutput.playThread.ThreadHandle), THREAD_PRIORITY_TIME_CRITICAL);
  EXPECT_EQ(Sound_Initialize(), -1);
  EXPECT_EQ(Sound_Output_Initialize(), -1);
  EXPECT_EQ(g_sound8To16Table[0], -32768);
  EXPECT_EQ(g_sound8To16Table[255], 32767);
  EXPECT_EQ(g_soundSineTable[0], 0);
  EXPECT_EQ(g_soundSineTable[16384], 16384);
}

TEST_F(SoundSystemTest, PlaysAWaveExactly) {
  const std::vector<std::int16_t> samples = Marked(3000);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 3, -1);
  ASSERT_NE(h, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(h), 3000);
  EXPECT_EQ(GetSoundHandleTotalTime(h), 68);
  EXPECT_EQ(GetSoundHandleFrequency(h), 44100);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  const std::vector<float> out = Pull(12000);
  const std::vector<int> left = LeftFromStart(out, 3000);
  ASSERT_EQ(left.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], samples[static_cast<size_t>(i)]) << i;
  // Mono plays on both sides, and nothing follows the end.
  const int first = FirstSound(out);
  EXPECT_EQ(out[static_cast<size_t>(first) * 2 + 1], out[static_cast<size_t>(first) * 2]);
  EXPECT_EQ(out[static_cast<size_t>(first + 3000) * 2], 0.0f);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  EXPECT_EQ(DeleteSoundHandle(h), 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), -1);
}

TEST_F(SoundSystemTest, VolumeCurvesAndPan) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(100));
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  struct Case {
    int old;
    int volume;
    int level;
  };
  const Case cases[] = {{1, 128, -299}, {0, 128, -1496}, {0, 255, 0}, {0, 0, -10000}, {1, 1, -2406}, {0, 1, -10000}};
  for (const Case& c : cases) {
    SetSoundOldVolumeCurve(c.old);
    ASSERT_EQ(SetSoundHandleVolume(c.volume, h), 0);
    EXPECT_EQ(s->channelVolumeDb[0], c.level) << c.old << " " << c.volume;
    EXPECT_EQ(Sound_GetChannelVolumeLevel(0, h), c.level + 10000);
  }
  SetSoundOldVolumeCurve(0);
  EXPECT_EQ(SetSoundHandlePan(20000, h), 0);
  EXPECT_EQ(GetSoundHandlePan(h), 10000);
}

TEST_F(SoundSystemTest, PannedQuieterSoundRendersWithItsGains) {
  std::vector<std::int16_t> samples(2000, 16000);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SetSoundHandleVolumeDb(10000 - 2000, h);
  SetSoundHandlePan(2000, h);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  const std::vector<float> out = Pull(8000);
  int first = -1;
  for (size_t i = 1; i < out.size(); i += 2) {
    if (out[i] != 0.0f) {
      first = static_cast<int>(i / 2);
      break;
    }
  }
  ASSERT_GE(first, 0);
  const float g = static_cast<float>(std::pow(10.0, -2000 / 100.0 / 20.0));
  const float p = static_cast<float>(1.0 - std::pow(10.0, -2000 / 100.0 / 20.0));
  EXPECT_EQ(out[static_cast<size_t>(first) * 2], 16000.0f * (g * (1.0f - p) * 0.000030517578f));
  EXPECT_EQ(out[static_cast<size_t>(first) * 2 + 1], 16000.0f * (g * 0.000030517578f));
}

TEST_F(SoundSystemTest, DuplicateBuffersTakeTurnsAndRestartTheOldest) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(44100));
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 3, -1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  ASSERT_EQ(s->bufferCount, 3);
  EXPECT_EQ(s->buffers[1].pcm, s->buffers[0].pcm);
  EXPECT_EQ(s->buffers[2].pcm, s->buffers[0].pcm);
  for (int i = 0; i < 3; ++i) PlaySoundHandle(h, DX_PLAYTYPE_BACK, 0);
  EXPECT_EQ(s->buffers[0].playing + s->buffers[1].playing + s->buffers[2].playing, 3);
  const int current = s->currentBuffer;
  EXPECT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 0), 0);
  EXPECT_EQ(s->currentBuffer, (current + 1) % 3);
  EXPECT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  EXPECT_EQ(s->buffers[s->currentBuffer].position, 0);
  const int copy = DuplicateSoundHandle(h, 2);
  ASSERT_NE(copy, -1);
  EXPECT_EQ(*s->pcmRefCount, 2);
  EXPECT_EQ(DuplicateSoundHandle(h, 11) != -1, true);
  EXPECT_EQ(LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 11, -1), -1);
  DeleteSoundHandle(h);
  EXPECT_EQ(Sound_GetRecord(copy)->pcmData != nullptr, true);
}

TEST_F(SoundSystemTest, PlayPositionAndRestart) {
  const std::vector<std::int16_t> samples = Marked(88200);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_EQ(SetSoundPlayPositionTime(1500, h), 0);
  EXPECT_EQ(GetSoundPlayPositionTime(h), 1500);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 0);
  std::vector<int> left = LeftFromStart(Pull(8000), 1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], samples[66150]);
  StopSoundHandle(h, 0);
  SetSoundPlayPositionTime(1500, h);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  Pull(4096);  // what the output had already mixed
  left = LeftFromStart(Pull(8000), 1);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_LT(left[0], 66150 % 30000 + 1);
}

TEST_F(SoundSystemTest, EndLoopFlagLetsALoopPlayToItsEnd) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(500));
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1);
  Pull(3000);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  StopSoundHandle(h, 1);
  Pull(6000);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

TEST_F(SoundSystemTest, PauseTwiceResumeOnce) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(44100));
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  EXPECT_EQ(Sound_PauseAllSounds(1), 0);
  EXPECT_EQ(Sound_PauseAllSounds(1), 0);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  EXPECT_EQ(s->buffers[0].playing, 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  EXPECT_EQ(Sound_PauseAllSounds(0), 0);
  EXPECT_EQ(s->buffers[0].playing, 1);
  // A sound stopped while paused does not come back.
  Sound_PauseAllSounds(1);
  StopSoundHandle(h, 0);
  Sound_PauseAllSounds(0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

// The sound upkeep drops a sound from the play list once it has played out, but keeps one that
// a deactivation paused while it played: the resume walks that list.
TEST_F(SoundSystemTest, ThePlayListKeepsPausedSoundsAndDropsFinishedOnes) {
  const std::vector<std::uint8_t> shortImage = MonoWave(Marked(200));
  const std::vector<std::uint8_t> longImage = MonoWave(Marked(44100));
  const int done = LoadSoundHandleFromMemImage(shortImage.data(), static_cast<std::int64_t>(shortImage.size()), 1, -1);
  const int paused = LoadSoundHandleFromMemImage(longImage.data(), static_cast<std::int64_t>(longImage.size()), 1, -1);
  ASSERT_EQ(PlaySoundHandle(done, DX_PLAYTYPE_BACK, 1), 0);
  ASSERT_EQ(PlaySoundHandle(paused, DX_PLAYTYPE_BACK, 1), 0);
  Pull(12000);
  ASSERT_EQ(IsSoundHandlePlaying(done), 0);
  ASSERT_EQ(Sound_PauseAllSounds(1), 0);
  EXPECT_EQ(Sound_PrunePlayList(), 0);
  EXPECT_EQ(Sound_GetRecord(done)->inPlayList, 0);
  EXPECT_EQ(Sound_GetRecord(paused)->inPlayList, 1);
  ASSERT_EQ(Sound_PauseAllSounds(0), 0);
  EXPECT_EQ(IsSoundHandlePlaying(paused), 1);
  EXPECT_EQ(Sound_GetRecord(paused)->buffers[0].playing, 1);
  StopSoundHandle(paused, 0);
  EXPECT_EQ(Sound_PrunePlayList(), 0);
  EXPECT_EQ(Sound_GetRecord(paused)->inPlayList, 0);
}

TEST_F(SoundSystemTest, KeptHandlesSurviveDeleteAll) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(10));
  const int kept = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  const int gone = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  Sound_GetRecord(kept)->keep = 1;
  EXPECT_EQ(DeleteAllSoundHandles(), 0);
  EXPECT_NE(Sound_GetRecord(kept), nullptr);
  EXPECT_EQ(Sound_GetRecord(gone), nullptr);
}

TEST_F(SoundSystemTest, SmplLoopMakesAStreamThatJumpsOnTheExactSample) {
  WaveLayout w;
  // The loop is longer than the output's buffer: a jump back is written only after the one
  // before it was heard, so a loop shorter than one output burst cannot keep ahead.
  const std::vector<std::int16_t> samples = Marked(12000);
  w.data = Samples16(samples);
  w.smpl = true;
  w.loopStart = 3000;
  w.loopEnd = 10000;
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 3, -1);
  ASSERT_NE(h, -1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  ASSERT_EQ(s->kind, 1);
  EXPECT_EQ(s->stream.source[0].loopPoint, 3000);
  EXPECT_EQ(s->stream.source[0].loopEnd, 10000);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  const std::vector<int> left = LeftFromStart(PullWithStreams(40000), 10000 + 7000 * 3);
  ASSERT_EQ(left.size(), 31000u);
  for (int i = 0; i < 31000; ++i) {
    const int expected = i < 10000 ? samples[static_cast<size_t>(i)] : samples[static_cast<size_t>(3000 + (i - 10000) % 7000)];
    ASSERT_EQ(left[static_cast<size_t>(i)], expected) << i;
  }
}

TEST_F(SoundSystemTest, StreamCrossesItsRingAndEnds) {
  const std::vector<std::int16_t> samples = Marked(44100 * 2 + 500);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  SetSoundLoadDataType(2);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SetSoundLoadDataType(0);
  ASSERT_NE(h, -1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  ASSERT_EQ(s->kind, 1);
  EXPECT_EQ(s->stream.ringSize, 88200);
  EXPECT_EQ(s->stream.writePosition, 66150);
  EXPECT_EQ(GetSoundHandleTotalSamples(h), 88700);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  const std::vector<float> out = PullWithStreams(44100 * 3);
  const std::vector<int> left = LeftFromStart(out, static_cast<int>(samples.size()) + 100);
  ASSERT_GE(left.size(), samples.size() + 100);
  for (size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(left[i], samples[i]) << i;
  for (size_t i = samples.size(); i < samples.size() + 100; ++i) ASSERT_EQ(left[i], 0) << i;
  PullWithStreams(44100);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  EXPECT_EQ(GetSoundPlayPositionByte(h), 0);
}

// A play without restart that switches between looping and not looping starts the stream
// again from its top once its last source has finished (here by a wrap of the loop). That start
// is a fresh one: a later stop and a play without restart that switches again resumes where the
// stream stopped, as every play without restart does. The stream is longer than the refill
// reads ahead, so that the second play has not read to its end.
TEST_F(SoundSystemTest, ALoopSwitchStartsAgainOnlyAfterTheLastSourceFinished) {
  const std::vector<std::int16_t> samples = Marked(44100 * 3);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  SetSoundLoadDataType(2);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SetSoundLoadDataType(0);
  ASSERT_NE(h, -1);
  // Sounding left values in order.
  const auto heard = [](const std::vector<float>& stereo) {
    std::vector<int> out;
    for (size_t i = 0; i < stereo.size(); i += 2) {
      if (stereo[i] != 0.0f) out.push_back(static_cast<int>(std::lround(stereo[i] * 32768.0f)));
    }
    return out;
  };
  PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1);
  PullWithStreams(44100 * 3 + 6000);
  StopSoundHandle(h, 0);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 0);
  const std::vector<int> fresh = heard(PullWithStreams(8000));
  ASSERT_FALSE(fresh.empty());
  // What the device held from before the stop plays first; then the stream from its top.
  const auto top = std::find(fresh.begin(), fresh.end(), samples[0]);
  ASSERT_NE(top, fresh.end());
  EXPECT_EQ(std::vector<int>(top, top + 100), std::vector<int>(samples.begin(), samples.begin() + 100));
  const int last = fresh.back();
  StopSoundHandle(h, 0);
  PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 0);
  const std::vector<int> resumed = heard(PullWithStreams(4000));
  ASSERT_FALSE(resumed.empty());
  EXPECT_EQ(resumed.front(), last + 1);
  EXPECT_GT(*std::min_element(resumed.begin(), resumed.end()), last);
  DeleteSoundHandle(h);
}

// The stream task writes a playing stream's ring while a self-mixing output's play thread mixes
// it. Here the play thread mixes the whole ring in each block, so that it reads what a refill
// has just written before the task comes back (as when the task runs late and the mixer reaches
// the write position): the samples go into the ring under the mixer's lock, so a block never
// mixes a tick half written, and a thread sanitizer sees them ordered.
TEST_F(SoundSystemTest, StreamRefilledWhileThePlayThreadMixesItsRing) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(44100 * 4));
  SetSoundLoadDataType(2);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SetSoundLoadDataType(0);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1), 0);
  const SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  const int firstWrite = s->stream.writePosition;
  std::atomic<int> blocks{0};
  std::atomic<bool> stop{false};
  std::thread playThread([&blocks, &stop] {
    std::vector<float> out(44100 * 2);
    while (!stop.load()) {
      Sound_MixBuffers(out.data(), out.data() + 1, 8, 44100);
      blocks.fetch_add(1);
      // A pause between blocks, as a device's gives: mixing again at once, the thread took the
      // mixer's lock back before the waiting task woke, and on two free cores the task waited
      // for it for minutes.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 8; ++i) {
    Pull(44100 / 8);  // the device plays on, so that each pass of the task writes a tick
    Sound_UpdateStreams();
    // Two whole blocks after the refill before the task runs again.
    const int seen = blocks.load();
    while (blocks.load() < seen + 2) std::this_thread::yield();
  }
  stop = true;
  playThread.join();
  EXPECT_NE(s->stream.writePosition, firstWrite);
  DeleteSoundHandle(h);
}

TEST_F(SoundSystemTest, LoopPointOnANormalSoundKeepsItsHandleAndSettings) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(4000));
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SetSoundHandlePan(-3000, h);
  SetSoundHandleVolume(200, h);
  const int level = Sound_GetRecord(h)->channelVolumeDb[0];
  EXPECT_EQ(SetSoundLoopPointSample(4000, h), -1);
  ASSERT_EQ(SetSoundLoopPointSample(1000, h), 0);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(s->pan, -3000);
  EXPECT_EQ(s->channelVolumeDb[0], level);
  EXPECT_EQ(GetSoundHandleTotalSamples(h), 4000);
  EXPECT_EQ(s->stream.source[0].repeatMark, 255);
  EXPECT_EQ(SetSoundLoopPointSample(-1, h), 0);
  EXPECT_EQ(s->stream.source[0].repeatMark, 0);
}

TEST_F(SoundSystemTest, DefaultDeviceChangeRestartsTheOutput) {
  Pull(2048);
  std::uint64_t position = 0;
  std::uint64_t frequency = 0;
  ASSERT_EQ(Sound_Output_GetTotalPlaySamples(&position, &frequency), 0);
  EXPECT_EQ(position, 2048u);
  EXPECT_EQ(frequency, 44100u);
  AudioDevice_ReportDeviceChange();
  EXPECT_EQ(g_soundOutput.deviceChanged.load(), 1);
  Sound_Output_CheckDeviceChange();
  EXPECT_EQ(g_soundOutput.deviceChanged.load(), 0);
  // The new client brings a new clock, counting from 0.
  ASSERT_EQ(Sound_Output_GetTotalPlaySamples(&position, &frequency), 0);
  EXPECT_EQ(position, 0u);
  const std::vector<std::uint8_t> image = MonoWave(Marked(100));
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  EXPECT_EQ(LeftFromStart(Pull(6000), 1).size(), 1u);
}

// The output's restart at a default device change against the same run without it. Normal
// sounds (volume, pan, a frequency of their own, looping, one of another rate), a stream with a
// loop point and its own volume, pan and frequency, and a soft-sound player, loud enough
// together to hold the limiter, go on in the restarted output with the very frames the mixer
// gives them in a run without the restart: from the frame after the last one mixed for the old
// device (what that device held unplayed goes with it), on for longer than the stream's loop.
// The frequencies make whole or exactly halved steps, so that the two runs, mixed in blocks of
// other sizes, give the same bits.
TEST_F(SoundSystemTest, EverySoundGoesOnThroughTheOutputsRestartAsWithoutIt) {
  struct Run {
    std::vector<float> out;    // everything pulled, from the output's start
    std::uint64_t started;     // the mixer's clock when the sounds started
    std::uint64_t restarted;   // the mixer's clock when the old device went
    std::size_t restartIndex;  // where the restarted device's output begins in out
    int prefill;               // the silence each device starts with
  };
  const auto run = [this](bool restart) {
    Run r{};
    Stop();
    Start(nullptr);
    r.prefill = static_cast<int>(g_soundOutput.bufferFrames);
    WaveLayout a;
    a.data = Samples16(Ramp(30000, 1, 7));
    WaveLayout b;
    b.rate = 22050;
    b.data = Samples16(Ramp(20000, 1, 11));
    WaveLayout loud;
    loud.channels = 2;
    loud.data = Samples16(std::vector<std::int16_t>(2 * 5000, 30000));
    WaveLayout stream;
    stream.data = Samples16(Ramp(44100, 1, 13));
    std::vector<int> handles;
    for (const WaveLayout* w : {&a, &b, &loud, &stream}) {
      const std::vector<std::uint8_t> image = BuildWave(*w);
      SetSoundLoadDataType(w == &stream ? 2 : 0);
      handles.push_back(LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1));
      SetSoundLoadDataType(0);
      EXPECT_NE(handles.back(), -1);
    }
    struct Setting {
      int levelDb;
      int pan;
      int hz;
    };
    const Setting settings[] = {{-600, -3000, 22050}, {-300, 4000, 33075}, {0, 0, 0}, {-200, 2000, 88200}};
    for (size_t i = 0; i < handles.size(); ++i) {
      SetSoundHandleVolumeDb(settings[i].levelDb + 10000, handles[i]);
      SetSoundHandlePan(settings[i].pan, handles[i]);
      if (settings[i].hz != 0) SetSoundHandleFrequency(settings[i].hz, handles[i]);
    }
    EXPECT_EQ(SetSoundLoopPointSample(30000, handles[3]), 0);
    const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
    std::vector<std::int16_t> frames;
    for (int i = 0; i < 44100 * 3; ++i) frames.insert(frames.end(), {static_cast<std::int16_t>(i % 20000), static_cast<std::int16_t>(-(i % 9000))});
    QueueSoftSoundPlayerData(player, frames.data(), 44100 * 3);
    const auto append = [&r](const std::vector<float>& part) { r.out.insert(r.out.end(), part.begin(), part.end()); };
    append(Pull(3000));
    // Everything starts on one frame of the mixer, the player's ring filled first: the locks
    // in the order the sound thread takes them.
    Lock_Enter(Sound_HandleLock(), __FILE__, __LINE__);
    Lock_Enter(Sound_SoftHandleLock(), __FILE__, __LINE__);
    Lock_Enter(&g_sound.lockSelfMix, __FILE__, __LINE__);
    for (const int h : handles) PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1);
    StartSoftSoundPlayer(player);
    Sound_UpdateSoftSoundPlayers();
    r.started = g_sound.selfMixClock;
    Lock_Leave(&g_sound.lockSelfMix);
    Lock_Leave(Sound_SoftHandleLock());
    Lock_Leave(Sound_HandleLock());
    const auto pull = [&](int count) {
      for (; count > 0; count -= 256) {
        Sound_UpdateStreams();
        Sound_UpdateSoftSoundPlayers();
        append(Pull(256));
      }
    };
    pull(70000);
    if (restart) {
      AudioDevice_ReportDeviceChange();
      Sound_Output_CheckDeviceChange();
      r.restarted = g_sound.deviceClockStart;
      r.restartIndex = r.out.size() / 2;
      EXPECT_EQ(static_cast<int>(g_soundOutput.bufferFrames), r.prefill);
    }
    pull(60000);
    EXPECT_GT(g_sound.limiterActive, 0);
    for (const int h : handles) EXPECT_EQ(IsSoundHandlePlaying(h), 1);
    return r;
  };
  const Run plain = run(false);
  const Run restarted = run(true);
  ASSERT_GT(restarted.restarted, restarted.started);
  const std::uint64_t mixed = restarted.restarted - restarted.started;
  // The restarted output after its silence, frame by frame against the plain run's frames of
  // the same mixer frame.
  const std::size_t from = restarted.restartIndex + static_cast<std::size_t>(restarted.prefill);
  const std::size_t plainFrom = static_cast<std::size_t>(plain.prefill) + plain.started + mixed;
  const std::size_t frames = 50000;
  ASSERT_LE((from + frames) * 2, restarted.out.size());
  ASSERT_LE((plainFrom + frames) * 2, plain.out.size());
  int differing = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < frames * 2; ++i) {
    if (restarted.out[from * 2 + i] != plain.out[plainFrom * 2 + i] && differing++ == 0) first = i / 2;
  }
  EXPECT_EQ(differing, 0) << "first at frame " << first << " after the restart";
  // And before the restart the two runs are one.
  const std::size_t before = restarted.restartIndex - static_cast<std::size_t>(plain.prefill) - restarted.started;
  for (std::size_t i = 0; i < before * 2; i += 97) {
    ASSERT_EQ(restarted.out[(plain.prefill + restarted.started) * 2 + i], plain.out[(plain.prefill + plain.started) * 2 + i]) << i / 2;
  }
}

class DirectSoundRouteTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    AudioStandIn_SetEnumeratorFails(1);
    Start(nullptr);
  }
};

TEST_F(DirectSoundRouteTest, FallsBackAndPlaysThroughNativeBuffers) {
  EXPECT_EQ(g_sound.selfMixing, 0);
  EXPECT_NE(g_soundOutput.directSound, nullptr);
  EXPECT_EQ(g_soundOutput.wasapiUnusable, 1);
  const std::vector<std::int16_t> samples = Marked(2000);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 2, -1);
  ASSERT_NE(h, -1);
  EXPECT_NE(Sound_GetRecord(h)->buffers[0].dsBuffer, nullptr);
  SetSoundHandlePan(5000, h);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  const std::vector<float> out = Pull(3000);
  const float left = DirectSound_SideGain(0, 5000, 0);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(out[static_cast<size_t>(i) * 2 + 1], samples[static_cast<size_t>(i)] / 32768.0f) << i;
    ASSERT_EQ(out[static_cast<size_t>(i) * 2], samples[static_cast<size_t>(i)] / 32768.0f * left) << i;
  }
  EXPECT_EQ(out[2000 * 2 + 1], 0.0f);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
}

TEST_F(DirectSoundRouteTest, VolumeAndPanBecomeDirectSoundValues) {
  WaveLayout w;
  w.channels = 2;
  w.data = Samples16(std::vector<std::int16_t>(200, 20000));
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  struct Case {
    int volumeDb;
    int pan;
    float left;
    float right;
  };
  const Case cases[] = {{0, 5000, DirectSound_SideGain(0, 5000, 0), 1.0f},
                        {0, -5000, 1.0f, DirectSound_SideGain(0, -5000, 1)},
                        {-2000, 0, DirectSound_SideGain(-2000, 0, 0), DirectSound_SideGain(-2000, 0, 1)}};
  for (const Case& c : cases) {
    SetSoundHandleVolumeDb(c.volumeDb + 10000, h);
    SetSoundHandlePan(c.pan, h);
    PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
    const std::vector<float> out = Pull(300);
    EXPECT_EQ(out[0], 20000 / 32768.0f * c.left);
    EXPECT_EQ(out[1], 20000 / 32768.0f * c.right);
  }
}

TEST_F(DirectSoundRouteTest, StreamWithLoopOnTheNativeRing) {
  WaveLayout w;
  // The loop is longer than the output's buffer: a jump back is written only after the one
  // before it was heard, so a loop shorter than one output burst cannot keep ahead.
  const std::vector<std::int16_t> samples = Marked(12000);
  w.data = Samples16(samples);
  w.smpl = true;
  w.loopStart = 3000;
  w.loopEnd = 10000;
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_EQ(Sound_GetRecord(h)->kind, 1);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  const std::vector<int> left = LeftFromStart(PullWithStreams(40000), 31000);
  ASSERT_EQ(left.size(), 31000u);
  for (int i = 0; i < 31000; ++i) {
    const int expected = i < 10000 ? samples[static_cast<size_t>(i)] : samples[static_cast<size_t>(3000 + (i - 10000) % 7000)];
    ASSERT_EQ(left[static_cast<size_t>(i)], expected) << i;
  }
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

TEST_F(SoundSystemTest, LoopPointAloneLoopsUntilTheEndLoopStop) {
  const std::vector<std::int16_t> samples = Marked(12000);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_EQ(SetSoundLoopPointSample(4000, h), 0);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  const std::vector<int> left = LeftFromStart(PullWithStreams(40000), 28000);
  ASSERT_EQ(left.size(), 28000u);
  for (int i = 0; i < 28000; ++i) {
    const int expected = i < 12000 ? samples[static_cast<size_t>(i)] : samples[static_cast<size_t>(4000 + (i - 12000) % 8000)];
    ASSERT_EQ(left[static_cast<size_t>(i)], expected) << i;
  }
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  EXPECT_EQ(StopSoundHandle(h, 1), 0);
  PullWithStreams(44100);
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  // A new play starts from the beginning.
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 0);
  EXPECT_EQ(GetSoundPlayPositionByte(h), 0);
}

// A stop at the end lets the stream finish its pass, but the loop end still ends the data: what
// lies past it is never heard, before or after the stop.
TEST_F(SoundSystemTest, AnEndStopEndsAtTheLoopEnd) {
  WaveLayout w;
  const std::vector<std::int16_t> samples = Marked(12000);
  w.data = Samples16(samples);
  w.smpl = true;
  w.loopStart = 3000;
  w.loopEnd = 10000;
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(h, -1);
  ASSERT_EQ(PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1), 0);
  std::vector<float> out = PullWithStreams(20000);
  ASSERT_EQ(StopSoundHandle(h, 1), 0);
  const std::vector<float> rest = PullWithStreams(44100);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_EQ(IsSoundHandlePlaying(h), 0);
  int pastTheEnd = 0;
  int atTheEnd = 0;
  for (size_t i = 0; i < out.size(); i += 2) {
    const long v = std::lround(out[i] * 32768.0f);
    if (v > 10000) ++pastTheEnd;
    if (v == 10000) ++atTheEnd;
  }
  EXPECT_EQ(pastTheEnd, 0);
  EXPECT_GE(atTheEnd, 2);
}

TEST_F(SoundSystemTest, FrequencyChangesAndResets) {
  const std::vector<std::uint8_t> image = MonoWave(Marked(100), 22050);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  EXPECT_EQ(GetSoundHandleFrequency(h), 22050);
  EXPECT_EQ(SetSoundHandleFrequency(44100, h), 0);
  EXPECT_EQ(GetSoundHandleFrequency(h), 44100);
  EXPECT_EQ(SetSoundHandleFrequency(-1, h), 0);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  EXPECT_EQ(GetSoundHandleFrequency(h), 22050);
  EXPECT_EQ(IsSoundHandlePlaying(-5), -1);
  EXPECT_EQ(PlaySoundHandle(h + 1, DX_PLAYTYPE_BACK, 1), -1);
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

class QuadDeviceTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    const AUDIO_DEVICE_FORMAT quad = {44100, 4, 32, 32, 1};
    Start(&quad);
  }
};

TEST_F(QuadDeviceTest, ChannelsBeyondTheStereoPairAreSilent) {
  EXPECT_EQ(g_sound.output.format.nChannels, 4);
  const std::vector<std::int16_t> samples = Marked(3000);
  const std::vector<std::uint8_t> image = MonoWave(samples);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  std::vector<float> out(8000 * 4, 9.0f);
  for (int done = 0; done < 8000; done += 500) {
    ASSERT_EQ(AudioDevice_Pull(reinterpret_cast<std::uint8_t*>(out.data() + done * 4), 500), 0);
  }
  int first = -1;
  for (int i = 0; i < 8000; ++i) {
    ASSERT_EQ(out[static_cast<size_t>(i) * 4 + 2], 0.0f) << i;
    ASSERT_EQ(out[static_cast<size_t>(i) * 4 + 3], 0.0f) << i;
    if (first < 0 && out[static_cast<size_t>(i) * 4] != 0.0f) first = i;
  }
  ASSERT_GE(first, 0);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_EQ(out[static_cast<size_t>(first + i) * 4], samples[static_cast<size_t>(i)] / 32768.0f);
    ASSERT_EQ(out[static_cast<size_t>(first + i) * 4 + 1], samples[static_cast<size_t>(i)] / 32768.0f);
  }
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

// Exclusive mode on a device that takes only 48000 Hz 24-bit samples in 32-bit containers:
// the format table is tried rates first, then sample formats, and the mixer writes 24-bit words.
class ExclusiveDeviceTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    g_soundOutput.wasapiExclusive = 1;
    const AUDIO_DEVICE_FORMAT deep = {48000, 2, 32, 24, 0};
    Start(&deep);
  }
  void TearDown() override {
    Stop();
    g_soundOutput.wasapiExclusive = 0;
  }
};

TEST_F(ExclusiveDeviceTest, OpensTheFirstSupportedFormatAndPlaysEventDriven) {
  ASSERT_EQ(g_soundOutput.wasapiExclusive, 1);
  EXPECT_EQ(g_soundOutput.deviceFormat.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(g_soundOutput.deviceFormat.Format.wBitsPerSample, 32);
  EXPECT_EQ(g_soundOutput.deviceFormat.Samples.wValidBitsPerSample, 24);
  EXPECT_NE(g_soundOutput.event, nullptr);
  const std::vector<std::int16_t> samples = Marked(2000);
  const std::vector<std::uint8_t> image = MonoWave(samples, 48000);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  std::vector<std::uint32_t> out(8000 * 2);
  for (int done = 0; done < 8000; done += 512) {
    const int n = 8000 - done < 512 ? 8000 - done : 512;
    ASSERT_EQ(AudioDevice_Pull(reinterpret_cast<std::uint8_t*>(out.data() + done * 2), n), 0);
  }
  int first = -1;
  for (int i = 0; i < 8000 && first < 0; ++i) {
    if (out[static_cast<size_t>(i) * 2] != 0) first = i;
  }
  ASSERT_GE(first, 0);
  ASSERT_LE(first + 2000, 8000);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(out[static_cast<size_t>(first + i) * 2], static_cast<std::uint32_t>(static_cast<std::uint16_t>(samples[static_cast<size_t>(i)])) * 256u) << i;
  }
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

// A driver that claims every exclusive format but opens only its own (48000 Hz, 24 bits in
// 32-bit containers): the refused initialisation walks the format table from its first entry,
// rates first, and stays in exclusive mode with the entry the device takes.
class LenientExclusiveDeviceTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    g_soundOutput.wasapiExclusive = 1;
    AudioStandIn_SetFormatCheckAcceptsAll(1);
    const AUDIO_DEVICE_FORMAT deep = {48000, 2, 32, 24, 0};
    Start(&deep);
  }
  void TearDown() override {
    Stop();
    AudioStandIn_SetFormatCheckAcceptsAll(0);
    g_soundOutput.wasapiExclusive = 0;
  }
};

TEST_F(LenientExclusiveDeviceTest, ARefusedInitialisationTriesTheFormatTable) {
  EXPECT_EQ(g_soundOutput.wasapiExclusive, 1) << "still exclusive";
  EXPECT_EQ(g_soundOutput.deviceFormat.Format.nSamplesPerSec, 48000u);
  EXPECT_EQ(g_soundOutput.deviceFormat.Format.wBitsPerSample, 32);
  EXPECT_EQ(g_soundOutput.deviceFormat.Samples.wValidBitsPerSample, 24);
  EXPECT_EQ(g_sound.output.validBits, 24);
  EXPECT_NE(g_soundOutput.event, nullptr);
}

}  // namespace
}  // namespace ZeRad
