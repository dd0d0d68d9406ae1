// The library's contact with the file system: the disk set of FILE_SYSTEM_FUNCS (read-only files
// with a tracked position and end-of-file flag, the current directory, finds), write-only files
// for the writers, and temporary files. It calls the Windows file functions of the platform
// layer, which resolve game paths ('\', any letter case) on this system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/files/stream_funcs.h"
#include "platform/win32/file_api.h"

namespace ZeRad {

inline constexpr int READONLY_FILE_PATH_UNITS = 1536;
inline constexpr uint32_t READONLY_FILE_CACHE_BYTES = 131072;

// The reader thread's commands.
enum : int32_t {
  kReaderOpen = 0,
  kReaderCloseFile = 1,
  kReaderRead = 2,
  kReaderSeek = 3,
  kReaderEnd = 4,
};

// One open read-only file. A plain file calls the file functions directly; a threaded one (the
// read-ahead cache or background reads asked for) has a reader thread of its own that serves
// one command at a time. The owner writes a command and its parameters only while the idle
// event is signalled; the reader touches its file handle, the cache and the command's
// parameters only between a command and its idle signal, or while reading ahead, when the
// owner touches none of them. Position, size and the end-of-file flag belong to the owner.
struct READONLY_FILE {
  int32_t eof;
  uint64_t position;
  uint64_t size;
  int32_t backgroundRead;
  HANDLE file;
  int32_t threaded;
  int32_t useCache;
  DWORD threadId;
  HANDLE thread;
  HANDLE readerFile;  // the reader's own handle; null while no file is open
  HANDLE commandEvent;
  HANDLE idleEvent;
  int32_t command;
  int32_t threadEnded;
  int32_t openFailed;
  char16_t path[READONLY_FILE_PATH_UNITS];
  uint8_t* readTarget;
  uint64_t readPosition;
  uint64_t readBytes;  // after the command: the bytes the file read delivered
  uint64_t seekPosition;
  uint8_t* cache;
  uint64_t cachePosition;
  uint64_t cachedBytes;
};

// Disk set.
STREAM_VALUE DiskFile_Open(const char16_t* path, int useCache, int block, int backgroundRead);
int DiskFile_Close(STREAM_VALUE file);
int64_t DiskFile_Tell(STREAM_VALUE file);
int DiskFile_Seek(STREAM_VALUE file, int64_t offset, int origin);
size_t DiskFile_Read(void* buffer, size_t size, size_t count, STREAM_VALUE file);
int DiskFile_Eof(STREAM_VALUE file);
int DiskFile_IdleCheck(STREAM_VALUE file);
int DiskFile_ChDir(const char16_t* path);
int DiskFile_GetDir(char16_t* buffer);
int DiskFile_GetDirS(char16_t* buffer, size_t bufferBytes);
FIND_VALUE DiskFile_FindFirst(const char16_t* path, FILEINFO* info);
int DiskFile_FindNext(FIND_VALUE find, FILEINFO* info);
int DiskFile_FindClose(FIND_VALUE find);

// Windows level.
int File_ReadOnly_Open(READONLY_FILE* file, const char16_t* path, int useCache);
size_t File_ReadOnly_Read(void* buffer, size_t size, size_t count, READONLY_FILE* file);
int File_ReadOnly_Seek(READONLY_FILE* file, uint64_t position);
int File_ReadOnly_IdleCheck(READONLY_FILE* file);
int File_ReadOnly_Close(READONLY_FILE* file);
// The reader thread of a threaded file (its parameter is the file).
DWORD File_ReadOnly_ThreadProc(LPVOID file);
int File_ReadOnly_SetPosition(HANDLE file, uint64_t position);
int File_ReadOnly_SetCurrentDir(const char16_t* path);
int File_ReadOnly_GetCurrentDir(char16_t* buffer, size_t bufferBytes);
void File_FindDataToFileInfo(const WIN32_FIND_DATAW* data, FILEINFO* info);

// Local date and time of a FILETIME.
void ConvertFileTimeToLocalDate(uint64_t fileTime, DATETIME_FIELDS* out);

// Write-only files. A file is written beside its target under a temporary name and renamed
// over the target by File_Write_Close only when every write succeeded, so a failed write never
// leaves a truncated file in place of the old one.
struct WRITEONLY_FILE;
WRITEONLY_FILE* File_Write_Open(const char16_t* path);
// Closes the file; renames it over its target when every write succeeded. 0, or -1 when a
// write failed or the rename failed (the target is then left as it was).
int File_Write_Close(WRITEONLY_FILE* file);
int File_Write_Delete(const char16_t* path);
// 0, or -1 when the move fails.
int File_Write_Seek(WRITEONLY_FILE* file, int64_t offset, int origin);
// 0, or -1 on failure or short write (the file is then not renamed over its target).
int File_Write_Data(WRITEONLY_FILE* file, const void* buffer, size_t size, size_t* written);

// A new empty temporary file named after a unique temporary name, with "." and the extension
// appended when one is given; written in place (no rename on close). Null on failure.
WRITEONLY_FILE* File_CreateTemporaryFile(char16_t* pathOut, size_t pathBytes,
                                         const char16_t* extension);

}  // namespace ZeRad
