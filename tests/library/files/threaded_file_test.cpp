// Threaded file access and asynchronous File handles: a file opened with the cache reads ahead
// into it in its reader's idle time and serves sequential reads from it; a background read
// returns before its bytes arrive and the idle check tells when they have; with asynchronous
// loading on, File handles open and read on the loading threads, also while other threads hold
// the archive layer busy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/system/library_init.h"
#include "library/core/threads.h"
#include "library/files/archive_filesystem.h"
#include "library/files/file_access.h"
#include "library/files/file_handle.h"
#include "tests/library/files/archive_fixture.h"

namespace {

using namespace files_test;
using plavo::tools::ArchivePackOptions;

class ThreadedFileTest : public TempFolderTest {};

// Overwrites a file's bytes in place (same size), as another program would.
void Overwrite(const fs::path& path, const Bytes& data) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The read position of this process's open descriptor of a file, as the system shows it; -1
// while none is open. A threaded file's reader holds the only one, so its position tells what
// the reader has read without touching the reader's record.
int64_t ReaderPosition(const fs::path& path) {
  struct stat want {};
  if (stat(path.c_str(), &want) != 0) return -1;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
    struct stat got {};
    if (stat(entry.path().c_str(), &got) != 0 || got.st_dev != want.st_dev || got.st_ino != want.st_ino) continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string key;
    int64_t position = -1;
    if (info >> key >> position && key == "pos:") return position;
  }
  return -1;
}

TEST_F(ThreadedFileTest, CachedFileReadsAheadInItsIdleTime) {
  const Bytes before = Sample(300000, 0, 1);
  const Bytes after = Sample(300000, 0, 2);
  WriteBytes(root_ / "big.bin", before);
  const std::u16string path = (root_ / "big.bin").u16string();
  const ZeRad::STREAM_VALUE file = ZeRad::DiskFile_Open(path.c_str(), 1, 1, 0);
  ASSERT_NE(file, 0);
  Bytes got(1000);
  ASSERT_EQ(ZeRad::DiskFile_Read(got.data(), 1, 100, file), 100u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 100, before.begin()));
  // Idle time fills the cache behind the read: with no command given, the reader reads the
  // cache's size on from where the read ended. The disk then changes under it.
  const int64_t filled = 100 + int64_t{ZeRad::READONLY_FILE_CACHE_BYTES};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (ReaderPosition(root_ / "big.bin") != filled && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_EQ(ReaderPosition(root_ / "big.bin"), filled) << "no read-ahead in the idle time";
  Overwrite(root_ / "big.bin", after);
  ASSERT_EQ(ZeRad::DiskFile_Read(got.data(), 1, 1000, file), 1000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), before.begin() + 100)) << "read from the cache";
  // A read elsewhere goes to the disk and starts the cache again there.
  ASSERT_EQ(ZeRad::DiskFile_Seek(file, 200000, 0), 0);
  ASSERT_EQ(ZeRad::DiskFile_Read(got.data(), 1, 1000, file), 1000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), after.begin() + 200000));
  // The end still clamps: 10 elements of 4 bytes with 6 bytes left read one.
  ASSERT_EQ(ZeRad::DiskFile_Seek(file, -6, 2), 0);
  EXPECT_EQ(ZeRad::DiskFile_Read(got.data(), 4, 10, file), 1u);
  EXPECT_EQ(ZeRad::DiskFile_Read(got.data(), 4, 10, file), 0u);
  EXPECT_EQ(ZeRad::DiskFile_Eof(file), -1);
  EXPECT_EQ(ZeRad::DiskFile_Seek(file, 0, 3), -1);
  EXPECT_EQ(ZeRad::DiskFile_Close(file), 0);
}

TEST_F(ThreadedFileTest, BackgroundReadReturnsFirstAndTheIdleCheckTellsTheEnd) {
  const Bytes data = Sample(24 << 20, 3);
  WriteBytes(root_ / "large.bin", data);
  const std::u16string path = (root_ / "large.bin").u16string();
  const ZeRad::STREAM_VALUE file = ZeRad::DiskFile_Open(path.c_str(), 0, 1, 1);
  ASSERT_NE(file, 0);
  Bytes got(data.size());
  int busySeen = 0;
  for (int round = 0; round < 5; ++round) {
    std::fill(got.begin(), got.end(), 0);
    ASSERT_EQ(ZeRad::DiskFile_Seek(file, 0, 0), 0);
    ASSERT_EQ(ZeRad::DiskFile_Read(got.data(), 1, got.size(), file), got.size());
    if (ZeRad::DiskFile_IdleCheck(file) == 0) ++busySeen;
    while (ZeRad::DiskFile_IdleCheck(file) == 0) std::this_thread::yield();
    ASSERT_EQ(got, data);
  }
  EXPECT_GT(busySeen, 0) << "every read had ended before it returned";
  // Closing during a background read waits for it.
  ASSERT_EQ(ZeRad::DiskFile_Seek(file, 0, 0), 0);
  ZeRad::DiskFile_Read(got.data(), 1, got.size(), file);
  EXPECT_EQ(ZeRad::DiskFile_Close(file), 0);
  EXPECT_EQ(got, data);
}

TEST_F(ThreadedFileTest, ThreadedOpenOfAMissingFileFails) {
  const std::u16string path = (root_ / "none.bin").u16string();
  EXPECT_EQ(ZeRad::DiskFile_Open(path.c_str(), 1, 1, 1), 0);
}

// With asynchronous loading on, File handles come back at once and their work runs on the
// loading threads; every use waits for it.
class AsyncFileHandleTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ZeRad::SetUseArchive(1);
    ZeRad::SetArchiveDiskFirst(0);
    ZeRad::SetArchiveExtension("zelk");
    ZeRad::SetArchiveKeyString(nullptr);
    ZeRad::AsyncLoad_Initialize(ZeRad::SysThread_GetCurrentId());
    ASSERT_EQ(ZeRad::AsyncLoad_StartThreads(4), 0);
    ZeRad::SetAsyncLoadFlag(1);
  }
  void TearDown() override {
    ZeRad::SetAsyncLoadFlag(0);
    ZeRad::AsyncLoad_StopThreads();
    ZeRad::AsyncLoad_Terminate();
    ZeRad::Archive_CloseUnused(0);
    TempFolderTest::TearDown();
  }
};

TEST_F(AsyncFileHandleTest, OpensAndReadsRunOnTheLoadingThreads) {
  const Bytes data = Sample(70000, 1);
  WriteBytes(root_ / "plain.bin", data);
  const int handle = ZeRad::OpenFileHandle(Path("plain.bin").c_str(), 0);
  ASSERT_GT(handle, 0);
  Bytes got(data.size() + 16);
  EXPECT_EQ(ZeRad::ReadFromFileHandle(got.data(), got.size(), handle), 0) << "queued";
  ASSERT_EQ(ZeRad::Handle_WaitAsyncLoad(handle), 0);
  ZeRad::HANDLEHEAD* head = ZeRad::Handle_GetRecord(handle);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->asyncLoadResult, static_cast<int>(data.size()));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
  EXPECT_EQ(ZeRad::Handle_Release(handle), 0);

  // A file that is not there still gives a handle; the failed open takes it away.
  const int missing = ZeRad::OpenFileHandle(Path("none.bin").c_str(), 0);
  ASSERT_GT(missing, 0);
  EXPECT_EQ(ZeRad::ReadFromFileHandle(got.data(), got.size(), missing), -1);
}

// Reads of archived files from the loading threads while plain threads keep the archive layer
// busy with their own opens and reads. Each round the plain threads open, read and close the
// file a few times while the loading threads open and read theirs, so the layer is contended
// when it matters and the work is the same on any machine: threads that spin on the layer for
// as long as the rounds last starve the loading threads of its lock on a loaded machine, and the
// rounds then take minutes. Run in a child with an alarm, so that a hang fails the test instead
// of the suite; the child removes its folder before it exits.
[[noreturn]] void ReadWhileContended(const fs::path& root, const std::string& archived, const Bytes& data) {
  alarm(300);
  constexpr int kRounds = 40;
  constexpr int kBusyThreads = 4;
  constexpr int kBusyReadsPerRound = 3;
  std::atomic<int> failures = 0;
  const std::u16string wide = fs::path(archived).u16string();
  // Passed twice a round by every thread: once to start it, once to end it.
  std::barrier<> round(kBusyThreads + 1);
  std::vector<std::thread> busy;
  for (int t = 0; t < kBusyThreads; ++t) {
    busy.emplace_back([&] {
      Bytes got(data.size());
      for (int r = 0; r < kRounds; ++r) {
        round.arrive_and_wait();
        for (int i = 0; i < kBusyReadsPerRound; ++i) {
          const ZeRad::STREAM_VALUE stream = ZeRad::Archive_File_Open(wide.c_str(), 0, 1, 0);
          if (stream == 0 || ZeRad::Archive_File_Read(got.data(), 1, got.size(), stream) != got.size() || got != data) {
            ++failures;
          }
          if (stream != 0) ZeRad::Archive_File_Close(stream);
        }
        round.arrive_and_wait();
      }
    });
  }
  for (int r = 0; r < kRounds; ++r) {
    round.arrive_and_wait();
    std::vector<int> handles;
    std::vector<Bytes> buffers(8, Bytes(data.size()));
    for (int i = 0; i < 8; ++i) handles.push_back(ZeRad::OpenFileHandle(archived.c_str(), 0));
    for (int i = 0; i < 8; ++i) {
      if (handles[i] <= 0 || ZeRad::ReadFromFileHandle(buffers[i].data(), buffers[i].size(), handles[i]) != 0) ++failures;
    }
    for (int i = 0; i < 8; ++i) {
      if (handles[i] <= 0) continue;
      ZeRad::Handle_WaitAsyncLoad(handles[i]);
      ZeRad::HANDLEHEAD* head = ZeRad::Handle_GetRecord(handles[i]);
      if (head == nullptr || head->asyncLoadResult != static_cast<int>(data.size()) || buffers[i] != data) ++failures;
      ZeRad::Handle_Release(handles[i]);
    }
    round.arrive_and_wait();
  }
  for (std::thread& thread : busy) thread.join();
  const int code = failures == 0 ? 0 : 3;
  fs::remove_all(root);
  std::exit(code);
}

TEST_F(AsyncFileHandleTest, ArchivedReadsFinishWhileTheArchiveLayerIsContended) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes data = Sample(40000, 2);
  WriteBytes(Path("Data.zelk"), plavo::tools::BuildArchive(Dir("", {File("a.bin", data)}), ArchivePackOptions{}));
  EXPECT_EXIT(ReadWhileContended(root_, Path("Data/a.bin"), data), ::testing::ExitedWithCode(0), "");
}

// A File handle waits for its load as every handle does: through the loading job itself, which
// the main thread's wait hands to the reserved thread (or, with no threads started, runs itself).
// Run in a child with an alarm, so that a wait that never ends fails the test.
[[noreturn]] void OpenAndReadWithoutLoadingThreads(const fs::path& root, const std::string& path, const Bytes& data) {
  alarm(20);
  ZeRad::AsyncLoad_Initialize(ZeRad::SysThread_GetCurrentId());
  ZeRad::SetAsyncLoadFlag(1);
  const int handle = ZeRad::OpenFileHandle(path.c_str(), 0);
  Bytes got(data.size());
  const int64_t queued = handle > 0 ? ZeRad::ReadFromFileHandle(got.data(), got.size(), handle) : -2;
  ZeRad::HANDLEHEAD* head = ZeRad::Handle_GetRecordWait(handle);
  const bool read = head != nullptr && head->asyncLoadResult == static_cast<int>(data.size()) && got == data;
  ZeRad::SetAsyncLoadFlag(0);
  fs::remove_all(root);
  std::exit(queued == 0 && read ? 0 : 3);
}

TEST_F(ThreadedFileTest, AFileHandleWaitsForItsOpenThroughTheLoadingJob) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Bytes data = Sample(5000, 3);
  WriteBytes(root_ / "plain.bin", data);
  EXPECT_EXIT(OpenAndReadWithoutLoadingThreads(root_, Path("plain.bin"), data), ::testing::ExitedWithCode(0), "");
}

}  // namespace
