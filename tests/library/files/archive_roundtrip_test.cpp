// Archives packed by the packer in every form read back through the library byte for byte, and
// game paths found in folders and archives in the order the archive mode sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "library/core/handle_manager.h"
#include "library/files/archive_filesystem.h"
#include "library/files/archive_open.h"
#include "library/files/file_handle.h"
#include "library/files/stream_funcs.h"
#include "tests/library/files/archive_fixture.h"

namespace {

using namespace files_test;
using plavo::tools::ArchiveCoding;
using plavo::tools::ArchivePackOptions;
using plavo::tools::ArchiveSourceEntry;

// Reads a whole file through a File handle, as the engine does; ok false on failure. The
// buffer has room for more than the file, so a read that runs long would show.
Bytes ReadThroughLibrary(const std::string& path, bool* ok, size_t room) {
  *ok = false;
  const int handle = ZeRad::OpenFileHandle(path.c_str(), 0);
  if (handle <= 0) return {};
  Bytes data(room);
  const int64_t got = ZeRad::ReadFromFileHandle(data.data(), data.size(), handle);
  ZeRad::Handle_Release(handle);
  if (got < 0) return {};
  data.resize(static_cast<size_t>(got));
  *ok = true;
  return data;
}

class ArchiveRoundTripTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ZeRad::SetUseArchive(1);
    ZeRad::SetArchiveDiskFirst(0);
    ZeRad::SetArchiveExtension("zelk");
    ZeRad::SetArchiveKeyString(nullptr);
  }
  void TearDown() override {
    ZeRad::Archive_CloseUnused(0);
    ZeRad::SetArchiveKeyString(nullptr);
    ZeRad::SetArchiveDiskFirst(0);
    TempFolderTest::TearDown();
  }
};

struct Expected {
  std::string path;  // inside the packed folder, '/'-separated
  const Bytes* data;
};

// The tree every form packs: sizes at the edges of empty, one byte and the Huffman span of
// 2 KB (whole up to 4096 bytes, split above; the tail move overlaps below 6144), one large
// file, and names with Japanese characters and mixed case.
struct Tree {
  Tree() {
    for (const size_t size : {size_t{4095}, size_t{4096}, size_t{4097}, size_t{5000}, size_t{6143},
                              size_t{6145}, size_t{70000}}) {
      spanFiles.push_back(Sample(size, static_cast<int>(size % 4)));
    }
    large = Sample(5 << 20, 2);
    std::vector<ArchiveSourceEntry> span;
    for (const auto& data : spanFiles) span.push_back(File("span" + std::to_string(data.size()) + ".bin", data));
    root = Dir("", {File("Empty.dat", {}), File("one.BIN", one), File("勇者の剣.Txt", text),
                    Dir("BasicData", {File("Game.dat", game), Dir("マップ", {File("Map001.map", map)})}),
                    Dir("span", span), File("large.bin", large)});
    expected = {{"Empty.dat", &empty},         {"one.BIN", &one},
                {"勇者の剣.Txt", &text},       {"BasicData/Game.dat", &game},
                {"BasicData/マップ/Map001.map", &map}, {"large.bin", &large}};
    for (const auto& data : spanFiles) expected.push_back({"span/span" + std::to_string(data.size()) + ".bin", &data});
  }
  Bytes empty, one = {0x5A}, text = Sample(3000, 1), game = Sample(1234, 2), map = Sample(20000, 3), large;
  std::vector<Bytes> spanFiles;
  ArchiveSourceEntry root;
  std::vector<Expected> expected;
};

const Tree& SharedTree() {
  static const Tree tree;
  return tree;
}

// Each stream is encoded once and reused by every form (and test) that stores it.
plavo::tools::ArchiveEncodeCache& SharedCache() {
  static plavo::tools::ArchiveEncodeCache cache;
  return cache;
}

TEST_F(ArchiveRoundTripTest, EveryFormReadsBackByteForByte) {
  const Tree& tree = SharedTree();
  struct Coding {
    const char* name;
    ArchiveCoding coding;
    uint8_t span;
  };
  const Coding codings[] = {{"none", ArchiveCoding::None, 255},      {"lz", ArchiveCoding::Lz, 255},
                            {"huffman", ArchiveCoding::Huffman, 255}, {"huffman-split", ArchiveCoding::Huffman, 2},
                            {"both", ArchiveCoding::Both, 255},       {"both-split", ArchiveCoding::Both, 2},
                            {"huffman-span0", ArchiveCoding::Huffman, 0}};
  struct Key {
    const char* name;
    bool keyed;
    const char* key;
  };
  const Key keys[] = {{"default key", true, nullptr}, {"own key", true, "KeyOfTheGame-1"}, {"no key", false, nullptr}};
  int number = 0;
  for (const bool rawIndex : {false, true}) {
    for (const auto& coding : codings) {
      for (const auto& key : keys) {
        SCOPED_TRACE(std::string(rawIndex ? "raw index, " : "packed index, ") + coding.name + ", " + key.name);
        ArchivePackOptions options;
        options.rawIndex = rawIndex;
        options.coding = coding.coding;
        options.huffmanSpanKB = coding.span;
        options.keyed = key.keyed;
        options.cache = &SharedCache();
        if (key.key) options.key = key.key;
        const std::string folder = Path("game" + std::to_string(number++));
        WriteBytes(folder + "/Data.zelk", plavo::tools::BuildArchive(tree.root, options));
        ZeRad::SetArchiveKeyString(key.key);
        for (const auto& file : tree.expected) {
          bool ok;
          const Bytes got = ReadThroughLibrary(folder + "/Data/" + file.path, &ok, file.data->size() + 16);
          ASSERT_TRUE(ok) << file.path;
          ASSERT_TRUE(got == *file.data) << file.path;
        }
        ZeRad::Archive_CloseUnused(0);
        fs::remove_all(folder);
      }
    }
  }
}

TEST_F(ArchiveRoundTripTest, MemoryArchivesReadTheSameAndGiveTheirImageBack) {
  const Tree& tree = SharedTree();
  ArchivePackOptions options;
  options.coding = ArchiveCoding::Both;
  options.huffmanSpanKB = 2;
  options.key = "memory";
  options.cache = &SharedCache();
  Bytes image = plavo::tools::BuildArchive(tree.root, options);
  const Bytes original = image;
  ZeRad::ARCHIVE_STATE state;
  ZeRad::Archive_ClearState(&state);
  ASSERT_EQ(ZeRad::Archive_OpenFromMemory(&state, image.data(), image.size(), "memory", nullptr), 0);
  // Memory images name their files in code page 932 whatever the header says, so look up
  // ASCII names here.
  int offset = 0, size = 0;
  ASSERT_EQ(ZeRad::Archive_GetFileInfo(&state, ZeRad::CHARCODE_ASCII, "BASICDATA\\GAME.DAT", &offset, &size), 0);
  EXPECT_EQ(static_cast<size_t>(size), tree.game.size());
  EXPECT_EQ(ZeRad::Archive_GetFileImage(&state), image.data());
  ZeRad::Archive_Close(&state);
  EXPECT_TRUE(image == original) << "closing restores the caller's image";
}

// Preloaded archives are read from memory; the whole-file path decrypts the image in place.
TEST_F(ArchiveRoundTripTest, PreloadedArchivesReadFromMemory) {
  const Tree& tree = SharedTree();
  ArchivePackOptions options;
  options.coding = ArchiveCoding::Auto;
  options.huffmanSpanKB = 2;
  options.cache = &SharedCache();
  WriteBytes(Path("Data.zelk"), plavo::tools::BuildArchive(tree.root, options));
  // With the background flag the image is made plain by the first operation on it.
  ASSERT_EQ(ZeRad::PreloadArchiveFile(Path("Data.zelk").c_str(), 1), 0);
  fs::remove(root_ / "Data.zelk");  // from here on only the memory copy can answer
  for (const auto& file : tree.expected) {
    bool ok;
    EXPECT_TRUE(ReadThroughLibrary(Path("Data/" + file.path), &ok, file.data->size() + 16) == *file.data) << file.path;
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(ZeRad::ReleasePreloadedArchive(Path("Data.zelk").c_str()), 0);
  bool ok;
  ReadThroughLibrary(Path("Data/one.BIN"), &ok, 16);
  EXPECT_FALSE(ok) << "released and gone";
}

// The folder last found in an archive keeps leading to that archive after the archive closed:
// an archive packed later for a folder above it is not looked for.
TEST_F(ArchiveRoundTripTest, TheFoundFolderKeepsItsArchiveAfterTheArchiveCloses) {
  WriteBytes(Path("Top/Inner.zelk"), plavo::tools::BuildArchive(Dir("", {File("x.txt", ToBytes("inner"))}), {}));
  bool ok;
  const Bytes first = ReadThroughLibrary(Path("Top/Inner/x.txt"), &ok, 16);
  EXPECT_EQ(std::string(first.begin(), first.end()), "inner");
  ZeRad::Archive_CloseUnused(0);
  ASSERT_EQ(ZeRad::Archive_GetOpenCount(), 0);

  WriteBytes(Path("Top.zelk"), plavo::tools::BuildArchive(Dir("", {Dir("Inner", {File("x.txt", ToBytes("outer"))})}), {}));
  const Bytes again = ReadThroughLibrary(Path("Top/Inner/x.txt"), &ok, 16);
  EXPECT_EQ(std::string(again.begin(), again.end()), "inner");

  // When the remembered archive no longer opens, the lookup fails instead of walking again.
  ZeRad::Archive_CloseUnused(0);
  fs::remove(root_ / "Top/Inner.zelk");
  ReadThroughLibrary(Path("Top/Inner/x.txt"), &ok, 16);
  EXPECT_FALSE(ok);
}

class GamePathTest : public ArchiveRoundTripTest {
 protected:
  void SetUp() override {
    ArchiveRoundTripTest::SetUp();
    // The folder holds Game.dat and Folder.txt; the archive beside it holds its own Game.dat
    // and Archive.txt.
    WriteBytes(root_ / "Data/BasicData/Game.dat", ToBytes("from the folder"));
    WriteBytes(root_ / "Data/BasicData/Folder.txt", ToBytes("folder only"));
    const ArchiveSourceEntry tree =
        Dir("", {Dir("BasicData", {File("Game.dat", ToBytes("from the archive")),
                                   File("Archive.txt", ToBytes("archive only"))})});
    WriteBytes(root_ / "Data.zelk", plavo::tools::BuildArchive(tree, {}));
    char16_t cwd[1024];
    ZeRad::File_Stream_GetCurrentDir(cwd, sizeof cwd);
    saved_ = cwd;
    ASSERT_EQ(ZeRad::File_Stream_ChDir(root_.u16string().c_str()), 0);
  }
  void TearDown() override {
    ZeRad::File_Stream_ChDir(saved_.c_str());
    ArchiveRoundTripTest::TearDown();
  }
  std::string Read(const std::string& path) {
    bool ok;
    const Bytes data = ReadThroughLibrary(path, &ok, 256);
    return ok ? std::string(data.begin(), data.end()) : "<missing>";
  }
  std::u16string saved_;
};

TEST_F(GamePathTest, WindowsPathsFindFilesInArchivesFirst) {
  EXPECT_EQ(ZeRad::GetFileSizeByPath("DATA\\basicdata\\game.DAT"), 16);
  EXPECT_EQ(ZeRad::GetFileSizeByPath("data\\BASICDATA\\folder.TXT"), 11);
  EXPECT_EQ(ZeRad::GetFileSizeByPath("Data\\BasicData\\Nothing.txt"), -1);
  EXPECT_EQ(Read("DATA\\basicdata\\game.DAT"), "from the archive");
  EXPECT_EQ(Read("Data/BasicData/Archive.txt"), "archive only");
  EXPECT_EQ(Read("data\\BASICDATA\\folder.TXT"), "folder only");
  EXPECT_EQ(Read("Data\\BasicData\\Nothing.txt"), "<missing>");
}

TEST_F(GamePathTest, FolderFirstPrefersThePlainFile) {
  ZeRad::SetArchiveDiskFirst(1);
  EXPECT_EQ(Read("DATA\\basicdata\\game.DAT"), "from the folder");
  EXPECT_EQ(Read("Data\\BasicData\\archive.TXT"), "archive only");
}

TEST_F(GamePathTest, DiskModeNeverLooksInArchives) {
  ZeRad::SetUseArchive(0);
  EXPECT_EQ(Read("DATA\\basicdata\\game.DAT"), "from the folder");
  EXPECT_EQ(Read("Data\\BasicData\\Archive.txt"), "<missing>");
  ZeRad::SetUseArchive(1);
}

TEST_F(GamePathTest, FindsSeeArchiveContents) {
  ZeRad::FILEINFO_NARROW info{};
  // The existence test the engine makes: find, then close.
  const ZeRad::FIND_VALUE found = ZeRad::FindFirstFileEntry("Data\\BasicData\\ARCHIVE.txt", &info);
  ASSERT_NE(found, ZeRad::FIND_VALUE_NONE);
  EXPECT_STREQ(info.name, "Archive.txt");
  EXPECT_EQ(info.size, 12u);
  EXPECT_EQ(info.isDirectory, 0);
  EXPECT_EQ(ZeRad::FindCloseFileEntry(found), 0);

  // A folder that has an archive is searched only inside it; "." and ".." come last.
  std::vector<std::string> names;
  const ZeRad::FIND_VALUE list = ZeRad::FindFirstFileEntry("Data\\BasicData\\*", &info);
  ASSERT_NE(list, ZeRad::FIND_VALUE_NONE);
  do {
    names.push_back(info.name);
  } while (ZeRad::FindNextFileEntry(list, &info) == 0);
  ZeRad::FindCloseFileEntry(list);
  EXPECT_EQ(names, (std::vector<std::string>{"Archive.txt", "Game.dat", ".", ".."}));
  EXPECT_EQ(ZeRad::FindFirstFileEntry("Data\\BasicData\\Folder.txt", nullptr), ZeRad::FIND_VALUE_NONE);
}

}  // namespace

namespace {

// Background opens and reads (nothing in the player asks for them) give the same bytes as
// immediate ones, for a packed file whose head-and-tail move overlaps and for a plain one.
TEST_F(ArchiveRoundTripTest, BackgroundReadsGiveTheSameBytes) {
  const Bytes split = Sample(5000, 1), plain = Sample(3000, 0);
  ArchivePackOptions options;
  options.coding = ArchiveCoding::Huffman;
  options.huffmanSpanKB = 2;
  WriteBytes(Path("Data.zelk"), plavo::tools::BuildArchive(Dir("", {File("split.bin", split)}), options));
  options.coding = ArchiveCoding::None;
  WriteBytes(Path("Plain.zelk"), plavo::tools::BuildArchive(Dir("", {File("plain.bin", plain)}), options));
  for (const auto& [path, expected] : {std::pair{Path("Data/split.bin"), &split}, {Path("Plain/plain.bin"), &plain}}) {
    const std::u16string wide = fs::path(path).u16string();
    const ZeRad::STREAM_VALUE stream = ZeRad::Archive_File_Open(wide.c_str(), 0, 1, 1);
    ASSERT_NE(stream, 0u) << path;
    EXPECT_EQ(ZeRad::Archive_File_IsArchiveFile(stream), 1);
    Bytes got(expected->size());
    // Two reads from their own positions; the key follows the read position.
    const size_t half = got.size() / 2;
    EXPECT_EQ(ZeRad::Archive_File_Read(got.data(), 1, half, stream), half);
    while (ZeRad::Archive_File_IdleCheck(stream) == 0) {
    }
    EXPECT_EQ(ZeRad::Archive_File_Read(got.data() + half, 1, got.size(), stream), got.size() - half);
    while (ZeRad::Archive_File_IdleCheck(stream) == 0) {
    }
    EXPECT_TRUE(got == *expected) << path;
    EXPECT_EQ(ZeRad::Archive_File_Read(got.data(), 1, 1, stream), 0u);
    EXPECT_EQ(ZeRad::Archive_File_Eof(stream), -1);
    EXPECT_EQ(ZeRad::Archive_File_Seek(stream, -5, 0), 0);
    EXPECT_EQ(ZeRad::Archive_File_Tell(stream), 0);
    EXPECT_EQ(ZeRad::Archive_File_Seek(stream, 1, 2), 0);
    EXPECT_EQ(ZeRad::Archive_File_Tell(stream), static_cast<int64_t>(expected->size()));
    EXPECT_EQ(ZeRad::Archive_File_Close(stream), 0);
    EXPECT_EQ(ZeRad::Archive_File_Close(stream), -1) << "closed twice";
  }
}

// The layer starts on its first open, and the first opens may come from several loading
// threads at once: each round stops the layer and lets eight threads open together. Starting it
// twice at once used to reset the lock under a holder, and the threads then waited for ever.
// The child ends by exit, which skips the fixture's TearDown: it removes its own folder first.
[[noreturn]] void RemoveAndExit(const fs::path& root, int code) {
  fs::remove_all(root);
  std::exit(code);
}

[[noreturn]] void OpenFromManyThreadsAtOnce(const fs::path& root, const std::u16string& path, size_t size) {
  for (int round = 0; round < 200; ++round) {
    // A hang ends the child instead of the whole suite. The limit is a round's, not the whole
    // run's: the 200 rounds' thread starts take minutes under a sanitizer on a busy machine.
    alarm(60);
    ZeRad::Archive_Terminate();
    std::latch start(8);
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        const ZeRad::STREAM_VALUE stream = ZeRad::Archive_File_Open(path.c_str(), 0, 1, 0);
        Bytes got(size);
        if (stream == 0 || ZeRad::Archive_File_Read(got.data(), 1, size, stream) != size) ++failures;
        if (stream != 0) ZeRad::Archive_File_Close(stream);
      });
    }
    for (std::thread& thread : threads) thread.join();
    if (failures != 0) RemoveAndExit(root, 3);
  }
  RemoveAndExit(root, 0);
}

TEST_F(ArchiveRoundTripTest, FirstOpensFromManyThreadsStartTheLayerOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes data = Sample(3000, 1);
  WriteBytes(Path("Data.zelk"), plavo::tools::BuildArchive(Dir("", {File("a.bin", data)}), ArchivePackOptions{}));
  const std::u16string wide = fs::path(Path("Data/a.bin")).u16string();
  EXPECT_EXIT(OpenFromManyThreadsAtOnce(root_, wide, data.size()), ::testing::ExitedWithCode(0), "");
}

TEST_F(ArchiveRoundTripTest, FileHandlesReadToTheEndAndRefuseStaleHandles) {
  WriteBytes(root_ / "empty.txt", {});
  WriteBytes(root_ / "ten.txt", ToBytes("0123456789"));
  EXPECT_EQ(ZeRad::GetFileSizeByPath(Path("empty.txt").c_str()), 0);
  EXPECT_EQ(ZeRad::GetFileSizeByPath(Path("missing.txt").c_str()), -1);
  EXPECT_EQ(ZeRad::OpenFileHandle(Path("missing.txt").c_str(), 0), 0);
  const int handle = ZeRad::OpenFileHandle(Path("TEN.TXT").c_str(), 0);
  ASSERT_GT(handle, 0);
  char buffer[32];
  EXPECT_EQ(ZeRad::ReadFromFileHandle(buffer, 4, handle), 4);
  EXPECT_EQ(ZeRad::ReadFromFileHandle(buffer, sizeof buffer, handle), 6) << "up to the end";
  EXPECT_EQ(ZeRad::ReadFromFileHandle(buffer, sizeof buffer, handle), 0);
  ZeRad::Handle_Release(handle);
  EXPECT_EQ(ZeRad::ReadFromFileHandle(buffer, sizeof buffer, handle), -1) << "released";
}

}  // namespace

namespace {

// Names in code page 932, where "ソ" and "表" end with the byte of '\': they must not split a
// path, and letters inside double-byte characters must not be changed by upper-casing.
TEST_F(ArchiveRoundTripTest, ShiftJisNamesKeepTheirTrailBytes) {
  const Bytes one = ToBytes("source"), two = ToBytes("table");
  ArchivePackOptions options;
  options.codePage = 932;
  options.coding = ArchiveCoding::Both;
  WriteBytes(Path("Data.zelk"),
             plavo::tools::BuildArchive(Dir("", {Dir("表", {File("ソース.txt", one)}), File("ａｂ表.dat", two)}), options));
  bool ok;
  EXPECT_TRUE(ReadThroughLibrary(Path("Data/表/ソース.TXT"), &ok, 64) == one);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(ReadThroughLibrary(Path("data\\表\\ソース.txt"), &ok, 64) == one);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(ReadThroughLibrary(Path("Data/ａｂ表.DAT"), &ok, 64) == two);
  EXPECT_TRUE(ok);
  ZeRad::FILEINFO_NARROW info{};
  const ZeRad::FIND_VALUE find = ZeRad::FindFirstFileEntry(Path("Data/表/*.txt").c_str(), &info);
  ASSERT_NE(find, ZeRad::FIND_VALUE_NONE);
  EXPECT_STREQ(info.name, "ソース.txt");
  ZeRad::FindCloseFileEntry(find);
}

}  // namespace
