// A read cursor over a block of memory the caller owns, with the memory STREAM_FUNCS set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/files/stream_funcs.h"

namespace ZeRad {

struct MEM_STREAM {
  const void* data;
  uint32_t size;
  uint32_t position;
  int32_t eof;
};

// A new stream over image (not copied) from the library allocator, or null.
MEM_STREAM* MemStream_Open(const void* image, uint32_t size);
int MemStream_Close(STREAM_VALUE stream);
int64_t MemStream_Tell(STREAM_VALUE stream);
int MemStream_Seek(STREAM_VALUE stream, int64_t offset, int origin);
size_t MemStream_Read(void* buffer, size_t size, size_t count, STREAM_VALUE stream);
int MemStream_Eof(STREAM_VALUE stream);
int MemStream_IdleCheck(STREAM_VALUE stream);

}  // namespace ZeRad
