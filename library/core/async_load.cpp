// Asynchronous loading (see async_load.h): the job table, the worker pool with its reserved
// thread, main-thread requests and the parameter packing. Idle threads stop themselves instead
// of polling; at most one thread is resumed per wake, and only while fewer than the target run.
// Every wait of the main thread keeps serving the workers' requests, so a worker that waits for
// the main thread can always finish.
#include "library/core/async_load.h"

#include <cstdlib>
#include <cstring>

#include "library/core/clock.h"
#include "library/core/format_output.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/library_state.h"
#include "library/core/message_pump.h"
#include "library/core/threads.h"
#include "library/core/winapi_table.h"

namespace ZeRad {

namespace {

constexpr const char* kAsyncLoadSource = "VuZOzuvOzor";
constexpr int kReservedSlot = kAsyncWorkerCount;

struct ASYNCWORKER {
  SYSTHREAD thread;
  int exited = 0;
  int busy = 0;
  int waitingForMain = 0;
  int suspendedInRequest = 0;
  int suspended = 0;
  int suspendedSince = 0;
  ASYNCJOB* currentJob = nullptr;
};

struct AsyncState {
  int initialized = 0;
  uint32_t mainThreadId = 0;
  int stop = 0;
  int workerCount = 0;
  int target = 1;
  ASYNCWORKER workers[kAsyncThreadCount];
  int running = 0;
  TRACKED_LOCK lock;
  MAINTHREAD_REQUEST* requests[kAsyncThreadCount] = {};
  int requestCount = 0;
  ASYNCJOB* jobs[kAsyncJobMax] = {};
  int jobCount = 0;
  int usedEnd = 0;
  int mainWait = 0;
  int mainWaitJob = 0;
};

AsyncState& State() {
  static AsyncState state;
  return state;
}

struct AsyncLock {
  AsyncLock() : s(State()) { Lock_Enter(&s.lock, kAsyncLoadSource, __LINE__); }
  ~AsyncLock() { Lock_Leave(&s.lock); }
  AsyncState& s;
};

// Flags that waiting threads read outside the lock.
int LoadFlag(const int* flag) { return __atomic_load_n(flag, __ATOMIC_ACQUIRE); }
void StoreFlag(int* flag, int value) { __atomic_store_n(flag, value, __ATOMIC_RELEASE); }

int SlotOfThread(AsyncState& s, SYSTHREAD* self) {
  for (int i = 0; i < kAsyncThreadCount; ++i) {
    if (&s.workers[i].thread == self) return i;
  }
  return -1;
}

int SlotOfCurrentThread(AsyncState& s) {
  const uint32_t id = SysThread_GetCurrentId();
  for (int i = 0; i < kAsyncThreadCount; ++i) {
    if (SysThread_IsValid(&s.workers[i].thread) && s.workers[i].thread.ThreadId == id) return i;
  }
  return -1;
}

void MarkSuspended(AsyncState& s, ASYNCWORKER& w) {
  StoreFlag(&w.suspended, 1);
  w.suspendedSince = GetTimeMilliseconds();
  s.running -= 1;
}

// Chooses the worker to resume: the busy one with the oldest job first, else the one stopped
// longest; ties keep the lower slot.
int PickWorker(AsyncState& s) {
  int best = -1;
  for (int i = 0; i < kAsyncWorkerCount; ++i) {
    const ASYNCWORKER& w = s.workers[i];
    if (w.exited || !w.suspended || w.waitingForMain || !w.busy || w.currentJob == nullptr) continue;
    if (best < 0 || w.currentJob->timeStamp < s.workers[best].currentJob->timeStamp) best = i;
  }
  if (best >= 0) return best;
  for (int i = 0; i < kAsyncWorkerCount; ++i) {
    const ASYNCWORKER& w = s.workers[i];
    if (w.exited || !w.suspended || w.waitingForMain || !SysThread_IsValid(&s.workers[i].thread)) continue;
    if (best < 0 || w.suspendedSince < s.workers[best].suspendedSince) best = i;
  }
  return best;
}

void WorkerMain(SYSTHREAD* self, void*) {
  AsyncState& s = State();
  const int slot = SlotOfThread(s, self);
  ASYNCWORKER& w = s.workers[slot];
  const bool reserved = slot == kReservedSlot;
  while (!LoadFlag(&s.stop)) {
    const bool look = reserved ? LoadFlag(&s.mainWait) != 0 : LoadFlag(&s.usedEnd) != 0;
    if (look) {
      ASYNCJOB* job = nullptr;
      {
        AsyncLock lock;
        if (reserved) {
          job = s.mainWait ? s.jobs[s.mainWaitJob] : nullptr;
        } else {
          for (int i = 0; i < s.usedEnd; ++i) {
            ASYNCJOB* j = s.jobs[i];
            if (j != nullptr && !j->running && (job == nullptr || j->timeStamp <= job->timeStamp)) job = j;
          }
        }
        if (job != nullptr) {
          job->running = 1;
          w.busy = 1;
          w.currentJob = job;
        }
      }
      if (job != nullptr) {
        job->function(job);
        AsyncLock lock;
        AsyncLoad_DeleteJob(job->index, 0);
        w.busy = 0;
        w.currentJob = nullptr;
        if (reserved) StoreFlag(&s.mainWait, 0);
        continue;
      }
      AsyncLoad_WakeWorkers(1);
    }
    {
      AsyncLock lock;
      MarkSuspended(s, w);
    }
    SysThread_SuspendSelf();
  }
  AsyncLock lock;
  StoreFlag(&w.exited, 1);
  s.running -= 1;
}

void StopPoolAtExit() {
  for (const ASYNCWORKER& w : State().workers) {
    if (SysThread_IsValid(&w.thread)) {
      AsyncLoad_StopThreads();
      return;
    }
  }
}

}  // namespace

int AsyncLoad_Initialize(uint32_t mainThreadId) {
  AsyncState& s = State();
  if (s.initialized) return -1;
  AppendLogUtf16(u"非同期読み込み処理の初期化...");
  s.mainThreadId = mainThreadId;
  Lock_Initialize(&s.lock);
  AppendLogUtf16(u"成功\n");
  s.initialized = 1;
  return 0;
}

int AsyncLoad_StartThreads(int logicalProcessors) {
  AsyncState& s = State();
  s.workerCount = kAsyncWorkerCount;
  s.target = logicalProcessors - 1 < 1 ? 1 : logicalProcessors - 1;
  for (ASYNCWORKER& w : s.workers) w = ASYNCWORKER{};
  for (int i = 0; i < kAsyncThreadCount; ++i) {
    ASYNCWORKER& w = s.workers[i];
    if (SysThread_Create(&w.thread, WorkerMain, nullptr) < 0) return -1;
    SysThread_SetPriority(&w.thread, i == kReservedSlot ? 2 : 1);
    StoreFlag(&w.suspended, 1);
    w.suspendedSince = GetTimeMilliseconds();
  }
  SysThread_Sleep(16);
  // A process that ends with the pool still there (an early exit, a failed start) stops its
  // workers first, so that none is still running a job while what it uses is torn down.
  // Registered after the threads exist, so it runs before anything they depend on goes.
  static bool exitHandlerRegistered = false;
  if (!exitHandlerRegistered) {
    exitHandlerRegistered = true;
    std::atexit(StopPoolAtExit);
  }
  return 0;
}

int AsyncLoad_StopThreads() {
  AsyncState& s = State();
  StoreFlag(&s.stop, 1);
  for (int i = 0; i < kAsyncWorkerCount; ++i) {
    ASYNCWORKER& w = s.workers[i];
    if (!SysThread_IsValid(&w.thread)) continue;
    while (!LoadFlag(&w.exited)) {
      AsyncLoad_ProcessMainThreadRequests();
      bool noneRunning = false;
      {
        AsyncLock lock;
        noneRunning = s.running <= 0;
      }
      if (noneRunning) AsyncLoad_WakeWorkers(0);
      // The pause between looks ends when the thread does: a sleep of its own made each of the
      // 32 stops take at least a full millisecond, and on a busy machine a time slice.
      WinApiTable.WaitForSingleObject(w.thread.ThreadHandle, 1);
    }
    SysThread_Close(&w.thread);
  }
  // The reserved thread is left stopped and open: it runs only jobs the main thread waits for,
  // and none is queued once the pool stops.
  StoreFlag(&s.stop, 0);
  return 0;
}

int AsyncLoad_Terminate() {
  AsyncState& s = State();
  if (!s.initialized) return -1;
  // A worker marks itself exited under the lock and leaves it after the stop has seen the mark:
  // the lock is deleted only once that last leave is done.
  Lock_Enter(&s.lock, kAsyncLoadSource, __LINE__);
  Lock_Leave(&s.lock);
  Lock_Delete(&s.lock);
  s.initialized = 0;
  return 0;
}

ASYNCJOB* AsyncLoad_AllocJob(int paramBytes) {
  const int64_t total = static_cast<int64_t>(sizeof(ASYNCJOB)) + (paramBytes < 0 ? 0 : paramBytes);
  void* block = total <= 0x7FFFFFFF ? MemAlloc(static_cast<uint32_t>(total), kAsyncLoadSource, __LINE__) : nullptr;
  if (block == nullptr) {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"非同期読み込みデータを格納するメモリ領域 %dByte の確保に失敗しました", static_cast<int>(total));
    return nullptr;
  }
  return static_cast<ASYNCJOB*>(block);
}

int AsyncLoad_AddJob(ASYNCJOB* job) {
  AsyncState& s = State();
  {
    AsyncLock lock;
    if (s.jobCount < kAsyncJobMax) {
      int slot = s.usedEnd;
      if (slot >= kAsyncJobMax) {
        for (slot = 0; s.jobs[slot] != nullptr; ++slot) {
        }
      }
      job->index = slot;
      job->running = 0;
      job->doneVariable = nullptr;
      job->timeStamp = GetTimeMilliseconds();
      if (slot == s.usedEnd) StoreFlag(&s.usedEnd, s.usedEnd + 1);
      s.jobs[slot] = job;
      StoreFlag(&s.jobCount, s.jobCount + 1);
      AsyncLoad_WakeWorkers(0);
      return 0;
    }
  }
  AppendLogUtf16(u"非同期読み込みデータの数が許容量を越えました終了します");
  return -1;
}

int AsyncLoad_DeleteJob(int slot, int onlyIfNotRunning) {
  if (slot < 0 || slot >= kAsyncJobMax) return -1;
  AsyncLock lock;
  AsyncState& s = lock.s;
  ASYNCJOB* job = s.jobs[slot];
  if (job == nullptr) return -1;
  if (job->running && onlyIfNotRunning) return -2;
  if (job->doneVariable != nullptr) StoreFlag(job->doneVariable, 1);
  StoreFlag(&s.jobCount, s.jobCount - 1);
  s.jobs[slot] = nullptr;
  if (slot == s.usedEnd - 1) {
    int end = 0;
    if (s.jobCount != 0) {
      for (end = slot; end > 0 && s.jobs[end - 1] == nullptr; --end) {
      }
    }
    StoreFlag(&s.usedEnd, end);
  }
  MemFree(job);
  return 0;
}

// Read without the lock by the main thread's wait for an empty queue, while the threads that ran
// the jobs delete them: a count of 0 read here also shows what those jobs wrote.
int AsyncLoad_GetJobCount() { return LoadFlag(&State().jobCount); }

int AsyncLoad_WaitJob(int slot) {
  AsyncState& s = State();
  if (slot < 0 || slot >= kAsyncJobMax || !AsyncLoad_IsMainThread()) return -1;
  int done = 0;
  bool reservedRuns = false;
  // Once the window has been told to quit, a wait hands its job to the reserved thread and goes
  // back at once. The reserved thread serves one job at a time: a second hand-over before the
  // first job is done would put its own job in its place, and the first, marked running, would
  // be run by no one (a release of its handle would then wait for ever). Only this thread hands
  // jobs over, so what is read here holds until the hand-over below.
  ASYNCWORKER& reserved = s.workers[kReservedSlot];
  if (SysThread_IsValid(&reserved.thread)) {
    while (LoadFlag(&s.mainWait) || !LoadFlag(&reserved.suspended)) {
      AsyncLoad_ProcessMainThreadRequests();
      SysThread_Sleep(1);
    }
  }
  {
    AsyncLock lock;
    ASYNCJOB* job = s.jobs[slot];
    if (job == nullptr) return -1;
    if (job->running) {
      job->doneVariable = &done;
    } else {
      reservedRuns = true;
      job->running = 1;
      s.mainWaitJob = slot;
      StoreFlag(&s.mainWait, 1);
      StoreFlag(&reserved.suspended, 0);
      s.running += 1;
    }
  }
  if (reservedRuns) {
    if (!SysThread_IsValid(&reserved.thread)) {
      // Without the pool (tests, or before the window starts) the main thread runs the job.
      ASYNCJOB* job = s.jobs[slot];
      job->function(job);
      AsyncLock lock;
      AsyncLoad_DeleteJob(slot, 0);
      StoreFlag(&s.mainWait, 0);
      s.running -= 1;
      return 0;
    }
    while (SysThread_Resume(&reserved.thread) == 0) SysThread_Sleep(0);
    while (LoadFlag(&s.mainWait)) {
      if (Window_ProcessMessages() != 0) return 0;
      AsyncLoad_ProcessMainThreadRequests();
      SysThread_Sleep(1);
    }
    while (!LoadFlag(&reserved.suspended)) {
      if (Window_ProcessMessages() != 0) return 0;
      AsyncLoad_ProcessMainThreadRequests();
      SysThread_Sleep(1);
    }
    return 0;
  }
  while (LoadFlag(&done) == 0) {
    AsyncLoad_ProcessMainThreadRequests();
    SysThread_Sleep(0);
  }
  return 0;
}

int AsyncLoad_RequestMainThread(MAINTHREAD_REQUEST* request) {
  AsyncState& s = State();
  int slot = -1;
  {
    AsyncLock lock;
    request->result = 0;
    slot = SlotOfCurrentThread(s);
    if (slot < 0) {
      AppendLogUtf16(u"非同期読み込みスレッド以外からメインスレッドへの処理依頼が行われました");
      return -1;
    }
    request->workerSlot = slot;
    s.requests[s.requestCount++] = request;
    ASYNCWORKER& w = s.workers[slot];
    StoreFlag(&w.waitingForMain, 1);
    AsyncLoad_WakeWorkers(1);
    MarkSuspended(s, w);
    w.suspendedInRequest = 1;
  }
  SysThread_SuspendSelf();
  return request->result;
}

int AsyncLoad_ProcessMainThreadRequests() {
  AsyncState& s = State();
  if (!s.initialized || !AsyncLoad_IsMainThread()) return -1;
  AsyncLock lock;
  if (s.requestCount > 0) {
    const int t0 = GetTimeMilliseconds();
    int ran = 0;
    while (ran < s.requestCount && (ran == 0 || GetTimeMilliseconds() - t0 <= 2)) {
      MAINTHREAD_REQUEST* r = s.requests[ran];
      r->result = r->callback(r);
      StoreFlag(&s.workers[r->workerSlot].waitingForMain, 0);
      AsyncLoad_WakeWorkers(0);
      ++ran;
    }
    for (int i = ran; i < s.requestCount; ++i) s.requests[i - ran] = s.requests[i];
    s.requestCount -= ran;
  }
  if (s.jobCount > 0) {
    int n = s.target == 1 ? 1 : s.target - 1;
    if (s.jobCount < n) n = s.jobCount;
    for (int i = s.running; i < n; ++i) AsyncLoad_WakeWorkers(0);
  }
  return 0;
}

int AsyncLoad_WakeWorkers(int extra) {
  AsyncLock lock;
  AsyncState& s = lock.s;
  for (int i = 0; i < kAsyncThreadCount; ++i) {
    ASYNCWORKER& w = s.workers[i];
    if (w.exited || !w.suspended || !w.busy || !w.suspendedInRequest || w.waitingForMain) continue;
    if (SysThread_Resume(&w.thread) != 0) {
      w.suspendedInRequest = 0;
      StoreFlag(&w.suspended, 0);
      s.running += 1;
      break;
    }
  }
  if (s.running >= s.target + extra) return 0;
  const int pick = PickWorker(s);
  if (pick < 0) return 0;
  ASYNCWORKER& w = s.workers[pick];
  // A thread that has marked itself but not stopped yet (a worker on its way to stop, or one
  // not yet at the stop of its start on a busy machine) stops at once without this lock: wait
  // until the resume takes. Giving up after a few tries left the queued job to the main
  // thread's next pump pass, and to no one while the main thread waited for something else.
  while (SysThread_Resume(&w.thread) == 0) SysThread_Sleep(0);
  StoreFlag(&w.suspended, 0);
  s.running += 1;
  return 0;
}

int AsyncLoad_IsMainThread() { return SysThread_GetCurrentId() == State().mainThreadId ? 1 : 0; }

int AsyncLoad_GetRunningCount() { return State().running; }
int AsyncLoad_GetTarget() { return State().target; }
int AsyncLoad_GetUsedEnd() { return LoadFlag(&State().usedEnd); }

void AsyncParam_PutInt(uint8_t* block, int* offset, int32_t value) {
  if (block != nullptr) std::memcpy(block + *offset, &value, 4);
  *offset += 4;
}

void AsyncParam_PutInt64(uint8_t* block, int* offset, int64_t value) {
  if (block != nullptr) std::memcpy(block + *offset, &value, 8);
  *offset += 8;
}

void AsyncParam_PutWideString(uint8_t* block, int* offset, const char16_t* text) {
  // The 16-bit length bounds a packed text to 32,765 units; longer texts are cut there.
  size_t units = 0;
  if (text != nullptr) {
    while (text[units] != 0 && units < 32765) ++units;
  }
  const uint16_t length = text == nullptr ? 2 : static_cast<uint16_t>((units + 1) * 2 + 2);
  if (block != nullptr) {
    std::memcpy(block + *offset, &length, 2);
    if (text != nullptr) {
      std::memcpy(block + *offset + 2, text, units * 2);
      std::memset(block + *offset + 2 + units * 2, 0, 2);
    }
  }
  *offset += length;
}

void AsyncParam_PutBytes(uint8_t* block, int* offset, const void* bytes, int size) {
  const int kept = size < 0 ? 0 : (size > 65533 ? 65533 : size);
  const uint16_t length = static_cast<uint16_t>(kept + 2);
  if (block != nullptr) {
    std::memcpy(block + *offset, &length, 2);
    if (kept > 0) std::memcpy(block + *offset + 2, bytes, static_cast<size_t>(kept));
  }
  *offset += length;
}

int32_t AsyncParam_GetInt(const uint8_t* block, int* offset) {
  int32_t value = 0;
  std::memcpy(&value, block + *offset, 4);
  *offset += 4;
  return value;
}

int64_t AsyncParam_GetInt64(const uint8_t* block, int* offset) {
  int64_t value = 0;
  std::memcpy(&value, block + *offset, 8);
  *offset += 8;
  return value;
}

const char16_t* AsyncParam_GetWideString(const uint8_t* block, int* offset) {
  uint16_t length = 0;
  std::memcpy(&length, block + *offset, 2);
  const uint8_t* text = block + *offset + 2;
  *offset += length;
  return length == 2 ? nullptr : reinterpret_cast<const char16_t*>(text);
}

const void* AsyncParam_GetBytes(const uint8_t* block, int* offset) {
  uint16_t length = 0;
  std::memcpy(&length, block + *offset, 2);
  const uint8_t* bytes = block + *offset + 2;
  *offset += length;
  return bytes;
}

}  // namespace ZeRad
