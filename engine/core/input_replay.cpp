// Recording and playback of the replay stream, and its save block.
#include "engine/core/input_replay.h"

#include <cstdio>

#include "engine/core/byte_stream.h"
#include "engine/core/localized_text.h"
#include "engine/core/random_source.h"
#include "engine/core/error_box.h"

// Stores input as two parallel vectors: a code below 250 is a run length whose value holds the
// button bits, and a higher code marks a seed entry. Recording gathers equal frames in runBits and
// runLength and appends them only when the run ends, so the last run is absent from the vectors
// until CloseReplayRun. Playback walks the same vectors with readPosition and uses up the run
// lengths as it goes, so a stream plays only once.
ReplayRecorder g_ReplayRecorder;
uint8_t ReplayPlaying = 0;
uint8_t ReplayEnded = 0;

ReplayRecorder::ReplayRecorder() { AddReplaySeed(NextRandom(1, 0)); }

void ReplayRecorder::CloseReplayRun() {
  if (runLength != 0) {
    codes.push_back(static_cast<uint8_t>(runLength));
    values.push_back(runBits);
  }
  runBits = 0;
  runLength = 0;
}

void ReplayRecorder::AddReplaySeed(uint32_t seed) {
  // The pending run goes in first, so the seed entry lands after the frames that came before it.
  CloseReplayRun();
  codes.push_back(kReplaySeedRecord);
  values.push_back(static_cast<int32_t>(seed));
}

void ReplayRecorder::RecordReplayFrame(bool up, bool down, bool left, bool right, bool decision,
                                       bool cancel, bool sub, bool fourth) {
  const int32_t bits = (up ? kReplayUp : 0) | (down ? kReplayDown : 0) |
                       (left ? kReplayLeft : 0) | (right ? kReplayRight : 0) |
                       (decision ? kReplayDecision : 0) | (cancel ? kReplayCancel : 0) |
                       (sub ? kReplaySub : 0) | (fourth ? kReplayFourth : 0);
  // A full run is appended at once and counting restarts with the same bits: 500 equal frames from
  // a fresh start give two entries of 240 and leave 20 pending.
  if (bits == runBits) {
    if (++runLength >= kReplayMaxRun) {
      codes.push_back(static_cast<uint8_t>(kReplayMaxRun));
      values.push_back(runBits);
      runLength = 0;
    }
    return;
  }
  // The length is 0 right after a full run or a close, and then there is nothing to append.
  if (runLength != 0) {
    codes.push_back(static_cast<uint8_t>(runLength));
    values.push_back(runBits);
  }
  runBits = bits;
  runLength = 1;
}

void ReplayRecorder::PlayReplayFrame(bool flags[8]) {
  for (int i = 0; i < 8; ++i) flags[i] = false;
  const int32_t count = static_cast<int32_t>(codes.size());
  while (readPosition >= 0 && readPosition < count) {
    const size_t at = static_cast<size_t>(readPosition);
    const uint8_t code = codes[at];
    if (code >= kReplaySeedRecord) {
      // Past the record before its box, so that whatever runs while the box is up does not
      // meet the same record again.
      ++readPosition;
      // readPosition has already moved on, so a check at indexes 0 to 9 is passed over without
      // drawing a number.
      if (code == kReplaySeedCheck && readPosition > 10) {
        const uint32_t now = NextRandom(1, 0);
        if (static_cast<uint32_t>(values[at]) != now) {
          char message[256];
          std::snprintf(message, sizeof message,
                        LocalizeUtf8("乱数シードが違います 保存=%d 現在=%d").c_str(), values[at],
                        static_cast<int>(now));
          ErrorBox(true, message, "", "");
        }
      }
      continue;
    }
    if (code == 0) {
      ++readPosition;
      continue;
    }
    const int32_t bits = values[at];
    for (int i = 0; i < 8; ++i) flags[i] = ((bits >> i) & 1) != 0;
    // Counts down in place: a code of 3 serves three calls, and the fourth finds 0 and steps to
    // the next entry.
    codes[at] = static_cast<uint8_t>(code - 1);
    ++playedFrames;
    return;
  }
  // Ended before the box: the box's wait must find the stream over, not end it again.
  ReplayEnded = 1;
  ++playedFrames;
  ErrorBox(true, LocalizeUtf8("リプレイデータが終了しました"), "", "");
}

void WriteReplaySaveData(SaveDataStream& stream) { stream.WriteSaveByte(0); }

int ReadReplaySaveData(SaveDataStream& stream, ReplayRecorder& recorder) {
  uint8_t present = 0;
  if (!stream.ReadSaveByte(present)) return 0;
  if (present != 1) return 1;
  int32_t count = 0;
  if (!stream.ReadSaveInt(count)) return 0;
  // Each entry takes at least two bytes, so a count beyond what is left is cut short data.
  if (count < 0 || static_cast<int64_t>(count) * 2 > stream.size - stream.position) {
    stream.overflow = true;
    return 0;
  }
  // Filled locally, so a read that fails midway leaves the recorder's stream as it was.
  std::vector<uint8_t> codes(static_cast<size_t>(count));
  std::vector<int32_t> values(static_cast<size_t>(count));
  for (size_t i = 0; i < codes.size(); ++i) {
    uint8_t code = 0;
    if (!stream.ReadSaveByte(code)) return 0;
    codes[i] = code;
    // Eight button bits fit in one byte, while seed entries carry a full integer.
    if (code < kReplaySeedRecord) {
      uint8_t value = 0;
      if (!stream.ReadSaveByte(value)) return 0;
      values[i] = value;
    } else if (!stream.ReadSaveInt(values[i])) {
      return 0;
    }
  }
  // Only the stream is replaced; readPosition, playedFrames and the pending run keep their values.
  recorder.codes = std::move(codes);
  recorder.values = std::move(values);
  return 1;
}
