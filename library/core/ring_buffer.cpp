// The ring buffer's reads and growth. Growth moves the stored bytes in queue order to the start
// of a larger block; a size that would not fit the 32-bit fields fails without touching the
// ring.
#include "library/core/ring_buffer.h"

#include <cstdint>
#include <cstring>

#include "library/core/format_output.h"
#include "library/core/log.h"
#include "library/core/memory.h"

namespace ZeRad {
namespace {

// Stores a byte queue in a circular block that grows on demand. Reserve makes room and straightens
// the queue, and Read copies bytes out across the wrap. Both first fold a position that has
// reached the end back to 0, and `stored` tells an empty ring from a full one, since the positions
// are equal in both cases.
void* RingAlloc(uint32_t bytes) { return ZERAD_ALLOC(bytes); }
void RingFree(void* p) { MemFree(p); }

void RingLogGrowthFailure(int64_t bytes) {
  if (bytes <= INT32_MAX) {
    const int size = static_cast<int>(bytes);
    ZERAD_FORMAT_CHECK(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", size);
    AppendLogFormatUtf16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %d byte)", size);
  } else {
    const long long size = bytes;
    ZERAD_FORMAT_CHECK(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %I64d byte)", size);
    AppendLogFormatUtf16(u"リングバッファの再確保に失敗しました(確保しようとしたサイズ %I64d byte)", size);
  }
}

}  // namespace

int RingBuffer_Initialize(RINGBUFFER* ring) {
  std::memset(ring, 0, sizeof *ring);
  return 0;
}

int RingBuffer_Terminate(RINGBUFFER* ring) {
  if (ring->data) RingFree(ring->data);
  std::memset(ring, 0, sizeof *ring);
  return 0;
}

RINGBUFFER* RingBuffer_WrapPositions(RINGBUFFER* ring) {
  if (ring->readPosition == ring->capacity) ring->readPosition = 0;
  if (ring->writePosition == ring->capacity) ring->writePosition = 0;
  return ring;
}

int RingBuffer_Reserve(RINGBUFFER* ring, int addBytes) {
  RingBuffer_WrapPositions(ring);
  if (static_cast<int64_t>(ring->capacity) >= static_cast<int64_t>(ring->stored) + addBytes) return 0;
  // Growing by half of what is stored plus 1000 spare bytes keeps reallocations rare: 2000 stored
  // and 500 asked for give 3000 + 500 + 1000 = 4500.
  const int64_t newCapacity = static_cast<int64_t>(ring->stored) * 3 / 2 + addBytes + 1000;
  if (newCapacity > INT32_MAX) {
    RingLogGrowthFailure(newCapacity);
    return -1;
  }
  auto* data = static_cast<uint8_t*>(RingAlloc(static_cast<uint32_t>(newCapacity)));
  if (!data) {
    // Unlike the size check above, a failed allocation empties the ring: the queued bytes are lost
    // and the record is left zeroed, ready for another Reserve.
    if (ring->data) RingFree(ring->data);
    std::memset(ring, 0, sizeof *ring);
    RingLogGrowthFailure(newCapacity);
    return -1;
  }
  const int32_t stored = ring->stored;
  if (stored > 0) {
    const int32_t first = ring->capacity - ring->readPosition;
    // When the queue wraps, the tail of the block goes first: capacity 100, read position 80 and
    // 50 stored copy 20 bytes, then 30 from the start.
    if (static_cast<int64_t>(ring->readPosition) + stored > ring->capacity) {
      std::memcpy(data, ring->data + ring->readPosition, static_cast<size_t>(first));
      std::memcpy(data + first, ring->data, static_cast<size_t>(stored - first));
    } else {
      std::memcpy(data, ring->data + ring->readPosition, static_cast<size_t>(stored));
    }
  }
  if (ring->data) RingFree(ring->data);
  ring->data = data;
  ring->capacity = static_cast<int32_t>(newCapacity);
  ring->readPosition = 0;
  ring->writePosition = stored;
  return 0;
}

int RingBuffer_Read(RINGBUFFER* ring, void* destination, int length, int peekOnly) {
  // The check comes before any copy, so a short queue never gives a partial read.
  if (ring->stored < length) return -1;
  RingBuffer_WrapPositions(ring);
  if (length <= 0) return 0;
  auto* out = static_cast<uint8_t*>(destination);
  const int32_t first = ring->capacity - ring->readPosition;
  if (static_cast<int64_t>(ring->readPosition) + length > ring->capacity) {
    std::memcpy(out, ring->data + ring->readPosition, static_cast<size_t>(first));
    std::memcpy(out + first, ring->data, static_cast<size_t>(length - first));
    if (!peekOnly) ring->readPosition = ring->readPosition + length - ring->capacity;
  } else {
    std::memcpy(out, ring->data + ring->readPosition, static_cast<size_t>(length));
    // This may leave the position equal to the capacity; the next WrapPositions call folds it to
    // 0.
    if (!peekOnly) ring->readPosition += length;
  }
  if (!peekOnly) ring->stored -= length;
  return 0;
}

}  // namespace ZeRad
