// Tests of asynchronous loading: job slots and the used end, the full table, the parameter
// packing, refusals off the main thread and outside the pool, and (in a fresh process) the idle
// pool: a queued job run by a worker, a main-thread request, the reserved thread serving a wait,
// and stopping the workers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/threads.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "tests/fixtures/temp_pattern.h"

namespace ZeRad {
namespace {

void Nothing(ASYNCJOB*) {}

ASYNCJOB* NewJob(AsyncJobFn fn = Nothing) {
  ASYNCJOB* job = AsyncLoad_AllocJob(8);
  job->function = fn;
  return job;
}

class AsyncJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_SetOutputEnabled(0);
    AsyncLoad_Initialize(SysThread_GetCurrentId());
    ASSERT_EQ(AsyncLoad_GetJobCount(), 0);
  }
};

TEST_F(AsyncJobTest, SlotsAndTheUsedEnd) {
  ASYNCJOB* a = NewJob();
  ASYNCJOB* b = NewJob();
  ASSERT_EQ(AsyncLoad_AddJob(a), 0);
  ASSERT_EQ(AsyncLoad_AddJob(b), 0);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 1);
  int done = 0;
  b->doneVariable = &done;
  EXPECT_EQ(AsyncLoad_DeleteJob(1, 1), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(AsyncLoad_GetUsedEnd(), 1);
  EXPECT_EQ(AsyncLoad_DeleteJob(0, 1), 0);
  EXPECT_EQ(AsyncLoad_GetUsedEnd(), 0);
  EXPECT_EQ(AsyncLoad_DeleteJob(0, 1), -1);
  EXPECT_EQ(AsyncLoad_DeleteJob(-1, 0), -1);
  EXPECT_EQ(AsyncLoad_DeleteJob(kAsyncJobMax, 0), -1);
}

TEST_F(AsyncJobTest, FullTableAndReuseOfTheLowestFreeSlot) {
  std::vector<ASYNCJOB*> jobs;
  for (int i = 0; i < kAsyncJobMax; ++i) {
    jobs.push_back(NewJob());
    ASSERT_EQ(AsyncLoad_AddJob(jobs.back()), 0);
  }
  ASYNCJOB* extra = NewJob();
  EXPECT_EQ(AsyncLoad_AddJob(extra), -1);
  EXPECT_EQ(AsyncLoad_DeleteJob(7, 1), 0);
  EXPECT_EQ(AsyncLoad_DeleteJob(5, 1), 0);
  EXPECT_EQ(AsyncLoad_GetUsedEnd(), kAsyncJobMax);
  ASSERT_EQ(AsyncLoad_AddJob(extra), 0);
  EXPECT_EQ(extra->index, 5);
  for (int i = 0; i < kAsyncJobMax; ++i) AsyncLoad_DeleteJob(i, 0);
  EXPECT_EQ(AsyncLoad_GetJobCount(), 0);
  EXPECT_EQ(AsyncLoad_GetUsedEnd(), 0);
}

TEST_F(AsyncJobTest, WaitsAndRequestsOutsideThePoolAreRefused) {
  EXPECT_EQ(AsyncLoad_WaitJob(3), -1);  // empty slot
  EXPECT_EQ(AsyncLoad_WaitJob(-1), -1);
  MAINTHREAD_REQUEST request{};
  request.callback = [](MAINTHREAD_REQUEST*) { return 9; };
  EXPECT_EQ(AsyncLoad_RequestMainThread(&request), -1);
  int offThread = 0;
  std::thread([&] {
    offThread = AsyncLoad_WaitJob(0) + AsyncLoad_RequestMainThread(&request) * 10;
    offThread += AsyncLoad_IsMainThread() * 100;
  }).join();
  EXPECT_EQ(offThread, -11);
  EXPECT_EQ(AsyncLoad_IsMainThread(), 1);
}

// The two refusals write their texts as they are, without a line end of their own: the next
// entry goes on on the same line.
[[noreturn]] void LogTheRefusals() {
  std::string folder = plavo_test::TempPath("plavo_async_XXXXXX");
  if (mkdtemp(folder.data()) == nullptr || chdir(folder.c_str()) != 0) std::exit(2);
  Log_SetOutputEnabled(1);
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  std::vector<ASYNCJOB*> jobs;
  for (int i = 0; i < kAsyncJobMax; ++i) {
    jobs.push_back(NewJob());
    if (AsyncLoad_AddJob(jobs.back()) != 0) std::exit(3);
  }
  ASYNCJOB* extra = NewJob();
  const int full = AsyncLoad_AddJob(extra);
  MAINTHREAD_REQUEST request{};
  const int refused = AsyncLoad_RequestMainThread(&request);
  AppendLogUtf16(u"next\n");
  std::ifstream in("Log.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const char8_t* joined = u8"非同期読み込みデータの数が許容量を越えました終了します"
                         u8"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われましたnext\r\n";
  const std::string expected(reinterpret_cast<const char*>(joined));
  const bool together = text.str().find(expected) != std::string::npos;
  if (!together) std::fprintf(stderr, "log: [%s]\n", text.str().c_str());
  std::exit(full == -1 && refused == -1 && together ? 0 : 1);
}

TEST(AsyncLogTest, RefusalTextsHaveNoLineEndOfTheirOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LogTheRefusals(), ::testing::ExitedWithCode(0), "");
}

TEST(AsyncParamTest, PackedSizesAndRoundTrip) {
  struct Case {
    const char16_t* text;
    int length;
  };
  for (const Case c : {Case{nullptr, 2}, Case{u"ab", 8}, Case{u"", 4}}) {
    int offset = 0;
    AsyncParam_PutWideString(nullptr, &offset, c.text);
    EXPECT_EQ(offset, c.length);
  }
  uint8_t block[64] = {};
  const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int offset = 0;
  AsyncParam_PutInt(block, &offset, -7);
  AsyncParam_PutInt64(block, &offset, 0x1122334455667788ll);
  AsyncParam_PutWideString(block, &offset, u"ab");
  AsyncParam_PutWideString(block, &offset, nullptr);
  AsyncParam_PutBytes(block, &offset, bytes, 10);
  EXPECT_EQ(offset, 4 + 8 + 8 + 2 + 12);
  EXPECT_EQ(block[12], 8);  // the string's length field, low byte first
  EXPECT_EQ(block[22], 12);  // the byte block's length field
  int read = 0;
  EXPECT_EQ(AsyncParam_GetInt(block, &read), -7);
  EXPECT_EQ(AsyncParam_GetInt64(block, &read), 0x1122334455667788ll);
  const char16_t* text = AsyncParam_GetWideString(block, &read);
  char16_t copy[3];
  std::memcpy(copy, text, sizeof copy);
  EXPECT_EQ(std::u16string(copy), u"ab");
  EXPECT_EQ(AsyncParam_GetWideString(block, &read), nullptr);
  EXPECT_EQ(std::memcmp(AsyncParam_GetBytes(block, &read), bytes, 10), 0);
  EXPECT_EQ(read, offset);
}

std::atomic<int> g_ran{0};
std::atomic<int> g_release{0};

struct AskMain {
  MAINTHREAD_REQUEST head;
  int argument;
};

void AsksTheMainThread(ASYNCJOB*) {
  AskMain request{};
  request.head.callback = [](MAINTHREAD_REQUEST* r) {
    return AsyncLoad_IsMainThread() ? reinterpret_cast<AskMain*>(r)->argument * 2 : -100;
  };
  request.argument = 21;
  g_ran = AsyncLoad_RequestMainThread(&request.head);
}

void Blocks(ASYNCJOB*) {
  while (g_release.load() == 0) SysThread_Sleep(1);
}

void Marks(ASYNCJOB*) { g_ran = 7; }

std::atomic<int> g_go{0};
std::atomic<int> g_started{0};
std::atomic<int> g_finished{0};
int g_loadingHandle = -1;

void LoadsAHandle(ASYNCJOB*) {
  while (g_go.load() == 0) SysThread_Sleep(1);
  g_started = 1;
  SysThread_Sleep(30);
  g_finished = 1;
  Handle_EndAsyncLoad(g_loadingHandle);
}

// Runs the pool on the main thread until the job count is 0, for at most ten seconds.
bool DrainJobs() {
  for (int i = 0; i < 10000 && AsyncLoad_GetJobCount() != 0; ++i) {
    AsyncLoad_ProcessMainThreadRequests();
    SysThread_Sleep(1);
  }
  return AsyncLoad_GetJobCount() == 0;
}

[[noreturn]] void RunThePool() {
  Log_SetOutputEnabled(0);
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  if (AsyncLoad_StartThreads(8) != 0 || AsyncLoad_GetTarget() != 7) std::exit(2);
  if (AsyncLoad_GetRunningCount() != 0) std::exit(3);  // idle: every thread stopped
  // A worker runs a job that asks the main thread for a result.
  AsyncLoad_AddJob(NewJob(AsksTheMainThread));
  if (!DrainJobs() || g_ran != 42) std::exit(4);

  // Deleting a handle whose job is running waits for the job to end.
  if (Handle_RegisterType(27, sizeof(HANDLEHEAD), 16, nullptr, nullptr, nullptr, u"Loading") != 0) std::exit(10);
  g_loadingHandle = Handle_Allocate(27, 0, -1);
  ASYNCJOB* load = NewJob(LoadsAHandle);
  AsyncLoad_AddJob(load);
  Handle_BeginAsyncLoad(g_loadingHandle, load->index);
  g_go = 1;
  // The main thread keeps the pool going while it waits, as the main loop does: a wake that
  // comes while a worker is marked stopped but not yet stopped is redone from here.
  while (g_started.load() == 0) {
    AsyncLoad_ProcessMainThreadRequests();
    SysThread_Sleep(1);
  }
  if (Handle_Release(g_loadingHandle) != 0 || g_finished != 1) std::exit(11);
  if (Handle_GetRecord(g_loadingHandle) != nullptr || !DrainJobs()) std::exit(12);
  AsyncLoad_StopThreads();

  // One processor: the target is one worker; while it is busy, a wait runs the queued job on
  // the reserved thread.
  if (AsyncLoad_StartThreads(1) != 0 || AsyncLoad_GetTarget() != 1) std::exit(5);
  AsyncLoad_AddJob(NewJob(Blocks));
  for (int i = 0; i < 5000 && AsyncLoad_GetRunningCount() != 1; ++i) SysThread_Sleep(1);
  ASYNCJOB* waited = NewJob(Marks);
  AsyncLoad_AddJob(waited);
  const int slot = waited->index;
  g_ran = 0;
  if (AsyncLoad_WaitJob(slot) != 0 || g_ran != 7) std::exit(6);
  g_release = 1;
  if (!DrainJobs()) std::exit(7);
  AsyncLoad_StopThreads();
  std::exit(AsyncLoad_Terminate() == 0 ? 0 : 8);
}

TEST(AsyncPoolTest, IdlePoolRunsJobsRequestsAndWaits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunThePool(), ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void ExitWithThePoolRunning() {
  Log_SetOutputEnabled(0);
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  if (AsyncLoad_StartThreads(4) != 0) std::exit(2);
  std::exit(0);  // must not hang on the stopped threads
}

TEST(AsyncPoolTest, ProcessEndsWithThePoolStillThere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWithThePoolRunning(), ::testing::ExitedWithCode(0), "");
}

// The system's ids of the threads made through the program's CreateThread, in the order they
// were made, so that a count of them leaves out threads that are not the program's (a
// sanitizer's runtime starts one of its own beside the first thread made).
std::vector<std::atomic<pid_t>> g_madeThreads(64);
std::atomic<int> g_madeCount{0};
decltype(WinApiTable.CreateThread) g_realCreate = nullptr;

struct MadeThread {
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
  int slot;
};

DWORD WINAPI RecordAndRun(LPVOID record) {
  const MadeThread made = *static_cast<MadeThread*>(record);
  delete static_cast<MadeThread*>(record);
  g_madeThreads[made.slot] = static_cast<pid_t>(syscall(SYS_gettid));
  return made.start(made.parameter);
}

HANDLE RecordingCreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                             LPVOID parameter, DWORD flags, LPDWORD id) {
  const int slot = g_madeCount++;
  if (slot >= static_cast<int>(g_madeThreads.size())) std::exit(4);
  return g_realCreate(attributes, stackSize, RecordAndRun, new MadeThread{start, parameter, slot}, flags, id);
}

bool ThreadAlive(pid_t id) {
  std::error_code error;
  return id != 0 && std::filesystem::exists("/proc/self/task/" + std::to_string(id), error);
}

// The made threads that are there now, of the first `count` made; -1 while one of them has not
// told its id yet.
int MadeThreadsAlive(int count) {
  int alive = 0;
  for (int i = 0; i < count; ++i) {
    const pid_t id = g_madeThreads[i];
    if (id == 0) return -1;
    alive += ThreadAlive(id) ? 1 : 0;
  }
  return alive;
}

// Stopping the pool ends the 32 workers; the reserved thread stays, stopped, for the pool's
// next start-up of the process to leave behind as well.
[[noreturn]] void StopThePool() {
  Log_SetOutputEnabled(0);
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  WinApi_EnsureLoaded();
  g_realCreate = WinApiTable.CreateThread;
  WinApiTable.CreateThread = RecordingCreateThread;
  if (AsyncLoad_StartThreads(4) != 0) std::exit(2);
  WinApiTable.CreateThread = g_realCreate;
  const int made = g_madeCount;
  if (made != kAsyncThreadCount) std::exit(3);
  for (int i = 0; i < 60000 && MadeThreadsAlive(made) != made; ++i) SysThread_Sleep(1);
  if (MadeThreadsAlive(made) != made) std::exit(5);
  AsyncLoad_StopThreads();
  int after = MadeThreadsAlive(made);
  for (int i = 0; i < 60000 && after > 1; ++i) {
    SysThread_Sleep(1);
    after = MadeThreadsAlive(made);
  }
  SysThread_Sleep(50);  // long enough for a thread still ending to go
  after = MadeThreadsAlive(made);
  // The reserved thread is the last one made.
  const bool reservedStays = ThreadAlive(g_madeThreads[made - 1]);
  if (after != 1 || !reservedStays) {
    std::fprintf(stderr, "threads of the pool: %d made, %d after, reserved %s\n", made, after,
                 reservedStays ? "there" : "gone");
  }
  std::exit(after == 1 && reservedStays ? 0 : 1);
}

TEST(AsyncPoolTest, StoppingThePoolLeavesTheReservedThreadStopped) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StopThePool(), ::testing::ExitedWithCode(0), "");
}

std::atomic<int> g_refusedResumes{0};
std::atomic<int> g_resumes{0};
decltype(WinApiTable.ResumeThread) g_realResume = nullptr;

// A thread that has marked itself stopped but has not stopped yet: its resume reports nothing
// for the first five tries; then it has stopped and the resume takes.
DWORD ResumeAfterFiveRefusals(HANDLE thread) {
  if (g_refusedResumes.load() < 5) {
    g_refusedResumes += 1;
    return 0;
  }
  const DWORD previous = g_realResume(thread);
  if (previous != 0) g_resumes += 1;
  return previous;
}

// The waker keeps trying the worker it picked until the resume takes: a wake given up after a
// few tries left the queued job to no one until the main thread's next pump pass, and to no one
// at all while the main thread waited for something else.
[[noreturn]] void WakeAWorkerNotYetStopped() {
  Log_SetOutputEnabled(0);
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  if (AsyncLoad_StartThreads(8) != 0) std::exit(2);
  g_realResume = WinApiTable.ResumeThread;
  WinApiTable.ResumeThread = ResumeAfterFiveRefusals;
  AsyncLoad_WakeWorkers(0);
  WinApiTable.ResumeThread = g_realResume;
  const int refused = g_refusedResumes.load(), resumed = g_resumes.load();
  AsyncLoad_StopThreads();
  if (refused != 5 || resumed != 1) std::fprintf(stderr, "%d resumes refused, %d taken\n", refused, resumed);
  std::exit(refused == 5 && resumed == 1 ? 0 : 1);
}

TEST(AsyncPoolTest, AWorkerNotYetStoppedIsResumedOnceItStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WakeAWorkerNotYetStopped(), ::testing::ExitedWithCode(0), "");
}

std::atomic<int> g_slowRuns{0};
std::atomic<int> g_quickRuns{0};

void Slow(ASYNCJOB*) {
  SysThread_Sleep(50);
  g_slowRuns += 1;
}

void Quick(ASYNCJOB*) { g_quickRuns += 1; }

// Once the window has been told to quit, a wait hands its job to the reserved thread and goes
// back without waiting for it. A second wait right after must not take the reserved thread from
// the first job: that job, marked running, would be run by no one, and a release of its handle
// would wait for it for ever. The workers are stopped, as after a window's end, so that only
// the reserved thread runs jobs.
[[noreturn]] void WaitTwiceAfterAQuit() {
  Log_SetOutputEnabled(0);
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  if (AsyncLoad_StartThreads(4) != 0) std::exit(2);
  AsyncLoad_StopThreads();
  GetWindowState().quitReceived = 1;
  for (int round = 0; round < 20; ++round) {
    ASYNCJOB* slow = NewJob(Slow);
    ASYNCJOB* quick = NewJob(Quick);
    AsyncLoad_AddJob(slow);
    AsyncLoad_AddJob(quick);
    const int slowSlot = slow->index, quickSlot = quick->index;
    AsyncLoad_WaitJob(slowSlot);
    AsyncLoad_WaitJob(quickSlot);
    if (!DrainJobs()) {
      std::fprintf(stderr, "round %d: %d jobs left, slow ran %d, quick ran %d\n", round, AsyncLoad_GetJobCount(),
                   g_slowRuns.load(), g_quickRuns.load());
      std::exit(3);
    }
  }
  std::exit(g_slowRuns == 20 && g_quickRuns == 20 ? 0 : 4);
}

TEST(AsyncPoolTest, WaitsAfterAQuitLoseNoJob) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WaitTwiceAfterAQuit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ZeRad
