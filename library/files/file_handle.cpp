// File handles over the current file-system table, the size-by-path query and the file layer's
// start and end. With asynchronous loading on, opens and reads are queued to the loading
// threads: the handle comes back marked as loading, and every later use waits for the job.
#include "library/files/file_handle.h"

#include <cstring>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/threads.h"
#include "library/files/file_path.h"

namespace ZeRad {

namespace {

// Opens files as handles of the handle manager and reads them through the installed file-system
// table. A path is converted to wide text and opened either at once or by a queued job; both ways
// end in File_Handle_OpenStream, which puts the stream and a function table into the handle's
// record. Reads split the same way around File_Handle_ReadStream. The jobs and the queueing code
// share the File type's lock, and the jobs report through the handle's async result. The type must
// be registered before a handle is allocated, so File_Handle_Open does that on first use.
int gInitialized = 0;
constexpr const char* kFileHandleSource = "FileHandle";

FILE_HANDLE_DATA* RecordOf(int handle) { return Handle_GetRecordAs<FILE_HANDLE_DATA>(handle); }

// The path in the wide char code: in a local buffer when short, else in a heap block.
class WidePath {
 public:
  explicit WidePath(const char* path) {
    const int needed = CharCode_ConvertString(path, -1, GetNarrowCharCode(), nullptr, 0, GetWideCharCode());
    if (needed <= 0) return;
    char16_t* target = local_;
    // The size counts bytes, not units: 1024 bytes still fit the 512-unit local buffer, while 1026
    // go to the heap.
    if (static_cast<size_t>(needed) > sizeof local_) {
      heap_ = static_cast<char16_t*>(ZERAD_ALLOC(static_cast<uint32_t>(needed)));
      if (heap_ == nullptr) {
        failed_ = true;
        return;
      }
      target = heap_;
    }
    if (CharCode_ConvertString(path, -1, GetNarrowCharCode(), target, needed, GetWideCharCode()) > 0) {
      text_ = target;
    }
  }
  ~WidePath() {
    if (heap_) MemFree(heap_);
  }
  // A copy would free heap_ twice, and its text_ could point into the other object's local_.
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;
  const char16_t* Text() const { return text_; }
  bool AllocationFailed() const { return failed_; }

 private:
  char16_t local_[512];
  char16_t* heap_ = nullptr;
  const char16_t* text_ = nullptr;
  bool failed_ = false;
};

}  // namespace

// The flag is set only after registration succeeds, so a failed call can be repeated; a call when
// already initialized gives -1 and changes nothing.
int File_Initialize() {
  if (gInitialized) return -1;
  AppendLogUtf16(u"ファイルアクセス処理の初期化...");
  if (Handle_RegisterType(HANDLETYPE_FILE, sizeof(FILE_HANDLE_DATA), FILE_HANDLE_MAX, nullptr,
                          File_Handle_Terminate, File_Handle_Dump, u"File") != 0) {
    return -1;
  }
  AppendLogUtf16(u"成功\n");
  gInitialized = 1;
  return 0;
}

int File_Terminate() {
  if (!gInitialized) return -1;
  Handle_UnregisterType(HANDLETYPE_FILE);
  // With the flag cleared, the next File_Handle_Open registers the type again.
  gInitialized = 0;
  return 0;
}

// Opens the stream and stores it in the handle's record. A job passes fromJob as 1 because the
// handle is still marked as loading by that very job, and waiting here would be waiting for
// itself.
int File_Handle_OpenStream(int handle, const char16_t* path, int backgroundRead, int fromJob) {
  if (RecordOf(handle) == nullptr) return -1;
  // A pending load is waited for through its job, as every handle use does.
  if (!fromJob && (Handle_GetRecordWait(handle) == nullptr || RecordOf(handle) == nullptr)) return -1;
  const STREAM_VALUE stream =
      File_Stream_GetFileSystemFuncs()->Open(path, 0, 1, backgroundRead ? 1 : 0);
  if (stream == 0) return -1;
  // The record is looked up again because the handle may have been released while Open ran; the
  // new stream then has no owner and is closed here, or it would leak.
  FILE_HANDLE_DATA* record = RecordOf(handle);
  if (record == nullptr) {
    File_Stream_GetFileSystemFuncs()->Close(stream);
    return -1;
  }
  record->Stream = stream;
  // The copied entries are the File_Stream_ forwarders, not the functions of the table that opened
  // the stream, so each later call goes through the table installed at that time.
  record->Funcs = *File_Stream_GetFuncTable();
  return 0;
}

namespace {

// Queues a job for a File handle and marks the handle as loading; the type lock is held across
// both so that the job cannot end the load before it is marked. -1 when the queue refuses (the
// job is then freed).
int QueueJob(int handle, ASYNCJOB* job, AsyncJobFn run) {
  job->function = run;
  TRACKED_LOCK* lock = &Handle_GetType(HANDLETYPE_FILE)->lock;
  Lock_Enter(lock, kFileHandleSource, __LINE__);
  if (AsyncLoad_AddJob(job) != 0) {
    Lock_Leave(lock);
    MemFree(job);
    return -1;
  }
  Handle_BeginAsyncLoad(handle, job->index);
  Lock_Leave(lock);
  return 0;
}

// Ends a job's load with its result; a failed open also releases the handle.
void FinishJob(int handle, int result, bool releaseOnFailure) {
  // A job that finishes early stops at this lock until QueueJob has marked the handle as loading.
  // The result and the delete mark are both set before the load is ended.
  TRACKED_LOCK* lock = &Handle_GetType(HANDLETYPE_FILE)->lock;
  Lock_Enter(lock, kFileHandleSource, __LINE__);
  if (HANDLEHEAD* head = Handle_GetRecord(handle); head != nullptr) {
    head->asyncLoadResult = result;
    if (result < 0 && releaseOnFailure) head->deleteAfterLoad = 1;
  }
  Handle_EndAsyncLoad(handle);
  Lock_Leave(lock);
}

}  // namespace

// Parameters are taken out in the order File_Handle_Open put them in: handle, path, background
// flag. A change to one side needs the same change to the other.
void File_Handle_AsyncOpenJob(ASYNCJOB* job) {
  int offset = 0;
  const int handle = AsyncParam_GetInt(job->Params(), &offset);
  const char16_t* path = AsyncParam_GetWideString(job->Params(), &offset);
  const int backgroundRead = AsyncParam_GetInt(job->Params(), &offset);
  FinishJob(handle, File_Handle_OpenStream(handle, path, backgroundRead, 1), true);
}

void File_Handle_AsyncReadJob(ASYNCJOB* job) {
  int offset = 0;
  const int handle = AsyncParam_GetInt(job->Params(), &offset);
  auto* buffer = reinterpret_cast<void*>(static_cast<intptr_t>(AsyncParam_GetInt64(job->Params(), &offset)));
  const auto size = static_cast<size_t>(AsyncParam_GetInt64(job->Params(), &offset));
  // A handle released before the job ran is left alone.
  if (RecordOf(handle) == nullptr) return;
  // A failed read keeps the handle, unlike a failed open: the file is still open and may be read
  // again.
  FinishJob(handle, static_cast<int>(File_Handle_ReadStream(handle, buffer, size, 1)), false);
}

int File_Handle_Open(const char16_t* path, int backgroundRead, int asyncLoad) {
  if (!gInitialized) File_Initialize();
  const int handle = Handle_Allocate(HANDLETYPE_FILE, 0, -1);
  if (handle == -1 || handle == 0) return 0;
  if (asyncLoad) {
    char16_t full[1024];
    // The path is made full now, against the current directory of the call, since the directory
    // may have changed by the time the job runs.
    File_Path_MakeFull(path, full, sizeof full, nullptr);
    int bytes = 0;
    // The puts with a null target only add up the size; the same three puts then fill the
    // allocated job, so both runs must match in order and content.
    AsyncParam_PutInt(nullptr, &bytes, handle);
    AsyncParam_PutWideString(nullptr, &bytes, full);
    AsyncParam_PutInt(nullptr, &bytes, backgroundRead);
    if (ASYNCJOB* job = AsyncLoad_AllocJob(bytes); job != nullptr) {
      int offset = 0;
      AsyncParam_PutInt(job->Params(), &offset, handle);
      AsyncParam_PutWideString(job->Params(), &offset, full);
      AsyncParam_PutInt(job->Params(), &offset, backgroundRead);
      if (QueueJob(handle, job, File_Handle_AsyncOpenJob) == 0) return handle;
    }
    // Reached when no job could be allocated or the queue refused it; in the second case QueueJob
    // has already freed the job, so only the handle is left to release.
    Handle_Release(handle);
    return 0;
  }
  if (File_Handle_OpenStream(handle, path, backgroundRead, 0) != 0) {
    Handle_Release(handle);
    return 0;
  }
  return handle;
}

int64_t File_Handle_ReadStream(int handle, void* buffer, size_t size, int) {
  FILE_HANDLE_DATA* record = RecordOf(handle);
  if (record == nullptr || record->Stream == 0) return -1;
  // With elements of one byte the returned count is a byte count: 100 bytes got from a request of
  // 4096 are reported as 100.
  return static_cast<int64_t>(record->Funcs.Read(buffer, 1, size, record->Stream));
}

int64_t File_Handle_Read(int handle, void* buffer, size_t size, int asyncLoad) {
  if (RecordOf(handle) == nullptr) return -1;
  // Waiting first keeps a read behind a pending open or an earlier queued read. The record is
  // checked again because a failed open releases the handle during the wait.
  if (Handle_GetRecordWait(handle) == nullptr || RecordOf(handle) == nullptr) return -1;
  if (!asyncLoad) return File_Handle_ReadStream(handle, buffer, size, 0);
  int bytes = 0;
  AsyncParam_PutInt(nullptr, &bytes, handle);
  AsyncParam_PutInt64(nullptr, &bytes, 0);
  AsyncParam_PutInt64(nullptr, &bytes, 0);
  ASYNCJOB* job = AsyncLoad_AllocJob(bytes);
  if (job == nullptr) return -1;
  int offset = 0;
  AsyncParam_PutInt(job->Params(), &offset, handle);
  // Only the buffer's address travels with the job, so the caller must keep the buffer alive and
  // untouched until the load has ended.
  AsyncParam_PutInt64(job->Params(), &offset, static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer)));
  AsyncParam_PutInt64(job->Params(), &offset, static_cast<int64_t>(size));
  return QueueJob(handle, job, File_Handle_AsyncReadJob) == 0 ? 0 : -1;
}

int File_Handle_Terminate(HANDLEHEAD* head) {
  auto* record = reinterpret_cast<FILE_HANDLE_DATA*>(head);
  if (record->Stream != 0) {
    // Closing goes through the installed table, and a handle whose open failed has no stream to
    // close.
    File_Stream_GetFileSystemFuncs()->Close(record->Stream);
    record->Stream = 0;
  }
  return 0;
}

void File_Handle_Dump(HANDLEHEAD* head) {
  auto* record = reinterpret_cast<FILE_HANDLE_DATA*>(head);
  if (record->Stream == 0) return;
  // The size is found by seeking to the end (origin 2), which moves the stream, so the position is
  // saved first and restored afterwards (origin 0).
  const int64_t position = record->Funcs.Tell(record->Stream);
  record->Funcs.Seek(record->Stream, 0, 2);
  const int64_t size = record->Funcs.Tell(record->Stream);
  record->Funcs.Seek(record->Stream, position, 0);
  AppendLogFormatUtf16(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", head->handle,
                       static_cast<long long>(size), static_cast<long long>(position));
}

int OpenFileHandle(const char* path, int backgroundRead) {
  if (path == nullptr) return 0;
  const WidePath wide(path);
  if (wide.AllocationFailed()) return -1;
  if (wide.Text() == nullptr) return 0;
  return File_Handle_Open(wide.Text(), backgroundRead, GetAsyncLoadFlag());
}

int64_t ReadFromFileHandle(void* buffer, size_t size, int handle) {
  return File_Handle_Read(handle, buffer, size, GetAsyncLoadFlag());
}

// Works without a handle and at once, even with asynchronous loading on. A failed allocation
// leaves Text() null and so gives -1 like any other failure.
int64_t GetFileSizeByPath(const char* path) {
  if (path == nullptr) return -1;
  const WidePath wide(path);
  if (wide.Text() == nullptr) return -1;
  const FILE_SYSTEM_FUNCS* funcs = File_Stream_GetFileSystemFuncs();
  const STREAM_VALUE stream = funcs->Open(wide.Text(), 0, 1, 0);
  if (stream == 0) return -1;
  funcs->Seek(stream, 0, 2);
  const int64_t size = funcs->Tell(stream);
  funcs->Close(stream);
  return size;
}

}  // namespace ZeRad
