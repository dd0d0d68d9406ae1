// The Ogg Vorbis, Opus and MP3 converters against the reference decoders: files made here with
// the Debian encoders (oggenc, opusenc, lame, ffmpeg) decode through the library to the same
// 16-bit PCM as oggdec, opusdec --no-dither, mpg123 --no-gapless and ffmpeg, within one least
// significant bit (Opus, which the library dithers, within the dither's reach).
// Also the Vorbis loop comments and what a load makes of them.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/files/memory_stream.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The samples of a plain 16-bit WAVE file written by a reference decoder.
std::vector<std::int16_t> WaveSamples(const std::vector<std::uint8_t>& file, int* channels, int* rate) {
  size_t at = 12;
  std::vector<std::int16_t> out;
  while (at + 8 <= file.size()) {
    std::uint32_t size;
    std::memcpy(&size, &file[at + 4], 4);
    if (std::memcmp(&file[at], "fmt ", 4) == 0) {
      *channels = file[at + 10] | (file[at + 11] << 8);
      std::memcpy(rate, &file[at + 12], 4);
    }
    if (std::memcmp(&file[at], "data", 4) == 0) {
      const size_t bytes = std::min<size_t>(size, file.size() - at - 8);
      out.resize(bytes / 2);
      std::memcpy(out.data(), &file[at + 8], out.size() * 2);
      return out;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

bool HaveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

class CodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SoundConvert_Initialize(), 0);
    dir_ = std::filesystem::temp_directory_path() / ("plavo-codec-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    WaveLayout w;
    w.channels = 2;
    std::vector<std::int16_t> tone;
    for (int i = 0; i < 44100; ++i) {
      const double t = i / 44100.0;
      tone.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1320 * t)));
      tone.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 660 * t)));
    }
    w.data = Samples16(tone);
    WriteFile(Path("tone.wav"), BuildWave(w));
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    SoundConvert_Terminate();
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  int Run(const std::string& command) const { return std::system((command + " >/dev/null 2>&1").c_str()); }

  // Decodes a file through the front end; returns the samples and the output format.
  std::vector<std::int16_t> Decode(const std::string& path, WAVEFORMATEX* format, int option1 = 2, std::int64_t* loopStart = nullptr,
                                   std::int64_t* loopEnd = nullptr) {
    const std::vector<std::uint8_t> image = ReadFile(path);
    MEM_STREAM* stream = MemStream_Open(image.data(), static_cast<std::uint32_t>(image.size()));
    SOUNDCONV conv{};
    std::vector<std::int16_t> out;
    if (SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 0, option1, 0) == 0) {
      void* data = nullptr;
      std::uint32_t bytes = 0;
      if (SoundConvert_ReadAll(&conv, format, &data, &bytes) == 0) {
        out.resize(bytes / 2);
        std::memcpy(out.data(), data, out.size() * 2);
        if (option1 == 1) {
          out.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + bytes);
        }
        MemFree(data);
      }
      if (loopStart != nullptr) SoundConvert_GetLoopArea(&conv, loopStart, loopEnd);
      kind_ = conv.kind;
      SoundConvert_Terminate(&conv);
    }
    MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
    return out;
  }

  // Within one step of the reference by default; `beyondOne` receives the share of samples
  // further off than one step.
  void ExpectSameAsReference(const std::string& file, const std::string& reference, int rate, int tolerance = 1,
                             double* beyondOne = nullptr) {
    WAVEFORMATEX format{};
    const std::vector<std::int16_t> ours = Decode(Path(file), &format);
    int channels = 0;
    int refRate = 0;
    const std::vector<std::int16_t> theirs = WaveSamples(ReadFile(Path(reference)), &channels, &refRate);
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(format.nChannels, channels);
    EXPECT_EQ(static_cast<int>(format.nSamplesPerSec), refRate);
    EXPECT_EQ(refRate, rate);
    ASSERT_EQ(ours.size(), theirs.size());
    int worst = 0;
    size_t far = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      const int off = std::abs(ours[i] - theirs[i]);
      worst = std::max(worst, off);
      if (off > 1) ++far;
    }
    EXPECT_LE(worst, tolerance);
    if (beyondOne != nullptr) *beyondOne = ours.empty() ? 0 : static_cast<double>(far) / static_cast<double>(ours.size());
  }

  std::filesystem::path dir_;
  int kind_ = -1;
};

TEST_F(CodecTest, OggVorbisMatchesOggdec) {
  if (!HaveTool("oggenc") || !HaveTool("oggdec")) GTEST_SKIP() << "vorbis-tools missing (scripts/install-deps.sh)";
  ASSERT_EQ(Run("oggenc -Q -q 3 -o '" + Path("t.ogg") + "' '" + Path("tone.wav") + "'"), 0);
  ASSERT_EQ(Run("oggdec -Q -o '" + Path("ref.wav") + "' '" + Path("t.ogg") + "'"), 0);
  ExpectSameAsReference("t.ogg", "ref.wav", 44100);
  EXPECT_EQ(kind_, 1);
}

// The decoder dithers its 16-bit output: against opusdec's undithered output most samples
// differ by more than one step, yet none by more than the shaped dither reaches.
TEST_F(CodecTest, OpusMatchesOpusdecWithinTheDither) {
  if (!HaveTool("opusenc") || !HaveTool("opusdec")) GTEST_SKIP() << "opus-tools missing (scripts/install-deps.sh)";
  ASSERT_EQ(Run("opusenc --quiet '" + Path("tone.wav") + "' '" + Path("t.opus") + "'"), 0);
  ASSERT_EQ(Run("opusdec --quiet --no-dither --rate 48000 '" + Path("t.opus") + "' '" + Path("ref.wav") + "'"), 0);
  double beyondOne = 0;
  ExpectSameAsReference("t.opus", "ref.wav", 48000, 24, &beyondOne);
  EXPECT_GT(beyondOne, 0.3);
  EXPECT_EQ(kind_, 2);
  // N stereo samples of output at 48000 Hz, whatever the rate of the input.
  WAVEFORMATEX format{};
  const std::vector<std::int16_t> out = Decode(Path("t.opus"), &format);
  EXPECT_EQ(out.size(), 48000u * 2);
}

// An Opus step offers the decoder the conversion buffer's size in frames' worth of values:
// 1024 values, 512 stereo frames, at most 2048 bytes a step.
TEST_F(CodecTest, OpusStepsOfferTheBufferSizeOverTheFrameSize) {
  if (!HaveTool("opusenc")) GTEST_SKIP() << "opus-tools missing (scripts/install-deps.sh)";
  ASSERT_EQ(Run("opusenc --quiet '" + Path("tone.wav") + "' '" + Path("t.opus") + "'"), 0);
  const std::vector<std::uint8_t> image = ReadFile(Path("t.opus"));
  MEM_STREAM* stream = MemStream_Open(image.data(), static_cast<std::uint32_t>(image.size()));
  SOUNDCONV conv{};
  ASSERT_EQ(SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 0, 2, 0), 0);
  ASSERT_EQ(conv.kind, 2);
  std::int64_t largest = 0;
  for (int i = 0; i < 20 && SoundConvert_OPUS_Step(&conv) == 0; ++i) largest = std::max(largest, conv.validBytes);
  EXPECT_EQ(largest, 2048);
  SoundConvert_Terminate(&conv);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
}

TEST_F(CodecTest, Mp3MatchesMpg123WithoutGapless) {
  if (!HaveTool("lame") || !HaveTool("mpg123")) GTEST_SKIP() << "lame or mpg123 missing (scripts/install-deps.sh)";
  ASSERT_EQ(Run("lame --quiet -b 128 --add-id3v2 --tt Tone '" + Path("tone.wav") + "' '" + Path("t.mp3") + "'"), 0);
  ASSERT_EQ(Run("mpg123 -q --no-gapless -w '" + Path("ref.wav") + "' '" + Path("t.mp3") + "'"), 0);
  ExpectSameAsReference("t.mp3", "ref.wav", 44100);
  EXPECT_EQ(kind_, 3);
  // Mono at MPEG-2 rates too.
  ASSERT_EQ(Run("lame --quiet -m m --resample 22.05 -b 32 '" + Path("tone.wav") + "' '" + Path("m.mp3") + "'"), 0);
  ASSERT_EQ(Run("mpg123 -q --no-gapless -w '" + Path("mref.wav") + "' '" + Path("m.mp3") + "'"), 0);
  ExpectSameAsReference("m.mp3", "mref.wav", 22050);
}

// MP3 through the DirectShow kind (the compression manager's readers skipped): the graph decodes
// the whole file at set-up to what FFmpeg's own decoder gives.
TEST_F(CodecTest, Mp3ThroughTheFilterGraphMatchesFfmpeg) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  ASSERT_EQ(Run("ffmpeg -v error -i '" + Path("tone.wav") + "' -t 0.3 -c:a libmp3lame -b:a 128k '" + Path("g.mp3") + "'"), 0);
  ASSERT_EQ(Run("ffmpeg -v error -y -i '" + Path("g.mp3") + "' -c:a pcm_s16le '" + Path("gref.wav") + "'"), 0);
  const std::vector<std::uint8_t> image = ReadFile(Path("g.mp3"));
  MEM_STREAM* stream = MemStream_Open(image.data(), static_cast<std::uint32_t>(image.size()));
  SOUNDCONV conv{};
  // Every converter before the graph is skipped: the front end's own three and both readers of
  // the compression manager.
  ASSERT_EQ(SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 1 | 2 | 4 | 8 | 16, 2, 0), 0);
  EXPECT_EQ(conv.kind, 4);
  WAVEFORMATEX format{};
  void* data = nullptr;
  std::uint32_t bytes = 0;
  ASSERT_EQ(SoundConvert_ReadAll(&conv, &format, &data, &bytes), 0);
  std::vector<std::int16_t> ours(bytes / 2);
  std::memcpy(ours.data(), data, ours.size() * 2);
  MemFree(data);
  // A seek goes on from the very sample asked for.
  std::int16_t after[200];
  ASSERT_EQ(SoundConvert_SeekSample(&conv, 5000), 0);
  ASSERT_EQ(SoundConvert_Read(&conv, after, sizeof after), sizeof after);
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(after[i], ours[10000 + i]) << i;
  SoundConvert_Terminate(&conv);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  int channels = 0;
  int rate = 0;
  const std::vector<std::int16_t> theirs = WaveSamples(ReadFile(Path("gref.wav")), &channels, &rate);
  EXPECT_EQ(format.nChannels, channels);
  EXPECT_EQ(static_cast<int>(format.nSamplesPerSec), rate);
  ASSERT_EQ(ours.size(), theirs.size());
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
  EXPECT_LE(worst, 1);
}

// Compressed WAVE data through the compression manager's codecs, against FFmpeg's own decode.
TEST_F(CodecTest, CompressedWaveMatchesFfmpeg) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  struct Case {
    const char* codec;
    int channels;
    int rate;
  };
  const Case cases[] = {{"adpcm_ms", 2, 22050}, {"adpcm_ima_wav", 1, 44100}, {"pcm_alaw", 2, 8000},
                        {"pcm_mulaw", 1, 11025}, {"gsm_ms", 1, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string file = std::string(c.codec) + ".wav";
    const std::string ref = std::string(c.codec) + ".ref.wav";
    ASSERT_EQ(Run("ffmpeg -v error -i '" + Path("tone.wav") + "' -t 0.2 -ac " + std::to_string(c.channels) + " -ar " +
                  std::to_string(c.rate) + " -c:a " + c.codec + " '" + Path(file) + "'"),
              0);
    ASSERT_EQ(Run("ffmpeg -v error -i '" + Path(file) + "' -c:a pcm_s16le '" + Path(ref) + "'"), 0);
    ExpectSameAsReference(file, ref, c.rate);
    EXPECT_EQ(kind_, 3);
  }
}

// Files only the source reader takes: AAC in MP4 and WMA. The decode equals FFmpeg's own after
// the priming the container names; FFmpeg's output runs on to its last frame's padding, ours
// ends at the stream's duration.
TEST_F(CodecTest, SourceReaderFilesMatchFfmpeg) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  for (const char* name : {"t.m4a", "t.wma"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Run("ffmpeg -v error -i '" + Path("tone.wav") + "' -t 0.25 -ar 22050 '" + Path(name) + "'"), 0);
    ASSERT_EQ(Run("ffmpeg -v error -y -i '" + Path(name) + "' -c:a pcm_s16le '" + Path("ref.wav") + "'"), 0);
    WAVEFORMATEX format{};
    const std::vector<std::int16_t> ours = Decode(Path(name), &format);
    EXPECT_EQ(kind_, 5);
    int channels = 0;
    int rate = 0;
    const std::vector<std::int16_t> theirs = WaveSamples(ReadFile(Path("ref.wav")), &channels, &rate);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 22050u);
    // Whole sample frames, at most the padding of one codec frame short of FFmpeg's.
    EXPECT_EQ(ours.size() % 2, 0u);
    EXPECT_GE(ours.size() + 2048 * 2, theirs.size());
    ASSERT_LE(ours.size(), theirs.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 1);
    // A seek into the middle of a codec frame goes on from the very sample asked for (where the
    // container stamps its packets in samples; WMA's are in whole milliseconds).
    if (std::string(name) != "t.m4a") continue;
    const std::vector<std::uint8_t> image = ReadFile(Path(name));
    MEM_STREAM* stream = MemStream_Open(image.data(), static_cast<std::uint32_t>(image.size()));
    SOUNDCONV conv{};
    ASSERT_EQ(SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 0, 2, 0), 0);
    std::int16_t after[400];
    ASSERT_EQ(SoundConvert_SeekSample(&conv, 3000), 0);
    ASSERT_EQ(SoundConvert_Read(&conv, after, sizeof after), sizeof after);
    for (size_t i = 0; i < 400; ++i) EXPECT_NEAR(after[i], ours[6000 + i], 1) << i;
    SoundConvert_Terminate(&conv);
    MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  }
}

// A cut or damaged container fails its set-up or decodes what it holds; nothing else happens.
TEST_F(CodecTest, CutSourceReaderFilesFailCleanly) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  ASSERT_EQ(Run("ffmpeg -v error -i '" + Path("tone.wav") + "' -t 0.25 '" + Path("t.m4a") + "'"), 0);
  const std::vector<std::uint8_t> whole = ReadFile(Path("t.m4a"));
  for (size_t keep : {size_t{16}, whole.size() / 3, whole.size() - 7}) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep));
    for (size_t i = 40; i < cut.size(); i += 97) cut[i] ^= 0x5A;
    WriteFile(Path("cut.m4a"), cut);
    WAVEFORMATEX format{};
    const std::vector<std::int16_t> out = Decode(Path("cut.m4a"), &format);
    EXPECT_LE(out.size(), 11025u * 2);
  }
}

TEST_F(CodecTest, VorbisLoopComments) {
  if (!HaveTool("oggenc")) GTEST_SKIP() << "vorbis-tools missing (scripts/install-deps.sh)";
  struct Case {
    std::string comments;
    std::int64_t start;
    std::int64_t end;
  };
  const Case cases[] = {
      {"-c LOOPSTART=100 -c LOOPLENGTH=50", 100, 150},
      {"-c LOOPSTART=1000", 1000, 44100},
      {"-c LOOPLENGTH=5000", 0, 5000},
      {"-c LOOPLENGTH=0", -1, -1},
      {"-c loopstart=1000", -1, -1},
      {"-c LOOPSTART=-1", -1, -1},  // a negative start with no length is no loop
      {"-c LOOPSTART=-1 -c LOOPLENGTH=300", 0, 300},
      {"", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comments);
    ASSERT_EQ(Run("oggenc -Q " + c.comments + " -o '" + Path("l.ogg") + "' '" + Path("tone.wav") + "'"), 0);
    WAVEFORMATEX format{};
    std::int64_t start = -7;
    std::int64_t end = -7;
    Decode(Path("l.ogg"), &format, 2, &start, &end);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
  }
}

TEST_F(CodecTest, VorbisEightBitOutputIsUnsigned) {
  if (!HaveTool("oggenc")) GTEST_SKIP() << "vorbis-tools missing (scripts/install-deps.sh)";
  ASSERT_EQ(Run("oggenc -Q -o '" + Path("t.ogg") + "' '" + Path("tone.wav") + "'"), 0);
  WAVEFORMATEX format{};
  const std::vector<std::int16_t> bytes = Decode(Path("t.ogg"), &format, 1);
  EXPECT_EQ(format.wBitsPerSample, 8);
  EXPECT_EQ(format.nBlockAlign, 2);
  ASSERT_EQ(bytes.size(), 44100u * 2);
  int low = 255;
  int high = 0;
  for (std::int16_t b : bytes) {
    low = std::min<int>(low, b);
    high = std::max<int>(high, b);
  }
  EXPECT_LT(low, 128 - 20);
  EXPECT_GT(high, 128 + 20);
}

class CodecLoadTest : public SoundSystemTest {};

TEST_F(CodecLoadTest, OggLoopCommentsMakeAStreamUnlessIgnored) {
  if (!HaveTool("oggenc")) GTEST_SKIP() << "vorbis-tools missing (scripts/install-deps.sh)";
  const std::string dir = (std::filesystem::temp_directory_path() / ("plavo-codec-load-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  WaveLayout w;
  w.data = Samples16(Ramp(44100, 1));
  WriteFile(dir + "/in.wav", BuildWave(w));
  ASSERT_EQ(std::system(("oggenc -Q -c LOOPSTART=100 -c LOOPLENGTH=50 -o '" + dir + "/l.ogg' '" + dir + "/in.wav' >/dev/null 2>&1").c_str()), 0);
  const std::vector<std::uint8_t> image = ReadFile(dir + "/l.ogg");
  std::filesystem::remove_all(dir);
  const int looped = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 3, -1);
  ASSERT_NE(looped, -1);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(looped);
  EXPECT_EQ(s->kind, 1);
  EXPECT_EQ(s->stream.source[0].loopPoint, 100);
  EXPECT_EQ(s->stream.source[0].loopEnd, 150);
  SetSoundLoadIgnoreLoopTags(1);
  const int plain = LoadSoundHandleFromMemImage(image.data(), static_cast<std::int64_t>(image.size()), 3, -1);
  SetSoundLoadIgnoreLoopTags(0);
  ASSERT_NE(plain, -1);
  EXPECT_EQ(Sound_GetRecord(plain)->kind, 0);
  EXPECT_EQ(Sound_GetRecord(plain)->bufferCount, 3);
}

}  // namespace
}  // namespace ZeRad

namespace ZeRad {
namespace {

// MP3 inside a RIFF WAVE (format tag 0x55, with a "bext" chunk before "fmt ") goes through the
// compression manager's WAVE reader; and an MP3 with a loop area jumps back on the exact sample,
// decoding on from the loop stream instead of from the file's start.
class Mp3LoopTest : public SoundSystemTest {};

TEST_F(Mp3LoopTest, LoopedMp3JumpsExactlyAndMp3InWaveDecodes) {
  if (!HaveTool("lame") || !HaveTool("mpg123")) GTEST_SKIP() << "lame or mpg123 missing (scripts/install-deps.sh)";
  const std::string dir = (std::filesystem::temp_directory_path() / ("plavo-mp3-" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  WaveLayout w;
  w.channels = 2;
  std::vector<std::int16_t> tone;
  for (int i = 0; i < 44100 * 2; ++i) {
    tone.push_back(static_cast<std::int16_t>(8000 * std::sin(i * 0.05) + 1000));
    tone.push_back(static_cast<std::int16_t>(6000 * std::sin(i * 0.031) + 1000));
  }
  w.data = Samples16(tone);
  WriteFile(dir + "/in.wav", BuildWave(w));
  ASSERT_EQ(std::system(("lame --quiet -b 128 '" + dir + "/in.wav' '" + dir + "/t.mp3' >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("mpg123 -q --no-gapless -w '" + dir + "/ref.wav' '" + dir + "/t.mp3' >/dev/null 2>&1").c_str()), 0);
  const std::vector<std::uint8_t> mp3 = ReadFile(dir + "/t.mp3");
  int channels = 0;
  int rate = 0;
  const std::vector<std::int16_t> reference = WaveSamples(ReadFile(dir + "/ref.wav"), &channels, &rate);

  // The MP3 wrapped in WAVE.
  std::vector<std::uint8_t> wave;
  auto id = [&](const char* s) { wave.insert(wave.end(), s, s + 4); };
  id("RIFF");
  Put32(wave, 0);
  id("WAVE");
  id("bext");
  Put32(wave, 4);
  Put32(wave, 0);
  id("fmt ");
  Put32(wave, 30);
  Put16(wave, 0x55);
  Put16(wave, 2);
  Put32(wave, 44100);
  Put32(wave, 16000);
  Put16(wave, 1);
  Put16(wave, 0);
  Put16(wave, 12);
  Put16(wave, 1);
  Put32(wave, 0);
  Put16(wave, 417);
  Put16(wave, 1);
  Put16(wave, 1393);
  id("data");
  Put32(wave, static_cast<std::uint32_t>(mp3.size()));
  wave.insert(wave.end(), mp3.begin(), mp3.end());
  const int wrapped = LoadSoundHandleFromMemImage(wave.data(), static_cast<std::int64_t>(wave.size()), 1, -1);
  ASSERT_NE(wrapped, -1);
  SOUND_HANDLE_DATA* ws = Sound_GetRecord(wrapped);
  ASSERT_GT(ws->pcmBytes, 0u);
  const std::int16_t* pcm = static_cast<const std::int16_t*>(ws->pcmData);
  const size_t compare = std::min<size_t>(ws->pcmBytes / 2, reference.size());
  ASSERT_GT(compare, 44100u);
  for (size_t i = 0; i < compare; ++i) ASSERT_LE(std::abs(pcm[i] - reference[i]), 1) << i;

  const int h = LoadSoundHandleFromMemImage(mp3.data(), static_cast<std::int64_t>(mp3.size()), 1, -1);
  ASSERT_NE(h, -1);
  ASSERT_EQ(SetSoundLoopPointSample(20000, h), 0);
  ASSERT_EQ(SetSoundLoopEndSample(40000, h), 0);
  PlaySoundHandle(h, DX_PLAYTYPE_BACK, 1);
  const std::vector<float> out = PullWithStreams(90000);
  std::filesystem::remove_all(dir);
  // Align on the reference's first sounding frame.
  size_t firstRef = 0;
  while (firstRef < reference.size() / 2 && reference[firstRef * 2] == 0 && reference[firstRef * 2 + 1] == 0) ++firstRef;
  const int first = FirstSound(out);
  ASSERT_GE(first, 0);
  for (int i = 0; i < 80000 - static_cast<int>(firstRef); ++i) {
    const int frame = static_cast<int>(firstRef) + i;
    const int source = frame < 40000 ? frame : 20000 + (frame - 40000) % 20000;
    const float expected = reference[static_cast<size_t>(source) * 2] / 32768.0f;
    ASSERT_EQ(out[static_cast<size_t>(first + i) * 2], expected) << i;
  }
}

}  // namespace
}  // namespace ZeRad
