// Memory streams: reads never pass the block's end; a read of less than one element left copies
// the remaining bytes and reports one element, as the image loaders expect.
#include "library/files/memory_stream.h"

#include <cstring>

#include "library/core/memory.h"

namespace ZeRad {

namespace {

MEM_STREAM* AsMem(STREAM_VALUE stream) { return reinterpret_cast<MEM_STREAM*>(stream); }

}  // namespace

MEM_STREAM* MemStream_Open(const void* image, uint32_t size) {
  auto* stream = static_cast<MEM_STREAM*>(ZERAD_ALLOC(sizeof(MEM_STREAM)));
  if (stream == nullptr) return nullptr;
  *stream = MEM_STREAM{image, size, 0, 0};
  return stream;
}

int MemStream_Close(STREAM_VALUE stream) {
  MemFree(AsMem(stream));
  return 0;
}

int64_t MemStream_Tell(STREAM_VALUE stream) { return AsMem(stream)->position; }

int MemStream_Seek(STREAM_VALUE stream, int64_t offset, int origin) {
  MEM_STREAM* mem = AsMem(stream);
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = int64_t{mem->position} + offset; break;
    case 2: target = int64_t{mem->size} + offset; break;
    default: target = 0; break;
  }
  if (target < 0) target = 0;
  if (target > int64_t{mem->size}) target = mem->size;
  mem->position = static_cast<uint32_t>(target);
  mem->eof = 0;
  return 0;
}

size_t MemStream_Read(void* buffer, size_t size, size_t count, STREAM_VALUE stream) {
  MEM_STREAM* mem = AsMem(stream);
  if (mem->position == mem->size) {
    mem->eof = 1;
    return 0;
  }
  // A read of no elements copies nothing: the caller's buffer may have no room at all (the rest
  // of the data below is copied only for a last, partial element of a read of one or more).
  if (count == 0) return 0;
  // Elements of no bytes always fit, all of them, and move nothing.
  if (size == 0) return count;
  const size_t remaining = mem->size - mem->position;
  if (count > remaining / size) count = remaining / size;
  const auto* from = static_cast<const uint8_t*>(mem->data) + mem->position;
  if (count > 0) {
    std::memcpy(buffer, from, count * size);
    mem->position += static_cast<uint32_t>(count * size);
    mem->eof = 0;
    return count;
  }
  std::memcpy(buffer, from, remaining);
  mem->position = mem->size;
  mem->eof = 0;
  return 1;
}

int MemStream_Eof(STREAM_VALUE stream) { return AsMem(stream)->eof; }

int MemStream_IdleCheck(STREAM_VALUE) { return 1; }

}  // namespace ZeRad
