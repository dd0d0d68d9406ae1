// The random source's sequence and reseeding, the replay recorder's run-length stream, its
// playback and its save block.
#include <gtest/gtest.h>

#include "engine/core/byte_stream.h"
#include "engine/core/input_replay.h"
#include "engine/core/random_source.h"

// These tests pin down the random generator's modes and the replay stream built beside it. A
// stream is two parallel lists, a code and a value per entry: a run length with its button mask,
// or a marker with a seed. Recording, playback and the save block are each checked against small
// hand-made streams. The generator's state is global, so a test that needs a known seed sets it
// first.
TEST(RandomSource, SequenceFromSeedOne) {
  EXPECT_EQ(NextRandom(2, 1), 1u);
  // Mode 0 multiplies the state by 16807 modulo 2147483647, so seed 1 gives 16807, then 16807
  // squared.
  EXPECT_EQ(NextRandom(0, 0), 16807u);
  EXPECT_EQ(NextRandom(0, 0), 282475249u);
  EXPECT_EQ(NextRandom(0, 0), 1622650073u);
  EXPECT_EQ(NextRandom(1, 0), 1622650073u);  // other modes leave the state
}

TEST(RandomSource, StaysWithinTwoThousandMillion) {
  NextRandom(2, 12345);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t v = NextRandom(0, 0);
    ASSERT_GE(v, 1u);
    ASSERT_LE(v, 2000000000u);
  }
}

TEST(RandomSource, ZeroReseedsFromTheClock) {
  // A zero state would stay zero under multiplication, so a seed of 0 must not be stored as it is.
  EXPECT_NE(NextRandom(2, 0), 0u);
  EXPECT_NE(NextRandom(1, 0), 0u);
}

namespace {
struct Entry {
  uint8_t code;
  int32_t value;
};
std::vector<Entry> EntriesAfterSeed(const ReplayRecorder& r) {
  std::vector<Entry> out;
  // Entry 0 is the seed record written on construction, so the runs begin at index 1.
  for (size_t i = 1; i < r.codes.size(); ++i) out.push_back({r.codes[i], r.values[i]});
  return out;
}
}  // namespace

TEST(ReplayRecorder, StartsWithTheSeedRecord) {
  // Seed before constructing: the recorder takes the current random state as its first record.
  NextRandom(2, 777);
  ReplayRecorder r;
  ASSERT_EQ(r.codes.size(), 1u);
  EXPECT_EQ(r.codes[0], kReplaySeedRecord);
  EXPECT_EQ(r.values[0], 777);
}

TEST(ReplayRecorder, RunsAreCutAt240AndOnChange) {
  ReplayRecorder r;
  for (int i = 0; i < 241; ++i) r.RecordReplayFrame(0, 0, 0, 0, 1, 0, 0, 0);
  auto e = EntriesAfterSeed(r);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].code, 240);
  EXPECT_EQ(e[0].value, kReplayDecision);
  EXPECT_EQ(r.runLength, 1);  // the 241st frame waits as an open run
  // The changed mask closes the waiting one-frame run, giving entry 1; the explicit close then
  // writes this frame as entry 2.
  r.RecordReplayFrame(1, 0, 0, 1, 0, 0, 0, 1);
  r.CloseReplayRun();
  r.CloseReplayRun();  // a second close adds nothing
  e = EntriesAfterSeed(r);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].code, 1);
  EXPECT_EQ(e[1].value, kReplayDecision);
  EXPECT_EQ(e[2].code, 1);
  EXPECT_EQ(e[2].value, kReplayUp | kReplayRight | kReplayFourth);
  r.AddReplaySeed(99);
  EXPECT_EQ(r.codes.back(), kReplaySeedRecord);
  EXPECT_EQ(r.values.back(), 99);
}

TEST(ReplayRecorder, PlaysRunsThenEnds) {
  ReplayRecorder r;
  // Code 250 takes up no frame, so the calls give three decision frames, one empty frame, then the
  // end on the fifth, which playedFrames counts too.
  r.codes = {250, 3, 1};
  r.values = {5, kReplayDecision, 0};
  ReplayEnded = 0;
  bool flags[8];
  for (int frame = 0; frame < 3; ++frame) {
    r.PlayReplayFrame(flags);
    EXPECT_TRUE(flags[4]) << frame;
    EXPECT_FALSE(flags[0] || flags[5]);
  }
  r.PlayReplayFrame(flags);
  for (bool f : flags) EXPECT_FALSE(f);
  EXPECT_EQ(ReplayEnded, 0);
  r.PlayReplayFrame(flags);
  EXPECT_EQ(ReplayEnded, 1);
  EXPECT_EQ(r.playedFrames, 5);
  ReplayEnded = 0;
}

TEST(ReplaySaveBlock, ReadsEntriesAndRefusesShortData) {
  SaveDataStream s;
  // A flag byte, a little-endian count of 3, then the entries: code 250 carries a four-byte value,
  // the runs 5 and 1 a single byte each.
  s.BeginRead({1, 3, 0, 0, 0, 250, 0x78, 0x56, 0x34, 0x12, 5, 16, 1, 0});
  ReplayRecorder r;
  ASSERT_EQ(ReadReplaySaveData(s, r), 1);
  ASSERT_EQ(r.codes, (std::vector<uint8_t>{250, 5, 1}));
  EXPECT_EQ(r.values, (std::vector<int32_t>{0x12345678, 16, 0}));

  SaveDataStream none;
  // A leading 0 means no replay is stored, which is a success and leaves the recorder alone.
  none.BeginRead({0});
  ReplayRecorder unchanged;
  const auto before = unchanged.codes;
  EXPECT_EQ(ReadReplaySaveData(none, unchanged), 1);
  EXPECT_EQ(unchanged.codes, before);

  // In turn: a run without its value, a huge count with no entries, and a seed cut after two of
  // its four bytes.
  for (std::vector<uint8_t> bytes : {std::vector<uint8_t>{1, 2, 0, 0, 0, 5},
                                     std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 0x7F},
                                     std::vector<uint8_t>{1, 1, 0, 0, 0, 250, 1, 2}}) {
    SaveDataStream cut;
    cut.BeginRead(bytes);
    ReplayRecorder target;
    EXPECT_EQ(ReadReplaySaveData(cut, target), 0);
    EXPECT_TRUE(cut.overflow);
    EXPECT_EQ(target.codes.size(), 1u);
  }

  SaveDataStream out;
  out.BeginCountPass();
  WriteReplaySaveData(out);
  out.BeginWritePass();
  WriteReplaySaveData(out);
  EXPECT_EQ(out.buffer[0], 0);
}
