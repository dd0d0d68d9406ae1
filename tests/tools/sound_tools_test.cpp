// plavo-tool sound tone and sound decode: a tone written as WAVE decodes to itself, and an Ogg
// Vorbis file made from it decodes to what oggdec makes of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/temp_pattern.h"

namespace {

// Drives the tool binary named by PLAVO_TOOL through the shell and judges it by exit status,
// captured text and file bytes. Each test makes its own temporary folder, has the tool or an
// outside encoder write a sound file there, decodes it with the tool and removes the folder at the
// end. Files are read whole into memory, and one that does not open reads as empty. Checks that
// need outside programs are skipped where those are missing.
std::vector<char> ReadChars(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SoundTools, ToneAndDecode) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  std::string pattern = plavo_test::TempPath("plavo-sound-tools-XXXXXX");
  // mkdtemp writes the folder's real name over the X's in pattern, so the path is copied only
  // afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  const std::string t = std::string(tool);
  // Half a second at 22050 Hz in one channel is 11025 samples, and at 2 bytes each that makes the
  // 22050 data bytes expected below.
  ASSERT_EQ(std::system((t + " sound tone " + dir + "/t.wav 0.5 22050 1 100 200 >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system((t + " sound decode " + dir + "/t.wav " + dir + "/back.wav > " + dir + "/info.txt").c_str()), 0);
  const std::vector<char> info = ReadChars(dir + "/info.txt");
  const std::string text(info.begin(), info.end());
  EXPECT_NE(text.find("channels 1\nrate 22050\nbits 16\nsamples 11025\nloop 100 200"), std::string::npos) << text;
  const std::vector<char> original = ReadChars(dir + "/t.wav");
  const std::vector<char> back = ReadChars(dir + "/back.wav");
  // The tone's file may hold more than head and samples, but the decoded one must be exactly 44 +
  // 22050 bytes. Both checks keep the comparison below in bounds.
  ASSERT_GE(original.size(), 44u + 22050u);
  ASSERT_EQ(back.size(), 44u + 22050u);
  EXPECT_TRUE(std::equal(back.begin() + 44, back.end(), original.begin() + 44));
  if (std::system("command -v oggenc >/dev/null && command -v oggdec >/dev/null") == 0) {
    ASSERT_EQ(std::system(("oggenc -Q -o " + dir + "/t.ogg " + dir + "/t.wav").c_str()), 0);
    ASSERT_EQ(std::system(("oggdec -Q -o " + dir + "/ref.wav " + dir + "/t.ogg").c_str()), 0);
    ASSERT_EQ(std::system((t + " sound decode " + dir + "/t.ogg " + dir + "/ogg.wav >/dev/null").c_str()), 0);
    const std::vector<char> ours = ReadChars(dir + "/ogg.wav");
    const std::vector<char> theirs = ReadChars(dir + "/ref.wav");
    // std::equal gets no end for its second range, so the sizes must agree first.
    ASSERT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(std::equal(ours.begin() + 44, ours.end(), theirs.begin() + 44));
  }
  // The text file written above holds no sound, so decoding it must fail.
  EXPECT_NE(std::system((t + " sound decode " + dir + "/info.txt " + dir + "/x.wav 2>/dev/null >/dev/null").c_str()), 0);
  std::system(("rm -rf " + dir).c_str());
}

// A file in a container other than MP3 passes the MP3 converter kinds on its way to the one that
// takes it: FFmpeg, under the stand-ins, must say nothing about it on standard error.
TEST(SoundTools, DecodingAnotherContainerLeavesStandardErrorQuiet) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing (scripts/install-deps.sh)";
  std::string pattern = plavo_test::TempPath("plavo-sound-tools-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  // FFmpeg's sine source is mono at 44100 Hz unless told otherwise, hence the values looked for
  // below.
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=duration=0.3 " + dir + "/tone.m4a >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system((std::string(tool) + " sound decode " + dir + "/tone.m4a " + dir + "/tone.wav >" + dir + "/out.txt 2>" + dir +
                         "/err.txt").c_str()),
            0);
  const std::vector<char> out = ReadChars(dir + "/out.txt");
  EXPECT_NE(std::string(out.begin(), out.end()).find("channels 1\nrate 44100\nbits 16\n"), std::string::npos);
  const std::vector<char> err = ReadChars(dir + "/err.txt");
  EXPECT_EQ(std::string(err.begin(), err.end()), "");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
