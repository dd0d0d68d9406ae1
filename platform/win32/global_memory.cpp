// Global memory blocks of the Win32 stand-in (see global_memory.h).
#include "platform/win32/global_memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Puts a tagged header before each malloc block and hands out the header's address as the handle.
// The other calls go through one tag check before they use the header, and locking gives the
// address just behind it, so a handle must not be used as the data pointer.
constexpr std::uint64_t kGlobalMagic = 0x474C4F42414C4D45ull;

struct BlockHeader {
  std::uint64_t magic;
  SIZE_T size;
};

BlockHeader* HeaderOf(HGLOBAL block) {
  auto* header = static_cast<BlockHeader*>(block);
  return header != nullptr && header->magic == kGlobalMagic ? header : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // The 1 TiB cap also keeps the header addition below from overflowing.
  if (bytes > (SIZE_T{1} << 40)) return nullptr;
  // A request for 0 bytes still reserves one behind the header, while the recorded size stays 0.
  void* memory = std::malloc(sizeof(BlockHeader) + (bytes == 0 ? 1 : bytes));
  if (memory == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(memory);
  header->magic = kGlobalMagic;
  header->size = bytes;
  if ((flags & GMEM_ZEROINIT) != 0) std::memset(header + 1, 0, bytes);
  return header;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  BlockHeader* header = HeaderOf(block);
  // A handle returned unchanged signals failure; null signals success.
  if (header == nullptr) return block;
  header->magic = 0;
  std::free(header);
  return nullptr;
}

LPVOID GlobalLock(HGLOBAL block) {
  BlockHeader* header = HeaderOf(block);
  return header == nullptr ? nullptr : header + 1;
}

BOOL GlobalUnlock(HGLOBAL block) { return HeaderOf(block) != nullptr ? TRUE : FALSE; }

SIZE_T GlobalSize(HGLOBAL block) {
  BlockHeader* header = HeaderOf(block);
  return header == nullptr ? 0 : header->size;
}
