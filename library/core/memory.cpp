// The library's allocator (see memory.h): one lock over two heaps split by size, with the count
// and total of the blocks handed out. A failed request writes a dump of every live block; the
// dump is gathered under the memory lock and written after leaving it, so that a thread writing
// the log (which may allocate under the log lock) can never wait on us while we wait on it.
#include "library/core/memory.h"

#include <cstring>
#include <string>
#include <vector>

#include "library/core/clock.h"
#include "library/core/heap.h"
#include "library/core/format_output.h"
#include "library/core/log.h"
#include "library/core/threads.h"

namespace ZeRad {

namespace {

constexpr const char* kMemoryLockSource = "DaZodazu";
constexpr uint32_t kMarginA = 4194304;
constexpr uint32_t kMarginB = 33554432;

struct MemoryState {
  int lockReady = 0;
  TRACKED_LOCK lock;
  int initialized = 0;
  HEAP heapA;
  HEAP heapB;
  uint32_t totalSize = 0;
  int allocCount = 0;
};

MemoryState& Memory() {
  static MemoryState state;
  return state;
}

// The memory lock is set up by the first operation that needs it, once even when two threads
// come first at once (a test, or a tool, that allocates on several threads from the start): set
// up twice, the second set-up would reset a lock the first thread already held.
MemoryState& LockedState() {
  static MemoryState& ready = [] () -> MemoryState& {
    MemoryState& s = Memory();
    Lock_Initialize(&s.lock);
    s.lockReady = 1;
    return s;
  }();
  return ready;
}

struct MemoryLock {
  MemoryLock() : s(LockedState()) { Lock_Enter(&s.lock, kMemoryLockSource, __LINE__); }
  ~MemoryLock() { Lock_Leave(&s.lock); }
  MemoryState& s;
};

void* MemAllocBase(uint32_t size, const char* sourceFile, int line) {
  void* p = nullptr;
  {
    MemoryLock lock;
    MemoryState& s = lock.s;
    if (!s.initialized) Memory_Initialize();
    if (size == 0) size = 1;
    HEAP* heap = size <= kSmallHeapLimit ? &s.heapA : &s.heapB;
    p = Heap_Alloc(heap, size, 0, sourceFile, line);
    if (p != nullptr) {
      s.totalSize += GetAllocSize(p);
      s.allocCount += 1;
      return p;
    }
  }
  MemDump();
  MemCheck();
  return nullptr;
}

}  // namespace

void* MemAlloc(uint32_t size, const char* sourceFile, int line) {
  return MemAllocBase(size, sourceFile, line);
}

void* MemAllocZeroed(uint32_t size, const char* sourceFile, int line) {
  void* p = MemAllocBase(size, sourceFile, line);
  if (p != nullptr) std::memset(p, 0, size);
  return p;
}

void* MemRealloc(void* pointer, uint32_t size, const char* sourceFile, int line) {
  if (pointer == nullptr) return MemAllocBase(size, sourceFile, line);
  {
    MemoryLock lock;
    const uint32_t old = GetAllocSize(pointer);
    void* q = ReallocMemory(pointer, size, 0, sourceFile, line);
    if (q != nullptr) {
      lock.s.totalSize = lock.s.totalSize - old + GetAllocSize(q);
      return q;
    }
  }
  MemDump();
  return nullptr;
}

int MemFree(void* pointer) {
  if (pointer == nullptr) return 0;
  MemoryLock lock;
  const uint32_t size = GetAllocSize(pointer);
  lock.s.totalSize -= size;
  lock.s.allocCount -= 1;
  FreeMemory(pointer);
  return 0;
}

int MemDump() {
  std::vector<std::string> lines;
  uint32_t total = 0;
  int count = 0;
  {
    MemoryLock lock;
    auto sink = [](void* context, const char* line) {
      static_cast<std::vector<std::string>*>(context)->emplace_back(line);
    };
    if (lock.s.initialized) {
      Heap_FormatUsedInfo(&lock.s.heapA, sink, &lines);
      Heap_FormatUsedInfo(&lock.s.heapB, sink, &lines);
    }
    total = lock.s.totalSize;
    count = lock.s.allocCount;
  }
  AppendLogWide(u"\n");
  AppendLogWide(u"Alloc memory dump\n");
  for (const std::string& line : lines) AppendLogShiftJis(line.c_str());
  ZERAD_CHECKED_FORMAT(AppendLogFormatWide, u"\tTotal size:%d(%.3fkb)  Alloc num:%d", static_cast<int>(total),
                      static_cast<double>(static_cast<float>(total) / 1024.0f), count);
  AppendLogWide(u"\n");
  return 0;
}

int MemCheck() {
  MemoryLock lock;
  if (lock.s.initialized) {
    HeapErrorCheck(&lock.s.heapA);
    HeapErrorCheck(&lock.s.heapB);
  }
  return 0;
}

int GetAllocCount() { return Memory().allocCount; }

uint32_t GetAllocTotalSize() { return Memory().totalSize; }

int Memory_Initialize() {
  MemoryLock lock;
  MemoryState& s = lock.s;
  if (s.initialized) return 0;
  s.initialized = 1;
  Heap_Initialize(&s.heapA, 16, kMarginA, nullptr, HeapRegion_Allocate, HeapRegion_GetAddress,
                  HeapRegion_GetSize, HeapRegion_Free);
  Heap_Initialize(&s.heapB, 16, kMarginB, nullptr, HeapRegion_Allocate, HeapRegion_GetAddress,
                  HeapRegion_GetSize, HeapRegion_Free);
  return 0;
}

int Memory_Process() {
  MemoryLock lock;
  const uint32_t seconds = static_cast<uint32_t>(GetTimeMilliseconds()) / 1000;
  if (lock.s.initialized) {
    Heap_SetTime(&lock.s.heapA, seconds);
    Heap_SetTime(&lock.s.heapB, seconds);
  }
  return 0;
}

int Memory_Terminate() {
  MemoryLock lock;
  MemoryState& s = lock.s;
  if (!s.initialized) return 0;
  s.initialized = 0;
  Heap_Terminate(&s.heapA);
  Heap_Terminate(&s.heapB);
  return 0;
}

}  // namespace ZeRad
