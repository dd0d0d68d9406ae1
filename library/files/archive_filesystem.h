// The archive set of FILE_SYSTEM_FUNCS: a path may name a plain file or a file inside an archive
// named after one of its folders (the folder's path plus the archive extension). Archives are
// tried before plain files unless disk-first mode is on. Opened archives stay in a table of
// reference-counted entries; opened files live in a table of slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/files/stream_funcs.h"

namespace ZeRad {

inline constexpr int ARCHIVE_MAX_OPEN_ARCHIVES = 4096;
inline constexpr int ARCHIVE_MAX_OPEN_FILES = 32768;
inline constexpr uintptr_t ARCHIVE_STREAM_TAG = 0xF0000000u;

// Engine-facing settings (narrow char code).
int SetArchiveExtension(const char* extension);
int SetArchiveKeyString(const char* keyString);
int SetArchiveDiskFirst(int flag);
int PreloadArchiveFile(const char* path, int backgroundRead);
int ReleasePreloadedArchive(const char* path);

int Archive_Initialize();
int Archive_Terminate();

// The archive set.
STREAM_VALUE Archive_File_Open(const char16_t* path, int useCache, int block, int backgroundRead);
int Archive_File_Close(STREAM_VALUE stream);
int64_t Archive_File_Tell(STREAM_VALUE stream);
int Archive_File_Seek(STREAM_VALUE stream, int64_t offset, int origin);
size_t Archive_File_Read(void* buffer, size_t size, size_t count, STREAM_VALUE stream);
int Archive_File_Eof(STREAM_VALUE stream);
int Archive_File_IdleCheck(STREAM_VALUE stream);
int Archive_File_IsArchiveFile(STREAM_VALUE stream);
int Archive_File_ChDir(const char16_t* path);
int Archive_File_GetDir(char16_t* buffer);
int Archive_File_GetDirS(char16_t* buffer, size_t bufferBytes);
FIND_VALUE Archive_File_FindFirst(const char16_t* path, FILEINFO* info);
int Archive_File_FindNext(FIND_VALUE find, FILEINFO* info);
int Archive_File_FindClose(FIND_VALUE find);

// Internal steps, open for tests.
int Archive_FindForPath(const char16_t* path, int* index, char* innerPath, size_t innerBytes);
int Archive_OpenByPath(const char16_t* path, int hint, int wholeFile, int backgroundRead);
int Archive_CloseUnused(int all);
int Archive_FindOpenByPath(const char16_t* path);
int Archive_SetExtensionWide(const char16_t* extension);
// Number of archives in the open-archive table.
int Archive_GetOpenCount();

}  // namespace ZeRad
