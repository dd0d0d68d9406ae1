// Memory streams, the disk set's read and seek rules, and the switching of the current
// file-system table between the two default sets and a caller's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/core/log.h"
#include "library/files/archive_filesystem.h"
#include "library/files/file_access.h"
#include "library/files/memory_stream.h"
#include "library/files/stream_funcs.h"
#include "tests/library/files/archive_fixture.h"
#include "tests/fixtures/temp_pattern.h"

namespace {

using namespace ZeRad;
using namespace files_test;

TEST(MemoryStream, ReadsWholeElementsThenTheRestAsOne) {
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MEM_STREAM* mem = MemStream_Open(data, sizeof data);
  ASSERT_NE(mem, nullptr);
  const auto stream = reinterpret_cast<STREAM_VALUE>(mem);
  const STREAM_FUNCS* funcs = MemStream_GetFuncTable();
  uint32_t words[4] = {};
  EXPECT_EQ(funcs->Read(words, 4, 4, stream), 2u);  // 8 of 10 bytes
  // Two bytes left: copied, and counted as one element.
  uint8_t tail[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(funcs->Read(tail, 4, 1, stream), 1u);
  EXPECT_EQ(tail[0], 8);
  EXPECT_EQ(tail[1], 9);
  EXPECT_EQ(tail[2], 0xEE);
  EXPECT_EQ(funcs->Eof(stream), 0);
  EXPECT_EQ(funcs->Read(tail, 4, 1, stream), 0u);
  EXPECT_EQ(funcs->Eof(stream), 1);

  struct Seek {
    int64_t offset;
    int origin;
    int64_t position;
  };
  for (const Seek& s : {Seek{3, 0, 3}, Seek{2, 1, 5}, Seek{-4, 2, 6}, Seek{-20, 1, 0}, Seek{50, 0, 10},
                        Seek{4, 7, 0}}) {
    EXPECT_EQ(funcs->Seek(stream, s.offset, s.origin), 0);
    EXPECT_EQ(funcs->Tell(stream), s.position) << s.offset << "/" << s.origin;
    EXPECT_EQ(funcs->Eof(stream), 0);
  }
  EXPECT_EQ(funcs->IdleCheck(stream), 1);
  EXPECT_EQ(funcs->Close(stream), 0);
}

TEST(MemoryStream, AReadOfNothingCopiesNothing) {
  // A caller that asks for no elements may give a buffer of no bytes: the stream's remaining
  // bytes must not land in it, whatever the element size.
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MEM_STREAM* mem = MemStream_Open(data, sizeof data);
  ASSERT_NE(mem, nullptr);
  const auto stream = reinterpret_cast<STREAM_VALUE>(mem);
  const STREAM_FUNCS* funcs = MemStream_GetFuncTable();
  ASSERT_EQ(funcs->Seek(stream, 3, 0), 0);
  for (const size_t size : {size_t{1}, size_t{4}, size_t{16}}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> none(1, 0xEE);  // one byte of room for a read of none
    EXPECT_EQ(funcs->Read(none.data(), size, 0, stream), 0u);
    EXPECT_EQ(none[0], 0xEE);
    EXPECT_EQ(funcs->Tell(stream), 3);
    EXPECT_EQ(funcs->Eof(stream), 0);
  }
  EXPECT_EQ(funcs->Close(stream), 0);
}

TEST(MemoryStream, ElementsOfNoBytesAreAllRead) {
  // Elements of no bytes always fit: a read of them reports the whole count and moves nothing,
  // except at the end of the block, which ends every read.
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    int64_t position;
    size_t count;
    size_t read;
    int eof;
  };
  for (const Case& c : {Case{0, 5, 5, 0}, Case{9, 1000, 1000, 0}, Case{4, 0, 0, 0}, Case{10, 5, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.position << "/" << c.count);
    MEM_STREAM* mem = MemStream_Open(data, sizeof data);
    ASSERT_NE(mem, nullptr);
    const auto stream = reinterpret_cast<STREAM_VALUE>(mem);
    const STREAM_FUNCS* funcs = MemStream_GetFuncTable();
    ASSERT_EQ(funcs->Seek(stream, c.position, 0), 0);
    uint8_t none = 0xEE;
    EXPECT_EQ(funcs->Read(&none, 0, c.count, stream), c.read);
    EXPECT_EQ(none, 0xEE);
    EXPECT_EQ(funcs->Tell(stream), c.position);
    EXPECT_EQ(funcs->Eof(stream), c.eof);
    EXPECT_EQ(funcs->Close(stream), 0);
  }
}

class DiskFileTest : public TempFolderTest {};

TEST_F(DiskFileTest, ReadsWholeElementsAndClampsSeeks) {
  WriteBytes(root_ / "ten.bin", ToBytes("0123456789"));
  const std::u16string path = root_.u16string() + u"/TEN.BIN";
  const STREAM_VALUE file = DiskFile_Open(path.c_str(), 0, 1, 0);
  ASSERT_NE(file, 0u);
  char buffer[64] = {};
  EXPECT_EQ(DiskFile_Seek(file, 4, 0), 0);
  // Ten elements of 4 with 6 bytes left read one element.
  EXPECT_EQ(DiskFile_Read(buffer, 4, 10, file), 1u);
  EXPECT_EQ(std::string(buffer, 4), "4567");
  EXPECT_EQ(DiskFile_Tell(file), 8);
  EXPECT_EQ(DiskFile_Eof(file), 0);
  EXPECT_EQ(DiskFile_Read(buffer, 4, 1, file), 0u);
  EXPECT_EQ(DiskFile_Eof(file), -1);
  // Past the end clamps to the size and clears the flag; an unknown origin changes nothing.
  EXPECT_EQ(DiskFile_Seek(file, 100, 0), 0);
  EXPECT_EQ(DiskFile_Tell(file), 10);
  EXPECT_EQ(DiskFile_Eof(file), 0);
  EXPECT_EQ(DiskFile_Seek(file, 2, 3), -1);
  EXPECT_EQ(DiskFile_Tell(file), 10);
  EXPECT_EQ(DiskFile_Seek(file, -3, 2), 0);
  EXPECT_EQ(DiskFile_Read(buffer, 1, 64, file), 3u);
  EXPECT_EQ(DiskFile_Close(file), 0);
  EXPECT_EQ(DiskFile_Open((root_.u16string() + u"/none.bin").c_str(), 0, 1, 0), 0u);
}

TEST_F(DiskFileTest, WritesReplaceTheTargetOnlyWhenComplete) {
  WriteBytes(root_ / "save.dat", ToBytes("old"));
  const std::u16string path = root_.u16string() + u"/save.dat";
  WRITEONLY_FILE* file = File_Write_Open(path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(File_Write_Data(file, "new data", 8, nullptr), 0);
  EXPECT_EQ(ReadBytes(root_ / "save.dat"), ToBytes("old")) << "the old file stays until the close";
  EXPECT_EQ(File_Write_Seek(file, 0, 0), 0);
  size_t written = 0;
  EXPECT_EQ(File_Write_Data(file, "NEW", 3, &written), 0);
  EXPECT_EQ(written, 3u);
  EXPECT_EQ(File_Write_Close(file), 0);
  EXPECT_EQ(ReadBytes(root_ / "save.dat"), ToBytes("NEW data"));

  // A failed step keeps the old file and leaves nothing beside it.
  file = File_Write_Open(path.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(File_Write_Data(file, "partial", 7, nullptr), 0);
  EXPECT_EQ(File_Write_Seek(file, 0, 9), -1);
  EXPECT_EQ(File_Write_Close(file), -1);
  EXPECT_EQ(ReadBytes(root_ / "save.dat"), ToBytes("NEW data"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(root_)) ++entries;
  EXPECT_EQ(entries, 1u);

  EXPECT_EQ(File_Write_Open((root_.u16string() + u"/no/such/folder.dat").c_str()), nullptr);
  EXPECT_EQ(File_Write_Delete(path.c_str()), 0);
  EXPECT_FALSE(fs::exists(root_ / "save.dat"));
}

TEST_F(DiskFileTest, TemporaryFilesCarryTheExtension) {
  char16_t path[1024];
  WRITEONLY_FILE* file = File_CreateTemporaryFile(path, sizeof path, u"ogv");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(File_Write_Data(file, "x", 1, nullptr), 0);
  EXPECT_EQ(File_Write_Close(file), 0);
  // The library writes '\' between components; the host path has '/'.
  std::u16string text(path);
  for (auto& c : text) c = c == u'\\' ? u'/' : c;
  const fs::path made(text);
  EXPECT_EQ(made.extension(), ".ogv");
  EXPECT_EQ(fs::file_size(made), 1u);
  // The unique name the system made stays beside it, as it does on the original platform.
  fs::path unique = made;
  unique.replace_extension();
  EXPECT_TRUE(fs::exists(unique));
  fs::remove(made);
  fs::remove(unique);
}

// A caller's table of its own: counts its opens and answers every path.
int gCustomOpens = 0;
STREAM_VALUE CustomOpen(const char*, int, int, int) {
  ++gCustomOpens;
  return 7;
}
int CustomClose(STREAM_VALUE) { return 0; }

TEST(StreamTable, DefaultsFollowTheModeAndCallerTablesStay) {
  ChangeStreamFunctions(nullptr);
  SetUseArchive(1);
  EXPECT_EQ(File_Stream_GetFileSystemFuncs()->Open, File_Stream_GetArchiveSet()->Open);
  SetUseArchive(0);
  EXPECT_EQ(File_Stream_GetFileSystemFuncs()->Open, File_Stream_GetDiskSet()->Open);
  EXPECT_EQ(IsStreamFunctionsDefault(), 1);

  // A narrow table: its entries take over, except IsArchiveFile, which keeps the set's.
  SetUseArchive(1);
  NARROW_FILE_SYSTEM_FUNCS narrow{};
  narrow.Open = CustomOpen;
  narrow.Close = CustomClose;
  ChangeStreamFunctions(&narrow);
  EXPECT_EQ(File_Stream_GetFileSystemFuncs()->IsArchiveFile, File_Stream_GetArchiveSet()->IsArchiveFile);
  EXPECT_EQ(IsStreamFunctionsDefault(), 0);
  gCustomOpens = 0;
  EXPECT_EQ(File_Stream_Open(u"any\\path.png", 0, 1, 0), 7u);
  EXPECT_EQ(gCustomOpens, 1);
  // Changing the mode keeps a caller's table installed.
  SetUseArchive(0);
  EXPECT_EQ(File_Stream_Open(u"x", 0, 1, 0), 7u);
  ChangeStreamFunctions(nullptr);
  EXPECT_EQ(File_Stream_GetFileSystemFuncs()->Open, File_Stream_GetDiskSet()->Open);
  SetUseArchive(1);
  EXPECT_EQ(File_Stream_GetFileSystemFuncs()->Open, File_Stream_GetArchiveSet()->Open);
}

// The log's folder is the current directory of the installed file-system table when the log
// first needs one: a caller's table that names another folder gets the log there. In a fresh
// process, as the log's folder is fixed at first use.
char16_t g_tableFolder[512];
int TableGetDir(char16_t* buffer) {
  std::memcpy(buffer, g_tableFolder, sizeof g_tableFolder);
  return 0;
}
int TableGetDirS(char16_t* buffer, size_t bufferBytes) {
  if (bufferBytes < sizeof g_tableFolder) return -1;
  return TableGetDir(buffer);
}

TEST(StreamTable, TheLogFolderIsTheTablesCurrentDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::string process = plavo_test::TempPath("plavo_logdir_XXXXXX");
        std::string table = plavo_test::TempPath("plavo_logdir_XXXXXX");
        if (mkdtemp(process.data()) == nullptr || mkdtemp(table.data()) == nullptr || chdir(process.c_str()) != 0)
          std::exit(2);
        for (size_t i = 0; table[i] != 0; ++i) g_tableFolder[i] = static_cast<char16_t>(table[i]);
        FILE_SYSTEM_FUNCS funcs = *File_Stream_GetDiskSet();
        funcs.GetDir = TableGetDir;
        funcs.GetDirS = TableGetDirS;
        ChangeStreamFunctionsWide(&funcs);
        Log_SetOutputEnabled(1);
        AppendLogUtf16(u"where\n");
        const bool inTable = access((std::string(table) + "/Log.txt").c_str(), F_OK) == 0;
        const bool inProcess = access((std::string(process) + "/Log.txt").c_str(), F_OK) == 0;
        std::exit(inTable && !inProcess ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
