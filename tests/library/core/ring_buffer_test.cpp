// The ring buffer: reads across the wrap, peeks, growth in queue order and failed growth.
#include "library/core/ring_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace ZeRad;

namespace {

// Writes bytes at the write position the way the network receive path does.
void Produce(RINGBUFFER* ring, const char* bytes, int n) {
  ASSERT_EQ(RingBuffer_Reserve(ring, n), 0);
  RingBuffer_WrapPositions(ring);
  for (int i = 0; i < n; ++i) {
    ring->data[ring->writePosition] = static_cast<uint8_t>(bytes[i]);
    ring->writePosition = (ring->writePosition + 1) % ring->capacity;
  }
  ring->stored += n;
}

}  // namespace

TEST(RingBuffer, ReadsWithoutStorageAndShortReads) {
  RINGBUFFER ring;
  RingBuffer_Initialize(&ring);
  char out[16];
  EXPECT_EQ(RingBuffer_Read(&ring, out, 0, 0), 0);
  EXPECT_EQ(RingBuffer_Reserve(&ring, 0), 0);
  EXPECT_EQ(ring.data, nullptr);
  Produce(&ring, "abcdefghi", 9);
  EXPECT_EQ(ring.capacity, 1009);
  const RINGBUFFER before = ring;
  EXPECT_EQ(RingBuffer_Read(&ring, out, 10, 0), -1);
  EXPECT_EQ(std::memcmp(&before, &ring, sizeof ring), 0);
  RingBuffer_Terminate(&ring);
  EXPECT_EQ(ring.data, nullptr);
  EXPECT_EQ(ring.capacity, 0);
}

TEST(RingBuffer, ReadAcrossTheEndAndPeek) {
  uint8_t storage[8] = {'f', 'g', 'h', 'x', 'x', 'c', 'd', 'e'};
  RINGBUFFER ring{storage, 5, 4, 7, 8};
  char out[8] = {};
  ASSERT_EQ(RingBuffer_Read(&ring, out, 6, 1), 0);
  EXPECT_EQ(std::string(out, 6), "cdefgh");
  EXPECT_EQ(ring.readPosition, 5);
  ASSERT_EQ(RingBuffer_Read(&ring, out, 6, 0), 0);
  EXPECT_EQ(std::string(out, 6), "cdefgh");
  EXPECT_EQ(ring.readPosition, 3);
  EXPECT_EQ(ring.stored, 1);

  // A read ending exactly at the end leaves the position at the capacity; the next call wraps it.
  RINGBUFFER edge{storage, 5, 0, 3, 8};
  ASSERT_EQ(RingBuffer_Read(&edge, out, 3, 0), 0);
  EXPECT_EQ(edge.readPosition, 8);
  RingBuffer_WrapPositions(&edge);
  EXPECT_EQ(edge.readPosition, 0);
  EXPECT_EQ(edge.writePosition, 0);

  // A read of nothing is still a read: it wraps the positions first like every other one.
  RINGBUFFER empty{storage, 8, 8, 0, 8};
  ASSERT_EQ(RingBuffer_Read(&empty, out, 0, 0), 0);
  EXPECT_EQ(empty.readPosition, 0);
  EXPECT_EQ(empty.writePosition, 0);
}

TEST(RingBuffer, GrowthKeepsQueueOrder) {
  RINGBUFFER ring;
  RingBuffer_Initialize(&ring);
  char bytes[1005];
  for (int i = 0; i < 1005; ++i) bytes[i] = static_cast<char>(i % 251);
  Produce(&ring, bytes, 1005);  // a first reserve of n allocates n + 1000
  ASSERT_EQ(ring.capacity, 2005);
  char sink[2000];
  ASSERT_EQ(RingBuffer_Read(&ring, sink, 1000, 0), 0);
  Produce(&ring, bytes, 1005);  // fits; the write wraps past the end of the storage
  ASSERT_EQ(ring.stored, 1010);
  ASSERT_GT(ring.readPosition, ring.writePosition);

  ASSERT_EQ(RingBuffer_Reserve(&ring, 1000), 0);
  EXPECT_EQ(ring.capacity, 1010 * 3 / 2 + 1000 + 1000);
  EXPECT_EQ(ring.readPosition, 0);
  EXPECT_EQ(ring.writePosition, 1010);
  char out[1010];
  ASSERT_EQ(RingBuffer_Read(&ring, out, 1010, 0), 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(out[i], bytes[1000 + i]) << i;
  for (int i = 0; i < 1005; ++i) ASSERT_EQ(out[5 + i], bytes[i]) << i;

  // Room already there: nothing changes.
  uint8_t* data = ring.data;
  ASSERT_EQ(RingBuffer_Reserve(&ring, 10), 0);
  EXPECT_EQ(ring.data, data);
  RingBuffer_Terminate(&ring);
}

TEST(RingBuffer, GrowthBeyond32BitsFailsAndKeepsTheData) {
  RINGBUFFER ring;
  RingBuffer_Initialize(&ring);
  Produce(&ring, "abc", 3);
  EXPECT_EQ(RingBuffer_Reserve(&ring, INT_MAX), -1);
  EXPECT_EQ(ring.stored, 3);
  char out[3];
  ASSERT_EQ(RingBuffer_Read(&ring, out, 3, 0), 0);
  EXPECT_EQ(std::string(out, 3), "abc");
  RingBuffer_Terminate(&ring);
}
