// The built-in bitmap font's source is what the tool writes from the glyphs it draws: a glyph
// edited in the tool but not written out again shows here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FontTools, TheBuiltinFontSourceIsUpToDate) {
  const char* tool = std::getenv("PLAVO_TOOL");
  const char* source = std::getenv("PLAVO_SOURCE_DIR");
  ASSERT_NE(tool, nullptr);
  ASSERT_NE(source, nullptr);
  const std::string out = ::testing::TempDir() + "plavo_builtin_font.inc";
  const std::string command = std::string(tool) + " font builtin-data '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string written = ReadText(out);
  EXPECT_FALSE(written.empty());
  EXPECT_TRUE(written == ReadText(std::string(source) + "/library/font/builtin_font_data.inc"))
      << "run: plavo-tool font builtin-data library/font/builtin_font_data.inc";
  std::filesystem::remove(out);
}

}  // namespace
