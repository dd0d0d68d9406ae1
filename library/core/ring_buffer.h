// RINGBUFFER: the library's growable byte queue. A producer makes room with RingBuffer_Reserve
// and writes at the write position itself; a consumer reads with RingBuffer_Read or takes bytes
// at the read position itself. Both direct accesses call RingBuffer_WrapPositions first.
#pragma once

#include <cstdint>

namespace ZeRad {

struct RINGBUFFER {
  uint8_t* data;          // storage from the library allocator, or null
  int32_t readPosition;   // oldest stored byte
  int32_t writePosition;  // where the next byte goes
  int32_t stored;         // bytes held
  int32_t capacity;       // bytes of storage
};

int RingBuffer_Initialize(RINGBUFFER* ring);
int RingBuffer_Terminate(RINGBUFFER* ring);
// A position equal to the capacity becomes 0.
RINGBUFFER* RingBuffer_WrapPositions(RINGBUFFER* ring);
// 0 when `addBytes` more bytes fit (growing the storage if needed); -1 when growing failed.
int RingBuffer_Reserve(RINGBUFFER* ring, int addBytes);
// Copies `length` bytes out (leaving them in place with peekOnly); -1 with nothing changed
// when fewer are stored.
int RingBuffer_Read(RINGBUFFER* ring, void* destination, int length, int peekOnly);

}  // namespace ZeRad
