// Soft-sound players through their public interface: silence before any data (never the
// uncleared ring), queued frames played in order, and refusals of data handles.
#include <gtest/gtest.h>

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
