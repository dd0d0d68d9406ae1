// Asynchronous loading: a pool of worker threads that run queued load jobs oldest first, one
// reserved thread for jobs the main thread waits for, and requests that workers send back to the
// main thread. In this program the switch that queues loads stays off, so the pool is created
// with the window and stays idle; the job table, waits and requests still work as designed.
#pragma once

#include <cstdint>

namespace ZeRad {

struct ASYNCJOB;
using AsyncJobFn = void (*)(ASYNCJOB* job);

struct ASYNCJOB {
  int index;
  int running;
  int* doneVariable;
  int timeStamp;
  AsyncJobFn function;
  // The packed parameters follow the head.
  uint8_t* Params() { return reinterpret_cast<uint8_t*>(this + 1); }
};

struct MAINTHREAD_REQUEST {
  int (*callback)(MAINTHREAD_REQUEST* request);
  int workerSlot;
  int result;
  // The requesting code lays out the call's arguments behind these fields.
};

inline constexpr int kAsyncWorkerCount = 32;
inline constexpr int kAsyncThreadCount = 33;  // the workers and the reserved thread
inline constexpr int kAsyncJobMax = 32768;

int AsyncLoad_Initialize(uint32_t mainThreadId);
int AsyncLoad_StartThreads(int logicalProcessors);
int AsyncLoad_StopThreads();
int AsyncLoad_Terminate();
ASYNCJOB* AsyncLoad_AllocJob(int paramBytes);
int AsyncLoad_AddJob(ASYNCJOB* job);
int AsyncLoad_DeleteJob(int slot, int onlyIfNotRunning);
int AsyncLoad_GetJobCount();
int AsyncLoad_WaitJob(int slot);
int AsyncLoad_RequestMainThread(MAINTHREAD_REQUEST* request);
int AsyncLoad_ProcessMainThreadRequests();
int AsyncLoad_WakeWorkers(int extra);
int AsyncLoad_IsMainThread();

// Test views of the pool: the number of running threads, the target, the used end.
int AsyncLoad_GetRunningCount();
int AsyncLoad_GetTarget();
int AsyncLoad_GetUsedEnd();

// Parameter packing: each Put writes only when the block is given and always advances the
// offset, so that one sequence run with null measures the block and run again fills it.
void AsyncParam_PutInt(uint8_t* block, int* offset, int32_t value);
void AsyncParam_PutInt64(uint8_t* block, int* offset, int64_t value);
void AsyncParam_PutWideString(uint8_t* block, int* offset, const char16_t* text);
void AsyncParam_PutBytes(uint8_t* block, int* offset, const void* bytes, int size);
int32_t AsyncParam_GetInt(const uint8_t* block, int* offset);
int64_t AsyncParam_GetInt64(const uint8_t* block, int* offset);
const char16_t* AsyncParam_GetWideString(const uint8_t* block, int* offset);
const void* AsyncParam_GetBytes(const uint8_t* block, int* offset);

}  // namespace ZeRad
