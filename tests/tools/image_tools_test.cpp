// plavo-tool image info and image convert: the loader that took a file, its size and pixel hash,
// and conversion through each writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/fixtures/temp_pattern.h"

namespace {

// Runs the command through the shell and gives back what it printed. Standard error is dropped, so
// only results meant for standard output can be compared. The exit code goes out through status,
// or -1 when the command did not exit by itself, such as when a signal ended it.
std::string RunCommand(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  // Closed only after fread has met the end of the output: pclose waits for the command, which
  // could otherwise block on a full pipe or be cut off while writing.
  const int raw = pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Takes the text between "key " and the end of its line. With "size 17x9\n" and the key "size", at
// is 0 and end is 9, so 9 - 0 - 4 - 1 = 4 characters from position 5 are returned. The first match
// in the text counts, and an absent key gives an empty string.
std::string Field(const std::string& info, const std::string& key) {
  const size_t at = info.find(key + " ");
  if (at == std::string::npos) return "";
  const size_t end = info.find('\n', at);
  return info.substr(at + key.size() + 1, end - at - key.size() - 1);
}

}  // namespace

TEST(ImageTools, InfoAndConvertThroughEveryWriter) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  std::string pattern = plavo_test::TempPath("plavo-image-tools-XXXXXX");
  // mkdtemp replaces the X characters in place, so the pattern must be a writable string and dir
  // may be copied from it only afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  ASSERT_EQ(std::system(("convert -size 17x9 gradient:red-blue '" + dir + "/in.png' 2>/dev/null").c_str()), 0);
  int status = 0;
  const std::string info = RunCommand(std::string(tool) + " image info '" + dir + "/in.png'", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Field(info, "loader"), "png");
  EXPECT_EQ(Field(info, "size"), "17x9");
  const std::string hash = Field(info, "hash");
  // A missing field would be empty, and two empty hashes would agree in the loop below; the length
  // check rules that out.
  EXPECT_EQ(hash.size(), 16u);

  const struct {
    const char* ext;
    const char* loader;
    bool lossless;
  } outputs[] = {{"png", "png", true}, {"bmp", "bmp", true}, {"dds", "dds", true}, {"jpg", "jpeg", false}};
  for (const auto& o : outputs) {
    const std::string out = dir + "/out." + o.ext;
    RunCommand(std::string(tool) + " image convert '" + dir + "/in.png' '" + out + "'", &status);
    ASSERT_EQ(status, 0) << o.ext;
    const std::string again = RunCommand(std::string(tool) + " image info '" + out + "'", &status);
    ASSERT_EQ(status, 0) << o.ext;
    EXPECT_EQ(Field(again, "loader"), o.loader);
    EXPECT_EQ(Field(again, "size"), "17x9");
    // JPEG changes pixel values, so for it only the loader and the size can be compared.
    if (o.lossless) {
      EXPECT_EQ(Field(again, "hash"), hash) << o.ext;
    }
  }

  // Unknown output type, unreadable input, and a target that cannot be written: the old file
  // (here a folder) stays as it was and no temporary file is left beside it.
  RunCommand(std::string(tool) + " image convert '" + dir + "/in.png' '" + dir + "/out.xyz'", &status);
  EXPECT_EQ(status, 2);
  RunCommand(std::string(tool) + " image info '" + dir + "/missing.png'", &status);
  EXPECT_EQ(status, 1);
  // A folder under the target's name makes the final write fail whatever the permissions are.
  ASSERT_EQ(std::system(("mkdir '" + dir + "/taken.png'").c_str()), 0);
  RunCommand(std::string(tool) + " image convert '" + dir + "/in.png' '" + dir + "/taken.png'", &status);
  EXPECT_EQ(status, 1);
  const std::string listing = RunCommand("ls -A '" + dir + "'", &status);
  // ls -A lists hidden names too, and prints names without their path, so a temporary directory's
  // own path cannot cause a match.
  EXPECT_EQ(listing.find("tmp"), std::string::npos) << listing;
  std::system(("rm -rf '" + dir + "'").c_str());
}

// The tool loads through the chain a game uses, the platform decoder included: a GIF and an icon
// are read and converted, a drawing in a format the chain leaves alone is not.
TEST(ImageTools, GifAndIconsGoThroughThePlatformDecoder) {
  const char* tool = std::getenv("PLAVO_TOOL");
  ASSERT_NE(tool, nullptr);
  std::string pattern = plavo_test::TempPath("plavo-image-tools-XXXXXX");
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  ASSERT_EQ(std::system(("convert -size 17x9 gradient:red-blue '" + dir + "/in.gif' && convert -size 16x16 "
                         "gradient:red-blue '" + dir + "/in.ico' 2>/dev/null").c_str()),
            0);
  // The unnamed stream is closed at the end of this statement, so the drawing is on disk before
  // the tool runs.
  std::ofstream(dir + "/in.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='3'/>";
  int status = 0;
  const struct {
    const char* file;
    const char* size;
  } inputs[] = {{"in.gif", "17x9"}, {"in.ico", "16x16"}};
  for (const auto& in : inputs) {
    const std::string info = RunCommand(std::string(tool) + " image info '" + dir + "/" + in.file + "'", &status);
    ASSERT_EQ(status, 0) << in.file;
    EXPECT_EQ(Field(info, "loader"), "platform");
    EXPECT_EQ(Field(info, "size"), in.size);
    // Both inputs are converted to the same out.png, so it has to be read back before the next
    // pass replaces it.
    RunCommand(std::string(tool) + " image convert '" + dir + "/" + in.file + "' '" + dir + "/out.png'", &status);
    ASSERT_EQ(status, 0) << in.file;
    const std::string again = RunCommand(std::string(tool) + " image info '" + dir + "/out.png'", &status);
    EXPECT_EQ(Field(again, "size"), in.size);
    EXPECT_EQ(Field(again, "hash"), Field(info, "hash")) << in.file;
  }
  RunCommand(std::string(tool) + " image info '" + dir + "/in.svg'", &status);
  EXPECT_EQ(status, 1);
  std::system(("rm -rf '" + dir + "'").c_str());
}
