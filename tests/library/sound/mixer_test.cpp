// The software mixer, sample by sample: silence, direct and resampled buffers, looping and
// ending, gains and pan, the limiter and its release, and every output sample format.
#include <cmath>

#include "sound_fixture.h"

namespace ZeRad {
namespace {

// Silence takes time as well: 8 pairs move the clock from 0 to 8 and a limiter release already
// under way from 5 to 13, so a fade does not stall while nothing plays.
TEST_F(MixerAloneTest, EmptyListGivesSilenceAndStillAdvancesTheClock) {
  g_sound.limiterActive = 1;
  g_sound.limiterCount = 5;
  g_sound.limiterStartGain = 0.5f;
  const std::vector<std::int16_t> out = Mix16(8);
  for (std::int16_t v : out) EXPECT_EQ(v, 0);
  EXPECT_EQ(g_sound.selfMixClock, 8u);
  EXPECT_EQ(g_sound.limiterCount, 13);
}

TEST_F(MixerAloneTest, NotSelfMixingRefusesAndTouchesNothing) {
  g_sound.selfMixing = 0;
  std::int16_t out[4] = {1, 2, 3, 4};
  // The arguments are the left and right destinations, the step in bytes between frames, and the
  // frame count; interleaved 16-bit stereo therefore passes out, out + 1 and 4. The refusal has to
  // come before the first write and before the clock moves.
  EXPECT_EQ(Sound_MixBuffers(out, out + 1, 4, 2), -1);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(g_sound.selfMixClock, 0u);
  g_sound.selfMixing = 1;
}

// Three frames meet a block of five, so the last two pairs must be filled with silence. Positions
// count frames, not samples, hence 3 rather than 6. The mix itself unlinks the ended buffer: the
// list is empty when the head sentinel points straight at the tail.
TEST_F(MixerAloneTest, PlainStereoBufferIsCopiedAndEndsMidBlock) {
  const std::vector<std::int16_t> samples = {100, -100, 200, -200, 300, -300};
  SOUNDBUFFER* b = MakeBuffer(Samples16(samples), 2, 44100, 16);
  ASSERT_EQ(Sound_Buffer_Play(b, 0), 0);
  const std::vector<std::int16_t> out = Mix16(5);
  const std::vector<std::int16_t> expected = {100, -100, 200, -200, 300, -300, 0, 0, 0, 0};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(b->playing, 0);
  EXPECT_EQ(b->inSelfMixList, 0);
  EXPECT_EQ(b->position, 3);
  EXPECT_EQ(b->compPosition, 3);
  EXPECT_EQ(g_sound.selfMixHead.next, &g_sound.selfMixTail);
}

// Eight output frames over a loop of three pass the end twice and leave the position at 8 - 2 * 3
// = 2. The mono source is written to both sides.
TEST_F(MixerAloneTest, LoopingBufferShorterThanTheBlockWrapsAgainAndAgain) {
  SOUNDBUFFER* b = MakeBuffer(Samples16({10, 20, 30}), 1, 44100, 16);
  Sound_Buffer_Play(b, 1);
  const std::vector<std::int16_t> out = Mix16(8);
  const std::vector<std::int16_t> expected = {10, 10, 20, 20, 30, 30, 10, 10, 20, 20, 30, 30, 10, 10, 20, 20};
  EXPECT_EQ(out, expected);
  EXPECT_EQ(b->position, 2);
  EXPECT_EQ(b->playing, 1);
}

TEST_F(MixerAloneTest, HalfRateBufferInterpolatesAndEndsInSilence) {
  SOUNDBUFFER* b = MakeBuffer(Samples16({1000, 3000, 2000}), 1, 22050, 16);
  Sound_Buffer_Play(b, 0);
  // At 22050 Hz each output frame advances half a source frame. The frame after the last counts as
  // zero, so the sixth value is (2000 + 0) / 2 = 1000, and only then does the buffer end.
  const std::vector<std::int16_t> out = Mix16(8);
  // Every second sample is the mean of its neighbours; after the last frame comes silence.
  const std::vector<std::int16_t> left = {out[0], out[2], out[4], out[6], out[8], out[10], out[12], out[14]};
  const std::vector<std::int16_t> expected = {1000, 2000, 3000, 2500, 2000, 1000, 0, 0};
  EXPECT_EQ(left, expected);
  EXPECT_EQ(b->playing, 0);
}

// When looping, the neighbour of the last frame is frame zero, not silence: the fourth value is
// (3000 + 1000) / 2 = 2000, where a buffer that ends would give 1500.
TEST_F(MixerAloneTest, LoopingHalfRateBufferInterpolatesTowardFrameZero) {
  SOUNDBUFFER* b = MakeBuffer(Samples16({1000, 3000}), 1, 22050, 16);
  Sound_Buffer_Play(b, 1);
  const std::vector<std::int16_t> out = Mix16(6);
  const std::vector<std::int16_t> left = {out[0], out[2], out[4], out[6], out[8], out[10]};
  const std::vector<std::int16_t> expected = {1000, 2000, 3000, 2000, 1000, 2000};
  EXPECT_EQ(left, expected);
}

// The only frame is its own neighbour here, so both the wrap of the position and the wrap of the
// neighbour are tried at the smallest loop length; a read past the end would show as a value other
// than 1234.
TEST_F(MixerAloneTest, OneFrameLoopStaysOnItsOneFrame) {
  SOUNDBUFFER* b = MakeBuffer(Samples16({1234}), 1, 22050, 16);
  Sound_Buffer_Play(b, 1);
  const std::vector<std::int16_t> out = Mix16(6);
  for (std::int16_t v : out) EXPECT_EQ(v, 1234);
}

TEST_F(MixerAloneTest, VolumeAndPanCurves) {
  struct Case {
    int volume;
    int pan;
    float left;
    float right;
  };
  // Volume is in hundredths of a decibel, so -2000 gives 10^(-2000 / 2000) = 0.1. Pan weakens only
  // the side it moves away from: 2000 leaves the right at 1.0 and the left at 1 - 0.9 = 0.1. At
  // -10000 the gain is exactly zero, where the formula alone would give 0.00001.
  const Case cases[] = {
      {-2000, 0, 0.1f, 0.1f},
      {0, 10000, 0.0f, 1.0f},
      {0, -10000, 1.0f, 0.0f},
      {0, 2000, 0.1f, 1.0f},  // pan factor 0.9
      {-10000, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "volume " << c.volume << " pan " << c.pan);
    SOUNDBUFFER* b = MakeBuffer(Samples16({10000, 10000}), 2, 44100, 16);
    Sound_Buffer_SetVolumeAll(b, c.volume);
    Sound_Buffer_SetPan(b, c.pan);
    Sound_Buffer_Play(b, 0);
    const std::vector<std::int16_t> out = Mix16(1);
    const float g = c.volume <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, c.volume / 2000.0));
    // The expected samples are built from the buffer's own factor because the conversion to
    // integer truncates: a gain a hair under 0.1 would turn 1000 into 999.
    const float p = b->panFactor;
    const float gl = p > 0 ? g * (1.0f - p) : g;
    const float gr = p < 0 ? (1.0f + p) * g : g;
    EXPECT_NEAR(gl, c.left, 1e-5);
    EXPECT_NEAR(gr, c.right, 1e-5);
    EXPECT_EQ(out[0], static_cast<std::int16_t>(static_cast<std::int32_t>(10000.0f * gl)));
    EXPECT_EQ(out[1], static_cast<std::int16_t>(static_cast<std::int32_t>(10000.0f * gr)));
    // One of the two frames is still unplayed, so without the stop it would be added to the next
    // case's output.
    Sound_Buffer_Stop(b, 0);
  }
}

TEST_F(MixerAloneTest, LimiterHalvesAClippingSumAndReleasesOverHalfASecond) {
  std::vector<std::int16_t> loud(44100, 32767);
  SOUNDBUFFER* a = MakeBuffer(Samples16(loud), 1, 44100, 16);
  SOUNDBUFFER* b = MakeBuffer(Samples16(loud), 1, 44100, 16);
  Sound_Buffer_Play(a, 0);
  Sound_Buffer_Play(b, 0);
  // Both buffers at full scale sum to 65534, and 32767 / 65534 gives the starting gain of 0.5.
  std::vector<std::int16_t> out = Mix16(4);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(g_sound.limiterActive, 1);
  EXPECT_NEAR(g_sound.limiterStartGain, 0.5f, 1e-6);
  Sound_Buffer_Stop(a, 0);
  Sound_Buffer_Stop(b, 0);
  // A quiet buffer after the clip is scaled by the rising gain, back to 1.0 after 22050 pairs.
  std::vector<std::int16_t> quiet(30000, 10000);
  SOUNDBUFFER* q = MakeBuffer(Samples16(quiet), 1, 44100, 16);
  Sound_Buffer_Play(q, 0);
  out = Mix16(22050);
  // The four pairs of the clipping block already count towards the release, so the gain here is
  // about 0.50009 and 10000 comes out as 5000. The 22050 pairs of this block then carry the count
  // past the end of the release.
  const float gain1 = 0.5f + 0.5f * 4.0f / 22050.0f;
  EXPECT_EQ(out[0], static_cast<std::int16_t>(static_cast<std::int32_t>(10000.0f * gain1)));
  EXPECT_LT(out[0], 10000);
  EXPECT_EQ(g_sound.limiterActive, 0);
  out = Mix16(1);
  EXPECT_EQ(out[0], 10000);
}

TEST_F(MixerAloneTest, FloatOutputScalesTo16BitRange) {
  SetOutput(2, 32, 32, 1);
  SOUNDBUFFER* b = MakeBuffer(Samples16({16384, -32768}), 2, 44100, 16);
  Sound_Buffer_Play(b, 0);
  const std::vector<float> out = MixFloat(2);
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_FLOAT_EQ(out[1], -1.0f);
  // The buffer has a single frame, so the second pair is silence.
  EXPECT_FLOAT_EQ(out[2], 0.0f);
}

TEST_F(MixerAloneTest, OneOutputChannelWritesTheMeanToTheLeftOnly) {
  SetOutput(1, 16, 16, 0);
  SOUNDBUFFER* b = MakeBuffer(Samples16({1000, 3001}), 2, 44100, 16);
  Sound_Buffer_Play(b, 0);
  std::int16_t out[2] = {7, 7};
  ASSERT_EQ(Sound_MixBuffers(out, nullptr, 2, 1), 0);
  // The mean (1000 + 3001) / 2 = 2000.5 is truncated to 2000. With one channel the right pointer
  // may be null.
  EXPECT_EQ(out[0], 2000);
  EXPECT_EQ(out[1], 7);
}

TEST_F(MixerAloneTest, IntegerContainersOf24And32Bits) {
  struct Case {
    int container;
    int valid;
    std::vector<std::uint8_t> bytes;
  };
  // The 16-bit value -1 is moved to the top of the valid bits, lowest byte first: 24 valid bits
  // give 0xFFFF00 and 32 give 0xFFFF0000. In the 32-bit container with 24 valid bits the top byte
  // stays zero; the sign is not carried into it.
  const Case cases[] = {
      {32, 24, {0x00, 0xFF, 0xFF, 0x00}},
      {24, 24, {0x00, 0xFF, 0xFF}},
      {32, 32, {0x00, 0x00, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.container * 100 + c.valid);
    SetOutput(1, c.container, c.valid, 0);
    SOUNDBUFFER* b = MakeBuffer(Samples16({-1}), 1, 44100, 16);
    Sound_Buffer_Play(b, 0);
    std::vector<std::uint8_t> out(8, 0xAA);
    ASSERT_EQ(Sound_MixBuffers(out.data(), nullptr, c.container / 8, 1), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(c.bytes.size())), c.bytes);
  }
}

TEST_F(MixerAloneTest, EightAndTwentyFourBitSources) {
  SOUNDBUFFER* eight = MakeBuffer({0, 255, 128}, 1, 44100, 8);
  Sound_Buffer_Play(eight, 0);
  std::vector<std::int16_t> out = Mix16(3);
  EXPECT_EQ(out[0], -32768);
  EXPECT_EQ(out[2], 32767);
  // Unsigned 8-bit values widen as v * 257 - 32768, which reaches both ends of the 16-bit range
  // exactly: 0 gives -32768 and 255 gives 65535 - 32768 = 32767.
  EXPECT_EQ(out[4], 128 * 257 - 32768);
  SOUNDBUFFER* deep = MakeBuffer({0x11, 0x34, 0x12}, 1, 44100, 24);
  Sound_Buffer_Play(deep, 0);
  out = Mix16(1);
  // The three bytes form 0x123411, lowest first; the lowest byte is dropped. The 8-bit buffer has
  // used up its three frames and adds nothing.
  EXPECT_EQ(out[0], 0x1234);
}

TEST_F(MixerAloneTest, AWorkBufferThatCannotGrowFailsTheBlockAndKeepsTheOldOne) {
  void* before = g_sound.workBuffer;
  const int capacity = g_sound.workCapacity;
  std::int16_t out[2];
  // The output holds one pair only, so the failure must come before any sample is written. Buffer
  // and capacity have to stay a matching pair, as the one-frame block below mixes with them again.
  EXPECT_EQ(Sound_MixBuffers(out, out + 1, 4, 0x40000000), -1);
  EXPECT_EQ(g_sound.workBuffer, before);
  EXPECT_EQ(g_sound.workCapacity, capacity);
  EXPECT_EQ(Sound_MixBuffers(out, out + 1, 4, 1), 0);
}

TEST_F(MixerAloneTest, BufferLockSplitsAtTheEndAndPositionsStayInside) {
  std::vector<std::int16_t> samples(100, 0);
  SOUNDBUFFER* b = MakeBuffer(Samples16(samples), 1, 44100, 16);
  void* a = nullptr;
  int an = 0;
  void* c = nullptr;
  int cn = 0;
  // Offsets and sizes are in bytes: the buffer has 200, so a lock of 200 from 160 gives 40 up to
  // the end and the other 160 from the start of the data.
  ASSERT_EQ(Sound_Buffer_Lock(b, 80 * 2, 100 * 2, &a, &an, &c, &cn), 0);
  EXPECT_EQ(an, 20 * 2);
  EXPECT_EQ(cn, 80 * 2);
  EXPECT_EQ(c, b->pcm->data);
  // Byte 200 is one past the last frame and is refused; byte 198, the start of frame 99, is the
  // last position accepted.
  EXPECT_EQ(Sound_Buffer_SetPosition(b, 100 * 2), -1);
  EXPECT_EQ(Sound_Buffer_SetPosition(b, 99 * 2), 0);
  int hz = 0;
  // A frequency of 0 selects the rate the buffer was made with, while a pan out of range is
  // clamped and still reported as success.
  Sound_Buffer_SetFrequency(b, 0);
  Sound_Buffer_GetFrequency(b, &hz);
  EXPECT_EQ(hz, 44100);
  EXPECT_EQ(Sound_Buffer_SetPan(b, 10001), 0);
  EXPECT_EQ(b->pan, 10000);
}

TEST_F(MixerAloneTest, DuplicatesShareOneBlockUntilTheLastGoes) {
  SOUNDBUFFER* b = MakeBuffer(Samples16({1, 2}), 1, 44100, 16);
  buffers_.emplace_back();
  SOUNDBUFFER* d = &buffers_.back();
  std::memset(d, 0, sizeof *d);
  // The duplicate takes a reference to the same sample block instead of copying it; terminating
  // the source drops one reference, and the samples must stay readable through the other.
  ASSERT_EQ(Sound_Buffer_Duplicate(d, b, 0), 0);
  EXPECT_EQ(d->pcm, b->pcm);
  EXPECT_EQ(b->pcm->refCount, 2);
  Sound_Buffer_Terminate(b);
  EXPECT_EQ(d->pcm->refCount, 1);
  EXPECT_EQ(d->pcm->data[0], 1);
}

}  // namespace
}  // namespace ZeRad
