// Unpacking downloaded zip archives: folders and files in place, code-page and UTF-8 names,
// every unsafe entry refused on its own while the others are written, damaged entries never
// placed.
#include "engine/core/zip_extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "engine/core/temp_folder.h"
#include "engine/core/whole_file.h"
#include "zip_test_archive.h"

namespace fs = std::filesystem;
using download_test::WriteZip;
using download_test::ZipEntry;

namespace {

struct ZipFixture {
  TempFolder root;
  fs::path zip = fs::path(root.path()) / "in.zip";
  fs::path out = fs::path(root.path()) / "game" / "Unpacked";
  fs::path outside = fs::path(root.path()) / "outside";
  ZipFixture() { fs::create_directories(outside); }
  bool Extract(const std::vector<ZipEntry>& entries) {
    return WriteZip(zip.string(), entries) && ExtractZipArchive(zip.string(), out.string() + "\\");
  }
};

}  // namespace

TEST(ZipExtract, WritesFoldersAndFilesWithTheirNames) {
  ZipFixture f;
  ASSERT_TRUE(f.Extract({
      {"Folder/", ""},
      {"Empty/", ""},
      {"Folder/file.txt", "in folder"},
      {"Deep\\Er\\x.txt", "backslashes"},
      {"\x95\x5C", "a name whose second byte is 0x5C"},  // one two-byte character, not a folder
      {"Dir\\\x95\x5C.txt", "code page name"},
      {"\xC3\xBC.txt", "utf-8 name", true},
  }));
  EXPECT_EQ(ReadWholeFile(f.out / "Folder" / "file.txt"), "in folder");
  EXPECT_TRUE(fs::is_directory(f.out / "Empty"));
  EXPECT_EQ(ReadWholeFile(f.out / "Deep" / "Er" / "x.txt"), "backslashes");
  EXPECT_EQ(ReadWholeFile(f.out / "\xE8\xA1\xA8"), "a name whose second byte is 0x5C");
  EXPECT_EQ(ReadWholeFile(f.out / "Dir" / "\xE8\xA1\xA8.txt"), "code page name");
  EXPECT_EQ(ReadWholeFile(f.out / "\xC3\xBC.txt"), "utf-8 name");
}

TEST(ZipExtract, RefusesUnsafeEntriesOneByOne) {
  ZipFixture f;
  fs::create_directories(f.out);
  fs::create_directory_symlink(f.outside, f.out / "linked");
  ASSERT_TRUE(f.Extract({
      {"../evil.txt", "x"},
      {"Sub/../../evil2.txt", "x"},
      {"/absolute.txt", "x"},
      {"\\absolute2.txt", "x"},
      {"C:/drive.txt", "x"},
      {"link", "/etc/passwd", false, true},
      {"linked/through.txt", "x"},
      {"run.exe", "x"},
      {"plain.dat", "MZ\x90\x00"},
      {std::string(600, 'n'), "too long a name"},
      {"kept.txt", "kept"},
  }));
  EXPECT_EQ(ReadWholeFile(f.out / "kept.txt"), "kept");
  EXPECT_FALSE(fs::exists(fs::path(f.root.path()) / "game" / "evil.txt"));
  EXPECT_FALSE(fs::exists(fs::path(f.root.path()) / "evil2.txt"));
  EXPECT_FALSE(fs::exists("/absolute.txt"));
  EXPECT_TRUE(fs::is_empty(f.outside));
  // Only the kept file and the link that was there before remain.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(f.out)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept.txt", "linked"}));
}

TEST(ZipExtract, DamagedEntriesAreNeverPlacedAndUnreadableArchivesFail) {
  ZipFixture f;
  ASSERT_TRUE(WriteZip(f.zip.string(), {{"good.txt", "good"}, {"bad.txt", std::string(4000, 'b'), false, false, true}}));
  // Damage the stored entry's bytes: its CRC no longer matches.
  std::string bytes = ReadWholeFile(f.zip);
  const size_t at = bytes.find(std::string(100, 'b'));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 50] = 'X';
  std::ofstream(f.zip, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(ExtractZipArchive(f.zip.string(), f.out.string()));
  EXPECT_EQ(ReadWholeFile(f.out / "good.txt"), "good");
  EXPECT_FALSE(fs::exists(f.out / "bad.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(f.out), fs::directory_iterator()), 1);

  std::ofstream(f.zip, std::ios::binary | std::ios::trunc) << "PK not really";
  EXPECT_FALSE(ExtractZipArchive(f.zip.string(), f.out.string()));
  EXPECT_FALSE(ExtractZipArchive((fs::path(f.root.path()) / "missing.zip").string(), f.out.string()));
}

// An entry that cannot be opened (its packing method is unknown) ends the walk quietly: the
// entries before it are written, those after it are not, and the archive still counts as read.
TEST(ZipExtract, AnEntryThatCannotBeOpenedEndsTheWalk) {
  ZipFixture f;
  ASSERT_TRUE(WriteZip(f.zip.string(), {{"first.txt", "first", false, false, true},
                                        {"odd.txt", "odd", false, false, true},
                                        {"last.txt", "last", false, false, true}}));
  std::string bytes = ReadWholeFile(f.zip);
  // The method field of both headers of odd.txt: the local one at 8, the central one at 10.
  for (const auto& [signature, nameAt, methodAt] :
       {std::tuple<std::string, size_t, size_t>{"PK\x03\x04", 30, 8}, {"PK\x01\x02", 46, 10}}) {
    size_t at = 0;
    while ((at = bytes.find(signature, at)) != std::string::npos && bytes.compare(at + nameAt, 7, "odd.txt") != 0) ++at;
    ASSERT_NE(at, std::string::npos) << signature.size();
    bytes[at + methodAt] = 99;
  }
  std::ofstream(f.zip, std::ios::binary | std::ios::trunc) << bytes;
  EXPECT_TRUE(ExtractZipArchive(f.zip.string(), f.out.string() + "\\"));
  EXPECT_EQ(ReadWholeFile(f.out / "first.txt"), "first");
  EXPECT_FALSE(fs::exists(f.out / "odd.txt"));
  EXPECT_FALSE(fs::exists(f.out / "last.txt"));
}

TEST(ZipExtract, ProgramNamesAndContents) {
  for (const char* name : {"a.exe", "A.DLL", "x/lib.so", "libz.so.1.2", "run.sh", "tool.exe.", "b.Bat"}) {
    EXPECT_TRUE(IsProgramFileName(name)) << name;
  }
  for (const char* name : {"Map.map", "Data.zelk", "so", "version.1", "notes.txt", "exe"}) {
    EXPECT_FALSE(IsProgramFileName(name)) << name;
  }
  EXPECT_TRUE(LooksLikeProgram("MZ\x90"));
  EXPECT_TRUE(LooksLikeProgram("\x7f" "ELF"));
  EXPECT_TRUE(LooksLikeProgram("#!/bin/sh"));
  EXPECT_FALSE(LooksLikeProgram("PNG"));
}
