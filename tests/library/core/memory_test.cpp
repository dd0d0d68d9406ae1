// Tests of the library allocator over its two heaps: the size split, reallocation across the
// split, the counters, the dump text in the log, sizes that would wrap, and concurrent use.
// Tests that need the allocator's exact totals run in a fresh process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/core/heap.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "fixtures/library_log.h"
#include "tests/fixtures/temp_pattern.h"

namespace ZeRad {
namespace {

std::string ReadLogFile() { return plavo_test::ReadLibraryLog(); }

// Moves a fresh process into its own folder so that its log does not meet any other.
void UseFreshFolder() {
  std::string folder = plavo_test::TempPath("plavo_memory_XXXXXX");
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::abort();
}

TEST(MemoryTest, SixtyFourKilobytesIsTheLastSmallRequest) {
  Log_SetOutputEnabled(0);
  void* small = MemAlloc(16, __FILE__, __LINE__);
  void* edge = MemAlloc(65536, __FILE__, __LINE__);
  void* large = MemAlloc(65537, __FILE__, __LINE__);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(edge, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(Heap_FindOwner(edge), Heap_FindOwner(small));
  EXPECT_NE(Heap_FindOwner(large), Heap_FindOwner(small));
  // A block stays in its heap whatever its new size.
  void* grown = MemRealloc(small, 100000, __FILE__, __LINE__);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(Heap_FindOwner(grown), Heap_FindOwner(edge));
  MemFree(grown);
  MemFree(edge);
  MemFree(large);
}

TEST(MemoryTest, ZeroedReallocNullAndZeroSizes) {
  Log_SetOutputEnabled(0);
  auto* zeroed = static_cast<uint8_t*>(MemAllocZeroed(300, __FILE__, __LINE__));
  ASSERT_NE(zeroed, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(zeroed[i], 0);
  void* fromNull = MemRealloc(nullptr, 50, __FILE__, __LINE__);
  ASSERT_NE(fromNull, nullptr);
  EXPECT_EQ(GetAllocSize(fromNull), 50u);
  const int count = GetAllocCount();
  EXPECT_EQ(MemRealloc(fromNull, 0, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(GetAllocCount(), count);
  EXPECT_EQ(GetAllocSize(fromNull), 50u);
  EXPECT_EQ(MemFree(nullptr), 0);
  // Size 0 is served as 1 byte and counted so.
  const uint32_t total = GetAllocTotalSize();
  void* empty = MemAlloc(0, __FILE__, __LINE__);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GetAllocSize(empty), 1u);
  EXPECT_EQ(GetAllocTotalSize(), total + 1);
  MemFree(empty);
  MemFree(fromNull);
  MemFree(zeroed);
}

TEST(MemoryTest, SizesThatWouldWrapFailWithoutHarm) {
  Log_SetOutputEnabled(0);
  const int count = GetAllocCount();
  const uint32_t total = GetAllocTotalSize();
  for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFF60u}) EXPECT_EQ(MemAlloc(n, __FILE__, __LINE__), nullptr) << n;
  EXPECT_EQ(GetAllocCount(), count);
  EXPECT_EQ(GetAllocTotalSize(), total);
}

TEST(MemoryTest, ThreadsAllocateAndFreeTogether) {
  Log_SetOutputEnabled(0);
  const int count = GetAllocCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<void*> blocks;
      for (int i = 0; i < 3000; ++i) {
        blocks.push_back(MemAlloc(static_cast<uint32_t>(8 + (i * 37 + t * 101) % 70000), __FILE__, __LINE__));
        if (i % 3 == 2) {
          MemFree(blocks[blocks.size() - 2]);
          blocks.erase(blocks.end() - 2);
        }
      }
      for (void* p : blocks) MemFree(p);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(GetAllocCount(), count);
  MemCheck();
}

TEST(MemoryTest, CountersAndDumpOfTwoBlocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        UseFreshFolder();
        Log_SetOutputEnabled(1);
        // The first block adds heap A's region; the two measured blocks then fit without growing.
        void* first = MemAlloc(10, "f.cpp", 1);
        void* ten = MemAlloc(10, "ten.cpp", 2);
        void* twenty = MemAlloc(20, "twenty.cpp", 3);
        MemFree(first);
        if (GetAllocCount() != 2 || GetAllocTotalSize() != 30) std::exit(3);
        MemDump();
        const std::string log = ReadLogFile();
        const bool ok = log.find("Alloc memory dump\r\n") != std::string::npos &&
                        log.find("\tTotal size:30(0.029kb)  Alloc num:2\r\n") != std::string::npos &&
                        log.find("file:ten.cpp") != std::string::npos &&
                        log.find("file:twenty.cpp") != std::string::npos;
        MemFree(ten);
        if (GetAllocCount() != 1 || GetAllocTotalSize() != 20) std::exit(4);
        MemFree(twenty);
        std::exit(ok ? 0 : 5);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MemoryTest, DumpLinesFollowTheLogLayout) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        UseFreshFolder();
        Log_SetOutputEnabled(1);
        void* first = MemAlloc(10, "f.cpp", 1);
        void* ten = MemAlloc(10, "ten.cpp", 2);
        void* twenty = MemAlloc(20, "twenty.cpp", 3);
        MemFree(first);
        Log_Close();
        MemDump();
        const std::string log = ReadLogFile();
        // BOM, a line with only the stamp, the title, two block lines, the totals, a stamp line.
        std::vector<std::string> lines;
        std::string rest = log.substr(3);
        for (size_t at; (at = rest.find("\r\n")) != std::string::npos; rest = rest.substr(at + 2)) {
          lines.push_back(rest.substr(0, at));
        }
        auto stampOnly = [](const std::string& l) {
          return l.size() >= 2 && l.back() == ':' && l.find_first_not_of("0123456789") == l.size() - 1;
        };
        const bool ok = log.compare(0, 3, "\xEF\xBB\xBF") == 0 && lines.size() == 6 && stampOnly(lines[0]) &&
                        lines[1].find(":Alloc memory dump") != std::string::npos &&
                        lines[2].find(":\tsize:") != std::string::npos &&
                        lines[2].find("user size:        10(     0.010kb)") != std::string::npos &&
                        lines[3].find("file:twenty.cpp") != std::string::npos &&
                        lines[4].find(":\tTotal size:30(0.029kb)  Alloc num:2") != std::string::npos &&
                        stampOnly(lines[5]);
        if (!ok) std::fputs(log.c_str(), stderr);
        MemFree(ten);
        MemFree(twenty);
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(MemoryTest, DoubleFreeThroughTheAllocatorEndsTheProcessWithItsLogLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        UseFreshFolder();
        Log_SetOutputEnabled(1);
        void* pin = MemAlloc(16, __FILE__, __LINE__);
        void* a = MemAlloc(16, __FILE__, __LINE__);
        void* pin2 = MemAlloc(16, __FILE__, __LINE__);
        MemFree(a);
        MemFree(a);
        (void)pin;
        (void)pin2;
      },
      "GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました");
}

// A failed allocation writes its dump while another thread writes long log entries (which need
// memory): neither may wait on the other.
[[noreturn]] void DumpWhileLogging() {
  UseFreshFolder();
  Log_SetOutputEnabled(1);
  const std::u16string longText(700, u'w');
  std::thread writer([&longText] {
    for (int i = 0; i < 300; ++i) AppendLogUtf16(longText.c_str());
  });
  std::thread failer([] {
    for (int i = 0; i < 300; ++i) {
      if (MemAlloc(0xFFFFFFFFu, __FILE__, __LINE__) != nullptr) std::exit(3);
      MemFree(MemAlloc(100, __FILE__, __LINE__));
    }
  });
  writer.join();
  failer.join();
  std::exit(0);
}

TEST(MemoryTest, FailureDumpAndLongLogEntriesDoNotWaitOnEachOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DumpWhileLogging(), ::testing::ExitedWithCode(0), "");
}

// The guard message and the block's info line reach Log.txt before the process ends. The folder
// is handed to the re-run child through the environment so the parent can read its log.
TEST(MemoryTest, SmashedGuardIsLoggedBeforeTheEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string folder;
  if (const char* given = std::getenv("PLAVO_MEMORY_DEATH_DIR")) {
    folder = given;
  } else {
    std::string made = plavo_test::TempPath("plavo_memory_XXXXXX");
    ASSERT_NE(mkdtemp(made.data()), nullptr);
    folder = made;
    setenv("PLAVO_MEMORY_DEATH_DIR", made.c_str(), 1);
  }
  EXPECT_DEATH(
      {
        if (chdir(folder.c_str()) != 0) std::abort();
        Log_SetOutputEnabled(1);
        void* pin = MemAlloc(16, __FILE__, __LINE__);
        auto* a = static_cast<uint8_t*>(MemAlloc(48, "smash.cpp", 77));
        a[48] = 1;
        MemFree(a);
        (void)pin;
      },
      "FreeMemory Error : デバッグ領域の破壊を確認しました");
  unsetenv("PLAVO_MEMORY_DEATH_DIR");
  std::ifstream in(folder + "/Log.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find(":FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("file:smash.cpp"), std::string::npos) << log;
  EXPECT_NE(log.find("line:77"), std::string::npos) << log;
}

}  // namespace
}  // namespace ZeRad
