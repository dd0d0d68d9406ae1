// The replaceable table of file-system functions every library reader goes through
// (FILE_SYSTEM_FUNCS), its narrow-text form for callers that install their own, the small
// stream table loaders pair with a stream value (STREAM_FUNCS), and the find record (FILEINFO).
// Two default sets exist: the disk set (plain files) and the archive set (files inside packed
// archives, falling back to plain files); which one is installed follows the use-archive mode.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/core/clock.h"

namespace ZeRad {

// A stream: an opaque pointer-sized value only the set that opened it understands; 0 is none.
using STREAM_VALUE = uintptr_t;
// A find in progress; -1 is none.
using FIND_VALUE = intptr_t;
inline constexpr FIND_VALUE FIND_VALUE_NONE = -1;

inline constexpr int FILE_PATH_BUFFER_BYTES = 3072;  // GetDir's buffer, and converted paths

struct FILEINFO {
  char16_t name[260];
  int32_t isDirectory;
  uint64_t size;
  DATETIME_FIELDS creationTime;
  DATETIME_FIELDS lastWriteTime;
};

struct FILEINFO_NARROW {
  char name[260];
  int32_t isDirectory;
  uint64_t size;
  DATETIME_FIELDS creationTime;
  DATETIME_FIELDS lastWriteTime;
};

struct FILE_SYSTEM_FUNCS {
  STREAM_VALUE (*Open)(const char16_t* path, int useCache, int block, int backgroundRead);
  int (*Close)(STREAM_VALUE stream);
  int64_t (*Tell)(STREAM_VALUE stream);
  int (*Seek)(STREAM_VALUE stream, int64_t offset, int origin);
  size_t (*Read)(void* buffer, size_t size, size_t count, STREAM_VALUE stream);
  int (*Eof)(STREAM_VALUE stream);
  int (*IdleCheck)(STREAM_VALUE stream);
  int (*IsArchiveFile)(STREAM_VALUE stream);
  int (*ChDir)(const char16_t* path);
  int (*GetDir)(char16_t* buffer);
  int (*GetDirS)(char16_t* buffer, size_t bufferBytes);
  FIND_VALUE (*FindFirst)(const char16_t* path, FILEINFO* info);
  int (*FindNext)(FIND_VALUE find, FILEINFO* info);
  int (*FindClose)(FIND_VALUE find);
};

struct NARROW_FILE_SYSTEM_FUNCS {
  STREAM_VALUE (*Open)(const char* path, int useCache, int block, int backgroundRead);
  int (*Close)(STREAM_VALUE stream);
  int64_t (*Tell)(STREAM_VALUE stream);
  int (*Seek)(STREAM_VALUE stream, int64_t offset, int origin);
  size_t (*Read)(void* buffer, size_t size, size_t count, STREAM_VALUE stream);
  int (*Eof)(STREAM_VALUE stream);
  int (*IdleCheck)(STREAM_VALUE stream);
  int (*ChDir)(const char* path);
  int (*GetDir)(char* buffer);
  int (*GetDirS)(char* buffer, size_t bufferBytes);
  FIND_VALUE (*FindFirst)(const char* path, FILEINFO_NARROW* info);
  int (*FindNext)(FIND_VALUE find, FILEINFO_NARROW* info);
  int (*FindClose)(FIND_VALUE find);
};

struct STREAM_FUNCS {
  int64_t (*Tell)(STREAM_VALUE stream);
  int (*Seek)(STREAM_VALUE stream, int64_t offset, int origin);
  size_t (*Read)(void* buffer, size_t size, size_t count, STREAM_VALUE stream);
  int (*Eof)(STREAM_VALUE stream);
  int (*IdleCheck)(STREAM_VALUE stream);
  int (*Close)(STREAM_VALUE stream);
};

// Table management.
int ChangeStreamFunctionsWide(const FILE_SYSTEM_FUNCS* table);
int ChangeStreamFunctions(const NARROW_FILE_SYSTEM_FUNCS* table);
int SetUseArchive(int flag);
int IsStreamFunctionsDefault();
const FILE_SYSTEM_FUNCS* File_Stream_GetFileSystemFuncs();
const STREAM_FUNCS* File_Stream_GetFuncTable();
const STREAM_FUNCS* MemStream_GetFuncTable();
// The default sets (for tests and for callers that wrap them).
const FILE_SYSTEM_FUNCS* File_Stream_GetDiskSet();
const FILE_SYSTEM_FUNCS* File_Stream_GetArchiveSet();

// Forwarders through the current table, looked up at call time.
STREAM_VALUE File_Stream_Open(const char16_t* path, int useCache, int block, int backgroundRead);
int File_Stream_Close(STREAM_VALUE stream);
int64_t File_Stream_Tell(STREAM_VALUE stream);
int File_Stream_Seek(STREAM_VALUE stream, int64_t offset, int origin);
size_t File_Stream_Read(void* buffer, size_t size, size_t count, STREAM_VALUE stream);
int File_Stream_Eof(STREAM_VALUE stream);
int File_Stream_IdleCheck(STREAM_VALUE stream);
int File_Stream_IsArchiveFile(STREAM_VALUE stream);
int File_Stream_ChDir(const char16_t* path);
int File_Stream_GetCurrentDir(char16_t* buffer, size_t bufferBytes);
int FindCloseFileEntry(FIND_VALUE find);

// The engine's narrow-text find: FindFirstFileEntry + FindCloseFileEntry also tests whether a
// file exists, inside archives too.
FIND_VALUE FindFirstFileEntry(const char* path, FILEINFO_NARROW* info);
FIND_VALUE File_Stream_FindFirstNarrow(const char* path, FILEINFO_NARROW* info);
int FindNextFileEntry(FIND_VALUE find, FILEINFO_NARROW* info);

int FileInfo_NarrowToWide(const FILEINFO_NARROW* narrow, FILEINFO* wide);
int FileInfo_WideToNarrow(const FILEINFO* wide, FILEINFO_NARROW* narrow);

}  // namespace ZeRad
