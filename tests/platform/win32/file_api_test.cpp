// The Windows file functions over POSIX: case-insensitive resolution of '\' paths, creation
// modes, reads, writes and 64-bit file pointers, finds with wildcards, and handle lifetimes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/kernel32.h"

namespace {

namespace fs = std::filesystem;

// Drives the Win32 file calls against a real folder and checks the outcome through handles, the
// last error and std::filesystem. Every test gets its own root folder, named from the process id
// and the test's name, so parallel runs do not collide. A test lays out files with Write, builds
// the path to ask for with Path, opens it, and may fetch the content through Read, which moves the
// handle's file pointer. The last error is shared by successive calls, so a check of it has to
// come before the next call that may set it.
class FileApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("file_api_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same process id; stale files there
    // would upset the creation and listing checks.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes missing parent folders, so a test can name a nested file straight away, and replaces the
  // content of a file that exists. The stream is a temporary: it closes at the end of the
  // statement, so the text has reached the file before a Win32 call opens it.
  void Write(const std::string& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << text;
  }
  // Makes one read of at most 256 bytes from the current pointer, so a longer rest would be cut
  // off. The string takes its length from the count returned, as the buffer has no terminator.
  std::string Read(HANDLE file) {
    char buffer[256];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
    return std::string(buffer, got);
  }
  // Leaves the relative part untouched, so backslashes and wrong case reach the function under
  // test.
  std::string Path(const std::string& relative) { return root_.string() + "/" + relative; }

  fs::path root_;
};

TEST_F(FileApiTest, WindowsPathsResolveWithoutRegardToCase) {
  Write("Data/BasicData/Game.dat", "game");
  // Each component below the root differs in case from the one on disk, and '/' in the root meets
  // '\' in the rest.
  const HANDLE file = CreateFileA(Path("DATA\\basicdata\\game.DAT").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Read(file), "game");
  EXPECT_TRUE(CloseHandle(file));
  // The wide form takes the same path in UTF-16.
  const std::u16string wide = u"\\DATA\\BASICDATA\\GAME.DAT";
  const std::u16string full = std::u16string(root_.u16string()) + wide;
  const HANDLE wideFile = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(wideFile, INVALID_HANDLE_VALUE);
  CloseHandle(wideFile);
}

TEST_F(FileApiTest, ANameFoundOnceIsFoundAgainAfterItChanges) {
  Write("Data/x.txt", "first");
  auto read = [&] {
    const HANDLE file = CreateFileA(Path("DATA\\X.TXT").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string("<none>");
    const std::string text = Read(file);
    CloseHandle(file);
    return text;
  };
  // Folders settled long ago have their listings remembered; a change must still be seen.
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  // The times are set after Write, because creating an entry updates the time of the folder that
  // holds it.
  fs::last_write_time(root_, past);
  fs::last_write_time(root_ / "Data", past);
  EXPECT_EQ(read(), "first");
  EXPECT_EQ(read(), "first");
  // On a case-sensitive file system the old spelling "Data" is now gone, so a remembered path
  // would fail, and remembered content would still say "first".
  fs::rename(root_ / "Data", root_ / "dAtA");
  Write("dAtA/x.txt", "second");
  EXPECT_EQ(read(), "second");
  fs::remove_all(root_ / "dAtA");
  EXPECT_EQ(read(), "<none>");
}

TEST_F(FileApiTest, AnExactMatchWinsOverOneThatDiffersInCase) {
  Write("a.txt", "lower");
  Write("A.txt", "upper");
  // The first two names have exact matches. "A.TXT" has none and differs from both files in case
  // alone; the expected pick is "A.txt", which also sorts first by bytes ('A' is 0x41, 'a' is
  // 0x61).
  for (const auto& [name, expected] : {std::pair{"a.txt", "lower"}, {"A.txt", "upper"}, {"A.TXT", "upper"}}) {
    const HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(Read(file), expected) << name;
    CloseHandle(file);
  }
}

TEST_F(FileApiTest, CreationModesAndTheirErrors) {
  Write("Save/old.sav", "old");
  struct Case {
    const char* name;
    DWORD creation;
    bool opens;
    DWORD error;
  };
  // The rows run in order over one folder. Those asking for OLD.SAV must find old.sav, so
  // CREATE_NEW is refused, while OPEN_ALWAYS succeeds and still reports that the file was there. A
  // folder cannot be opened as a file, and a missing parent is not created.
  const Case cases[] = {
      {"Save/missing.sav", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"Save/OLD.SAV", CREATE_NEW, false, ERROR_FILE_EXISTS},
      {"Save/OLD.SAV", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {"Save", OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
      {"Nowhere/x.sav", CREATE_ALWAYS, false, ERROR_FILE_NOT_FOUND},
      {"Save/new.sav", CREATE_NEW, true, ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    // No row expects this value, so the ERROR_SUCCESS of the last row shows that a successful
    // create clears the error itself.
    SetLastError(12345);
    const HANDLE file = CreateFileA(Path(c.name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    c.creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  // Creating through a name that differs in case reuses the existing file.
  const HANDLE file = CreateFileA(Path("SAVE\\Old.Sav").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_TRUE(fs::exists(root_ / "Save/old.sav"));
  // The three bytes of "old" are gone. Had a second file been created beside it, this one would
  // still hold them.
  EXPECT_EQ(fs::file_size(root_ / "Save/old.sav"), 0u);
}

TEST_F(FileApiTest, ReadWriteAndSixtyFourBitPointers) {
  const HANDLE file = CreateFileA(Path("f.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
  EXPECT_EQ(written, 10u);
  // Starts at 1 so that the 0 below proves the call wrote the upper half.
  DWORD high = 1;
  EXPECT_EQ(GetFileSize(file, &high), 10u);
  EXPECT_EQ(high, 0u);

  // 10 - 4 = 6, so the read returns bytes 6 to 9 and leaves the pointer at 10.
  EXPECT_EQ(SetFilePointer(file, -4, nullptr, FILE_END), 6u);
  EXPECT_EQ(Read(file), "6789");
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_BEGIN), 2u);
  // Relative to the 2 set before: 2 + 3 = 5.
  EXPECT_EQ(SetFilePointer(file, 3, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(Read(file), "56789");
  DWORD got = 1;
  char byte;
  EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr)) << "reading at the end succeeds";
  EXPECT_EQ(got, 0u);

  // A negative target fails and leaves the pointer where it was.
  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  // 4 - 5 = -1, before the start of the file.
  EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 4u);
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);

  // Both halves: 4 GB + 1, returned as low 1 and high 1 with the last error cleared.
  LONG high64 = 1;
  // The target is 0x100000001, far past the ten bytes written; moving there is allowed. The
  // cleared error matters because a low half of 0xFFFFFFFF is a valid position that looks like
  // INVALID_SET_FILE_POINTER, and only the last error tells them apart.
  EXPECT_EQ(SetFilePointer(file, 1, &high64, FILE_BEGIN), 1u);
  EXPECT_EQ(high64, 1);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);

  FILETIME created{}, written64{};
  EXPECT_TRUE(GetFileTime(file, &created, nullptr, &written64));
  EXPECT_NE(written64.dwHighDateTime, 0u);
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(ReadFile(file, &byte, 1, &got, nullptr)) << "a closed handle";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiTest, WildcardsFollowWindowsRules) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"A.PNG", "*.png", true},     {"a.b.png", "*.PNG", true},  {"png", "*.png", false},
      {"abc", "*.*", true},         {"abc", "a?c", true},        {"ac", "a?c", false},
      {"勇者.png", "??.png", true}, {"file.txt", "f*e.t*", true}, {"file.txt", "*x", false},
      {"", "*", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Win32File_MatchWildcard(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
  }
}

TEST_F(FileApiTest, FindListsMatchesInNameOrderWithTheirData) {
  Write("Pic/b.png", "bb");
  Write("Pic/A.PNG", "a");
  Write("Pic/c.txt", "c");
  fs::create_directories(root_ / "Pic/Sub");
  // Collects the names of a whole find. When nothing matches it returns before any further call,
  // so the caller can still check the last error.
  auto list = [&](const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(Path(pattern).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(data.cFileName);
    } while (FindNextFileA(find, &data));
    // Tells the normal end of the list from a find that broke off.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(find));
    return names;
  };
  EXPECT_EQ(list("PIC\\*.png"), (std::vector<std::string>{"A.PNG", "b.png"}));
  // The order is by bytes: "Sub" comes before "b.png" because capitals sort below small letters.
  EXPECT_EQ(list("pic\\*"), (std::vector<std::string>{".", "..", "A.PNG", "Sub", "b.png", "c.txt"}));
  EXPECT_EQ(list("pic\\B.PNG"), (std::vector<std::string>{"b.png"}));
  EXPECT_TRUE(list("pic\\*.bmp").empty());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  WIN32_FIND_DATAW data;
  // Without a wildcard the pattern names the folder itself, not its content, and the result
  // carries the spelling on disk.
  const HANDLE find = FindFirstFileW((root_.u16string() + u"\\PIC\\sub").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"Sub");
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
  const HANDLE file = FindFirstFileW((root_.u16string() + u"/Pic/b.png").c_str(), &data);
  EXPECT_EQ(data.nFileSizeLow, 2u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(file);
}

TEST_F(FileApiTest, DeleteMoveAndTemporaryFiles) {
  Write("One.txt", "1");
  Write("Two.txt", "2");
  // The target exists under another case, which is enough to refuse the move without the replace
  // flag.
  EXPECT_FALSE(MoveFileExA(Path("one.txt").c_str(), Path("TWO.txt").c_str(), 0));
  EXPECT_TRUE(MoveFileExA(Path("one.txt").c_str(), Path("TWO.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(fs::exists(root_ / "One.txt"));
  std::ifstream in(root_ / "Two.txt");
  // Found under the old spelling: the move replaced Two.txt and did not create TWO.txt beside it.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "1");
  EXPECT_TRUE(DeleteFileA(Path("two.TXT").c_str()));
  EXPECT_FALSE(DeleteFileA(Path("two.TXT").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA(Path("two.txt").c_str()), INVALID_FILE_ATTRIBUTES);

  char first[MAX_PATH], second[MAX_PATH];
  ASSERT_NE(GetTempFileNameA(root_.c_str(), "tmp", 0, first), 0u);
  // With 0 as the number the first call has already created its file, so the second must choose
  // another name.
  ASSERT_NE(GetTempFileNameA(root_.c_str(), "tmp", 0, second), 0u);
  EXPECT_STRNE(first, second);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::path(first).filename().string().starts_with("tmp"));
  char folder[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, folder);
  ASSERT_GT(length, 0u);
  // The length leaves out the terminator, so this is the last character; callers append a file
  // name directly to it.
  EXPECT_EQ(folder[length - 1], '/');
}

}  // namespace
