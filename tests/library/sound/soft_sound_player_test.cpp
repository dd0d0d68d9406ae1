// Soft-sound players through their public interface: silence before any data (never the
// uncleared ring), queued frames played in order, and refusals of data handles.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/sound/sound_fixture.h"

namespace ZeRad {
namespace {

class SoftSoundPlayerTest : public SoundSystemTest {
 protected:
  // Pulls frames while running the player task between pieces, as the sound thread would.
  std::vector<float> PullWithPlayers(int frames) {
    std::vector<float> all;
    while (frames > 0) {
      const int n = frames < 256 ? frames : 256;
      Sound_UpdateSoftSoundPlayers();
      const std::vector<float> part = Pull(n);
      all.insert(all.end(), part.begin(), part.end());
      frames -= n;
    }
    return all;
  }
};

TEST_F(SoftSoundPlayerTest, SilenceFirstThenQueuedFramesInOrder) {
  const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_NE(player, -1);
  ASSERT_EQ(StartSoftSoundPlayer(player), 0);
  // Nothing queued: a whole second of the ring plays as silence.
  EXPECT_EQ(FirstSound(PullWithPlayers(44100)), -1);
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 4000; ++i) frames.insert(frames.end(), {static_cast<std::int16_t>(i + 1), static_cast<std::int16_t>(-i - 1)});
  ASSERT_EQ(QueueSoftSoundPlayerData(player, frames.data(), 4000), 0);
  EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 4000);
  const std::vector<float> out = PullWithPlayers(8000);
  const int first = FirstSound(out);
  ASSERT_GE(first, 0);
  for (int i = 0; i < 4000; i += 500) {
    EXPECT_NEAR(out[static_cast<size_t>(first + i) * 2], (i + 1) / 32768.0f, 1e-6f) << i;
    EXPECT_NEAR(out[static_cast<size_t>(first + i) * 2 + 1], -(i + 1) / 32768.0f, 1e-6f) << i;
  }
  EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 0);
  EXPECT_EQ(StopSoftSoundPlayer(player), 0);
  EXPECT_EQ(DeleteSoftSoundPlayer(player), 0);
  EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), -1);
}

// Each pass writes up to 1/32 second past the play position, in whole frames: 5512.5 bytes of
// 16-bit stereo at 44100 Hz make 1379 frames. The first pass, with the play position still at
// 0, fills twice that from the queue.
TEST_F(SoftSoundPlayerTest, APassFillsTwoThirtySecondsOfASecondInWholeFrames) {
  const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_NE(player, -1);
  std::vector<std::int16_t> frames(4000 * 2, 1000);
  ASSERT_EQ(QueueSoftSoundPlayerData(player, frames.data(), 4000), 0);
  ASSERT_EQ(StartSoftSoundPlayer(player), 0);
  Sound_UpdateSoftSoundPlayers();
  Sound_UpdateSoftSoundPlayers();
  EXPECT_EQ(GetSoftSoundPlayerQueuedFrames(player), 4000 - 2 * 1379);
  EXPECT_EQ(DeleteSoftSoundPlayer(player), 0);
}

// A deactivation pauses a started player and the activation plays it again; a player that had
// not started stays silent.
TEST_F(SoftSoundPlayerTest, PauseAndResumeOnlyBringBackStartedPlayers) {
  const int started = CreateSoftSoundPlayer(2, 16, 44100, 0);
  const int idle = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_EQ(StartSoftSoundPlayer(started), 0);
  SOFTSOUND_HANDLE_DATA* a = Sound_GetSoftRecord(started);
  SOFTSOUND_HANDLE_DATA* b = Sound_GetSoftRecord(idle);
  ASSERT_EQ(Sound_PauseSoftSoundPlayers(1), 0);
  EXPECT_EQ(Sound_Buffer_IsPlaying(&a->ring), 0);
  EXPECT_EQ(Sound_PauseSoftSoundPlayers(1), 0);
  ASSERT_EQ(Sound_PauseSoftSoundPlayers(0), 0);
  EXPECT_EQ(Sound_Buffer_IsPlaying(&a->ring), 1);
  EXPECT_EQ(Sound_Buffer_IsPlaying(&b->ring), 0);
  EXPECT_EQ(a->pauseRecorded, 0);
  EXPECT_EQ(b->pauseRecorded, 0);
  EXPECT_EQ(DeleteSoftSoundPlayer(started), 0);
  EXPECT_EQ(DeleteSoftSoundPlayer(idle), 0);
}

// A counter in each frame (left: its low 15 bits, right: the rest) so that the output shows
// which frame of the producer it plays; 0 is silence.
std::vector<std::int16_t> CountedFrames(int first, int count) {
  std::vector<std::int16_t> out;
  for (int i = first; i < first + count; ++i) out.insert(out.end(), {static_cast<std::int16_t>(i & 0x7FFF), static_cast<std::int16_t>(i >> 15)});
  return out;
}
std::vector<int> CountsPlayed(const std::vector<float>& stereo) {
  std::vector<int> out;
  for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
    const int count = static_cast<int>(stereo[i] * 32768.0f) + static_cast<int>(stereo[i + 1] * 32768.0f) * 32768;
    if (count != 0) out.push_back(count);
  }
  return out;
}

// The task's first pass fills a started player's ring from where the ring plays, not from its
// top: the play position of a ring started while the output runs is past its top by the time
// the task comes (here a thousand frames later), and filled from the top the ring went unfed,
// its producer's frames not taken, for most of a second.
TEST_F(SoftSoundPlayerTest, TheFirstPassFillsFromWhereTheRingPlays) {
  Pull(3000);
  const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_NE(player, -1);
  const std::vector<std::int16_t> frames = CountedFrames(1, 44100);
  ASSERT_EQ(QueueSoftSoundPlayerData(player, frames.data(), 44100), 0);
  ASSERT_EQ(StartSoftSoundPlayer(player), 0);
  Pull(1000);
  const std::vector<int> heard = CountsPlayed(PullWithPlayers(44100 / 4));
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front(), 1);
  int breaks = 0;
  for (size_t i = 1; i < heard.size(); ++i) breaks += heard[i] != heard[i - 1] + 1;
  EXPECT_EQ(breaks, 0);
  EXPECT_GT(static_cast<int>(heard.size()), 44100 / 4 - 4096);
  EXPECT_EQ(DeleteSoftSoundPlayer(player), 0);
}

// The first pass writes where the mixer reads the ring next, so that the producer's first frame
// is the first one mixed after the start, however far the device has played into the silence it
// started with. Here the device has played a thousand frames of that silence and the mixer none:
// a pass that wrote from the play position read from the device's clock began the frames a
// thousand frames late, and by an amount that changed with when the output was last fed.
TEST_F(SoftSoundPlayerTest, TheFirstPassWritesWhereTheMixerReadsNext) {
  const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
  ASSERT_NE(player, -1);
  const std::vector<std::int16_t> frames = CountedFrames(1, 44100);
  ASSERT_EQ(QueueSoftSoundPlayerData(player, frames.data(), 44100), 0);
  // The locks in the order the sound thread takes them; the mixer waits while the device plays
  // its first silence.
  Lock_Enter(Sound_HandleLock(), __FILE__, __LINE__);
  Lock_Enter(Sound_SoftHandleLock(), __FILE__, __LINE__);
  Lock_Enter(&g_sound.lockSelfMix, __FILE__, __LINE__);
  const std::vector<float> silence = Pull(1000);
  ASSERT_EQ(g_sound.selfMixClock, 0u);
  ASSERT_EQ(StartSoftSoundPlayer(player), 0);
  Sound_UpdateSoftSoundPlayers();
  Lock_Leave(&g_sound.lockSelfMix);
  Lock_Leave(Sound_SoftHandleLock());
  Lock_Leave(Sound_HandleLock());
  EXPECT_EQ(FirstSound(silence), -1);
  const std::vector<float> out = PullWithPlayers(8000);
  const int rest = static_cast<int>(g_soundOutput.bufferFrames) - 1000;
  ASSERT_EQ(FirstSound(out), rest);
  const std::vector<int> heard = CountsPlayed(std::vector<float>(out.begin() + rest * 2, out.end()));
  ASSERT_EQ(heard.size(), static_cast<size_t>(8000 - rest));
  for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<int>(i) + 1) << i;
  EXPECT_EQ(DeleteSoftSoundPlayer(player), 0);
}

// A default-device change restarts the output, whose new clock counts from 0. A player's ring
// takes its play position from that clock: the position and the refill go on where they were,
// for a player started at once and one started after the output had run for a while (not a
// whole number of the ring's seconds), with the change not a whole number of seconds into the
// play, and on a new device of another rate.
TEST_F(SoftSoundPlayerTest, APlayerGoesOnThroughADefaultDeviceChange) {
  struct Case {
    int before;  // frames the output ran before the player started
    int rateAfter;
  };
  for (const Case c : {Case{0, 44100}, Case{60000, 44100}, Case{6 * 44100 + 12345, 44100}, Case{60000, 48000}}) {
    SCOPED_TRACE(testing::Message() << c.before << " frames before, " << c.rateAfter << " Hz after");
    Stop();
    Start(nullptr);
    Pull(c.before);
    const int player = CreateSoftSoundPlayer(2, 16, 44100, 0);
    ASSERT_NE(player, -1);
    const std::vector<std::int16_t> frames = CountedFrames(1, 5 * 44100);
    ASSERT_EQ(QueueSoftSoundPlayerData(player, frames.data(), 5 * 44100), 0);
    ASSERT_EQ(StartSoftSoundPlayer(player), 0);
    const std::vector<int> first = CountsPlayed(PullWithPlayers(2 * 44100 + 12345));
    ASSERT_FALSE(first.empty());
    const int queued = GetSoftSoundPlayerQueuedFrames(player);
    const int dropped = static_cast<int>(g_soundOutput.bufferFrames);
    const AUDIO_DEVICE_FORMAT after = {c.rateAfter, 2, 32, 32, 1};
    AudioDevice_SetPullMode(1, &after);
    AudioDevice_ReportDeviceChange();
    Sound_Output_CheckDeviceChange();
    ASSERT_EQ(g_sound.outputRate, c.rateAfter);
    const std::vector<int> second = CountsPlayed(PullWithPlayers(2 * c.rateAfter));
    // Two seconds taken from the producer, give or take the refill's lead and what the old
    // device held unplayed when it went.
    EXPECT_NEAR(queued - GetSoftSoundPlayerQueuedFrames(player), 2 * 44100, 2 * 1379 + dropped);
    // The frames go on after the last one heard, past at most the old device's unplayed ones:
    // none of the second before again, and at the same rate one after another (at another,
    // the interpolated counters are no whole frames).
    ASSERT_FALSE(second.empty());
    EXPECT_GT(*std::min_element(second.begin(), second.end()), first.back());
    EXPECT_LE(second.front() - first.back(), dropped + 1);
    if (c.rateAfter == 44100) {
      int breaks = 0;
      for (size_t i = 1; i < second.size(); ++i) breaks += second[i] != second[i - 1] + 1;
      EXPECT_EQ(breaks, 0);
    }
    EXPECT_EQ(DeleteSoftSoundPlayer(player), 0);
  }
}

TEST_F(SoftSoundPlayerTest, DataHandlesAreNoPlayers) {
  const int data = CreateSoftSoundHandle(2, 16, 44100, 0, 100);
  ASSERT_NE(data, -1);
  const std::int16_t frame[2] = {1, 1};
  EXPECT_EQ(QueueSoftSoundPlayerData(data, frame, 1), -1);
  EXPECT_EQ(StartSoftSoundPlayer(data), -1);
  EXPECT_EQ(DeleteSoftSoundPlayer(data), -1);
  EXPECT_EQ(DeleteSoftSoundHandle(data), 0);
  EXPECT_EQ(QueueSoftSoundPlayerData(-1, frame, 1), -1);
}

}  // namespace
}  // namespace ZeRad
