// Full paths against a base (drive, server and host-root forms) and path splitting.
#include <gtest/gtest.h>

#include <string>

#include "library/core/char_code.h"
#include "library/files/file_path.h"
#include "tests/fixtures/narrow_code_pages.h"

namespace {

using namespace ZeRad;

TEST(FilePath, MakeFullAgainstABase) {
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char16_t* full;
  };
  // Surplus ".." steps stop at the root: three of them against E:\X drop X and then nothing more,
  // giving E:\A. A path with its own drive takes nothing from the base, so E:B against C:\W is
  // E:\B, while \A takes only the drive of D:\X\Y.
  const Case cases[] = {
      {u"..\\A", u"E:\\X", u"E:\\A"},
      {u"E:B", u"C:\\W", u"E:\\B"},
      {u"\\A", u"D:\\X\\Y", u"D:\\A"},
      {u"\\\\SERVER\\SHARE\\F", u"C:\\W", u"\\\\SERVER\\SHARE\\F"},
      {u"..", u"E:\\", u"E:"},
      {u"..\\..\\..\\A", u"E:\\X", u"E:\\A"},
      {u".\\Data\\.\\Map//A.png", u"C:\\Game", u"C:\\Game\\Data\\Map\\A.png"},
      // A host path as the base keeps its root.
      {u"Data\\Save01.sav", u"/home/p/game", u"/home/p/game\\Data\\Save01.sav"},
      {u"..\\..\\..\\..\\x", u"/home/p", u"/x"},
      {u"/tmp/a\\b", u"/home", u"/tmp\\a\\b"},
  };
  for (const auto& c : cases) {
    char16_t out[256];
    ASSERT_EQ(File_Path_MakeFull(c.path, out, sizeof out, c.base), 0);
    EXPECT_EQ(std::u16string(out), std::u16string(c.full));
  }
  char16_t out[256];
  EXPECT_EQ(File_Path_MakeFull(nullptr, out, sizeof out, u"C:\\Base"), 0);
  EXPECT_EQ(std::u16string(out), u"C:\\Base");
}

TEST(FilePath, MakeFullFailsRatherThanCutting) {
  char16_t small[8];
  // Sizes are in bytes: small has 16, which is 8 units, while C:\LongName needs 11 and a
  // terminator. Taken as a count of units, 16 would seem enough and the call would write past the
  // array.
  EXPECT_EQ(File_Path_MakeFull(u"LongName", small, sizeof small, u"C:\\"), -1);
  EXPECT_EQ(small[0], 0);
  std::u16string longComponent(1536, u'a');
  char16_t out[4096];
  // The full path would need 1540 units with its terminator and out has 4096, so this refusal
  // comes from the length of the input, not from the output buffer.
  EXPECT_EQ(File_Path_MakeFull(longComponent.c_str(), out, sizeof out, u"C:\\"), -1);
}

// A character whose second byte is '\' in its code page is one name character: it neither
// ends a component for "..", nor counts as the base's closing separator, nor as one already
// written before the next component.
TEST(FilePath, NarrowPathsWalkCharactersOfTheNarrowCode) {
  for (const auto& c : plavo_test::kNarrowCodeCharacters) {
    SCOPED_TRACE(plavo_test::NarrowCodeLabel(c));
    // Lives for one pass of the loop and must come before the calls below, which read their bytes
    // under this code.
    const plavo_test::ScopedNarrowCode code(c.code);
    const std::string ch = c.bytes;
    const struct {
      std::string path, base, full;
    } cases[] = {
        {ch + "\\..\\X", "E:\\Y", "E:\\Y\\X"},
        {ch + "\\X", "E:\\Y", "E:\\Y\\" + ch + "\\X"},
        {"A", "E:\\" + ch, "E:\\" + ch + "\\A"},
        {"A", "E:\\" + ch + "\\", "E:\\" + ch + "\\A"},
        {"..", "E:\\" + ch + "\\" + ch, "E:\\" + ch},
        {"..\\..", "E:\\" + ch + "\\" + ch, "E:"},
        {ch + ch + "\\.\\" + ch + "\\..\\" + ch, "/home/" + ch, "/home/" + ch + "\\" + ch + ch + "\\" + ch},
        {"\\" + ch, "D:\\" + ch + "\\Y", "D:\\" + ch},
    };
    for (const auto& one : cases) {
      char out[256];
      // An ASSERT, because out is uninitialised and must not be compared after a failed call.
      ASSERT_EQ(File_Path_MakeFullNarrow(one.path.c_str(), out, sizeof out, one.base.c_str()), 0) << one.path;
      EXPECT_EQ(std::string(out), one.full) << one.path << " against " << one.base;
    }
  }
}

TEST(FilePath, SplitNameDirectoryAndExtension) {
  char16_t name[64], dir[64], ext[64];
  File_Path_SplitFileName(u"Data\\Map/A.png", name, sizeof name, dir, sizeof dir);
  EXPECT_EQ(std::u16string(name), u"A.png");
  EXPECT_EQ(std::u16string(dir), u"Data\\Map");
  // A drive colon also splits, and like a slash it is dropped: the directory is "E", not "E:".
  File_Path_SplitFileName(u"E:A.png", name, sizeof name, dir, sizeof dir);
  EXPECT_EQ(std::u16string(name), u"A.png");
  EXPECT_EQ(std::u16string(dir), u"E");
  File_Path_SplitFileName(u"plain", name, sizeof name, nullptr, 0);
  EXPECT_EQ(std::u16string(name), u"plain");
  // The folder is dropped and the rest is cut at its last dot, so a.b.PNG gives "a.b" and "PNG"
  // without the dot.
  File_Path_SplitExtension(u"Pic\\a.b.PNG", name, sizeof name, ext, sizeof ext);
  EXPECT_EQ(std::u16string(name), u"a.b");
  EXPECT_EQ(std::u16string(ext), u"PNG");
  // ext still holds "PNG" from the call above, so the empty result shows that it is cleared when
  // there is no dot.
  File_Path_SplitExtension(u"README", name, sizeof name, ext, sizeof ext);
  EXPECT_EQ(std::u16string(name), u"README");
  EXPECT_EQ(std::u16string(ext), u"");
}

}  // namespace
