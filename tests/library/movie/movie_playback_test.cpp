// Theora movies end to end: decoded colours in every chroma layout, the movie clock, looping and
// the end of a movie, pausing, seeking, and the files and streams that cannot be played.
#include <ogg/ogg.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/files/memory_stream.h"
#include "library/sound/sound.h"
#include "movie_fixture.h"
#include "tests/fixtures/temp_pattern.h"

namespace ZeRad {
namespace {

// The library's log file lies in the current folder, which the test runner shares between the
// suites it runs at once; this suite reads its log back, so it works in a folder of its own.
class PrivateCurrentFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = plavo_test::TempPath("plavo_movie_cwd_XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr && chdir(pattern.c_str()) == 0) folder_ = pattern;
  }
  void TearDown() override {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
};
::testing::Environment* const g_privateFolder = ::testing::AddGlobalTestEnvironment(new PrivateCurrentFolder);

using plavo::tools::MovieEncodeSettings;
using plavo::tools::MoviePattern;

void ExpectGrey(const BASEIMAGE* image, int frame, int x = -1) {
  const Bgr p = PixelAt(image, x < 0 ? image->Width / 4 : x, image->Height / 2);
  const int want = GreyOf(16 + 3 * frame);
  EXPECT_NEAR(p.b, want, 2) << "frame " << frame;
  EXPECT_NEAR(p.g, want, 2) << "frame " << frame;
  EXPECT_NEAR(p.r, want, 2) << "frame " << frame;
}

THEORA_DECODER* DecoderOf(int handle) {
  MOVIE_HANDLE_DATA* m = Movie_GetRecord(handle);
  return m != nullptr ? m->decoder : nullptr;
}

int Current(int handle) { return Theora_GetCurrentFrame(DecoderOf(handle)); }

// The pages of an Ogg file whose serial number and granule position pass the filter.
template <typename Keep>
std::vector<uint8_t> FilterPages(const std::vector<uint8_t>& file, Keep keep) {
  ogg_sync_state sync;
  ogg_sync_init(&sync);
  char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
  std::memcpy(buffer, file.data(), file.size());
  ogg_sync_wrote(&sync, static_cast<long>(file.size()));
  std::vector<uint8_t> out;
  ogg_page page;
  while (ogg_sync_pageout(&sync, &page) == 1) {
    if (!keep(ogg_page_serialno(&page), ogg_page_granulepos(&page))) continue;
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
  ogg_sync_clear(&sync);
  return out;
}

TEST_F(MovieTest, EveryChromaLayoutDecodesToTheRampAndTheColour) {
  for (int chroma : {0, 2, 3}) {
    SCOPED_TRACE("chroma " + std::to_string(chroma));
    MovieEncodeSettings settings;
    settings.chroma = chroma;
    settings.frames = 24;
    settings.pattern = MoviePattern::kRampAndColour;
    int w = 0, h = 0;
    const int movie = OpenMemory(Encode(settings), &w, &h);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
    EXPECT_EQ(m->theora, 1);
    EXPECT_EQ(m->totalFrames, 24);
    EXPECT_DOUBLE_EQ(m->frameRate, 30.0);
    EXPECT_EQ(Current(movie), 0);
    for (int frame : {0, 1, 7, 8, 9, 23, 3}) {
      Theora_SetFrame(m->decoder, frame);
      const BASEIMAGE* image = Theora_GetImage(m->decoder);
      ASSERT_EQ(image->Width, 64);
      ExpectGrey(image, frame);
      // Luma 81, U 90, V 240: red 254, green and blue below 0 and clamped.
      const Bgr red = PixelAt(image, 48, 24);
      EXPECT_NEAR(red.r, 254, 3) << frame;
      EXPECT_LE(red.g, 3) << frame;
      EXPECT_LE(red.b, 3) << frame;
      EXPECT_EQ(Current(movie), frame);
    }
    Handle_Release(movie);
  }
}

TEST_F(MovieTest, ClockAt30FpsAdvancesOneFramePerFrameTime) {
  MovieEncodeSettings settings;
  settings.frames = 40;
  const int movie = OpenMemory(Encode(settings));
  ASSERT_NE(movie, -1);
  EXPECT_EQ(Movie_GetFrameTime(movie), 33333);
  EXPECT_EQ(Movie_GetTotalFrames(movie), 40);
  const uint64_t start = g_fakeMicroseconds;
  ASSERT_EQ(Movie_Play(movie, 1, 0), 0);
  EXPECT_EQ(Movie_GetState(movie), 1);
  const struct {
    uint64_t at;
    int frame;
  } steps[] = {{33333, 0}, {33334, 1}, {500000, 15}, {999999, 29}, {1000000, 30}};
  for (const auto& s : steps) {
    g_fakeMicroseconds = start + s.at;
    ASSERT_EQ(UpdateMovieFrame(movie, 0), 0);
    EXPECT_EQ(Current(movie), s.frame) << s.at;
  }
  ExpectGrey(Theora_GetImage(DecoderOf(movie)), 30);
  EXPECT_EQ(Movie_Tell(movie), 1000);
  // Twice the speed: the next 100 ms of clock are 200 ms of movie.
  ASSERT_EQ(Movie_SetPlaySpeed(movie, 2.0), 0);
  g_fakeMicroseconds += 100000;
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(Current(movie), 36);
}

TEST_F(MovieTest, LoopingWrapsAndPlayingOnceStopsOnTheLastFrame) {
  MovieEncodeSettings settings;
  settings.frames = 40;
  const std::vector<uint8_t>& bytes = Encode(settings);
  const int loop = OpenMemory(bytes);
  const int once = OpenMemory(bytes);
  ASSERT_NE(loop, -1);
  ASSERT_NE(once, -1);
  ASSERT_EQ(Movie_Play(loop, DX_PLAYTYPE_LOOP, 0), 0);
  ASSERT_EQ(Movie_Play(once, 0, 0), 0);  // type 0 plays once
  EXPECT_EQ(Movie_GetRecord(once)->playType, 1);
  // Playing a running movie changes nothing, not even its play type.
  EXPECT_EQ(Movie_Play(loop, 1, 0), 0);
  EXPECT_EQ(Movie_GetRecord(loop)->playType, 3);
  g_fakeMicroseconds += 1500000;  // frame 45
  UpdateMovieFrame(loop, 0);
  UpdateMovieFrame(once, 0);
  EXPECT_EQ(Current(loop), 5);
  ExpectGrey(Theora_GetImage(DecoderOf(loop)), 5);
  EXPECT_EQ(Movie_GetState(loop), 1);
  EXPECT_EQ(Current(once), 39);
  ExpectGrey(Theora_GetImage(DecoderOf(once)), 39);
  // The update that reached the last frame hands it on; the next one finds the end.
  EXPECT_EQ(Movie_GetState(once), 1);
  UpdateMovieFrame(once, 0);
  EXPECT_EQ(Current(once), 39);
  EXPECT_EQ(Movie_GetState(once), 0);
  EXPECT_EQ(Movie_GetRecord(once)->stopped, 1);
  // A second wrap of the looping movie.
  g_fakeMicroseconds += 1200000;  // frame 81
  UpdateMovieFrame(loop, 0);
  EXPECT_EQ(Current(loop), 1);
  ExpectGrey(Theora_GetImage(DecoderOf(loop)), 1);
}

TEST_F(MovieTest, PauseAllResumesOnlyTheMoviesThatWereRunning) {
  MovieEncodeSettings settings;
  settings.frames = 40;
  const std::vector<uint8_t>& bytes = Encode(settings);
  const int a = OpenMemory(bytes);
  const int b = OpenMemory(bytes);
  Movie_Play(a, 1, 0);
  Movie_Play(b, 1, 0);
  g_fakeMicroseconds += 100001;
  UpdateMovieFrame(a, 0);
  ASSERT_EQ(Movie_Pause(b, 0), 0);
  EXPECT_EQ(Movie_GetState(b), 0);
  EXPECT_EQ(Current(a), 3);
  EXPECT_EQ(Current(b), 3);
  ASSERT_EQ(Movie_PauseAll(), 0);
  EXPECT_EQ(Movie_GetState(a), 1);  // kept, so that it resumes
  g_fakeMicroseconds += 1000000;
  UpdateMovieFrame(a, 0);
  UpdateMovieFrame(b, 0);
  EXPECT_EQ(Current(a), 3);
  ASSERT_EQ(Movie_ResumeAll(), 0);
  g_fakeMicroseconds += 100000;
  UpdateMovieFrame(a, 0);
  UpdateMovieFrame(b, 0);
  EXPECT_EQ(Current(a), 6);
  EXPECT_EQ(Current(b), 3);
  EXPECT_EQ(Movie_GetState(b), 0);
}

TEST_F(MovieTest, SeekMovesToTheFrameOfTheTimeAndRefusesTheEnd) {
  MovieEncodeSettings settings;
  settings.frames = 40;  // 1333 ms
  const int movie = OpenMemory(Encode(settings));
  ASSERT_NE(movie, -1);
  EXPECT_EQ(Movie_GetRecord(movie)->totalTimeMs, 1333);
  ASSERT_EQ(Movie_Seek(movie, 1000), 0);
  EXPECT_EQ(Current(movie), 30);
  ExpectGrey(Theora_GetImage(DecoderOf(movie)), 30);
  EXPECT_EQ(Movie_Tell(movie), 1000);
  EXPECT_EQ(Movie_Seek(movie, 1333), -1);
  EXPECT_EQ(Current(movie), 30);
  ASSERT_EQ(Movie_Seek(movie, 1332), 0);
  EXPECT_EQ(Current(movie), 39);
  ASSERT_EQ(Movie_Seek(movie, 0), 0);
  ExpectGrey(Theora_GetImage(DecoderOf(movie)), 0);
  // A running movie goes on from the sought frame.
  Movie_Play(movie, 1, 0);
  ASSERT_EQ(Movie_Seek(movie, 500), 0);
  g_fakeMicroseconds += 100000;
  UpdateMovieFrame(movie, 0);
  EXPECT_EQ(Current(movie), 18);
  ExpectGrey(Theora_GetImage(DecoderOf(movie)), 18);
}

TEST_F(MovieTest, FindsTheTheoraStreamBehindAVorbisStream) {
  MovieEncodeSettings settings;
  settings.sound = true;
  settings.soundFirst = true;
  const std::vector<uint8_t>& bytes = Encode(settings);
  ASSERT_EQ(std::memcmp(bytes.data() + 28, "\x01vorbis", 7), 0);  // the first page is Vorbis
  const int movie = OpenMemory(bytes);
  ASSERT_NE(movie, -1);
  EXPECT_EQ(Movie_GetTotalFrames(movie), 40);
  Theora_SetFrame(DecoderOf(movie), 20);
  ExpectGrey(Theora_GetImage(DecoderOf(movie)), 20);
}

TEST_F(MovieTest, RefusesWhatItCannotPlay) {
  MovieEncodeSettings settings;
  settings.sound = true;
  const std::vector<uint8_t> full = plavo::tools::EncodeTestMovie(settings);
  // The Theora stream's serial number is on the first page.
  const uint32_t videoSerial = static_cast<uint32_t>(full[14] | full[15] << 8 | full[16] << 16 | full[17] << 24);
  std::vector<uint8_t> zeroRate = FilterPages(full, [&](int serial, int64_t) { return static_cast<uint32_t>(serial) == videoSerial; });
  // The frame-rate numerator of the identification header, then the page's checksum again.
  std::memset(zeroRate.data() + 28 + 22, 0, 4);
  ogg_page first{zeroRate.data(), 28, zeroRate.data() + 28, zeroRate[27]};
  ogg_page_checksum_set(&first);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"not Ogg", std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"sound only", FilterPages(full, [&](int serial, int64_t) { return static_cast<uint32_t>(serial) != videoSerial; })},
      {"headers only", FilterPages(full, [](int, int64_t granule) { return granule == 0; })},
      {"frame rate 0", zeroRate},
      {"empty", {}},
      {"cut inside the headers", std::vector<uint8_t>(full.begin(), full.begin() + 200)},
  };
  for (const auto& c : cases) {
    const int before = GetAllocCount();
    EXPECT_EQ(OpenMemory(c.bytes), -1) << c.name;
    EXPECT_EQ(GetAllocCount(), before) << c.name;
  }
  // A file that is not Ogg goes to the platform players: one that neither reads fails its open,
  // logging the step that failed and the open's own line.
  char16_t logPath[1024];
  ASSERT_EQ(Log_BuildFilePath(logPath, sizeof logPath), 0);
  std::string narrowLog;
  for (const char16_t* p = logPath; *p != 0; ++p) narrowLog += *p == u'\\' ? '/' : static_cast<char>(*p);
  std::filesystem::remove(narrowLog);
  Log_SetOutputEnabled(1);
  const std::string path = WriteFile("clip.mp4", std::vector<uint8_t>(64, 7));
  EXPECT_EQ(Movie_Open(-1, nullptr, WidePath(path).c_str(), nullptr, 0, nullptr, nullptr, 0, 1, 0), -1);
  Log_SetOutputEnabled(0);
  std::ifstream in(narrowLog, std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  // The graph is made, but cannot render the file: its message names the path.
  EXPECT_EQ(log.find("CoCreateInstance Error : CLSID_FilterGraph"), std::string::npos);
  EXPECT_NE(log.find("Movie File Open Error : "), std::string::npos);
  EXPECT_NE(log.find("clip.mp4"), std::string::npos);
  EXPECT_NE(log.find("\xE3\x83\xA0\xE3\x83\xBC\xE3\x83\x93\xE3\x83\xBC"), std::string::npos);  // "ムービー"
  std::filesystem::remove(narrowLog);
}

TEST_F(MovieTest, ACorruptGranulePositionDoesNotGrowTheTimeTable) {
  MovieEncodeSettings settings;
  settings.frames = 40;
  std::vector<uint8_t> bytes = plavo::tools::EncodeTestMovie(settings);
  // The first page with pictures claims frame 2^40; its checksum is made right again.
  for (size_t at = 0; at + 27 < bytes.size();) {
    const size_t headerLength = 27 + bytes[at + 26];
    size_t bodyLength = 0;
    for (size_t i = 0; i < bytes[at + 26]; ++i) bodyLength += bytes[at + 27 + i];
    int64_t granule;
    std::memcpy(&granule, &bytes[at + 6], 8);
    if (granule > 0) {
      granule = int64_t{1} << 46;
      std::memcpy(&bytes[at + 6], &granule, 8);
      ogg_page page{&bytes[at], static_cast<long>(headerLength), &bytes[at + headerLength], static_cast<long>(bodyLength)};
      ogg_page_checksum_set(&page);
      break;
    }
    at += headerLength + bodyLength;
  }
  const int movie = OpenMemory(bytes);
  ASSERT_NE(movie, -1);
  EXPECT_LE(Movie_GetTotalFrames(movie), 40);
  EXPECT_GE(Movie_GetTotalFrames(movie), 39);
  Theora_SetFrame(DecoderOf(movie), 30);
  Theora_GetImage(DecoderOf(movie));
}

// A page whose granule position jumps four frames ahead leaves a gap in the frame times: the
// frames of the gap all show that page's picture, and a jump between two of them changes nothing,
// not even the current frame.
TEST_F(MovieTest, FramesOfAGranuleGapShareOnePacketAndJumpsAmongThemChangeNothing) {
  MovieEncodeSettings settings;
  settings.frames = 40;
  std::vector<uint8_t> bytes = plavo::tools::EncodeTestMovie(settings);
  bool moved = false;
  for (size_t at = 0; at + 27 < bytes.size() && !moved;) {
    const size_t headerLength = 27 + bytes[at + 26];
    size_t bodyLength = 0;
    for (size_t i = 0; i < bytes[at + 26]; ++i) bodyLength += bytes[at + 27 + i];
    int64_t granule;
    std::memcpy(&granule, &bytes[at + 6], 8);
    // The first page that ends at frame 12 or later (key frame every 8 frames, granule shift 6):
    // its last frame's offset from its key frame grows by 4, within the shift's bits.
    if (granule > 0 && (granule >> 6) + (granule & 63) >= 12) {
      granule += 4;
      std::memcpy(&bytes[at + 6], &granule, 8);
      ogg_page page{&bytes[at], static_cast<long>(headerLength), &bytes[at + headerLength], static_cast<long>(bodyLength)};
      ogg_page_checksum_set(&page);
      moved = true;
    }
    at += headerLength + bodyLength;
  }
  ASSERT_TRUE(moved);
  const int movie = OpenMemory(bytes);
  ASSERT_NE(movie, -1);
  THEORA_DECODER* d = DecoderOf(movie);
  // The first frame time whose packet the next four frame times share.
  int first = -1;
  for (int f = 0; f + 4 < d->frameCount && first < 0; ++f) {
    if (d->timeTable[f] == d->timeTable[f + 4]) first = f;
  }
  ASSERT_GE(first, 0);
  for (int f = 1; f <= 4; ++f) EXPECT_EQ(d->timeTable[first + f], d->timeTable[first]) << f;
  EXPECT_NE(d->timeTable[first + 5], d->timeTable[first]);
  ASSERT_EQ(Theora_SetFrame(d, first + 1), 0);
  EXPECT_EQ(Current(movie), first + 1);
  ASSERT_EQ(Theora_SetFrame(d, first + 3), 0);
  EXPECT_EQ(Current(movie), first + 1);
  const BASEIMAGE* image = Theora_GetImage(d);
  ASSERT_NE(image, nullptr);
  Handle_Release(movie);
}

TEST_F(MovieTest, DecoderRefusesAStreamThatIsNotOggBeforeAllocating) {
  const uint8_t bytes[] = {'O', 'g', 'g', 'X', 0, 0};
  MEM_STREAM* stream = MemStream_Open(bytes, sizeof bytes);
  const int before = GetAllocCount();
  EXPECT_EQ(Theora_Open(MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 20, 3, 3, 0), nullptr);
  EXPECT_EQ(GetAllocCount(), before);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
}

// The decoder keeps the stock of pictures it is given, a single one included (a stock below
// one would never hold the wanted picture, which the main thread waits for); each frame shows,
// on and round the end of the movie.
TEST_F(MovieTest, TheDecoderKeepsTheStockItIsGiven) {
  MovieEncodeSettings settings;
  settings.frames = 40;
  const std::vector<uint8_t>& bytes = Encode(settings);
  for (const int stock : {1, 0, 3}) {
    MEM_STREAM* stream = MemStream_Open(bytes.data(), bytes.size());
    THEORA_DECODER* d = Theora_Open(MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), stock, 3, 3, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->stockSize, std::max(stock, 1));
    for (const int n : {1, 5, 30, 10}) {
      Theora_AdvanceFrames(d, n);
      ExpectGrey(Theora_GetImage(d), Theora_GetCurrentFrame(d));
    }
    EXPECT_EQ(Theora_GetCurrentFrame(d), 6);
    Theora_Close(d);
    MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  }
}

// An advance past the end wraps round the movie as often as it passes it: one of more than two
// movies' length lands inside the movie, not past its frame table.
TEST_F(MovieTest, AnAdvanceOfSeveralMoviesWrapsIntoTheMovie) {
  MovieEncodeSettings settings;
  settings.frames = 40;
  const int movie = OpenMemory(Encode(settings));
  ASSERT_NE(movie, -1);
  const struct {
    int by, frame;
  } steps[] = {{45, 5}, {85, 10}, {200, 10}};
  for (const auto& step : steps) {
    Theora_AdvanceFrames(DecoderOf(movie), step.by);
    EXPECT_EQ(Current(movie), step.frame) << step.by;
  }
  ExpectGrey(Theora_GetImage(DecoderOf(movie)), 10);
  Handle_Release(movie);
}

TEST_F(MovieTest, ClosingWhileTheThreadDecodesWaitsForIt) {
  MovieEncodeSettings settings;
  settings.frames = 60;
  settings.pattern = MoviePattern::kBusy;
  settings.width = 320;
  settings.height = 240;
  const std::vector<uint8_t>& bytes = Encode(settings);
  for (int i = 0; i < 5; ++i) {
    const int movie = OpenMemory(bytes);
    ASSERT_NE(movie, -1);
    Theora_AdvanceFrames(DecoderOf(movie), 10 + i);
    EXPECT_EQ(Handle_Release(movie), 0);
  }
}

}  // namespace
}  // namespace ZeRad
