// Temporary allocator entry points over the C heap (see core_service_shims.h).
#include "library/core/core_service_shims.h"

#include <atomic>
#include <cstdlib>

namespace ZeRad {

namespace {
std::atomic<bool> g_failAllocations{false};
std::atomic<int> g_liveBlocks{0};
}  // namespace

void* CoreShim_MemAlloc(std::uint32_t size, const char*, int) {
  // A simulated failure returns before the count changes, because no block went out.
  if (g_failAllocations) return nullptr;
  void* block = std::malloc(size);
  if (block) ++g_liveBlocks;
  return block;
}

int CoreShim_MemFree(void* block) {
  // Null leaves before the count drops, so freeing the result of a failed allocation keeps the
  // live count balanced.
  if (block == nullptr) return 0;
  --g_liveBlocks;
  std::free(block);
  return 0;
}

void CoreShim_SetAllocFailure(bool fail) { g_failAllocations = fail; }

int CoreShim_LiveBlocks() { return g_liveBlocks; }

}  // namespace ZeRad
