// What the tests of boxes and waits around a replay share: one frame's input update as the map
// scene makes it, a stream played from its start, and what the game sees of a frame's
// replayable input, as a line to compare between a recording and its playback.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/input_replay.h"
#include "engine/core/player_input.h"
#include "library/core/clock.h"
#include "library/system/library_init.h"

namespace replay_test {

// One frame's input update. The library reads the keyboard at most once a millisecond.
inline void PollFrame() {
  ZeRad::WaitMilliseconds(2);
  ZeRad::PumpMessages();
  UpdateInputState(g_InputState);
}

// Plays `codes` and `values` from their start.
inline void PlayStream(std::vector<uint8_t> codes, std::vector<int32_t> values) {
  g_ReplayRecorder.codes = std::move(codes);
  g_ReplayRecorder.values = std::move(values);
  g_ReplayRecorder.readPosition = 0;
  g_ReplayRecorder.playedFrames = 0;
  ReplayPlaying = 1;
  ReplayEnded = 0;
}

// What the game sees of a frame's replayable input.
inline std::string Seen(const InputState& s) {
  std::string t = "dirs " + std::to_string(s.up) + std::to_string(s.down) + std::to_string(s.left) +
                  std::to_string(s.right) + " held ";
  for (uint8_t b : s.buttonHeld) t += std::to_string(b);
  t += " new ";
  for (uint8_t b : s.buttonNew) t += std::to_string(b);
  t += " codes " + std::to_string(s.code8) + "/" + std::to_string(s.code4) + "/" + std::to_string(s.codeNew) +
       " hold " + std::to_string(s.decisionHoldFrames);
  return t;
}

}  // namespace replay_test
