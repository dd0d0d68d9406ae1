// Full paths against a base (drive, server and host-root forms) and path splitting.
#include <gtest/gtest.h>

#include <string>

#include "library/core/char_code.h"
#include "library/files/file_path.h"

namespace {

using namespace ZeRad;

TEST(FilePath, MakeFullAgainstABase) {
  struct Case {
    const char16_t* path;
    const char16_t* base;
    const char16_t* full;
  };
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
  EXPECT_EQ(File_Path_MakeFull(u"LongName", small, sizeof small, u"C:\\"), -1);
  EXPECT_EQ(small[0], 0);
  std::u16string longComponent(1536, u'a');
  char16_t out[4096];
  EXPECT_EQ(File_Path_MakeFull(longComponent.c_str(), out, sizeof out, u"C:\\"), -1);
}

TEST(FilePath, NarrowPathsWalkCharactersOfTheNarrowCode) {
  SetNarrowCharCode(CHARCODE_UTF8);
  // "ソ" in UTF-8 ends with the byte 0xBD; in the Shift-JIS rule 0x83 0x5C would hide a '\'.
  char out[256];
  ASSERT_EQ(File_Path_MakeFullNarrow("ソ\\..\\表\\A", out, sizeof out, "C:\\G"), 0);
  EXPECT_STREQ(out, "C:\\G\\表\\A");
}

TEST(FilePath, SplitNameDirectoryAndExtension) {
  char16_t name[64], dir[64], ext[64];
  File_Path_SplitFileName(u"Data\\Map/A.png", name, sizeof name, dir, sizeof dir);
  EXPECT_EQ(std::u16string(name), u"A.png");
  EXPECT_EQ(std::u16string(dir), u"Data\\Map");
  File_Path_SplitFileName(u"E:A.png", name, sizeof name, dir, sizeof dir);
  EXPECT_EQ(std::u16string(name), u"A.png");
  EXPECT_EQ(std::u16string(dir), u"E");
  File_Path_SplitFileName(u"plain", name, sizeof name, nullptr, 0);
  EXPECT_EQ(std::u16string(name), u"plain");
  File_Path_SplitExtension(u"Pic\\a.b.PNG", name, sizeof name, ext, sizeof ext);
  EXPECT_EQ(std::u16string(name), u"a.b");
  EXPECT_EQ(std::u16string(ext), u"PNG");
  File_Path_SplitExtension(u"README", name, sizeof name, ext, sizeof ext);
  EXPECT_EQ(std::u16string(name), u"README");
  EXPECT_EQ(std::u16string(ext), u"");
}

}  // namespace
