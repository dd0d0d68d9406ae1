// File handles: the engine's way of reading files. A File handle (type 17 of the handle manager)
// holds a stream of the current FILE_SYSTEM_FUNCS, so its path may name a plain file or a file
// inside an archive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/files/stream_funcs.h"

namespace ZeRad {

inline constexpr int FILE_HANDLE_MAX = 32768;

struct FILE_HANDLE_DATA {
  HANDLEHEAD Head;
  STREAM_FUNCS Funcs;
  STREAM_VALUE Stream;  // 0 when none
};

// Public (paths in the narrow char code). Open: a File handle, 0 on failure (-1 when the
// converted path's block cannot be had). Read: bytes read, 0 when queued (asynchronous loading
// on: the count then lands in the handle's async result), -1 for an invalid handle. Size: -1
// when the file cannot be opened. A handle is closed with Handle_Release.
int OpenFileHandle(const char* path, int backgroundRead);
int64_t ReadFromFileHandle(void* buffer, size_t size, int handle);
int64_t GetFileSizeByPath(const char* path);

int File_Handle_Open(const char16_t* path, int backgroundRead, int asyncLoad);
int File_Handle_OpenStream(int handle, const char16_t* path, int backgroundRead, int fromJob);
int64_t File_Handle_Read(int handle, void* buffer, size_t size, int asyncLoad);
int64_t File_Handle_ReadStream(int handle, void* buffer, size_t size, int fromJob);
// The jobs of asynchronous opens and reads: each ends the handle's load with its result (for
// a read, the bytes read; a failed open releases the handle).
void File_Handle_AsyncOpenJob(ASYNCJOB* job);
void File_Handle_AsyncReadJob(ASYNCJOB* job);
int File_Handle_Terminate(HANDLEHEAD* record);
void File_Handle_Dump(HANDLEHEAD* record);
int File_Initialize();
int File_Terminate();

}  // namespace ZeRad
