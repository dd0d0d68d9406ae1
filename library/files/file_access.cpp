// The disk set over the Windows file functions, write-only files written beside their target,
// and temporary files.
#include "library/files/file_access.h"

#include <ctime>
#include <cstring>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/files/file_path.h"
#include "platform/win32/kernel32.h"

namespace ZeRad {

namespace {

// Reads, searches and writes files through the Windows file functions. The DiskFile calls keep a
// READONLY_FILE behind an opaque value, limit positions and counts to the size taken at open, and
// pass the work to the File_ReadOnly calls. Those act directly or, for a cached or background
// file, hand one command at a time to a reader thread; two events decide whose turn it is to touch
// the shared fields. Writers collect output in a sibling file, note failures as they happen, and
// let the close decide whether the target is replaced.
READONLY_FILE* AsFile(STREAM_VALUE stream) { return reinterpret_cast<READONLY_FILE*>(stream); }

// The heap block behind a FIND_VALUE, made by DiskFile_FindFirst and freed by DiskFile_FindClose.
struct DISK_FIND {
  HANDLE find;
};

uint64_t FileTimeValue(const FILETIME& time) {
  return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

// Counts 16-bit units without the terminator, so a surrogate pair counts as two. The text must be
// terminated.
size_t UnitsOf(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

// Allocated zeroed, so failed and inPlace start clear. For a temporary file target names the file
// being written and sibling stays empty.
struct WRITEONLY_FILE {
  HANDLE file;
  int32_t failed;        // a write or seek failed: the target is not replaced
  int32_t inPlace;       // temporary files are written where they are
  char16_t target[FILE_PATH_BUFFER_BYTES / 2];
  char16_t sibling[FILE_PATH_BUFFER_BYTES / 2];
};

void ConvertFileTimeToLocalDate(uint64_t fileTime, DATETIME_FIELDS* out) {
  // FILETIME counts 100 ns since 1601-01-01 UTC.
  constexpr uint64_t kUnixEpoch = 116444736000000000ull;
  // Subtracts in whichever order keeps the unsigned difference positive. Times before 1970 round
  // away from zero so that they fall in the earlier second: one tick before the epoch gives (1 +
  // 9999999) / 10000000 = 1, hence -1 and not 0.
  const int64_t seconds =
      fileTime >= kUnixEpoch ? static_cast<int64_t>((fileTime - kUnixEpoch) / 10000000ull)
                             : -static_cast<int64_t>((kUnixEpoch - fileTime + 9999999) / 10000000ull);
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // A time that can't be converted yields all zero fields. Otherwise tm_year counts from 1900 and
  // tm_mon from 0, which the offsets below correct.
  if (localtime_r(&t, &local) == nullptr) {
    *out = DATETIME_FIELDS{};
    return;
  }
  *out = DATETIME_FIELDS{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
}

void File_FindDataToFileInfo(const WIN32_FIND_DATAW* data, FILEINFO* info) {
  const size_t units = sizeof info->name / 2;
  size_t n = 0;
  // The first bound keeps a unit free for the terminator and the second stops at the end of
  // cFileName; both are tested before the unit is read.
  while (n + 1 < units && n < MAX_PATH && data->cFileName[n] != 0) {
    info->name[n] = data->cFileName[n];
    ++n;
  }
  info->name[n] = 0;
  info->isDirectory = (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
  info->size = uint64_t{data->nFileSizeHigh} << 32 | data->nFileSizeLow;
  ConvertFileTimeToLocalDate(FileTimeValue(data->ftCreationTime), &info->creationTime);
  ConvertFileTimeToLocalDate(FileTimeValue(data->ftLastWriteTime), &info->lastWriteTime);
}

int File_ReadOnly_SetPosition(HANDLE file, uint64_t position) {
  // SetFilePointer takes the position in two halves: 0x180000000 goes in as high 1 and low
  // 0x80000000.
  LONG high = static_cast<LONG>(position >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(position)), &high, FILE_BEGIN);
  // INVALID_SET_FILE_POINTER is also a valid low half, as for position 0x1FFFFFFFF, so the last
  // error decides whether the move failed.
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return -1;
  return 0;
}

namespace {

// Sharing is limited to reading, which lets several readers hold the same file at once, as streams
// over one archive do.
HANDLE OpenForReading(const char16_t* path) {
  return CreateFileW(reinterpret_cast<LPCWSTR>(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to total bytes at the handle's position (ReadFile moves at most 4 GB - 1 at a time).
uint64_t ReadAll(HANDLE handle, uint8_t* target, uint64_t total) {
  uint64_t done = 0;
  while (done < total) {
    // Pieces of at most 1 GB keep the count within a DWORD; 2.5 GB takes three calls. A piece that
    // comes back short marks the end of the file, and a failed call ends the loop with the bytes
    // read before it.
    const DWORD chunk = static_cast<DWORD>(total - done > 0x40000000u ? 0x40000000u : total - done);
    DWORD got = 0;
    if (!ReadFile(handle, target + done, chunk, &got, nullptr)) break;
    done += got;
    if (got < chunk) break;
  }
  return done;
}

// The idle event is manual-reset, so waiting doesn't consume it and repeated waits pass until the
// next command clears it.
void WaitIdle(READONLY_FILE* file) { WaitForSingleObject(file->idleEvent, INFINITE); }

// Hands the reader a command whose parameters the caller has written (after WaitIdle).
void Issue(READONLY_FILE* file, int32_t command) {
  // The idle event must be cleared before the command is signalled. In the other order a quick
  // reader could finish in between, its idle signal would be wiped out, and the next WaitIdle
  // would hang.
  file->command = command;
  ResetEvent(file->idleEvent);
  SetEvent(file->commandEvent);
}

// Polls until the thread has an exit code of its own. The reader returns 1, which differs from
// STILL_ACTIVE, so the loop ends.
void WaitThreadEnd(READONLY_FILE* file, DWORD pause) {
  DWORD code = STILL_ACTIVE;
  while (GetExitCodeThread(file->thread, &code) && code == STILL_ACTIVE) Sleep(pause);
}

// Each part is checked and then nulled, so this also suits a setup that failed halfway. The reader
// must be finished with the parts by now.
void FreeThreadParts(READONLY_FILE* file) {
  if (file->cache != nullptr) MemFree(file->cache);
  file->cache = nullptr;
  if (file->commandEvent != nullptr) CloseHandle(file->commandEvent);
  if (file->idleEvent != nullptr) CloseHandle(file->idleEvent);
  file->commandEvent = file->idleEvent = nullptr;
}

// The reader's read command: first from the cache when the read starts where it does, then the
// rest straight from the file; a direct read leaves the cache empty at the read's end.
void ReaderRead(READONLY_FILE* file) {
  uint64_t want = file->readBytes;
  uint64_t delivered = 0;
  uint8_t* target = file->readTarget;
  uint64_t position = file->readPosition;
  // The cache helps when the read starts exactly at cachePosition. With 300 bytes cached at 1000,
  // a read of 500 at 1000 takes 300 from the cache and 200 from the file at 1300, and leaves the
  // cache empty at 1500.
  if (file->cache != nullptr && position == file->cachePosition && file->cachedBytes != 0) {
    const uint64_t n = want < file->cachedBytes ? want : file->cachedBytes;
    std::memcpy(target, file->cache, n);
    target += n;
    position += n;
    want -= n;
    delivered += n;
    file->cachePosition += n;
    file->cachedBytes -= n;
    // The cached bytes must begin at the front of the buffer, so the rest slides down; the ranges
    // can overlap, hence memmove.
    std::memmove(file->cache, file->cache + n, file->cachedBytes);
  }
  if (want != 0) {
    uint64_t got = 0;
    if (file->readerFile != nullptr && File_ReadOnly_SetPosition(file->readerFile, position) == 0) {
      got = ReadAll(file->readerFile, target, want);
    }
    delivered += got;
    if (file->cache != nullptr) {
      file->cachePosition = position + got;
      file->cachedBytes = 0;
    }
  }
  file->readBytes = delivered;
}

}  // namespace

DWORD File_ReadOnly_ThreadProc(LPVOID parameter) {
  auto* file = static_cast<READONLY_FILE*>(parameter);
  for (;;) {
    // The 100 ms timeout is what drives reading ahead. Without a cache there is nothing to do
    // between commands, so the wait is unlimited.
    const DWORD waited = WaitForSingleObject(file->commandEvent, file->cache != nullptr ? 100 : INFINITE);
    if (waited != WAIT_OBJECT_0) {
      // Idle time: fill the cache's free tail from where the cached bytes end.
      if (file->cache != nullptr && file->readerFile != nullptr && file->cachedBytes < READONLY_FILE_CACHE_BYTES &&
          File_ReadOnly_SetPosition(file->readerFile, file->cachePosition + file->cachedBytes) == 0) {
        // The idle event stays signalled during this fill, so the owner can issue a command
        // meanwhile; it is picked up once the fill returns.
        file->cachedBytes += ReadAll(file->readerFile, file->cache + file->cachedBytes,
                                     READONLY_FILE_CACHE_BYTES - file->cachedBytes);
      }
      continue;
    }
    // The command event is manual-reset too; left signalled, it would run the same command again
    // on the next turn.
    ResetEvent(file->commandEvent);
    ResetEvent(file->idleEvent);
    switch (file->command) {
      case kReaderOpen: {
        const HANDLE handle = OpenForReading(file->path);
        if (handle == INVALID_HANDLE_VALUE) {
          // The result must be stored before the idle signal, because the owner reads openFailed
          // as soon as its wait returns.
          file->openFailed = 1;
          file->threadEnded = 1;
          SetEvent(file->idleEvent);
          return 1;
        }
        file->readerFile = handle;
        break;
      }
      case kReaderCloseFile:
        if (file->readerFile != nullptr) CloseHandle(file->readerFile);
        file->readerFile = nullptr;
        break;
      case kReaderRead:
        ReaderRead(file);
        break;
      case kReaderSeek:
        if (file->readerFile != nullptr) File_ReadOnly_SetPosition(file->readerFile, file->seekPosition);
        // The cache restarts empty at the new position, even if the target lies inside the cached
        // range, and the next idle fill continues from there.
        if (file->cache != nullptr) {
          file->cachePosition = file->seekPosition;
          file->cachedBytes = 0;
        }
        break;
      case kReaderEnd:
        if (file->readerFile != nullptr) CloseHandle(file->readerFile);
        file->readerFile = nullptr;
        file->threadEnded = 1;
        SetEvent(file->idleEvent);
        return 1;
      default:
        break;
    }
    SetEvent(file->idleEvent);
  }
}

// The structure must arrive zeroed with backgroundRead already set, since that flag helps decide
// whether a thread is made.
int File_ReadOnly_Open(READONLY_FILE* file, const char16_t* path, int useCache) {
  file->useCache = useCache;
  file->threaded = (useCache || file->backgroundRead) ? 1 : 0;
  const HANDLE handle = OpenForReading(path);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  DWORD high = 0;
  const DWORD low = GetFileSize(handle, &high);
  file->size = uint64_t{high} << 32 | low;
  if (!file->threaded) {
    file->file = handle;
    return 0;
  }
  // For a threaded file this handle served to prove that the file opens and to get its size; the
  // reader opens its own.
  CloseHandle(handle);
  if (useCache) {
    file->cache = static_cast<uint8_t*>(ZERAD_ALLOC(READONLY_FILE_CACHE_BYTES));
    if (file->cache == nullptr) {
      AppendLogUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
      return -1;
    }
  }
  file->commandEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Idle starts signalled, so the first WaitIdle passes before any command has run.
  file->idleEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  if (file->commandEvent != nullptr && file->idleEvent != nullptr) {
    file->thread = CreateThread(nullptr, 0, File_ReadOnly_ThreadProc, file, 0, &file->threadId);
  }
  // The thread is also null when either event couldn't be made, so this one test covers all three
  // failures.
  if (file->thread == nullptr) {
    FreeThreadParts(file);
    AppendLogUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
    return -1;
  }
  SetThreadPriority(file->thread, THREAD_PRIORITY_LOWEST);
  size_t n = 0;
  // The reader opens the file from this copy, which must be complete before the open command is
  // issued.
  while (n + 1 < READONLY_FILE_PATH_UNITS && path[n] != 0) {
    file->path[n] = path[n];
    ++n;
  }
  file->path[n] = 0;
  WaitIdle(file);
  Issue(file, kReaderOpen);
  WaitIdle(file);
  if (file->openFailed) {
    // After signalling a failed open the reader returns without touching the file again, so its
    // parts can go before the thread has ended.
    FreeThreadParts(file);
    WaitThreadEnd(file, 0);
    CloseHandle(file->thread);
    file->thread = nullptr;
    AppendLogUtf16(u"ファイルのオープンに失敗しました\n");
    return -1;
  }
  return 0;
}

size_t File_ReadOnly_Read(void* buffer, size_t size, size_t count, READONLY_FILE* file) {
  const uint64_t total = uint64_t{size} * count;
  if (!file->threaded) return static_cast<size_t>(ReadAll(file->file, static_cast<uint8_t*>(buffer), total));
  // The reader may still be using the previous parameters, so they can't be overwritten until it
  // is idle.
  WaitIdle(file);
  file->readTarget = static_cast<uint8_t*>(buffer);
  file->readPosition = file->position;
  file->readBytes = total;
  Issue(file, kReaderRead);
  // A background read returns while the reader may still be filling the buffer, which must stay
  // valid until the idle check gives 1.
  if (!file->backgroundRead) WaitIdle(file);
  return static_cast<size_t>(total);
}

// For a threaded file the move is queued and 0 is returned at once. Direct reads position the
// handle themselves, so the command mainly restarts the cache.
int File_ReadOnly_Seek(READONLY_FILE* file, uint64_t position) {
  if (!file->threaded) return File_ReadOnly_SetPosition(file->file, position);
  WaitIdle(file);
  file->seekPosition = position;
  Issue(file, kReaderSeek);
  return 0;
}

int File_ReadOnly_IdleCheck(READONLY_FILE* file) {
  if (!file->threaded) return 1;
  // A zero timeout makes this a poll that doesn't block.
  return WaitForSingleObject(file->idleEvent, 0) == WAIT_OBJECT_0 ? 1 : 0;
}

int File_ReadOnly_Close(READONLY_FILE* file) {
  if (!file->threaded) return CloseHandle(file->file) ? 0 : -1;
  WaitIdle(file);
  Issue(file, kReaderEnd);
  WaitIdle(file);
  // The thread must be gone before its events and cache are released, and before the caller frees
  // the structure it runs on.
  WaitThreadEnd(file, 1);
  CloseHandle(file->thread);
  file->thread = nullptr;
  FreeThreadParts(file);
  return 0;
}

int File_ReadOnly_SetCurrentDir(const char16_t* path) {
  return SetCurrentDirectoryW(reinterpret_cast<LPCWSTR>(path)) ? 0 : -1;
}

int File_ReadOnly_GetCurrentDir(char16_t* buffer, size_t bufferBytes) {
  const size_t units = bufferBytes / 2 > 0x7FFFFFFF ? 0x7FFFFFFF : bufferBytes / 2;
  if (units == 0) return -1;
  const DWORD result = GetCurrentDirectoryW(static_cast<DWORD>(units), reinterpret_cast<LPWSTR>(buffer));
  // When the buffer is too small the function returns the size it needs, terminator included; on
  // success the count leaves the terminator out. A result of units or more therefore means nothing
  // usable was stored.
  return (result == 0 || result >= units) ? -1 : 0;
}

// Returns 0 on failure. Zeroed memory matters here, because the open and cleanup steps take null
// to mean not made yet.
STREAM_VALUE DiskFile_Open(const char16_t* path, int useCache, int, int backgroundRead) {
  auto* file = static_cast<READONLY_FILE*>(ZERAD_ALLOC_ZEROED(sizeof(READONLY_FILE)));
  if (file == nullptr) return 0;
  file->backgroundRead = backgroundRead;
  if (File_ReadOnly_Open(file, path, useCache) != 0) {
    MemFree(file);
    return 0;
  }
  return reinterpret_cast<STREAM_VALUE>(file);
}

int DiskFile_Close(STREAM_VALUE stream) {
  READONLY_FILE* file = AsFile(stream);
  if (File_ReadOnly_Close(file) != 0) return -1;
  MemFree(file);
  return 0;
}

int64_t DiskFile_Tell(STREAM_VALUE stream) { return static_cast<int64_t>(AsFile(stream)->position); }

int DiskFile_Seek(STREAM_VALUE stream, int64_t offset, int origin) {
  READONLY_FILE* file = AsFile(stream);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(file->position) + offset; break;
    case 2: target = static_cast<int64_t>(file->size) + offset; break;
    default: return -1;
  }
  // Moves outside the file are clamped: with size 100 and position 40, origin 1 and offset 80
  // gives 120 and lands on 100. The tracked position changes after the move has succeeded.
  if (target < 0) target = 0;
  if (static_cast<uint64_t>(target) > file->size) target = static_cast<int64_t>(file->size);
  if (File_ReadOnly_Seek(file, static_cast<uint64_t>(target)) != 0) return -1;
  file->position = static_cast<uint64_t>(target);
  file->eof = 0;
  return 0;
}

size_t DiskFile_Read(void* buffer, size_t size, size_t count, STREAM_VALUE stream) {
  READONLY_FILE* file = AsFile(stream);
  if (size == 0) return 0;
  if (file->position >= file->size) {
    file->eof = 1;
    return 0;
  }
  const uint64_t remaining = file->size - file->position;
  // Dividing avoids overflow in size * count and keeps to whole elements. With 10 bytes left and
  // size 4, a count of 5 becomes 2; the next call finds 2 bytes, which is no whole element, and
  // sets the end flag.
  if (count > remaining / size) {
    count = static_cast<size_t>(remaining / size);
    if (count == 0) {
      file->eof = 1;
      return 0;
    }
  }
  const size_t bytes = File_ReadOnly_Read(buffer, size, count, file);
  // The position advances at once, even when a background read is still delivering its bytes.
  file->position += bytes;
  return bytes / size;
}

int DiskFile_Eof(STREAM_VALUE stream) { return AsFile(stream)->eof ? -1 : 0; }
int DiskFile_IdleCheck(STREAM_VALUE stream) { return File_ReadOnly_IdleCheck(AsFile(stream)); }
int DiskFile_ChDir(const char16_t* path) { return File_ReadOnly_SetCurrentDir(path); }
// The buffer must hold FILE_PATH_BUFFER_BYTES bytes, because no size is passed in.
int DiskFile_GetDir(char16_t* buffer) { return File_ReadOnly_GetCurrentDir(buffer, FILE_PATH_BUFFER_BYTES); }
int DiskFile_GetDirS(char16_t* buffer, size_t bufferBytes) {
  return File_ReadOnly_GetCurrentDir(buffer, bufferBytes);
}

// The first match is delivered here, so a caller handles info before asking DiskFile_FindNext for
// more. A null info skips the copy.
FIND_VALUE DiskFile_FindFirst(const char16_t* path, FILEINFO* info) {
  auto* find = static_cast<DISK_FIND*>(ZERAD_ALLOC(sizeof(DISK_FIND)));
  if (find == nullptr) return FIND_VALUE_NONE;
  WIN32_FIND_DATAW data;
  find->find = FindFirstFileW(reinterpret_cast<LPCWSTR>(path), &data);
  if (find->find == INVALID_HANDLE_VALUE) {
    MemFree(find);
    return FIND_VALUE_NONE;
  }
  if (info) File_FindDataToFileInfo(&data, info);
  return reinterpret_cast<FIND_VALUE>(find);
}

int DiskFile_FindNext(FIND_VALUE value, FILEINFO* info) {
  auto* find = reinterpret_cast<DISK_FIND*>(value);
  WIN32_FIND_DATAW data;
  // Running out of matches and a real error both give -1.
  if (!FindNextFileW(find->find, &data)) return -1;
  if (info) File_FindDataToFileInfo(&data, info);
  return 0;
}

int DiskFile_FindClose(FIND_VALUE value) {
  auto* find = reinterpret_cast<DISK_FIND*>(value);
  if (!FindClose(find->find)) return -1;
  MemFree(find);
  return 0;
}

namespace {

// Refuses a path that doesn't fit instead of cutting it, since a cut path would name another file.
bool CopyPath(const char16_t* from, char16_t* to, size_t units) {
  const size_t n = UnitsOf(from);
  if (n + 1 > units) return false;
  std::memcpy(to, from, (n + 1) * sizeof(char16_t));
  return true;
}

// The sibling a file is written to before it replaces its target.
bool MakeSibling(const char16_t* target, char16_t* sibling, size_t units) {
  static const char16_t kSuffix[] = u".writing";
  const size_t n = UnitsOf(target);
  // The suffix size includes its terminator, so 8 letters count as 9 units and the second copy
  // also ends the string. "save.dat" becomes "save.dat.writing".
  if (n + sizeof kSuffix / 2 > units) return false;
  std::memcpy(sibling, target, n * sizeof(char16_t));
  std::memcpy(sibling + n, kSuffix, sizeof kSuffix);
  return true;
}

}  // namespace

WRITEONLY_FILE* File_Write_Open(const char16_t* path) {
  if (path == nullptr || path[0] == 0) return nullptr;
  auto* file = static_cast<WRITEONLY_FILE*>(ZERAD_ALLOC_ZEROED(sizeof(WRITEONLY_FILE)));
  if (file == nullptr) return nullptr;
  const size_t units = sizeof file->target / 2;
  if (!CopyPath(path, file->target, units) || !MakeSibling(path, file->sibling, units)) {
    MemFree(file);
    return nullptr;
  }
  // CREATE_NEW fails on an existing file, so a sibling left by an interrupted write has to go
  // first.
  DeleteFileW(reinterpret_cast<LPCWSTR>(file->sibling));
  file->file = CreateFileW(reinterpret_cast<LPCWSTR>(file->sibling), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file->file == INVALID_HANDLE_VALUE) {
    MemFree(file);
    return nullptr;
  }
  return file;
}

int File_Write_Close(WRITEONLY_FILE* file) {
  if (file == nullptr) return -1;
  // The handle must be closed before the move, as it was opened without sharing. The structure is
  // freed on success and failure alike, so the pointer is dead after this call.
  int result = CloseHandle(file->file) ? 0 : -1;
  if (!file->inPlace) {
    const auto* sibling = reinterpret_cast<LPCWSTR>(file->sibling);
    if (result == 0 && !file->failed &&
        MoveFileExW(sibling, reinterpret_cast<LPCWSTR>(file->target), MOVEFILE_REPLACE_EXISTING)) {
      result = 0;
    } else {
      DeleteFileW(sibling);
      result = -1;
    }
  } else if (file->failed) {
    result = -1;
  }
  MemFree(file);
  return result;
}

// Returns 0 whether or not a file was there to delete.
int File_Write_Delete(const char16_t* path) {
  if (path) DeleteFileW(reinterpret_cast<LPCWSTR>(path));
  return 0;
}

int File_Write_Seek(WRITEONLY_FILE* file, int64_t offset, int origin) {
  if (file == nullptr) return -1;
  DWORD method;
  switch (origin) {
    case 0: method = FILE_BEGIN; break;
    case 1: method = FILE_CURRENT; break;
    case 2: method = FILE_END; break;
    // A failed seek counts as a failed write: later data would land in the wrong place, so the
    // close must not replace the target.
    default: file->failed = 1; return -1;
  }
  // Splitting the two's complement value keeps negative offsets intact: -16 becomes high -1 and
  // low 0xFFFFFFF0.
  LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
  const DWORD low = SetFilePointer(file->file, static_cast<LONG>(static_cast<uint32_t>(offset)), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
    file->failed = 1;
    return -1;
  }
  return 0;
}

int File_Write_Data(WRITEONLY_FILE* file, const void* buffer, size_t size, size_t* written) {
  if (written) *written = 0;
  if (file == nullptr) return -1;
  const auto* from = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    const DWORD chunk = static_cast<DWORD>(size - done > 0x40000000u ? 0x40000000u : size - done);
    DWORD put = 0;
    const BOOL ok = WriteFile(file->file, from + done, chunk, &put, nullptr);
    done += put;
    if (!ok || put < chunk) break;
  }
  if (written) *written = done;
  // A short write is a failure too, for instance on a full disk, and written still tells how many
  // bytes went out.
  if (done < size) {
    file->failed = 1;
    return -1;
  }
  return 0;
}

WRITEONLY_FILE* File_CreateTemporaryFile(char16_t* pathOut, size_t pathBytes,
                                         const char16_t* extension) {
  constexpr size_t kUnits = 1536;
  char16_t folder[kUnits];
  const DWORD length = GetTempPathW(kUnits, reinterpret_cast<LPWSTR>(folder));
  // Leaves room for an added separator and the terminator: the longest accepted length, 1534, uses
  // units 1534 and 1535.
  if (length == 0 || length >= kUnits - 1) return nullptr;
  if (folder[length - 1] != u'\\' && folder[length - 1] != u'/') {
    folder[length] = u'\\';
    folder[length + 1] = 0;
  }
  char16_t unique[kUnits];
  if (GetTempFileNameW(reinterpret_cast<LPCWSTR>(folder), u"tmp", 0, reinterpret_cast<LPWSTR>(unique)) == 0) {
    return nullptr;
  }
  auto* file = static_cast<WRITEONLY_FILE*>(ZERAD_ALLOC_ZEROED(sizeof(WRITEONLY_FILE)));
  if (file == nullptr) return nullptr;
  file->inPlace = 1;
  if (File_Path_MakeFull(unique, file->target, sizeof file->target, nullptr) != 0) {
    MemFree(file);
    return nullptr;
  }
  if (extension) {
    const size_t n = UnitsOf(file->target), e = UnitsOf(extension);
    // Room is needed for the name, the dot, the extension and the terminator.
    if (n + 1 + e + 1 > sizeof file->target / 2) {
      MemFree(file);
      return nullptr;
    }
    file->target[n] = u'.';
    std::memcpy(file->target + n + 1, extension, (e + 1) * sizeof(char16_t));
  }
  const auto* target = reinterpret_cast<LPCWSTR>(file->target);
  // GetTempFileNameW creates the file it names, so without an extension the target already exists
  // and CREATE_NEW would fail.
  DeleteFileW(target);
  file->file = CreateFileW(target, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file->file == INVALID_HANDLE_VALUE) {
    MemFree(file);
    return nullptr;
  }
  if (pathOut && pathBytes >= 2) {
    // The size is in bytes and one unit is kept for the terminator: 520 bytes hold 259 units of
    // path. A longer path is cut to fit.
    const size_t units = pathBytes / 2 - 1, n = UnitsOf(file->target);
    const size_t take = n < units ? n : units;
    std::memcpy(pathOut, file->target, take * sizeof(char16_t));
    pathOut[take] = 0;
  }
  return file;
}

}  // namespace ZeRad
