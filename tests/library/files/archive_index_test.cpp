// Opened archives against outside input: refused headers, index blocks whose offsets, sizes or
// links do not hold, and sweeps of cut and flipped bytes that must fail cleanly (the sanitizer
// build catches any access out of bounds). Also the lookups and finds inside an archive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/files/archive_open.h"
#include "library/files/archive_stream.h"
#include "tests/library/files/archive_fixture.h"

namespace {

using namespace ZeRad;
using namespace files_test;
using plavo::tools::ArchiveCoding;
using plavo::tools::ArchivePackOptions;

plavo::tools::ArchiveSourceEntry SmallTree() {
  return Dir("", {File("A.PNG", Sample(300, 1)), File("A.B.PNG", Sample(5000, 2)),
                  Dir("MAP", {File("Map001.map", Sample(9000, 3)), Dir("Deep", {File("x.txt", ToBytes("deep"))})}),
                  File("MAPFILE", ToBytes("a file, not a folder"))});
}

Bytes Pack(bool keyed, bool rawIndex, ArchiveCoding coding = ArchiveCoding::Both, uint8_t span = 2) {
  ArchivePackOptions options;
  options.keyed = keyed;
  options.rawIndex = rawIndex;
  options.coding = coding;
  options.huffmanSpanKB = span;
  return plavo::tools::BuildArchive(SmallTree(), options);
}

// Opens an image and reads every file it lists; true when the open succeeded.
bool OpenAndReadAll(Bytes image) {
  ARCHIVE_STATE state;
  Archive_ClearState(&state);
  if (Archive_OpenFromMemory(&state, image.data(), image.size(), nullptr, nullptr) != 0) return false;
  for (const char* path : {"A.PNG", "A.B.PNG", "MAP\\MAP001.MAP", "MAP\\DEEP\\X.TXT", "MAPFILE"}) {
    ARCHIVE_FILE_STREAM stream;
    if (Archive_Stream_Initialize(&stream, &state, path, 0) != 0) continue;
    uint8_t buffer[512];
    while (Archive_Stream_Read(&stream, buffer, sizeof buffer) > 0) {
    }
    Archive_Stream_Terminate(&stream);
  }
  FILEINFO info;
  if (ARCHIVE_FIND* find = Archive_FindFirst(&state, "*", &info)) {
    while (Archive_FindNext(find, &info) == 0) ++find->Position;
    Archive_FindFree(find);
  }
  Archive_Close(&state);
  return true;
}

struct RawView {
  ARCHIVE_HEADER header;
  uint8_t* block;
  ARCHIVE_INDEX index;
};

// The index of a raw-index, keyless image, for patching in place.
RawView View(Bytes& image) {
  RawView view{};
  std::memcpy(&view.header, image.data(), sizeof view.header);
  view.block = image.data() + view.header.IndexOffset;
  view.index = {view.block, view.header.IndexSize, view.header.FileTableOffset, view.header.DirTableOffset, 932};
  return view;
}

void PatchEntry(RawView& view, uint64_t entryOffset, size_t field, uint64_t value) {
  std::memcpy(view.block + view.header.FileTableOffset + entryOffset + field * 8, &value, 8);
}

TEST(ArchiveIndex, HeadersOutsideTheFormatAreRefused) {
  const Bytes good = Pack(false, true);
  EXPECT_TRUE(OpenAndReadAll(good));
  for (const uint16_t version : {7, 9}) {
    Bytes image = good;
    std::memcpy(image.data() + 2, &version, 2);
    EXPECT_FALSE(OpenAndReadAll(image)) << version;
  }
  Bytes image = good;
  image[0] = 'X';
  EXPECT_FALSE(OpenAndReadAll(image));
  // An unknown code page reads the names as 932: ASCII names still resolve.
  image = good;
  const uint32_t codePage = 437;
  std::memcpy(image.data() + 40, &codePage, 4);
  EXPECT_TRUE(OpenAndReadAll(image));
  EXPECT_FALSE(OpenAndReadAll(Bytes(good.begin(), good.begin() + 63)));
}

TEST(ArchiveIndex, IndexesThatDoNotHoldAreRefused) {
  const Bytes good = Pack(false, true);
  struct Patch {
    const char* what;
    size_t field;    // 8-byte field of the root's first entry
    uint64_t value;
  };
  const Patch patches[] = {
      {"name outside the block", 0, 1ull << 40},
      {"file of 4 GB", 6, 1ull << 32},
      {"data past the archive's end", 5, 1ull << 33},
      {"LZ stream shorter than its head", 7, 3},
  };
  for (const auto& patch : patches) {
    Bytes image = good;
    RawView view = View(image);
    PatchEntry(view, Archive_GetDirEntry(view.index, 0).FirstFileOffset, patch.field, patch.value);
    EXPECT_FALSE(OpenAndReadAll(image)) << patch.what;
  }
  // A folder entry that leads back to the root would make the walk endless.
  Bytes image = good;
  RawView view = View(image);
  const ARCHIVE_DIR_ENTRY root = Archive_GetDirEntry(view.index, 0);
  for (uint64_t i = 0; i < root.EntryCount; ++i) {
    const uint64_t at = root.FirstFileOffset + i * sizeof(ARCHIVE_FILE_ENTRY);
    if (Archive_GetFileEntry(view.index, at).Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) PatchEntry(view, at, 5, 0);
  }
  EXPECT_FALSE(OpenAndReadAll(image)) << "cycle";
  // Entry counts running past the block.
  image = good;
  view = View(image);
  const uint64_t huge = 1ull << 60;
  std::memcpy(view.block + view.header.DirTableOffset + 16, &huge, 8);
  EXPECT_FALSE(OpenAndReadAll(image)) << "entry count";
}

TEST(ArchiveIndex, CutAndFlippedArchivesFailCleanly) {
  for (const bool rawIndex : {false, true}) {
    const Bytes good = Pack(true, rawIndex);
    ASSERT_TRUE(OpenAndReadAll(good));
    for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 120) {
      OpenAndReadAll(Bytes(good.begin(), good.begin() + cut));
    }
    for (size_t at = 0; at < good.size(); at += 1 + good.size() / 250) {
      for (const uint8_t flip : {0x01, 0xFF}) {
        Bytes image = good;
        image[at] ^= flip;
        OpenAndReadAll(image);
      }
    }
  }
}

TEST(ArchiveIndex, LookupsAndFindsInsideAnArchive) {
  Bytes image = Pack(true, false, ArchiveCoding::None);
  ARCHIVE_STATE state;
  Archive_ClearState(&state);
  ASSERT_EQ(Archive_OpenFromMemory(&state, image.data(), image.size(), nullptr, nullptr), 0);
  uint64_t entry;
  EXPECT_EQ(Archive_FindFileEntry(&state, "MAP\\DEEP\\X.TXT", &entry, nullptr), 0);
  EXPECT_EQ(Archive_FindFileEntry(&state, "/map/deep/x.txt", &entry, nullptr), 0);
  EXPECT_EQ(Archive_FindFileEntry(&state, "MAPFILE\\X.TXT", &entry, nullptr), -1) << "a file is no folder";
  EXPECT_EQ(Archive_FindFileEntry(&state, "MAP", &entry, nullptr), -1) << "a folder is no file";
  EXPECT_EQ(Archive_FindFileEntry(&state, std::string(1100, 'A').c_str(), &entry, nullptr), -1);
  EXPECT_EQ(Archive_ChangeDir(&state, "..", 1, nullptr), -1);
  EXPECT_EQ(state.CurrentDir, 0u);
  EXPECT_EQ(Archive_ChangeDir(&state, "MAP\\DEEP", 1, nullptr), 0);
  EXPECT_EQ(Archive_FindFileEntry(&state, "X.TXT", &entry, nullptr), 0);
  EXPECT_EQ(Archive_ChangeDir(&state, "\\", 1, nullptr), 0);
  EXPECT_EQ(state.CurrentDir, 0u);

  auto list = [&](const char* pattern) {
    std::vector<std::string> names;
    FILEINFO info;
    ARCHIVE_FIND* find = Archive_FindFirst(&state, pattern, &info);
    if (find == nullptr) return names;
    // FindFirst steps past its match itself; after each FindNext the caller does.
    auto add = [&] { names.emplace_back(info.name, info.name + std::char_traits<char16_t>::length(info.name)); };
    add();
    while (Archive_FindNext(find, &info) == 0) {
      add();
      ++find->Position;
    }
    Archive_FindFree(find);
    return names;
  };
  EXPECT_EQ(list("*"), (std::vector<std::string>{"A.B.PNG", "A.PNG", "MAP", "MAPFILE", "."}));
  EXPECT_EQ(list("MAP\\*"), (std::vector<std::string>{"Deep", "Map001.map", ".", ".."}));
  // The star stops at the first dot: no backtracking.
  EXPECT_EQ(list("*.png"), (std::vector<std::string>{"A.PNG"}));
  EXPECT_EQ(list("?.PNG"), (std::vector<std::string>{"A.PNG"}));
  EXPECT_TRUE(list("NOPE\\*").empty());
  Archive_Close(&state);
}

}  // namespace

// "." and ".." mean this folder and its parent only as the whole path of a directory change (or
// the whole folder part of a listing); inside a longer path they are names like any other,
// which no archive holds.
TEST(ArchiveIndex, DotNamesCountOnlyAsTheWholePath) {
  Bytes image = Pack(false, false, ArchiveCoding::None);
  ARCHIVE_STATE state;
  Archive_ClearState(&state);
  ASSERT_EQ(Archive_OpenFromMemory(&state, image.data(), image.size(), nullptr, nullptr), 0);
  ASSERT_EQ(Archive_ChangeDir(&state, "MAP\\DEEP", 1, nullptr), 0);
  const uint64_t deep = state.CurrentDir;
  ASSERT_EQ(Archive_ChangeDir(&state, "..", 1, nullptr), 0);
  const uint64_t map = state.CurrentDir;
  EXPECT_NE(map, deep);
  EXPECT_EQ(Archive_ChangeDir(&state, ".", 1, nullptr), 0);
  EXPECT_EQ(state.CurrentDir, map);
  const struct {
    const char* path;
    int result;
  } changes[] = {{"..\\..", -1}, {"DEEP\\..", -1}, {".\\DEEP", -1}, {"..\\", -1}, {"DEEP\\", 0}};
  for (const auto& c : changes) {
    state.CurrentDir = map;
    EXPECT_EQ(Archive_ChangeDir(&state, c.path, 1, nullptr), c.result) << c.path;
    EXPECT_EQ(state.CurrentDir, c.result == 0 ? deep : map) << c.path;
  }
  state.CurrentDir = 0;
  uint64_t entry;
  for (const char* path : {"MAP\\..\\A.PNG", "MAP\\.\\MAP001.MAP", ".\\A.PNG"}) {
    EXPECT_EQ(Archive_FindFileEntry(&state, path, &entry, nullptr), -1) << path;
    EXPECT_EQ(state.CurrentDir, 0u) << path;
  }
  EXPECT_EQ(Archive_FindFileEntry(&state, "MAP\\MAP001.MAP", &entry, nullptr), 0);
  FILEINFO info;
  state.CurrentDir = deep;
  ARCHIVE_FIND* find = Archive_FindFirst(&state, "..\\MAP*", &info);
  ASSERT_NE(find, nullptr) << "a whole folder part of .. lists the parent";
  EXPECT_EQ(std::u16string(info.name), u"Map001.map");
  Archive_FindFree(find);
  EXPECT_EQ(Archive_FindFirst(&state, "..\\..\\*", &info), nullptr);
  EXPECT_EQ(state.CurrentDir, deep);
  Archive_Close(&state);
}

TEST(ArchiveIndex, FailedChangeDirKeepsTheWalkUnlessAskedToRestore) {
  Bytes image = Pack(false, false, ArchiveCoding::None);
  ARCHIVE_STATE state;
  Archive_ClearState(&state);
  ASSERT_EQ(Archive_OpenFromMemory(&state, image.data(), image.size(), nullptr, nullptr), 0);
  EXPECT_EQ(state.CodePage, 932) << "memory images read their names as 932 whatever the header says";
  ASSERT_EQ(Archive_ChangeDir(&state, "MAP", 1, nullptr), 0);
  const uint64_t mapDir = state.CurrentDir;
  ASSERT_EQ(Archive_ChangeDir(&state, "DEEP", 1, nullptr), 0);
  const uint64_t deepDir = state.CurrentDir;
  ASSERT_EQ(Archive_ChangeDir(&state, "\\", 1, nullptr), 0);

  // With the restore flag a failed walk puts the current directory back; without it, the
  // directory stays where the walk stopped. The key out names the failing component.
  struct Case {
    const char* path;
    int restore;
    uint64_t expectedDir;
    const char* failingName;
  };
  const Case cases[] = {
      {"MAP\\DEEP\\NONE", 1, 0, "NONE"},
      {"MAP\\DEEP\\NONE", 0, deepDir, "NONE"},
      {"MAP\\NONE\\DEEP", 0, mapDir, "NONE"},
      {"MAP\\\\DEEP", 0, mapDir, ""},  // an empty component is entered like any other: none has that name
      {"MAP\\\\DEEP", 1, 0, ""},
  };
  for (const Case& c : cases) {
    state.CurrentDir = 0;
    ARCHIVE_NAME_KEY key{};
    EXPECT_EQ(Archive_ChangeDir(&state, c.path, c.restore, &key), -1) << c.path;
    EXPECT_EQ(state.CurrentDir, c.expectedDir) << c.path << " restore " << c.restore;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.Name)), c.failingName) << c.path;
  }
  uint64_t entry;
  EXPECT_EQ(Archive_FindFileEntry(&state, "MAP\\\\DEEP\\X.TXT", &entry, nullptr), -1);
  EXPECT_EQ(Archive_FindFileEntry(&state, "MAP\\DEEP\\X.TXT", &entry, nullptr), 0);
  EXPECT_EQ(Archive_Close(&state), 0);
}
