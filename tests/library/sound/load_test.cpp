// Loading: the load settings, the loop-tag file beside a sound (its name, its text in every
// byte-order mark, the forms it refuses), long sounds becoming streams, stream sources and their
// limits, and a stream sound loaded from a file by path with its tag file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "library/core/async_load.h"
#include "library/system/library_init.h"
#include "sound_fixture.h"
#include "tests/fixtures/narrow_code_pages.h"

namespace ZeRad {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

std::vector<std::uint8_t> Utf16(const std::string& text) {
  std::vector<std::uint8_t> out = {0xFF, 0xFE};
  for (char c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(0);
  }
  return out;
}

TEST(LoopTag, PathsAndTexts) {
  char16_t path[64];
  ASSERT_EQ(Sound_MakeLoopTagFilePath(u"Sound\\bgm.ogg", path, sizeof path), 0);
  EXPECT_EQ(std::u16string(path), u"Sound\\bgm_loop.txt");
  ASSERT_EQ(Sound_MakeLoopTagFilePath(u"Sound.d\\bgm", path, sizeof path), 0);
  EXPECT_EQ(std::u16string(path), u"Sound.d\\bgm_loop.txt");
  EXPECT_EQ(Sound_MakeLoopTagFilePath(u"a_very_long_name.ogg", path, 16), -1);

  struct Case {
    const char* name;
    std::vector<std::uint8_t> text;
    int result;
    std::int64_t start;
    std::int64_t end;
  };
  const Case cases[] = {
      {"length", Bytes("LOOPSTART=100\r\nLOOPLENGTH=50"), 0, 100, 150},
      {"end", Bytes("LOOPSTART=100\nLOOPEND=4000\n"), 0, 100, 4000},
      {"end equal to start", Bytes("LOOPSTART=100\nLOOPEND=100"), -1, 0, 0},
      {"utf-8 mark", [] {
         std::vector<std::uint8_t> t = {0xEF, 0xBB, 0xBF};
         const std::vector<std::uint8_t> rest = Bytes("LOOPSTART=7 LOOPLENGTH=3");
         t.insert(t.end(), rest.begin(), rest.end());
         return t;
       }(), 0, 7, 10},
      {"utf-16 mark", Utf16("LOOPSTART=44100\r\nLOOPLENGTH=88200\r\n"), 0, 44100, 132300},
      {"other word first", Bytes("LENGTH=5 LOOPSTART=1 LOOPEND=9"), -1, 0, 0},
      {"no equals", Bytes("LOOPSTART 100 LOOPEND 200"), -1, 0, 0},
      {"start ends the text", Bytes("LOOPSTART=100"), -1, 0, 0},
      {"too short", Bytes("LO"), -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t start = 0;
    std::int64_t end = 0;
    EXPECT_EQ(Sound_ParseLoopTagText(c.text.data(), static_cast<std::int64_t>(c.text.size()), &start, &end), c.result);
    if (c.result == 0) {
      EXPECT_EQ(start, c.start);
      EXPECT_EQ(end, c.end);
    }
  }
}

TEST(LoadSettings, DataTypes) {
  EXPECT_EQ(SetSoundLoadDataType(2), 0);
  EXPECT_EQ(SetSoundLoadDataType(4), -1);
  EXPECT_EQ(g_sound.loadDataType, 2);
  EXPECT_EQ(SetSoundLoadDataType(-1), -1);
  EXPECT_EQ(SetSoundLoadDataType(1), 0);
  EXPECT_EQ(g_sound.loadDataType, 0);
}

TEST_F(SoundSystemTest, LongSoundsBecomeStreams) {
  WaveLayout w;
  w.rate = 8000;
  w.bits = 8;
  w.data.assign(8000 * 200, 128);
  const std::vector<std::uint8_t> image = BuildWave(w);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  ASSERT_NE(h, -1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(GetSoundHandleTotalTime(h), 200000);
  // 8-bit streams are padded with the centre byte 127.
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  EXPECT_EQ(SetSoundPlayPositionTime(199990, h), 0);
  PullWithStreams(4000);
  EXPECT_EQ(s->buffers[0].pcm->data[(s->stream.writePosition + s->stream.ringSize - 1) % s->stream.ringSize], 127);
}

TEST_F(SoundSystemTest, StreamSourcesHaveLimits) {
  const std::vector<std::uint8_t> a = BuildWave([] {
    WaveLayout w;
    w.data = Samples16(Ramp(1000, 1));
    return w;
  }());
  const std::vector<std::uint8_t> other = BuildWave([] {
    WaveLayout w;
    w.rate = 22050;
    w.data = Samples16(Ramp(1000, 1));
    return w;
  }());
  SetSoundLoadDataType(2);
  const int h = LoadSoundHandleFromMemImage(a.data(), static_cast<std::int64_t>(a.size()), 1, -1);
  SetSoundLoadDataType(0);
  ASSERT_NE(h, -1);
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  EXPECT_EQ(Sound_AddStreamSourceFromMemory(&param, other.data(), static_cast<std::int64_t>(other.size()), 0, h, 2, -1, 0), -1);
  EXPECT_EQ(Sound_AddStreamSourceFromMemory(&param, a.data(), static_cast<std::int64_t>(a.size()), 0, h, 2, -1, 0), 0);
  EXPECT_EQ(Sound_AddStreamSourceFromMemory(&param, a.data(), static_cast<std::int64_t>(a.size()), 0, h, 2, -1, 0), 0);
  EXPECT_EQ(Sound_AddStreamSourceFromMemory(&param, a.data(), static_cast<std::int64_t>(a.size()), 0, h, 2, -1, 0), -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(h), 3000);
  // A loop point on a stream of several sources is refused.
  EXPECT_EQ(SetSoundLoopPointSample(10, h), -1);
}

TEST_F(SoundSystemTest, StreamsPlayTheirSourcesInTurnAndLoopAll) {
  // A stream writes at most one loop back to its first source ahead of the play position, so
  // the sources together are longer than the output's whole buffer (2048 frames): a mix that
  // the output thread runs late, after this test has drained the buffer, takes that much at
  // once and would otherwise run past two loop-backs into data not written yet.
  constexpr int kSource = 1500;
  const std::vector<std::int16_t> first(kSource, 1111);
  const std::vector<std::int16_t> second(kSource, 2222);
  const std::vector<std::uint8_t> a = BuildWave([&] {
    WaveLayout w;
    w.data = Samples16(first);
    return w;
  }());
  const std::vector<std::uint8_t> b = BuildWave([&] {
    WaveLayout w;
    w.data = Samples16(second);
    return w;
  }());
  SetSoundLoadDataType(2);
  const int h = LoadSoundHandleFromMemImage(a.data(), static_cast<std::int64_t>(a.size()), 1, -1);
  SetSoundLoadDataType(0);
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  ASSERT_EQ(Sound_AddStreamSourceFromMemory(&param, b.data(), static_cast<std::int64_t>(b.size()), 0, h, 2, -1, 0), 0);
  PlaySoundHandle(h, DX_PLAYTYPE_LOOP, 1);
  const std::vector<float> out = PullWithStreams(16000);
  const int start = FirstSound(out);
  ASSERT_GE(start, 0);
  ASSERT_LE(start + 6 * kSource, 16000);
  for (int i = 0; i < 6 * kSource; ++i) {
    const float expected = ((i / kSource) % 2 == 0 ? 1111 : 2222) / 32768.0f;
    ASSERT_EQ(out[static_cast<size_t>(start + i) * 2], expected) << i;
  }
}

// The sound control frees a file's image right after loading it as music: a stream made from a
// memory image plays its own copy, whatever becomes of the caller's bytes.
TEST_F(SoundSystemTest, AStreamFromMemoryKeepsPlayingAfterTheCallersImageChanges) {
  constexpr int kFrames = 3000;
  std::vector<std::uint8_t> image = BuildWave([&] {
    WaveLayout w;
    w.data = Samples16(std::vector<std::int16_t>(kFrames, 1234));
    return w;
  }());
  SetSoundLoadDataType(2);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SetSoundLoadDataType(0);
  ASSERT_NE(h, -1);
  ASSERT_EQ(Sound_GetRecord(h)->kind, 1);
  std::fill(image.begin(), image.end(), std::uint8_t{0x55});
  image.clear();
  image.shrink_to_fit();
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  const std::vector<float> out = PullWithStreams(6000);
  const int start = FirstSound(out);
  ASSERT_GE(start, 0);
  ASSERT_LE(start + kFrames, 6000);
  for (int i = 0; i < kFrames; ++i) ASSERT_EQ(out[static_cast<size_t>(start + i) * 2], 1234 / 32768.0f) << i;
}

TEST_F(SoundSystemTest, StreamFromAFileWithItsTagFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plavo-load-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  WaveLayout w;
  const std::vector<std::int16_t> samples = Ramp(20000, 1, 3);
  w.data = Samples16(samples);
  const std::vector<std::uint8_t> image = BuildWave(w);
  std::ofstream((dir / "bgm.wav").string(), std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                                     static_cast<std::streamsize>(image.size()));
  std::ofstream((dir / "bgm_loop.txt").string()) << "LOOPSTART=5000\nLOOPLENGTH=10000\n";
  const std::string narrow = (dir / "bgm.wav").string();
  const int h = Sound_LoadStreamByPathNarrow(narrow.c_str());
  ASSERT_NE(h, -1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(s->stream.fromFile, 1);
  EXPECT_EQ(s->stream.source[0].kind, 3);
  EXPECT_EQ(s->stream.source[0].loopPoint, 5000);
  EXPECT_EQ(s->stream.source[0].loopEnd, 15000);
  EXPECT_EQ(s->stream.ringSize, 44100 * 2 * 13);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  const std::vector<float> out = PullWithStreams(30000);
  const int start = FirstSound(out);
  ASSERT_GE(start, 0);
  for (int i = 0; i < 25000 && start + i < 30000; ++i) {
    const int expected = i < 15000 ? samples[static_cast<size_t>(i)] : samples[static_cast<size_t>(5000 + (i - 15000))];
    ASSERT_EQ(static_cast<int>(std::lround(out[static_cast<size_t>(start + i) * 2] * 32768.0f)), expected) << i;
  }
  DeleteSoundHandle(h);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

// Two streams of one short wave: the first owns its ring, the second shares it.
struct SharedRing {
  int owner;
  int sharer;
};
SharedRing LoadStreamsSharingARing() {
  WaveLayout w;
  w.data = Samples16(Ramp(4000, 1));
  const std::vector<std::uint8_t> image = BuildWave(w);
  const auto size = static_cast<std::int64_t>(image.size());
  SetSoundLoadDataType(2);
  const int owner = LoadSoundHandleFromMemImage(image.data(), size, 1, -1);
  const int sharer = LoadSoundHandleFromMemImage(image.data(), size, 1, owner);
  SetSoundLoadDataType(0);
  return {owner, sharer};
}

TEST_F(SoundSystemTest, StreamsShareARingAndOutliveTheirSharers) {
  const auto [owner, sharer] = LoadStreamsSharingARing();
  ASSERT_NE(owner, -1);
  ASSERT_NE(sharer, -1);
  SOUND_HANDLE_DATA* o = Sound_GetRecord(owner);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(sharer);
  EXPECT_EQ(s->stream.shareHandle, owner);
  EXPECT_EQ(o->stream.sharerCount, 1);
  EXPECT_FALSE(s->buffers[0].valid);
  // Playing one takes the ring over from the other.
  PlaySoundHandle(owner, DX_PLAYTYPE_LOOP, 1);
  EXPECT_EQ(IsSoundHandlePlaying(owner), 1);
  PlaySoundHandle(sharer, DX_PLAYTYPE_LOOP, 1);
  EXPECT_EQ(IsSoundHandlePlaying(sharer), 1);
  EXPECT_EQ(IsSoundHandlePlaying(owner), 0);
  // Releasing the owner while the sharer lives keeps its record; the last sharer takes it along.
  EXPECT_EQ(DeleteSoundHandle(owner), 0);
  EXPECT_NE(Sound_GetRecord(owner), nullptr);
  EXPECT_EQ(o->stream.deletePending, 1);
  EXPECT_EQ(DeleteSoundHandle(sharer), 0);
  EXPECT_EQ(Sound_GetRecord(sharer), nullptr);
  EXPECT_EQ(Sound_GetRecord(owner), nullptr);
}

// A stream sharing a ring answers the frequency of the ring it plays in, whoever holds the ring
// or held it last, and the question takes the ring from nobody.
TEST_F(SoundSystemTest, AStreamSharingARingAnswersTheRingsFrequency) {
  const SharedRing ring = LoadStreamsSharingARing();
  const int owner = ring.owner;
  const int sharer = ring.sharer;
  ASSERT_NE(sharer, -1);
  SOUND_HANDLE_DATA* o = Sound_GetRecord(owner);
  // Asks the sharer; the ring's user stays who it was.
  const auto ask = [&](int expected) {
    const int user = o->stream.currentUser;
    EXPECT_EQ(GetSoundHandleFrequency(sharer), expected);
    EXPECT_EQ(GetSoundHandleFrequency(owner), expected);
    EXPECT_EQ(o->stream.currentUser, user);
  };
  ask(44100);
  PlaySoundHandle(owner, DX_PLAYTYPE_LOOP, 1);
  SetSoundHandleFrequency(30000, owner);
  ask(30000);
  StopSoundHandle(owner, 0);
  ask(30000);
  SetSoundHandleFrequency(22050, sharer);
  PlaySoundHandle(sharer, DX_PLAYTYPE_LOOP, 1);
  EXPECT_EQ(IsSoundHandlePlaying(owner), 0);
  ask(22050);
  StopSoundHandle(sharer, 0);
  EXPECT_EQ(o->stream.currentUser, -1);
  ask(22050);
  DeleteSoundHandle(sharer);
  DeleteSoundHandle(owner);
}

// Deleting every sound, and the sound end, while an owner of a ring (the lower handle) and a
// stream sharing it both live: the owner's delete waits for its sharer, and a release that met
// the owner again on every pass never returned.
TEST_F(SoundSystemTest, DeletingEverySoundEndsWhileAnOwnerWaitsForItsSharer) {
  enum class End { DeleteAll, DeleteAllWithTheSharerKept, SoundEnd };
  for (const End end : {End::DeleteAll, End::DeleteAllWithTheSharerKept, End::SoundEnd}) {
    SCOPED_TRACE(static_cast<int>(end));
    if (!started_) Start(nullptr);
    const auto [owner, sharer] = LoadStreamsSharingARing();
    ASSERT_NE(owner, -1);
    ASSERT_NE(sharer, -1);
    ASSERT_LT(owner & kHandleIndexMask, sharer & kHandleIndexMask);
    PlaySoundHandle(sharer, DX_PLAYTYPE_LOOP, 1);
    if (end == End::DeleteAllWithTheSharerKept) Sound_GetRecord(sharer)->keep = 1;
    alarm(20);  // a release that never returns ends the test here
    if (end == End::SoundEnd) {
      Stop();
      alarm(0);
      continue;
    }
    EXPECT_EQ(DeleteAllSoundHandles(), 0);
    alarm(0);
    if (end == End::DeleteAll) {
      EXPECT_EQ(Sound_GetRecord(owner), nullptr);
      EXPECT_EQ(Sound_GetRecord(sharer), nullptr);
    } else {
      // The kept sharer plays on from the ring, whose owner goes with it.
      EXPECT_EQ(IsSoundHandlePlaying(sharer), 1);
      ASSERT_NE(Sound_GetRecord(owner), nullptr);
      EXPECT_EQ(Sound_GetRecord(owner)->stream.deletePending, 1);
      EXPECT_EQ(DeleteSoundHandle(sharer), 0);
      EXPECT_EQ(Sound_GetRecord(owner), nullptr);
    }
  }
}

TEST_F(SoundSystemTest, SeekingAPlayingStreamKeepsItPlaying) {
  WaveLayout w;
  const std::vector<std::int16_t> samples = Ramp(44100 * 6, 1, 1);
  w.data = Samples16(samples);
  const std::vector<std::uint8_t> image = BuildWave(w);
  SetSoundLoadDataType(2);
  const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
  SetSoundLoadDataType(0);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  PullWithStreams(3000);
  ASSERT_EQ(SetSoundPlayPositionTime(5000, h), 0);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  EXPECT_EQ(GetSoundPlayPositionTime(h), 5000);
  EXPECT_EQ(SetSoundPlayPositionTime(7000, h), -1);
  EXPECT_EQ(IsSoundHandlePlaying(h), 1);
  const std::vector<float> out = PullWithStreams(8000);
  bool found = false;
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    if (static_cast<int>(std::lround(out[i] * 32768.0f)) == samples[44100 * 5]) found = true;
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

// With asynchronous loading on, a load returns its handle at once and a worker decodes; every
// operation on the handle waits for the load, and a load that fails takes its handle with it.
class AsyncSoundLoadTest : public SoundSystemTest {
 protected:
  void SetUp() override {
    SoundSystemTest::SetUp();
    AsyncLoad_Initialize(SysThread_GetCurrentId());
    ASSERT_EQ(AsyncLoad_StartThreads(4), 0);
    SetAsyncLoadFlag(1);
  }
  void TearDown() override {
    SetAsyncLoadFlag(0);
    SoundSystemTest::TearDown();
    AsyncLoad_StopThreads();
    AsyncLoad_Terminate();
  }
};

TEST_F(AsyncSoundLoadTest, LoadsFinishOnAWorkerAndFailuresDeleteTheirHandle) {
  WaveLayout w;
  w.channels = 2;
  w.data = Samples16(Ramp(3000, 2));
  const std::vector<std::uint8_t> image = BuildWave(w);
  std::vector<std::uint8_t> broken = image;
  std::memcpy(broken.data(), "RIFX", 4);
  std::vector<int> good;
  std::vector<int> bad;
  for (int i = 0; i < 8; ++i) {
    good.push_back(LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1));
    bad.push_back(LoadSoundHandleFromMemImage(broken.data(), static_cast<std::int64_t>(broken.size()), 1, -1));
  }
  for (int h : good) {
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundHandleTotalSamples(h), 3000);
  }
  for (int h : bad) {
    ASSERT_NE(h, -1);  // the handle exists until its load has failed
    EXPECT_EQ(GetSoundHandleTotalSamples(h), -1);
    EXPECT_EQ(DeleteSoundHandle(h), -1);
  }
  // A stream by path queues its load too, and plays what it loaded.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("plavo-async-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream((dir / "se.wav").string(), std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                                   static_cast<std::streamsize>(image.size()));
  const int stream = Sound_LoadStreamByPathNarrow((dir / "se.wav").string().c_str());
  ASSERT_NE(stream, -1);
  EXPECT_EQ(GetSoundHandleTotalSamples(stream), 3000);
  EXPECT_EQ(Sound_GetRecord(stream)->kind, 1);
  const int missing = Sound_LoadStreamByPathNarrow((dir / "none.wav").string().c_str());
  EXPECT_EQ(GetSoundHandleTotalSamples(missing), -1);
  for (int h : good) DeleteSoundHandle(h);
  DeleteSoundHandle(stream);
  std::filesystem::remove_all(dir);
}

// The loop area a load finds in the data (a "smpl" chunk) is set by the load itself, which here
// runs on a worker: the same loop as a load on the main thread.
TEST_F(AsyncSoundLoadTest, ALoopAreaInTheDataIsKeptByALoadOnAWorker) {
  WaveLayout w;
  w.data = Samples16(Ramp(12000, 1));
  w.smpl = true;
  w.loopStart = 3000;
  w.loopEnd = 10000;
  const std::vector<std::uint8_t> image = BuildWave(w);
  for (const int async : {0, 1}) {
    SCOPED_TRACE(async);
    SetAsyncLoadFlag(async);
    const int h = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 1, -1);
    ASSERT_NE(h, -1);
    const SOUND_HANDLE_DATA* s = Sound_GetRecord(h);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->kind, 1);
    EXPECT_EQ(s->stream.source[0].loopPoint, 3000);
    EXPECT_EQ(s->stream.source[0].loopEnd, 10000);
    DeleteSoundHandle(h);
  }
}

// A stream loaded by a narrow path in each double-byte code page finds its file and the loop
// tag file beside it, in a folder and under a name holding characters whose second byte is '\'.
TEST_F(SoundSystemTest, StreamPathsInEveryNarrowCode) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("plavo-narrow-load-" + std::to_string(getpid()));
  WaveLayout w;
  w.data = Samples16(Ramp(20000, 1, 3));
  const std::vector<std::uint8_t> image = BuildWave(w);
  for (const auto& c : plavo_test::kNarrowCodeCharacters) {
    SCOPED_TRACE(plavo_test::NarrowCodeLabel(c));
    const std::filesystem::path folder = dir / c.utf8;
    std::filesystem::create_directories(folder);
    const std::string name = std::string("b") + c.utf8;
    std::ofstream((folder / (name + ".wav")).string(), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    std::ofstream((folder / (name + "_loop.txt")).string()) << "LOOPSTART=5000\nLOOPLENGTH=10000\n";
    const plavo_test::ScopedNarrowCode code(c.code);
    const std::string narrow = dir.string() + "/" + c.bytes + "\\b" + c.bytes + ".wav";
    const int h = Sound_LoadStreamByPathNarrow(narrow.c_str());
    ASSERT_NE(h, -1);
    EXPECT_EQ(GetSoundHandleTotalSamples(h), 20000);
    EXPECT_EQ(Sound_GetRecord(h)->stream.source[0].loopPoint, 5000);
    DeleteSoundHandle(h);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ZeRad
