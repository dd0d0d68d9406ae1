// The size limit of image buffers.
#include "library/image/image_memory.h"

#include <atomic>

namespace ZeRad {
namespace {
std::atomic<uint64_t> g_limit{kBaseImageMaxBytes};
}  // namespace

uint64_t ImageMem_Limit() { return g_limit.load(std::memory_order_relaxed); }

void ImageMem_SetLimitForTesting(uint64_t bytes) {
  g_limit.store(bytes < kBaseImageMaxBytes ? bytes : kBaseImageMaxBytes, std::memory_order_relaxed);
}

}  // namespace ZeRad
