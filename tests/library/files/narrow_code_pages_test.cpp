// The file layer's narrow-text calls under each double-byte code page and UTF-8, with names
// holding characters whose second byte is '\' or an ASCII letter: each must open, size, find and
// preload as it does for an ASCII name, on disk and inside an archive of the same code page.
#include <gtest/gtest.h>

#include <string>

#include "library/core/handle_manager.h"
#include "library/files/archive_filesystem.h"
#include "library/files/file_handle.h"
#include "library/files/stream_funcs.h"
#include "tests/fixtures/narrow_code_pages.h"
#include "tests/library/files/archive_fixture.h"

namespace {

using namespace files_test;
using plavo_test::kNarrowCodeCharacters;
using plavo_test::NarrowCodeLabel;
using plavo_test::ScopedNarrowCode;

// The whole file through a File handle; "missing" when it does not open.
std::string ReadWholeNarrow(const std::string& path) {
  const int handle = ZeRad::OpenFileHandle(path.c_str(), 0);
  if (handle <= 0) return "missing";
  char buffer[256];
  const int64_t got = ZeRad::ReadFromFileHandle(buffer, sizeof buffer, handle);
  // Released before got is looked at, so a failed read does not leave the handle open. The
  // different words for a failed open and a failed read show in the test output which step went
  // wrong.
  ZeRad::Handle_Release(handle);
  return got < 0 ? "unreadable" : std::string(buffer, static_cast<size_t>(got));
}

// The names a find of pattern yields, '.' and '..' left out, joined by '|', a folder's with a
// closing '/'.
std::string FoundNarrow(const std::string& pattern) {
  ZeRad::FILEINFO_NARROW info{};
  const ZeRad::FIND_VALUE find = ZeRad::FindFirstFileEntry(pattern.c_str(), &info);
  // "none" means the find itself failed; a find that yields only "." and ".." gives an empty
  // string instead.
  if (find == ZeRad::FIND_VALUE_NONE) return "none";
  std::string names;
  do {
    const std::string name = info.name;
    // In a do-while loop, continue goes to the condition, so the next entry is still fetched.
    if (name == "." || name == "..") continue;
    names += (names.empty() ? "" : "|") + name + (info.isDirectory ? "/" : "");
  } while (ZeRad::FindNextFileEntry(find, &info) == 0);
  ZeRad::FindCloseFileEntry(find);
  return names;
}

class NarrowCodePagesTest : public TempFolderTest {
 protected:
  // The archive mode outlives a test, so it is switched off here for whatever runs next, even when
  // an ASSERT ended the test early.
  void TearDown() override {
    ZeRad::Archive_CloseUnused(1);
    ZeRad::SetUseArchive(0);
    TempFolderTest::TearDown();
  }
};

TEST_F(NarrowCodePagesTest, DiskFilesOpenSizeAndFind) {
  for (const auto& c : kNarrowCodeCharacters) {
    SCOPED_TRACE(NarrowCodeLabel(c));
    // c is a reference into the array, so the subtraction gives its row number: d0, d1 and so on.
    // A folder for each row keeps the finds below down to one entry; a copy of c would break the
    // arithmetic.
    const std::string folder = "d" + std::to_string(&c - kNarrowCodeCharacters);
    // The file is made under its UTF-8 name and then asked for by c.bytes, so a lookup succeeds
    // only if the library converts from the narrow code in force.
    WriteBytes(root_ / folder / c.utf8 / (std::string("x") + c.utf8 + ".txt"), ToBytes("seven b"));
    const ScopedNarrowCode code(c.code);
    const std::string ch = c.bytes;
    const std::string base = Path(folder) + "/" + ch;
    EXPECT_EQ(ReadWholeNarrow(base + "\\x" + ch + ".txt"), "seven b");
    EXPECT_EQ(ReadWholeNarrow(base + "/x" + ch + ".txt"), "seven b");
    // The ".." must take away exactly the one character before it and lead back to the same
    // folder.
    EXPECT_EQ(ReadWholeNarrow(base + "\\..\\" + ch + "\\x" + ch + ".txt"), "seven b");
    EXPECT_EQ(ZeRad::GetFileSizeByPath((base + "\\x" + ch + ".txt").c_str()), 7);
    // The name must come back in the bytes of the narrow code, not in UTF-8; the closing '/' is
    // added by FoundNarrow.
    EXPECT_EQ(FoundNarrow(Path(folder) + "/*"), ch + "/");
    EXPECT_EQ(FoundNarrow(base + "\\*.txt"), "x" + ch + ".txt");
    EXPECT_EQ(FoundNarrow(base + "\\x" + ch + ".*"), "x" + ch + ".txt");
  }
}

TEST_F(NarrowCodePagesTest, ArchivedFilesOpenSizeFindAndPreload) {
  ZeRad::SetUseArchive(1);
  ZeRad::SetArchiveDiskFirst(0);
  ZeRad::SetArchiveExtension("zelk");
  ZeRad::SetArchiveKeyString(nullptr);
  for (const auto& c : kNarrowCodeCharacters) {
    SCOPED_TRACE(NarrowCodeLabel(c));
    const std::string folder = "a" + std::to_string(&c - kNarrowCodeCharacters);
    plavo::tools::ArchivePackOptions options;
    options.codePage = static_cast<uint32_t>(c.code);
    options.coding = plavo::tools::ArchiveCoding::Both;
    const std::string name = std::string("x") + c.utf8 + ".txt";
    // The character names both the disk folder around the archive and a folder inside it, so one
    // path tests the disk lookup and the archive lookup together.
    WriteBytes(root_ / folder / c.utf8 / "Data.zelk",
               plavo::tools::BuildArchive(Dir("", {Dir(c.utf8, {File(name, ToBytes("packed"))})}), options));
    const ScopedNarrowCode code(c.code);
    const std::string ch = c.bytes;
    // The archive is addressed without its extension, as if it were a folder. No real Data folder
    // exists here, so only the archive can answer.
    const std::string data = Path(folder) + "/" + ch + "\\Data";
    // The stored name has a small x and .txt: the ASCII letters must match in either case, while
    // the bytes of the character must stay as they are.
    EXPECT_EQ(ReadWholeNarrow(data + "\\" + ch + "\\X" + ch + ".TXT"), "packed");
    EXPECT_EQ(ReadWholeNarrow(data + "/" + ch + "/..\\" + ch + "/x" + ch + ".txt"), "packed");
    EXPECT_EQ(ZeRad::GetFileSizeByPath((data + "\\" + ch + "\\x" + ch + ".txt").c_str()), 6);
    EXPECT_EQ(FoundNarrow(data + "\\*"), ch + "/");
    EXPECT_EQ(FoundNarrow(data + "\\" + ch + "\\*.TXT"), "x" + ch + ".txt");
    // Preloading and releasing take the archive's own file name with its extension, unlike the
    // reads, which go through "Data" as a folder.
    EXPECT_EQ(ZeRad::PreloadArchiveFile((data + ".zelk").c_str(), 0), 0);
    EXPECT_EQ(ReadWholeNarrow(data + "\\" + ch + "\\x" + ch + ".txt"), "packed");
    EXPECT_EQ(ZeRad::ReleasePreloadedArchive((data + ".zelk").c_str()), 0);
    // Closes this row's archive before the next row sets another code and packs an archive for it.
    ZeRad::Archive_CloseUnused(1);
  }
}

}  // namespace
