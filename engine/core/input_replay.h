// The replay recorder: the player's directions and buttons frame by frame as a run-length
// stream that starts with the random state, and the playback that feeds such a stream back
// into the frames instead of the player.
#pragma once

#include <cstdint>
#include <vector>

class SaveDataStream;

// Button bits of one frame.
enum ReplayBit : int {
  kReplayUp = 1,
  kReplayDown = 2,
  kReplayLeft = 4,
  kReplayRight = 8,
  kReplayDecision = 16,
  kReplayCancel = 32,
  kReplaySub = 64,
  kReplayFourth = 128,
};

// Entry codes besides the run lengths 1..240.
inline constexpr uint8_t kReplaySeedRecord = 250;
inline constexpr uint8_t kReplaySeedCheck = 251;
inline constexpr int kReplayMaxRun = 240;

class ReplayRecorder {
 public:
  // Starts a new recording with a seed record of the current random state.
  ReplayRecorder();

  int32_t runBits = 0;
  int32_t runLength = 0;
  int32_t unused = 0;
  std::vector<uint8_t> codes;
  std::vector<int32_t> values;
  int32_t readPosition = 0;
  int32_t playedFrames = 0;

  void AddReplaySeed(uint32_t seed);
  void CloseReplayRun();
  void RecordReplayFrame(bool up, bool down, bool left, bool right, bool decision, bool cancel,
                         bool sub, bool fourth);
  // Fills the eight flags (up, down, left, right, decision, cancel, sub, fourth) from the
  // stream; sets ReplayEnded when the stream has run out.
  void PlayReplayFrame(bool flags[8]);
};

extern ReplayRecorder g_ReplayRecorder;
// 1 while a recorded stream is played instead of the player's input.
extern uint8_t ReplayPlaying;
// 1 once the played stream has run out.
extern uint8_t ReplayEnded;

// Save files store no stream: writes the single byte 0.
void WriteReplaySaveData(SaveDataStream& stream);
// Reads a replay block into the recorder: 1 when read (or when it holds no stream), 0 when the
// data ended early, with the stream's overflow flag set.
int ReadReplaySaveData(SaveDataStream& stream, ReplayRecorder& recorder);
