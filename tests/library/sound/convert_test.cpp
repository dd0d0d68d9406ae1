// The conversion front end and the WAVE reader: which files it takes, the format it gives, the
// loop area of "smpl" chunks, float conversion, truncated and damaged files, reads and seeks.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "library/core/memory.h"
#include "library/files/memory_stream.h"
#include "sound_fixture.h"

namespace ZeRad {
namespace {

// Checks the conversion front end on small file images, most of them built in memory so that
// expected sizes and samples can be worked out by hand. A test passes an image to Open, which puts
// a memory stream over it and runs the set-up; the test then looks at conv_ or draws data through
// the read, seek and loop calls. TearDown undoes this in reverse: conversion, stream, then the
// library. Open releases nothing from an earlier call, so tests that loop over files terminate and
// close by hand and null stream_ to keep TearDown from closing it twice. The MP3 header tests at
// the end call the parser directly, without the fixture.
class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SoundConvert_Initialize(), 0); }
  void TearDown() override {
    // A refused file leaves ready at 0, and terminating such a conversion returns -1, so it is
    // skipped here. The conversion goes before the stream because it was set up to read from it.
    if (conv_.ready) SoundConvert_Terminate(&conv_);
    if (stream_ != nullptr) MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream_));
    SoundConvert_Terminate();
  }
  int Open(const std::vector<std::uint8_t>& image, int skip = 0) {
    image_ = image;
    stream_ = MemStream_Open(image_.data(), static_cast<std::uint32_t>(image_.size()));
    conv_ = SOUNDCONV{};
    return SoundConvert_Setup(&conv_, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream_), skip, 2, 0);
  }
  std::vector<std::uint8_t> ReadAll() {
    WAVEFORMATEX f{};
    void* data = nullptr;
    std::uint32_t bytes = 0;
    EXPECT_EQ(SoundConvert_ReadAll(&conv_, &f, &data, &bytes), 0);
    // The buffer comes from the library and is released with MemFree, hence the copy. With data
    // still null and bytes 0 the range is simply empty.
    std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + bytes);
    MemFree(data);
    return out;
  }
  // Keeps the bytes under stream_ in place for the whole test, as callers often pass Open a
  // temporary.
  std::vector<std::uint8_t> image_;
  MEM_STREAM* stream_ = nullptr;
  SOUNDCONV conv_{};
};

TEST_F(ConvertTest, PcmWaveGivesItsFormatAndDataAndNoLoop) {
  WaveLayout w;
  w.channels = 2;
  w.data = Samples16(Ramp(100, 2));
  ASSERT_EQ(Open(BuildWave(w)), 0);
  EXPECT_EQ(conv_.kind, 0);
  EXPECT_EQ(conv_.outFormat.nChannels, 2);
  EXPECT_EQ(conv_.outFormat.nBlockAlign, 4);
  // 100 frames of 2 channels at 2 bytes each: 400 bytes.
  EXPECT_EQ(SoundConvert_GetDestSize(&conv_), 400);
  // Started at 5 so that the -1 values below prove the call writes both results even when it finds
  // no loop.
  std::int64_t a = 5;
  std::int64_t b = 5;
  EXPECT_EQ(SoundConvert_GetLoopArea(&conv_, &a, &b), -1);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(ReadAll(), w.data);
}

TEST_F(ConvertTest, SixteenByteFormatTakesItsBitsFromTheBlockAlign) {
  WaveLayout w;
  w.channels = 2;
  w.data = Samples16(Ramp(4, 2));
  std::vector<std::uint8_t> image = BuildWave(w);
  // Offset 34 is the 12-byte RIFF header, the 8-byte chunk header and 14 bytes into the format.
  image[34] = 99;  // bits per sample as stored: ignored for a 16-byte chunk
  ASSERT_EQ(Open(image), 0);
  // The block align of 4 bytes over 2 channels gives 16 bits, not the stored 99.
  EXPECT_EQ(conv_.outFormat.wBitsPerSample, 16);
  EXPECT_EQ(conv_.outFormat.cbSize, 0);
}

TEST_F(ConvertTest, FloatWaveBecomes16BitWithClampedEnds) {
  WaveLayout w;
  w.formatTag = 3;
  w.channels = 2;
  w.bits = 32;
  // Scaling is by 32768: 0.5 gives 16384 and -0.25 gives -8192. 1.0 would give 32768, one too many
  // for 16 bits, so it is clamped to 32767, while -1.0 just fits. The last two lie far outside the
  // range on either side.
  const float values[] = {1.0f, -1.0f, 0.5f, -0.25f, 2.0f, -3.0f};
  w.data.resize(sizeof values);
  std::memcpy(w.data.data(), values, sizeof values);
  ASSERT_EQ(Open(BuildWave(w)), 0);
  EXPECT_EQ(conv_.outFormat.wBitsPerSample, 16);
  EXPECT_EQ(conv_.outFormat.nBlockAlign, 4);
  // Six values shrink from 4 bytes to 2 each, so the size reported is that of the output, not of
  // the file's data.
  EXPECT_EQ(SoundConvert_GetDestSize(&conv_), 12);
  const std::vector<std::uint8_t> out = ReadAll();
  ASSERT_EQ(out.size(), 12u);
  std::int16_t s[6];
  std::memcpy(s, out.data(), 12);
  EXPECT_EQ(s[0], 32767);
  EXPECT_EQ(s[1], -32768);
  EXPECT_EQ(s[2], 16384);
  EXPECT_EQ(s[3], -8192);
  EXPECT_EQ(s[4], 32767);
  EXPECT_EQ(s[5], -32768);
}

TEST_F(ConvertTest, SmplChunkGivesTheFirstLoopBeforeOrAfterTheData) {
  for (bool before : {false, true}) {
    WaveLayout w;
    w.data = Samples16(Ramp(100, 1));
    w.smpl = true;
    w.smplBeforeData = before;
    w.loopStart = 10;
    w.loopEnd = 90;
    ASSERT_EQ(Open(BuildWave(w)), 0) << before;
    std::int64_t a = 0;
    std::int64_t b = 0;
    EXPECT_EQ(SoundConvert_GetLoopArea(&conv_, &a, &b), 0);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 90);
    EXPECT_EQ(ReadAll(), w.data);
    SoundConvert_Terminate(&conv_);
    MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream_));
    stream_ = nullptr;
  }
}

TEST_F(ConvertTest, ShortSmplChunkGivesNoLoop) {
  WaveLayout w;
  w.data = Samples16(Ramp(10, 1));
  w.smpl = true;
  // A "smpl" chunk with one loop needs 36 bytes of header and 24 for the loop record, 60 in all;
  // 56 cuts the record short.
  w.smplBytes = 56;
  w.loopStart = 1;
  w.loopEnd = 5;
  ASSERT_EQ(Open(BuildWave(w)), 0);
  EXPECT_EQ(SoundConvert_GetLoopArea(&conv_, nullptr, nullptr), -1);
}

TEST_F(ConvertTest, FilesNoKindTakesAreRefused) {
  struct Case {
    const char* name;
    WaveLayout layout;
  };
  std::vector<Case> cases;
  {
    WaveLayout w;
    w.riff = "RIFX";
    cases.push_back({"not RIFF", w});
  }
  {
    WaveLayout w;
    w.form = "AVI ";
    cases.push_back({"not WAVE", w});
  }
  {
    WaveLayout w;
    w.formatTag = 2;
    cases.push_back({"ADPCM", w});
  }
  {
    WaveLayout w;
    w.formatTag = 0xFFFE;
    w.fmtBytes = 40;
    cases.push_back({"extensible", w});
  }
  {
    WaveLayout w;
    w.dataBeforeFmt = true;
    cases.push_back({"data before fmt", w});
  }
  {
    WaveLayout w;
    w.channels = 0;
    cases.push_back({"no channels", w});
  }
  {
    WaveLayout w;
    w.rate = 0;
    cases.push_back({"no rate", w});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets real samples, so a refusal comes from the header field it changed and not
    // from missing data.
    c.layout.data = Samples16(Ramp(10, 1));
    EXPECT_EQ(Open(BuildWave(c.layout)), -1);
    EXPECT_EQ(conv_.ready, 0);
    EXPECT_EQ(SoundConvert_Terminate(&conv_), -1);
    MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream_));
    stream_ = nullptr;
  }
}

TEST_F(ConvertTest, CompressedWaveWithAnEmptyDataChunkReadsNothingPastIt) {
  // An ADPCM file whose data chunk claims no bytes, with bytes after it (found by the fuzz
  // target): the compression manager's reader takes none of them into its one-byte block.
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/fuzz/corpus/sound_convert/adpcm-empty-data-chunk", std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A corpus file that could not be opened would read as empty, be refused and let the test pass
  // without testing anything; the exact size rules that out.
  ASSERT_EQ(image.size(), 1269u);
  // Refusing the file and accepting it with no output are both fine. MemCheck runs after either,
  // with the conversion still open.
  if (Open(image) == 0) {
    EXPECT_TRUE(ReadAll().empty());
  }
  EXPECT_EQ(MemCheck(), 0);
}

TEST_F(ConvertTest, PartialBlockAndOverlongDataAreCut) {
  WaveLayout w;
  w.channels = 2;
  w.data = Samples16(Ramp(10, 2));
  w.data.push_back(1);  // a trailing partial block
  ASSERT_EQ(Open(BuildWave(w)), 0);
  // 41 bytes hold ten whole 4-byte blocks; the odd byte is dropped.
  EXPECT_EQ(SoundConvert_GetDestSize(&conv_), 40);
  SoundConvert_Terminate(&conv_);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream_));
  stream_ = nullptr;
  // A data chunk that claims more than the file holds ends where the file ends.
  WaveLayout big;
  big.data = Samples16(Ramp(10, 1));
  big.dataSizeOverride = 0x7FFFFF00;
  ASSERT_EQ(Open(BuildWave(big)), 0);
  EXPECT_EQ(SoundConvert_GetDestSize(&conv_), 20);
  std::uint8_t buffer[64];
  EXPECT_EQ(SoundConvert_Read(&conv_, buffer, 64), 20u);
  EXPECT_EQ(SoundConvert_IsEnd(&conv_), 1);
  EXPECT_EQ(SoundConvert_Read(&conv_, buffer, 64), 0u);
}

TEST_F(ConvertTest, ReadsAndSeeks) {
  WaveLayout w;
  w.data = Samples16(Ramp(1000, 1));
  ASSERT_EQ(Open(BuildWave(w)), 0);
  std::uint8_t buffer[4000];
  // A read of nothing must not move the position: the next read still starts at the first byte.
  EXPECT_EQ(SoundConvert_Read(&conv_, buffer, 0), 0u);
  EXPECT_EQ(SoundConvert_Read(&conv_, buffer, 100), 100u);
  EXPECT_EQ(std::memcmp(buffer, w.data.data(), 100), 0);
  // A seek to the sample being delivered changes nothing.
  EXPECT_EQ(SoundConvert_SeekSample(&conv_, 50), 0);
  // Sample 50 of mono 16-bit data is byte 100, just where the first read stopped.
  EXPECT_EQ(conv_.deliveredPosition, 100);
  EXPECT_EQ(SoundConvert_SeekSample(&conv_, 500), 0);
  // Sample 500 is byte 1000 of 2000, so a request for 4000 bytes gets the 1000 that remain.
  EXPECT_EQ(SoundConvert_Read(&conv_, buffer, 4000), 1000u);
  EXPECT_EQ(std::memcmp(buffer, w.data.data() + 1000, 1000), 0);
  EXPECT_EQ(SoundConvert_IsEnd(&conv_), 1);
  // Within 16 bytes of the end the seek is skipped and the end stays; further back it is not.
  EXPECT_EQ(SoundConvert_SeekSample(&conv_, 999), 0);
  // Sample 999 is byte 1998, 2 bytes from the end at 2000. Sample 990 is byte 1980, 20 bytes back,
  // so that seek is carried out and clears the end.
  EXPECT_EQ(SoundConvert_IsEnd(&conv_), 1);
  EXPECT_EQ(SoundConvert_SeekSample(&conv_, 990), 0);
  EXPECT_EQ(SoundConvert_IsEnd(&conv_), 0);
  EXPECT_EQ(SoundConvert_Read(&conv_, buffer, 4000), 20u);
}

TEST_F(ConvertTest, GarbageIsRefusedByEveryKind) {
  std::vector<std::uint8_t> junk(3000);
  // The step of 37 runs through every byte value, 0xFF included, but 0xFF is then followed by
  // 0x24, which never completes an MP3 sync.
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 37 + 11);
  EXPECT_EQ(Open(junk), -1);
  EXPECT_EQ(Open(std::vector<std::uint8_t>{}), -1);
}

// Bytes that only look like MP3: one valid 8 kHz mono Layer III frame header amid data that
// holds no other sync. The MP3 reader must leave such a file to the converters after it.
std::vector<std::uint8_t> OneLonelyFrameHeader(bool id3) {
  std::vector<std::uint8_t> image(4000);
  // The remainder keeps the filler below 0xF0, so no 0xFF occurs outside the header placed at
  // 1500.
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>((i * 37 + 11) % 0xF0);
  const std::uint8_t header[4] = {0xFF, 0xE3, 0x18, 0xC0};  // MPEG-2.5 Layer III 8 kbit/s 8000 Hz mono: 72 bytes
  std::memcpy(image.data() + 1500, header, 4);
  if (id3) {
    // The last four bytes of an ID3v2 header give the size of what follows it, here the 20 zeros
    // inserted next. The tag takes 30 bytes and moves the frame header to 1530.
    const std::uint8_t tag[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    image.insert(image.begin(), tag, tag + 10);
    image.insert(image.begin() + 10, 20, 0);
  }
  return image;
}

TEST_F(ConvertTest, OneFrameHeaderInOtherDataIsNotTakenForMp3) {
  EXPECT_EQ(Open(OneLonelyFrameHeader(false)), -1);
  // Several frames back to back are MP3 even without a tag.
  std::vector<std::uint8_t> frames;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t header[4] = {0xFF, 0xE3, 0x18, 0xC0};
    frames.insert(frames.end(), header, header + 4);
    // 4 header bytes and 68 zeros make the 72 bytes the header implies, so each next header lies
    // exactly where the reader expects it.
    frames.resize(frames.size() + 68, 0);
  }
  ASSERT_EQ(Open(frames), 0);
  EXPECT_EQ(conv_.kind, 3);
  // Four frames of 576 mono samples at 2 bytes: 4608 bytes.
  EXPECT_EQ(SoundConvert_GetDestSize(&conv_), 4 * 576 * 2);
}

TEST_F(ConvertTest, AnId3TagVouchesForASingleFrame) {
  // The frame header does not follow the tag directly but 1500 bytes later, so the reader has to
  // search on past the filler.
  ASSERT_EQ(Open(OneLonelyFrameHeader(true)), 0);
  EXPECT_EQ(conv_.kind, 3);
}

TEST(Mp3FrameHeader, FieldsAndSizes) {
  MP3_FRAME_HEADER h{};
  const std::uint8_t mpeg1[4] = {0xFF, 0xFB, 0x90, 0x00};  // MPEG-1 Layer III 128 kbit/s 44100 Hz
  ASSERT_EQ(SoundConvert_MP3_ParseFrameHeader(mpeg1, &h), 0);
  EXPECT_EQ(h.bitrate, 128);
  EXPECT_EQ(h.sampleRate, 44100);
  // 144 * 128000 / 44100 is 417.96, rounded down. The MPEG-2 frame below has half the samples and
  // so the factor 72: 72 * 64000 / 24000 is 192.
  EXPECT_EQ(h.frameBytes, 417);
  EXPECT_EQ(h.samplesPerFrame, 1152);
  EXPECT_EQ(h.channels, 2);
  const std::uint8_t mpeg2[4] = {0xFF, 0xF3, 0x84, 0xC0};  // MPEG-2 Layer III 64 kbit/s 24000 Hz mono
  ASSERT_EQ(SoundConvert_MP3_ParseFrameHeader(mpeg2, &h), 0);
  EXPECT_EQ(h.bitrate, 64);
  EXPECT_EQ(h.sampleRate, 24000);
  EXPECT_EQ(h.frameBytes, 192);
  EXPECT_EQ(h.samplesPerFrame, 576);
  EXPECT_EQ(h.channels, 1);
  // The high four bits of the third byte are the bitrate index: 0xD is 13, which means 144 kbit/s
  // in the MPEG-2 table.
  const std::uint8_t index13[4] = {0xFF, 0xF3, 0xD0, 0x00};
  ASSERT_EQ(SoundConvert_MP3_ParseFrameHeader(index13, &h), 0);
  EXPECT_EQ(h.bitrate, 144);
  // Bitrate index 15 is invalid. The next header has a valid index 9 but the reserved sample rate
  // index 3, from the low bits of 0x9C.
  const std::uint8_t badRate[4] = {0xFF, 0xFB, 0xF0, 0x00};
  EXPECT_EQ(SoundConvert_MP3_ParseFrameHeader(badRate, &h), -1);
  const std::uint8_t badFreq[4] = {0xFF, 0xFB, 0x9C, 0x00};
  EXPECT_EQ(SoundConvert_MP3_ParseFrameHeader(badFreq, &h), -1);
  const std::uint8_t noSync[4] = {0xFE, 0xFB, 0x90, 0x00};
  // A missing sync gives -2, apart from the -1 for a sync followed by unusable fields.
  EXPECT_EQ(SoundConvert_MP3_ParseFrameHeader(noSync, &h), -2);
}

}  // namespace
}  // namespace ZeRad
