// Stand-in for the few kernel32/winmm calls of the clock and the heap until the platform
// stand-in lands: virtual memory over mmap, the two clocks over the monotonic clock, Sleep.
// Kept in its own namespace so that it never clashes with the real stand-in.
#pragma once

#include <sys/mman.h>
#include <sched.h>
#include <time.h>

#include <cstddef>
#include <cstdint>

namespace ZeRad::pending {

inline void* VirtualAllocStub(size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}
inline void VirtualFreeStub(void* p, size_t size) { munmap(p, size); }

inline uint64_t MonotonicNanoseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
inline uint32_t timeGetTimeStub() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000ull); }
inline uint64_t QueryPerformanceCounterStub() { return MonotonicNanoseconds() / 100; }
inline uint64_t QueryPerformanceFrequencyStub() { return 10000000; }
inline void SleepStub(uint32_t ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  if (ms == 0) {
    sched_yield();
    return;
  }
  nanosleep(&ts, nullptr);
}

}  // namespace ZeRad::pending
