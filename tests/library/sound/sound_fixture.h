// What the sound suites share: WAVE images built in memory, the mixer set up alone (no output,
// no threads) for sample-exact checks, and the whole sound system started on the pull device,
// whose frames the test takes itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "library/core/memory.h"
#include "library/core/threads.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"
#include "library/sound/sound_output.h"
#include "platform/audio/audio_com.h"
#include "platform/audio/audio_device.h"
#include "platform/audio/dsound.h"
#include "platform/audio/wasapi.h"

namespace ZeRad {

// A WAVE file image: "RIFF"/"WAVE", an optional chunk before "fmt ", the format chunk, the
// data chunk, and an optional "smpl" chunk before or after the data.
struct WaveLayout {
  int formatTag = 1;
  int channels = 1;
  int rate = 44100;
  int bits = 16;
  int fmtBytes = 16;
  std::vector<std::uint8_t> data;
  bool smpl = false;
  bool smplBeforeData = false;
  std::uint32_t loopStart = 0;
  std::uint32_t loopEnd = 0;
  int smplBytes = 60;
  std::string riff = "RIFF";
  std::string form = "WAVE";
  bool dataBeforeFmt = false;
  std::int64_t dataSizeOverride = -1;
};

inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 0xFF);
  out.push_back((v >> 8) & 0xFF);
}
inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
inline void PutId(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }

inline std::vector<std::uint8_t> BuildWave(const WaveLayout& w) {
  std::vector<std::uint8_t> fmt;
  Put16(fmt, static_cast<std::uint32_t>(w.formatTag));
  Put16(fmt, static_cast<std::uint32_t>(w.channels));
  Put32(fmt, static_cast<std::uint32_t>(w.rate));
  const int block = w.channels * w.bits / 8;
  Put32(fmt, static_cast<std::uint32_t>(w.rate * block));
  Put16(fmt, static_cast<std::uint32_t>(block));
  Put16(fmt, static_cast<std::uint32_t>(w.bits));
  while (static_cast<int>(fmt.size()) < w.fmtBytes) fmt.push_back(0);
  std::vector<std::uint8_t> smpl;
  if (w.smpl) {
    PutId(smpl, "smpl");
    Put32(smpl, static_cast<std::uint32_t>(w.smplBytes));
    std::vector<std::uint8_t> body(static_cast<size_t>(w.smplBytes), 0);
    if (w.smplBytes >= 52) {
      std::memcpy(&body[44], &w.loopStart, 4);
      std::memcpy(&body[48], &w.loopEnd, 4);
    }
    smpl.insert(smpl.end(), body.begin(), body.end());
  }
  std::vector<std::uint8_t> out;
  PutId(out, w.riff.c_str());
  Put32(out, 0);
  PutId(out, w.form.c_str());
  std::vector<std::uint8_t> fmtChunk;
  PutId(fmtChunk, "fmt ");
  Put32(fmtChunk, static_cast<std::uint32_t>(fmt.size()));
  fmtChunk.insert(fmtChunk.end(), fmt.begin(), fmt.end());
  std::vector<std::uint8_t> dataChunk;
  PutId(dataChunk, "data");
  Put32(dataChunk, static_cast<std::uint32_t>(w.dataSizeOverride >= 0 ? w.dataSizeOverride : static_cast<std::int64_t>(w.data.size())));
  dataChunk.insert(dataChunk.end(), w.data.begin(), w.data.end());
  if (w.data.size() % 2 == 1) dataChunk.push_back(0);
  if (w.dataBeforeFmt) {
    out.insert(out.end(), dataChunk.begin(), dataChunk.end());
    out.insert(out.end(), fmtChunk.begin(), fmtChunk.end());
  } else {
    out.insert(out.end(), fmtChunk.begin(), fmtChunk.end());
    if (w.smplBeforeData) out.insert(out.end(), smpl.begin(), smpl.end());
    out.insert(out.end(), dataChunk.begin(), dataChunk.end());
    if (!w.smplBeforeData) out.insert(out.end(), smpl.begin(), smpl.end());
  }
  const std::uint32_t riffSize = static_cast<std::uint32_t>(out.size() - 8);
  std::memcpy(&out[4], &riffSize, 4);
  return out;
}

inline std::vector<std::uint8_t> Samples16(const std::vector<std::int16_t>& values) {
  std::vector<std::uint8_t> out(values.size() * 2);
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

// A 16-bit ramp: sample i of channel c is (i * step + c * 1000) wrapped into 16 bits.
inline std::vector<std::int16_t> Ramp(int frames, int channels, int step = 7) {
  std::vector<std::int16_t> out;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int16_t>((i * step + c * 1000) % 30000 - 15000));
  }
  return out;
}

// The mixer set up alone, as a self-mixing back end would leave it, without output or threads.
class MixerAloneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound_FillTables();
    Lock_Initialize(&g_sound.lockSelfMix);
    DataList_Initialize(&g_sound.selfMixHead, &g_sound.selfMixTail);
    g_sound.selfMixing = 1;
    g_sound.outputRate = 44100;
    g_sound.halfOutputRate = 22050;
    g_sound.selfMixClock = 0;
    g_sound.limiterActive = 0;
    g_sound.limiterCount = 0;
    g_sound.limiterStartGain = 0.0f;
    SetOutput(2, 16, 16, 0);
  }
  void TearDown() override {
    for (SOUNDBUFFER& b : buffers_) {
      if (b.valid) Sound_Buffer_Terminate(&b);
    }
    MemFree(g_sound.workBuffer);
    g_sound.workBuffer = nullptr;
    g_sound.workCapacity = 0;
    g_sound.selfMixing = 0;
    Lock_Delete(&g_sound.lockSelfMix);
  }
  void SetOutput(int channels, int container, int valid, int isFloat) {
    g_sound.output.format = {static_cast<WORD>(isFloat ? 3 : 1), static_cast<WORD>(channels), 44100, 0,
                             static_cast<WORD>(channels * container / 8), static_cast<WORD>(container), 0};
    g_sound.output.validBits = valid;
    g_sound.output.isFloat = isFloat;
    ASSERT_EQ(Sound_SelfMix_AllocWorkBuffer(isFloat, 64), 0);
  }
  // A buffer holding the given 16-bit (or raw) samples.
  SOUNDBUFFER* MakeBuffer(const std::vector<std::uint8_t>& bytes, int channels, int rate, int bits) {
    buffers_.emplace_back();
    SOUNDBUFFER* b = &buffers_.back();
    std::memset(b, 0, sizeof *b);
    const WAVEFORMATEX f = {1, static_cast<WORD>(channels), static_cast<DWORD>(rate), static_cast<DWORD>(rate * channels * bits / 8),
                            static_cast<WORD>(channels * bits / 8), static_cast<WORD>(bits), 0};
    EXPECT_EQ(Sound_Buffer_Create(b, static_cast<std::uint32_t>(bytes.size()), &f, nullptr, 0), 0);
    std::memcpy(b->pcm->data, bytes.data(), bytes.size());
    return b;
  }
  // Mixes count stereo 16-bit frames.
  std::vector<std::int16_t> Mix16(int count) {
    std::vector<std::int16_t> out(static_cast<size_t>(count) * 2, 0x5555);
    EXPECT_EQ(Sound_MixBuffers(out.data(), out.data() + 1, 4, count), 0);
    return out;
  }
  std::vector<float> MixFloat(int count) {
    std::vector<float> out(static_cast<size_t>(count) * 2, 9.0f);
    EXPECT_EQ(Sound_MixBuffers(out.data(), out.data() + 1, 8, count), 0);
    return out;
  }
  std::deque<SOUNDBUFFER> buffers_;
};

// The whole sound system on the pull device (float stereo 44100 Hz unless a test chooses).
class SoundSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(nullptr); }
  void TearDown() override { Stop(); }
  void Start(const AUDIO_DEVICE_FORMAT* format) {
    AudioDevice_SetPullMode(1, format);
    ASSERT_EQ(SoundConvert_Initialize(), 0);
    ASSERT_EQ(Sound_Initialize(), 0);
    started_ = true;
  }
  void Stop() {
    if (!started_) return;
    Sound_Terminate();
    SoundConvert_Terminate();
    AudioStandIn_SetEnumeratorFails(0);
    AudioDevice_SetPullMode(0, nullptr);
    g_soundOutput.wasapiUnusable = 0;
    started_ = false;
  }
  // Takes frames from the device; float stereo.
  // Takes frames from the device in pieces no larger than the output's buffer; float stereo.
  std::vector<float> Pull(int frames) {
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int done = 0; done < frames;) {
      const int n = frames - done < 512 ? frames - done : 512;
      EXPECT_EQ(AudioDevice_Pull(reinterpret_cast<std::uint8_t*>(out.data() + static_cast<size_t>(done) * 2), n), 0);
      done += n;
    }
    return out;
  }
  // Takes frames in small pieces, running the stream task between them as the sound thread
  // would, so that streams keep up with a test that reads faster than real time.
  std::vector<float> PullWithStreams(int frames) {
    std::vector<float> all;
    while (frames > 0) {
      const int n = frames < 256 ? frames : 256;
      Sound_UpdateStreams();
      const std::vector<float> part = Pull(n);
      all.insert(all.end(), part.begin(), part.end());
      frames -= n;
    }
    return all;
  }
  bool started_ = false;
};

// Index of the first frame whose left or right value is not 0, or -1.
inline int FirstSound(const std::vector<float>& stereo) {
  for (size_t i = 0; i < stereo.size(); ++i) {
    if (stereo[i] != 0.0f) return static_cast<int>(i / 2);
  }
  return -1;
}

}  // namespace ZeRad
