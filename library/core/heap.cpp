// The library's heap: tagged, guarded blocks carved from system regions, free blocks in
// two-level segregated-fit lists (see heap.h). Damage is fatal: the heap writes what it found to
// the log and ends the process, because a broken heap cannot be trusted with another request.
#include "library/core/heap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "library/core/log.h"
#include "library/core/char_code.h"
#include "library/core/format_output.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZERAD_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZERAD_HEAP_ASAN 1
#endif
#endif

#if defined(ZERAD_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
// The sanitizer builds mark free bodies and slack bytes as off limits, so a stray access is
// reported at the moment it happens rather than when a guard is next checked.
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// The arguments are still evaluated and dropped, so values that exist only for these calls raise
// no unused warnings in ordinary builds.
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ZeRad {


namespace {

constexpr const char* kHeapLockSource = "DoRade";
constexpr uint32_t kTagBytes = sizeof(MemTag);
constexpr uint32_t kGuardBytes = 16;
// 144 is kBodyOffset (128) plus the rear guard (16). PoisonFreeBody subtracts both from an
// unsigned Size, so a free block smaller than this would wrap round to a huge length.
constexpr uint32_t kMinSplit = 144;        // smallest block worth splitting off
constexpr uint32_t kSearchExtra = 144;     // tag, guards and back-offset word
constexpr uint32_t kMinRegion = 1048576;
// The largest value of 24 bits, because a tag keeps the ID as 8 high and 16 low bits.
constexpr uint32_t kMaxId = 16777215;
constexpr uint8_t kGuardByte = 0xAA;
// Bytes from a tag to the first byte of a free block's body (tag, guard, back-offset word).
constexpr uint32_t kBodyOffset = 128;

// With a tag on a 16-byte boundary and an alignment of 16, this keeps the user address no more
// than 128 bytes past the tag, and keeps the tag and its front guard out of the part that is
// poisoned.
static_assert(kTagBytes + kGuardBytes + 4 <= kBodyOffset, "the tag must leave room for the guard");
static_assert(sizeof(HeapMemInfo) % 8 == 0);

// An alignment is any multiple of 16, such as 48, not only a power of two: a bit mask would round
// to the power of two below it and hand out addresses and sizes that are no multiple of it.
uint64_t AlignUp(uint64_t v, uint64_t a) { return (a & (a - 1)) == 0 ? (v + a - 1) & ~(a - 1) : (v + a - 1) / a * a; }
// Rounds down to a multiple of a, also when a is no power of two: 100 with an alignment of 48
// gives 96.
uint64_t AlignDown(uint64_t v, uint64_t a) { return (a & (a - 1)) == 0 ? v & ~(a - 1) : v / a * a; }
uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }

// Holds the heap's lock for a scope. The lock has to let its owner enter again: FreeMemory can
// reach SubHeapMemory through Release, and an allocation can reach Heap_AddRegion through Grow,
// and each of these takes it once more.
struct HeapLockGuard {
  explicit HeapLockGuard(HEAP* h) : heap(h) { Lock_Enter(&heap->lock, kHeapLockSource, __LINE__); }
  ~HeapLockGuard() { Lock_Leave(&heap->lock); }
  HEAP* heap;
};

bool IsUsed(const MemTag* t) { return (t->flags & kMemTagUsed) != 0; }
bool HasMagic(const MemTag* t) { return std::memcmp(t->magic, "DMEM", 4) == 0; }

// Alignment padding makes the distance between tag and user address vary, so Carve stores it in
// the four bytes just below the user address. A block whose user address is 128 bytes past its tag
// has 128 there. Nothing is checked here; callers test the magic afterwards.
MemTag* TagOfUser(void* user) {
  const uint32_t back = *reinterpret_cast<const uint32_t*>(Bytes(user) - 4);
  return reinterpret_cast<MemTag*>(Bytes(user) - back);
}

// Gives the first aligned address that leaves room for the tag, the front guard and the four-byte
// back offset.
uint8_t* UserAddressFor(MemTag* t, uint32_t align) {
  return reinterpret_cast<uint8_t*>(
      AlignUp(reinterpret_cast<uintptr_t>(t) + kTagBytes + kGuardBytes + 4, align));
}

// The rear guard is placed from Size, so Size must be final before this runs. It sits at the end
// of the block, not directly behind the user's bytes.
void WriteGuards(MemTag* t) {
  std::memset(Bytes(t) + kTagBytes, kGuardByte, kGuardBytes);
  std::memset(Bytes(t) + t->Size - kGuardBytes, kGuardByte, kGuardBytes);
}

bool GuardIntact(const uint8_t* p) {
  for (uint32_t i = 0; i < kGuardBytes; ++i) {
    if (p[i] != kGuardByte) return false;
  }
  return true;
}

bool GuardsIntact(MemTag* t) {
  return GuardIntact(Bytes(t) + kTagBytes) && GuardIntact(Bytes(t) + t->Size - kGuardBytes);
}

// Leaves the tag and both guards readable, because HeapErrorCheck and the merging in Release still
// read them while the block is free.
void PoisonFreeBody(MemTag* t) {
  HEAP_POISON(Bytes(t) + kBodyOffset, t->Size - kBodyOffset - kGuardBytes);
}
void UnpoisonFreeBody(MemTag* t) {
  HEAP_UNPOISON(Bytes(t) + kBodyOffset, t->Size - kBodyOffset - kGuardBytes);
}

// Splits the running ID over two fields: 65541 becomes high 1 and low 5. After 16777215 the
// counter starts again at 0, so an ID is not unique for ever. Free blocks use up IDs too.
void TakeId(HEAP* heap, MemTag* t) {
  const uint32_t id = heap->s.idCounter;
  t->idHigh = static_cast<uint8_t>(id >> 16);
  t->idLow = static_cast<uint16_t>(id);
  heap->s.idCounter = id >= kMaxId ? 0 : id + 1;
  t->time = heap->s.time;
}

void Stamp(HEAP* heap, MemTag* t, const char* file, int line) {
  std::memcpy(t->magic, "DMEM", 4);
  // Keeps only the two neighbour bits, which describe the block's place in its region. The rest,
  // among it the line bits of the previous owner, must go before the new line bits are merged in.
  t->flags = static_cast<uint8_t>(t->flags & (kMemTagHasNext | kMemTagHasPrev));
  t->flags |= kMemTagUsed;
  std::memset(t->name, 0, sizeof t->name);
  if (file == nullptr) {
    std::memcpy(t->name, "NoName", 6);
  } else {
    const size_t len = std::strlen(file);
    // Keeps the end of the path, where the file name is: "library/core/heap.cpp" has 21 characters
    // and is stored as "ary/core/heap.cpp".
    const size_t keep = len < 17 ? len : 17;
    std::memcpy(t->name, file + len - keep, keep);
  }
  t->heap = heap;
  // A negative line counts as 0. The low 16 bits go into the line field and the bits above them
  // into the flags, so 70000 leaves 4464 in the field and passes 1 on; FormatTagInfo puts the two
  // together again.
  const uint32_t l = line < 0 ? 0u : static_cast<uint32_t>(line);
  t->line = static_cast<uint16_t>(l);
  t->flags = static_cast<uint8_t>(t->flags | ((l >> 16) & kMemTagLineHighMask));
  TakeId(heap, t);
}

// Replaces all flags, so the caller must pass the neighbour bits that are to hold. Size, region
// and list links are left to the caller as well.
void StampFree(HEAP* heap, MemTag* t, uint8_t flags) {
  std::memcpy(t->magic, "DMEM", 4);
  std::memset(t->name, 0, sizeof t->name);
  std::memcpy(t->name, "Free", 4);
  t->flags = flags;
  t->line = 0;
  t->heap = heap;
  t->UserAddress = nullptr;
  t->userSize = 0;
  TakeId(heap, t);
}

// The tag list: every block of every region.
void TagInsertAfter(HEAP* heap, MemTag* t, MemTag* n) {
  // A split-off block goes right behind the block it was cut from, which keeps the blocks of one
  // region in address order. Release counts on this when it treats Prev and Next as the touching
  // neighbours.
  n->Prev = t;
  n->Next = t->Next;
  if (t->Next != nullptr) {
    t->Next->Prev = n;
  } else {
    heap->s.lastTag = n;
  }
  t->Next = n;
}

// Used for the first block of a new region. Prev and Next therefore also run across region
// borders, and only kMemTagHasPrev and kMemTagHasNext tell whether a neighbour really adjoins in
// memory.
void TagPushFront(HEAP* heap, MemTag* t) {
  t->Prev = nullptr;
  t->Next = heap->s.firstTag;
  if (heap->s.firstTag != nullptr) {
    heap->s.firstTag->Prev = t;
  } else {
    heap->s.lastTag = t;
  }
  heap->s.firstTag = t;
}

// Changes the list only. Whoever merges blocks must also carry over the size and the
// kMemTagHasNext bit of the block that goes away.
void TagUnlink(HEAP* heap, MemTag* t) {
  if (t->Prev != nullptr) {
    t->Prev->Next = t->Next;
  } else {
    heap->s.firstTag = t->Next;
  }
  if (t->Next != nullptr) {
    t->Next->Prev = t->Prev;
  } else {
    heap->s.lastTag = t->Prev;
  }
}

// The used list, in tag-list order.
void UsedInsertAfter(HEAP* heap, MemTag* after, MemTag* t) {
  // A null "after" puts the block at the front. The references let the same code serve an empty
  // list, where both ends come to point at t.
  MemTag*& first = heap->s.firstUsed;
  MemTag*& last = heap->s.lastUsed;
  t->listPrev = after;
  t->listNext = after != nullptr ? after->listNext : first;
  if (t->listNext != nullptr) {
    t->listNext->listPrev = t;
  } else {
    last = t;
  }
  if (after != nullptr) {
    after->listNext = t;
  } else {
    first = t;
  }
}

void UsedUnlink(HEAP* heap, MemTag* t) {
  if (t->listPrev != nullptr) {
    t->listPrev->listNext = t->listNext;
  } else {
    heap->s.firstUsed = t->listNext;
  }
  if (t->listNext != nullptr) {
    t->listNext->listPrev = t->listPrev;
  } else {
    heap->s.lastUsed = t->listPrev;
  }
  // A block uses the same two links for the used list and the free lists, so it must leave one
  // before it enters the other.
  t->listPrev = t->listNext = nullptr;
}

// The TLSF lists.
void TlsfInsert(HEAP* heap, MemTag* t) {
  int f = 0;
  int s = 0;
  // The class is worked out from Size and kept in the tag. Size must be final before the insert,
  // and must not change until TlsfRemove has taken the block out again.
  Heap_SizeClass(t->Size, &f, &s);
  t->FLI = static_cast<uint8_t>(f);
  t->SLI = static_cast<uint8_t>(s);
  MemTag*& head = heap->s.freeLists[f][s];
  t->listPrev = nullptr;
  t->listNext = head;
  if (head != nullptr) head->listPrev = t;
  head = t;
  // A bit is set exactly when its list, or its row of lists, holds something. AllocLocked searches
  // these bits instead of the lists and takes the head it finds without a null test.
  heap->s.firstLevelBits |= 1u << f;
  heap->s.secondLevelBits[f] |= 1u << s;
  PoisonFreeBody(t);
}

void TlsfRemove(HEAP* heap, MemTag* t) {
  // Uses the class stored at insertion rather than a new calculation, so the block is taken from
  // the list it is really in.
  const int f = t->FLI;
  const int s = t->SLI;
  if (t->listPrev != nullptr) {
    t->listPrev->listNext = t->listNext;
  } else {
    heap->s.freeLists[f][s] = t->listNext;
  }
  if (t->listNext != nullptr) t->listNext->listPrev = t->listPrev;
  t->listPrev = t->listNext = nullptr;
  if (heap->s.freeLists[f][s] == nullptr) {
    heap->s.secondLevelBits[f] &= ~(1u << s);
    if (heap->s.secondLevelBits[f] == 0) heap->s.firstLevelBits &= ~(1u << f);
  }
  UnpoisonFreeBody(t);
}

// Writes a message (a line of its own) and, when given, the info line of a block, then ends
// the process.
void PrintTagInfo(MemTag* t);

// Formats ASCII text for the info line, bounded to the buffer.
template <typename... Args>
int FormatAscii(char* out, size_t outBytes, const char* format, Args... args) {
  return Str_FormatN(CHARCODE_ASCII, 0, GetNarrowCharCode(), CHARCODE_UTF16LE, out,
                     static_cast<int>(outBytes), format, args...);
}

// Writes the message before the block's info line, so the message is already out if reading a
// damaged tag goes wrong. Does not return, which lets callers carry on below their checks without
// a failure path.
[[noreturn]] void Fatal(const char16_t* message, MemTag* infoTag) {
  ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"%s", message);
  char text[4096];
  if (CharCode_ConvertString(message, -1, CHARCODE_UTF16LE, text, sizeof text, CHARCODE_UTF8) > 0) {
    std::fprintf(stderr, "%s\n", text);
  }
  if (infoTag != nullptr) PrintTagInfo(infoTag);
  std::fflush(stderr);
  std::abort();
}

[[noreturn]] void FatalFormat(MemTag* infoTag, const char16_t* format, ...) {
  char16_t text[1024];
  va_list args;
  va_start(args, format);
  Str_FormatEngine(CHARCODE_UTF16LE, 1, GetNarrowCharCode(), CHARCODE_UTF16LE, text, 1024, format, args);
  va_end(args);
  Fatal(text, infoTag);
}

// Checks the arguments against the literal format at compile time, then ends the process.
#define HEAP_FATAL_FORMAT(tag, format, ...)                       \
  do {                                                            \
    ZERAD_FORMAT_CHECK(format __VA_OPT__(, ) __VA_ARGS__);        \
    FatalFormat(tag, format __VA_OPT__(, ) __VA_ARGS__);          \
  } while (0)

// Turns the free block t into a used one with its data at user, and gives what is left over back
// as a new free block. The caller holds the lock, t must be in a free list, and there must be room
// from user for reserved bytes and the rear guard.
void Carve(HEAP* heap, MemTag* t, uint8_t* user, uint32_t size, uint32_t reserved, const char* file,
           int line) {
  heap->s.UseTagNum += 1;
  t->UseHeapMem->UseMemTagCount += 1;
  // Comes before the writes below: it unpoisons the body, and it needs the free-list links before
  // UsedInsertAfter reuses them.
  TlsfRemove(heap, t);
  t->userSize = size;
  t->UserAddress = user;
  *reinterpret_cast<uint32_t*>(user - 4) = static_cast<uint32_t>(user - Bytes(t));
  Stamp(heap, t, file, line);
  // Looks back for the nearest used block so that the used list keeps the order of the tag list.
  // If there is none, the block becomes the first used one.
  MemTag* before = t->Prev;
  while (before != nullptr && !IsUsed(before)) before = before->Prev;
  UsedInsertAfter(heap, before, t);

  // With Size 1024, user at t + 128 and 112 reserved bytes, the split falls at t + 256 and a free
  // block of 768 remains. With Size 384 only 128 would remain, which is under kMinSplit, so t
  // keeps all 384.
  uint8_t* split = reinterpret_cast<uint8_t*>(
      AlignUp(reinterpret_cast<uintptr_t>(user) + reserved + kGuardBytes, 16));
  const uint32_t remainder = static_cast<uint32_t>(Bytes(t) + t->Size - split);
  if (remainder >= kMinSplit) {
    MemTag* n = reinterpret_cast<MemTag*>(split);
    // The new block inherits whether something follows, so this must read t's flag before
    // kMemTagHasNext is set on t below.
    StampFree(heap, n, static_cast<uint8_t>((t->flags & kMemTagHasNext) | kMemTagHasPrev));
    n->Size = remainder;
    n->UseHeapMem = t->UseHeapMem;
    WriteGuards(n);
    TagInsertAfter(heap, t, n);
    t->flags |= kMemTagHasNext;
    // Shrinks t only after the remainder has been measured from the old Size. The guards are then
    // rewritten because the end of the block has moved.
    t->Size = static_cast<uint32_t>(split - Bytes(t));
    WriteGuards(t);
    TlsfInsert(heap, n);
  } else {
    // A split takes one free block and makes another, so the free count stays as it was. Without a
    // split it drops by one, and the guards already at both ends of the block remain valid.
    heap->s.FreeTagNum -= 1;
  }
  // Runs after the split, so only t's final share moves from free to used; the remainder is still
  // counted as free.
  heap->s.TotalFreeSize -= t->Size;
  heap->s.TotalUseSize += t->Size;
  // Poisons the slack between the requested size and the rear guard. For 100 bytes rounded up to
  // 112 that is at least the last 12, so a sanitizer build catches an overrun of a single byte.
  HEAP_POISON(user + size, static_cast<size_t>(Bytes(t) + t->Size - kGuardBytes - (user + size)));
}

// Frees a block and joins it with the free blocks that touch it. With keepRegion, used when
// ReallocMemory resizes in place, it does not merge downwards, which would move the start of the
// block, and it keeps the region even if that is empty for the moment.
void Release(HEAP* heap, MemTag* t, bool keepRegion) {
  HeapMemInfo* region = t->UseHeapMem;
  heap->s.UseTagNum -= 1;
  region->UseMemTagCount -= 1;
  heap->s.FreeTagNum += 1;
  // Counted before any merging. A free neighbour's bytes are already in TotalFreeSize, so the
  // merges below change only the number of free blocks.
  heap->s.TotalUseSize -= t->Size;
  heap->s.TotalFreeSize += t->Size;
  t->flags = static_cast<uint8_t>(t->flags & ~kMemTagUsed);
  UsedUnlink(heap, t);
  HEAP_UNPOISON(Bytes(t) + kBodyOffset, t->Size - kBodyOffset - kGuardBytes);

  // The lower neighbour leaves its list before it grows, because its class depends on its size. It
  // then takes over t's kMemTagHasNext bit, as it now ends where t ended.
  if (!keepRegion && (t->flags & kMemTagHasPrev) != 0 && !IsUsed(t->Prev)) {
    MemTag* prev = t->Prev;
    TlsfRemove(heap, prev);
    prev->Size += t->Size;
    TagUnlink(heap, t);
    prev->flags = static_cast<uint8_t>((prev->flags & ~kMemTagHasNext) | (t->flags & kMemTagHasNext));
    heap->s.FreeTagNum -= 1;
    t = prev;
  }
  // The same towards higher addresses, with t already standing for the merged lower block if there
  // was one. Three free pieces in a row thus become a single block.
  if ((t->flags & kMemTagHasNext) != 0 && !IsUsed(t->Next)) {
    MemTag* next = t->Next;
    TlsfRemove(heap, next);
    t->Size += next->Size;
    t->flags = static_cast<uint8_t>((t->flags & ~kMemTagHasNext) | (next->flags & kMemTagHasNext));
    TagUnlink(heap, next);
    heap->s.FreeTagNum -= 1;
  }
  TlsfInsert(heap, t);
  // With no used block left, the merges have made the region one single free block, which is what
  // SubHeapMemory insists on. The tag lies inside that region, so t must not be touched after this
  // call.
  if (!keepRegion && region->UseMemTagCount == 0 && (region->flags & 1) != 0) {
    SubHeapMemory(heap, region->base);
  }
}

void* AllocLocked(HEAP* heap, uint32_t size, uint32_t alignment, const char* file, int line,
                  bool mayGrow);

// Adds a region when no free block is large enough, then allocates from it. The caller holds the
// lock throughout, so no other thread can take the new space in between. Returns null when the
// system refuses or the size passes 32 bits.
void* Grow(HEAP* heap, uint32_t reserved, uint32_t align, const char* file, int line) {
  int f = 0;
  int s = 0;
  Heap_SizeClass(reserved, &f, &s);
  if (++s == 32) {
    s = 0;
    ++f;
  }
  uint64_t e = reserved;
  for (;;) {
    // Each round adds one percent or 1 MiB, whichever is more: 10 MiB grows to 11 MiB, 200 MiB to
    // 202 MiB. This leaves space for the region header, tag and guards, and lifts the size towards
    // the class the search will start from.
    e += e / 100 > kMinRegion ? e / 100 : kMinRegion;
    if (e > 0xFFFFFFFFull) return nullptr;
    int ef = 0;
    int es = 0;
    Heap_SizeClass(static_cast<uint32_t>(e), &ef, &es);
    if (ef > f || es >= s) break;
  }
  // The margin makes the region larger than this request needs, so later requests find space too.
  // When the system refuses, it is halved until it falls below 1 MiB: a margin of 4 MiB is tried
  // as 4, 2 and 1 MiB, while a margin of 0 gets one try.
  uint64_t margin = heap->s.growthMargin;
  for (;;) {
    // A region whose size would not fit 32 bits counts as refused.
    const bool fits = e + margin + 31 <= 0xFFFFFFFFull;
    if (fits && Heap_AddRegion(heap, static_cast<uint32_t>(e + margin)) == 0) break;
    margin /= 2;
    if (margin < kMinRegion) return nullptr;
  }
  // Growing is not allowed a second time, so a request that still finds no block ends in null
  // instead of adding region after region.
  return AllocLocked(heap, reserved, align, file, line, false);
}

// Finds a free block through the two bit levels without walking a list, and hands it to Carve. The
// caller holds the lock. A size of 0, a size too large for 32 bits and a failed growth all give
// null.
void* AllocLocked(HEAP* heap, uint32_t size, uint32_t alignment, const char* file, int line,
                  bool mayGrow) {
  if (size == 0) return nullptr;
  // An alignment of 0 means the heap's default; others become a multiple of 16, so 1 gives 16, 20
  // gives 32 and 48 stays 48.
  const uint32_t align = alignment != 0 ? static_cast<uint32_t>(AlignUp(alignment < 16 ? 16 : alignment, 16))
                                        : heap->s.Aligned;
  const uint64_t reserved = AlignUp(size, align);
  // The block size to search for, with allowance for the tag, guards and the loss from aligning
  // the user address. For 100 bytes aligned to 16, reserved is 112, and 112 + 144 + 32 - 1 = 287
  // rounds down to 272.
  const uint64_t needed = AlignDown(reserved + kSearchExtra + 2ull * align - 1, align);
  if (needed > 0xFFFFFFFFull) return nullptr;

  int f = 0;
  int s = 0;
  Heap_SizeClass(static_cast<uint32_t>(needed), &f, &s);
  // Starts one class higher, because blocks in the request's own class may be smaller than the
  // request. From the next class on the first block of a list will do. Past the last of the 32
  // columns the search moves to the next row.
  if (++s == 32) {
    s = 0;
    ++f;
  }
  if (f >= 32) return nullptr;
  MemTag* t = heap->s.freeLists[f][s];
  if (t == nullptr) {
    // Masks off the columns below s and takes the lowest one left, the closest fit in this row.
    // With s at 5 and bits 6 and 8 set, it picks 6.
    const uint32_t above = heap->s.secondLevelBits[f] & (~0u << s);
    if (above != 0) {
      s = __builtin_ctz(above);
      t = heap->s.freeLists[f][s];
    } else {
      ++f;
      // Must be tested before the shift below, since shifting a 32-bit value by 32 is undefined.
      if (f >= 32) return nullptr;
      const uint32_t levels = heap->s.firstLevelBits & (~0u << f);
      if (levels == 0) {
        return mayGrow ? Grow(heap, static_cast<uint32_t>(reserved), align, file, line) : nullptr;
      }
      f = __builtin_ctz(levels);
      // A set first-level bit guarantees a nonzero row here. That matters because __builtin_ctz
      // has no defined result for 0.
      s = __builtin_ctz(heap->s.secondLevelBits[f]);
      t = heap->s.freeLists[f][s];
    }
  }
  uint8_t* user = UserAddressFor(t, align);
  // The class search should already have ensured enough room, so a block that is too small means
  // the lists are damaged, and the process ends before anything is written past it.
  if (static_cast<uint64_t>(Bytes(t) + t->Size - user) < reserved + kGuardBytes) {
    HEAP_FATAL_FORMAT(nullptr, u"TLSF カテゴリ構造エラー 2  MemTag->Size %d", static_cast<int>(t->Size));
  }
  Carve(heap, t, user, size, static_cast<uint32_t>(reserved), file, line);
  return user;
}

// Repeats the rounding Heap_AddRegion used to place the header, so the region's base address is
// enough to find it again.
HeapMemInfo* RegionHead(void* base) {
  return reinterpret_cast<HeapMemInfo*>(AlignUp(reinterpret_cast<uintptr_t>(base), 16));
}

void FreeRegionToSystem(HEAP* heap, HeapMemInfo* head) {
  if ((head->flags & 1) == 0) return;
  // The header lies inside the memory being released, so the system's record is copied to the
  // stack first.
  HeapRegionRecord record = head->platform;
  HEAP_UNPOISON(head->base, head->size);
  heap->s.regionFree(heap->s.userData, &record);
}

}  // namespace

// Starts the heap without any memory. The first region comes from Heap_AddRegion or from the first
// allocation, which grows the heap. The default alignment is rounded up to a multiple of 16, with
// 0 meaning 16.
int Heap_Initialize(HEAP* heap, uint32_t alignment, uint32_t growthMargin, void* userData,
                    HeapRegionAllocateFn allocate, HeapRegionGetAddressFn getAddress,
                    HeapRegionGetSizeFn getSize, HeapRegionFreeFn free) {
  heap->s = HeapState{};
  Lock_Initialize(&heap->lock);
  heap->s.growthMargin = growthMargin;
  heap->s.userData = userData;
  heap->s.regionAllocate = allocate;
  heap->s.regionGetAddress = getAddress;
  heap->s.regionGetSize = getSize;
  heap->s.regionFree = free;
  heap->s.Aligned = alignment == 0 ? 16u : static_cast<uint32_t>(AlignUp(alignment, 16));
  return 0;
}

// Gets memory from the system, puts the header at its start and makes the rest one free block.
// Returns -1 when the system refuses, which Grow answers with a smaller margin.
int Heap_AddRegion(HEAP* heap, uint32_t size) {
  HeapLockGuard guard(heap);
  // Asks for at least 1 MiB, plus spare bytes for bringing the base up to a 16-byte boundary:
  // 2097152 becomes 2097168. The sum is done in 64 bits so that a size near the 32-bit limit is
  // refused instead of wrapping.
  const uint64_t request = (static_cast<uint64_t>(size < kMinRegion ? kMinRegion : size) + 31) & ~15ull;
  HeapRegionRecord record{};
  if (request > 0xFFFFFFFFull ||
      heap->s.regionAllocate(heap->s.userData, &record, static_cast<uint32_t>(request)) < 0) {
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16, u"ヒープ用メモリの確保に失敗しました");
    return -1;
  }
  // The layout goes by the size the region reports, not by the size requested.
  const uint32_t regionSize = heap->s.regionGetSize(heap->s.userData, &record);
  uint8_t* base = static_cast<uint8_t*>(heap->s.regionGetAddress(heap->s.userData, &record));
  uint8_t* end = base + regionSize;

  HeapMemInfo* head = RegionHead(base);
  *head = HeapMemInfo{};
  head->flags = 1;
  head->platform = record;
  head->base = base;
  head->size = regionSize;
  head->alignedStart = Bytes(head);
  head->alignedSize = static_cast<uint32_t>((end - Bytes(head)) & ~static_cast<intptr_t>(15));
  head->firstTag = reinterpret_cast<MemTag*>(AlignUp(reinterpret_cast<uintptr_t>(head + 1), 16));
  // Rounded down to a multiple of 16. Splits are made on 16-byte boundaries too, so tags stay
  // aligned, which HeapErrorCheck tests.
  head->blockAreaSize =
      static_cast<uint32_t>((end - Bytes(head->firstTag)) & ~static_cast<intptr_t>(15));
  head->prev = nullptr;
  head->next = heap->s.regions;
  if (heap->s.regions != nullptr) heap->s.regions->prev = head;
  heap->s.regions = head;

  MemTag* t = head->firstTag;
  // Flags of 0 say that nothing adjoins on either side, which stops Release from merging across
  // the region's borders.
  StampFree(heap, t, 0);
  t->Size = head->blockAreaSize;
  t->UseHeapMem = head;
  WriteGuards(t);
  TagPushFront(heap, t);
  heap->s.FreeTagNum += 1;
  heap->s.TotalFreeSize += t->Size;
  TlsfInsert(heap, t);
  return 0;
}

void* Heap_Alloc(HEAP* heap, uint32_t size, uint32_t alignment, const char* sourceFile, int line) {
  HeapLockGuard guard(heap);
  return AllocLocked(heap, size, alignment, sourceFile, line, true);
}

// Null is accepted and does nothing. The magic is tested before the heap pointer is read from the
// tag, since both mean nothing if the address is not a block's; the guards and the used bit are
// then tested under the lock.
int FreeMemory(void* userAddress) {
  if (userAddress == nullptr) return 0;
  MemTag* t = TagOfUser(userAddress);
  if (!HasMagic(t)) {
    Fatal(u"FreeMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
          nullptr);
  }
  HEAP* heap = t->heap;
  HeapLockGuard guard(heap);
  if (!GuardsIntact(t)) {
    Fatal(u"FreeMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", t);
  }
  if (!IsUsed(t)) {
    Fatal(u"FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました", t);
  }
  Release(heap, t, false);
  return 0;
}

// Gives the size that was requested, not the larger size of the block. Null is not accepted here,
// as the word below the address is read at once.
uint32_t GetAllocSize(void* userAddress) {
  MemTag* t = TagOfUser(userAddress);
  if (!HasMagic(t)) {
    Fatal(u"GetAllocSize Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
          nullptr);
  }
  if (!IsUsed(t)) {
    Fatal(u"GetAllocSize Error : 解放済みのメモリに対して確保メモリサイズの取得を行おうとしました", t);
  }
  return t->userSize;
}

HEAP* Heap_FindOwner(void* userAddress) { return TagOfUser(userAddress)->heap; }

// Differs from the C library's realloc: a null address gives null instead of a new block, and a
// size of 0 gives null and leaves the block allocated. When no memory can be had, the result is
// null and the old block stays valid.
void* ReallocMemory(void* userAddress, uint32_t size, uint32_t alignment, const char* sourceFile,
                    int line) {
  if (userAddress == nullptr) return nullptr;
  MemTag* t = TagOfUser(userAddress);
  if (!HasMagic(t)) {
    Fatal(u"ReallocMemory Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
          nullptr);
  }
  HEAP* heap = t->heap;
  HeapLockGuard guard(heap);
  if (size == 0) return nullptr;
  const uint32_t align = alignment != 0 ? static_cast<uint32_t>(AlignUp(alignment < 16 ? 16 : alignment, 16))
                                        : heap->s.Aligned;
  // The block is checked before anything is done with it, also when its size stays: a freed
  // block must never be stamped back into use.
  if (!GuardsIntact(t)) {
    Fatal(u"ReallocMemory Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", t);
  }
  if (!IsUsed(t)) {
    Fatal(u"ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました", t);
  }
  uint8_t* user = Bytes(userAddress);
  if (size == t->userSize) {
    // Nothing moves, but the block takes the new caller's file and line, a new ID and the current
    // time.
    Stamp(heap, t, sourceFile, line);
    return user;
  }
  // Counts the bytes from the user address to the rear guard. A block of 256 with its data at 128
  // has 112, so growing to 110 fits in place; 200 needs 208 and fits only if the next block is
  // free and large enough.
  const uint64_t room = static_cast<uint64_t>(Bytes(t) + t->Size - kGuardBytes - user);
  const uint64_t need = AlignUp(size, align);
  const bool fitsHere = AlignDown(room, align) >= need;
  const bool fitsWithNext = (t->flags & kMemTagHasNext) != 0 && !IsUsed(t->Next) &&
                            AlignDown(room + t->Next->Size, align) >= need;
  if (fitsHere || fitsWithNext) {
    // Release joins the block with a free upper neighbour, and Carve cuts the new size from the
    // result at the same user address. Neither writes over the bytes being kept, so no copy is
    // needed, and a block that shrinks gives its tail back.
    Release(heap, t, true);
    Carve(heap, t, user, size, static_cast<uint32_t>(need), sourceFile, line);
    return user;
  }
  // Allocates before freeing, so a failure costs the caller nothing. The copy takes the smaller of
  // the two sizes, which keeps it inside both blocks.
  void* moved = AllocLocked(heap, size, align, sourceFile, line, true);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, user, t->userSize < size ? t->userSize : size);
  FreeMemory(user);
  return moved;
}

// Takes a whole region out of the heap and returns it to the system. A block still in use there
// ends the process, because its owner would be left with a dead address.
int SubHeapMemory(HEAP* heap, void* regionBase) {
  HeapLockGuard guard(heap);
  HeapMemInfo* head = RegionHead(regionBase);
  if (head->UseMemTagCount != 0) {
    HEAP_FATAL_FORMAT(nullptr,
                u"SubHeapMemory Error : 使用しているメモリタグがある状態でヒープメモリを外そうとしました  HeapMemInfo->UseMemTagCount:%d",
                head->UseMemTagCount);
  }
  MemTag* t = head->firstTag;
  if (IsUsed(t)) {
    Fatal(u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用メモリタグでした", t);
  }
  if (t->UseHeapMem != head) {
    HEAP_FATAL_FORMAT(t,
                u"SubHeapMemory Error : ヒープメモリを使用している先頭タグが使用しているヒープメモリ情報と一致しません MemTag->UseHeapMem:0x%016llx  HeapMemInfo:0x%016llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t->UseHeapMem)),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(head)));
  }
  // A first block as large as the whole area proves there is no other block in the region, so
  // unlinking this one tag is enough.
  if (t->Size != head->blockAreaSize) {
    Fatal(u"SubHeapMemory Error : ヒープメモリを使用している使用メモリタグが二つ以上あります", t);
  }
  // Tag and header both lie in the region, so the counters, the lists and the region chain must
  // all be put right before the memory is released.
  heap->s.TotalFreeSize -= t->Size;
  heap->s.FreeTagNum -= 1;
  TagUnlink(heap, t);
  TlsfRemove(heap, t);
  if (head->prev != nullptr) {
    head->prev->next = head->next;
  } else {
    heap->s.regions = head->next;
  }
  if (head->next != nullptr) head->next->prev = head->prev;
  FreeRegionToSystem(heap, head);
  return 0;
}

// Sets the time that TakeId stamps on blocks. Only 16 bits are kept, so 65536 seconds counts as 0
// again.
int Heap_SetTime(HEAP* heap, uint32_t seconds) {
  heap->s.time = static_cast<uint16_t>(seconds);
  return 0;
}

void Heap_PrintBlockInfo(void* userAddress) { PrintTagInfo(TagOfUser(userAddress)); }

namespace {

void FormatTagInfo(MemTag* t, char (&line)[512]) {
  const int lineNumber = t->line | ((t->flags & kMemTagLineHighMask) << 16);
  const int id = (t->idHigh << 16) | t->idLow;
  int n = FormatAscii(line, sizeof line,
                        "\tsize:%10d(%10.3fkb)  user size:%10d(%10.3fkb)  time:%05d  file:%-26s  line:%-6d  ID:%-5d  addr:%08llx",
                        static_cast<int>(t->Size), static_cast<double>(static_cast<float>(t->Size) / 1024.0f),
                        static_cast<int>(t->userSize),
                        static_cast<double>(static_cast<float>(t->userSize) / 1024.0f),
                        static_cast<int>(t->time), t->name, lineNumber, id,
                        static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t->UserAddress)));
  if (n < 0) n = 0;
  // Keeps the write position inside the buffer even if the formatter reports more characters than
  // fit.
  size_t used = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  // The first bytes of a live block are shown as they are at this moment. A dump after a failed
  // allocation runs while other threads may be writing their own blocks, and nothing orders
  // those writes with this read (a thread sanitizer reports it): the bytes shown may be
  // half-updated. They are only a hint for finding the block's owner, and the dump reads no
  // more than 16 bytes inside the block, which stays allocated under the heap lock held here.
  const uint32_t shown = t->userSize < 16 ? t->userSize : 16;
  const int k = FormatAscii(line + used, sizeof line - used, "  data:[");
  used += k > 0 ? static_cast<size_t>(k) : 0;
  // Each byte takes three characters and a terminator, so the loop stops while four would still
  // fit.
  for (uint32_t i = 0; i < shown && used + 4 < sizeof line; ++i) {
    const int w = FormatAscii(line + used, sizeof line - used, "%02x ", t->UserAddress[i]);
    used += w > 0 ? static_cast<size_t>(w) : 0;
  }
  if (shown > 0) --used;  // "]" goes over the last blank
  // Keeps room for the closing bracket, the line break and the terminator, whatever was written
  // before.
  if (used + 3 > sizeof line) used = sizeof line - 3;
  line[used] = ']';
  line[used + 1] = '\n';
  line[used + 2] = '\0';
}

void PrintTagInfo(MemTag* t) {
  char line[512];
  FormatTagInfo(t, line);
  AppendLogShiftJis(line);
}

}  // namespace

int Heap_DumpUsed(HEAP* heap) {
  HeapLockGuard guard(heap);
  for (MemTag* t = heap->s.firstUsed; t != nullptr; t = t->listNext) {
    Heap_PrintBlockInfo(t->UserAddress);
  }
  return 0;
}

// The sink runs with the heap locked and while the used list is being walked, so it must not
// allocate or free in this heap. The line is reused for each block and must be copied if it is to
// outlive the call.
int Heap_FormatUsedInfo(HEAP* heap, void (*sink)(void* context, const char* line), void* context) {
  HeapLockGuard guard(heap);
  for (MemTag* t = heap->s.firstUsed; t != nullptr; t = t->listNext) {
    char line[512];
    FormatTagInfo(t, line);
    sink(context, line);
  }
  return 0;
}

// Walks all the heap's lists under the lock and ends the process at the first contradiction; a
// return means that everything agreed. The time it takes grows with the number of blocks.
int HeapErrorCheck(HEAP* heap) {
  HeapLockGuard guard(heap);
  HeapState& h = heap->s;
  // Magic, bounds and guards come first, because the later passes trust each tag's size and links.
  for (MemTag* t = h.firstTag; t != nullptr; t = t->Next) {
    if (!HasMagic(t)) {
      Fatal(u"HeapErrorCheck Error : メモリタグの MagicID が不正です、誤ったメモリアドレスが渡されたか、メモリが破壊されています",
            nullptr);
    }
    const HeapMemInfo* r = t->UseHeapMem;
    if (Bytes(t) < Bytes(r->firstTag) || Bytes(t) + t->Size > Bytes(r->firstTag) + r->blockAreaSize) {
      Fatal(u"HeapErrorCheck Error : メモリタグが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", t);
    }
    if (!GuardsIntact(t)) {
      Fatal(u"HeapErrorCheck Error : デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます", t);
    }
  }
  uint64_t total = 0;
  for (MemTag* t = h.firstTag; t != nullptr; t = t->Next) {
    if ((reinterpret_cast<uintptr_t>(t) & 15) != 0) {
      Fatal(u"HeapErrorCheck Error : メモリタグのアラインが不正です  Heap->UseSeparateInfo = FALSE", t);
    }
    total += t->Size;
  }
  // Widened before the addition, since two 32-bit totals can add up to more than 32 bits hold.
  const uint64_t counted = static_cast<uint64_t>(h.TotalUseSize) + h.TotalFreeSize;
  if (total != counted) {
    HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   ( Heap->TotalUseSize + Heap->TotalFreeSize ):%lld",
                static_cast<long long>(total), static_cast<long long>(counted));
  }
  // The blocks must also fill the regions exactly, which exposes a block lost from the tag list
  // even when the counters agree with it.
  uint64_t areas = 0;
  for (HeapMemInfo* r = h.regions; r != nullptr; r = r->next) areas += r->blockAreaSize;
  if (total != areas) {
    HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : 総メモリサイズが一致しません  TotalSize:%lld   TotalSize2:%lld",
                static_cast<long long>(total), static_cast<long long>(areas));
  }
  // Where a flag claims a neighbour, the two blocks must touch with no gap or overlap. Links
  // across region borders carry no flag and are passed over.
  for (MemTag* t = h.firstTag; t != nullptr; t = t->Next) {
    if ((t->flags & kMemTagHasPrev) != 0 && Bytes(t->Prev) + t->Prev->Size != Bytes(t)) {
      HEAP_FATAL_FORMAT(t, u"HeapErrorCheck Error : メモリタグの連結情報が不正です  ( MemTag->Prev + MemTag->Prev->Size ):0x%016llx  MemTag:0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Bytes(t->Prev) + t->Prev->Size)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t)));
    }
    if ((t->flags & kMemTagHasNext) != 0 && Bytes(t) + t->Size != Bytes(t->Next)) {
      HEAP_FATAL_FORMAT(t, u"HeapErrorCheck Error : メモリタグの連結情報が不正です  MemTag->Next:0x%016llx  ( MemTag + MemTag->Size ):0x%016llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t->Next)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(Bytes(t) + t->Size)));
    }
  }
  // Release merges free neighbours at once, so two that touch mean a merge was missed.
  for (MemTag* t = h.firstTag; t != nullptr; t = t->Next) {
    if (IsUsed(t)) continue;
    if ((t->flags & kMemTagHasPrev) != 0 && !IsUsed(t->Prev)) {
      Fatal(u"HeapErrorCheck Error : 空きメモリタグが下位メモリアドレス方向に連続しています", t);
    }
    if ((t->flags & kMemTagHasNext) != 0 && !IsUsed(t->Next)) {
      Fatal(u"HeapErrorCheck Error : 空きメモリタグが上位メモリアドレス方向に連続しています", t);
    }
  }
  int useNum = 0;
  uint64_t useSize = 0;
  for (MemTag* t = h.firstUsed; t != nullptr; t = t->listNext) {
    if (!IsUsed(t)) Fatal(u"HeapErrorCheck Error : 使用メモリタグのリストの中に空きメモリタグがありました", t);
    ++useNum;
    useSize += t->Size;
  }
  if (useNum != h.UseTagNum) {
    HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : 使用メモリタグの数が一致しません  UseNum:%d  Heap->UseTagNum:%d", useNum,
                h.UseTagNum);
  }
  if (useSize != h.TotalUseSize) {
    HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : 使用メモリのサイズが一致しません  TotalUseSize:%lld  Heap->TotalUseSize:%lld",
                static_cast<long long>(useSize), static_cast<long long>(h.TotalUseSize));
  }
  int freeNum = 0;
  uint64_t freeSize = 0;
  // Checks the bits against the lists in both levels, then each free block's class against its
  // size. A block in the wrong list could be handed out for a request it cannot hold.
  for (int f = 0; f < 32; ++f) {
    if ((h.firstLevelBits & (1u << f)) == 0) continue;
    if (h.secondLevelBits[f] == 0) Fatal(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ１テーブルエラー", nullptr);
    for (int s = 0; s < 32; ++s) {
      if ((h.secondLevelBits[f] & (1u << s)) == 0) continue;
      if (h.freeLists[f][s] == nullptr) Fatal(u"HeapErrorCheck Error : TLSFエラー　　カテゴリ２テーブルエラー", nullptr);
      for (MemTag* t = h.freeLists[f][s]; t != nullptr; t = t->listNext) {
        int cf = 0;
        int cs = 0;
        Heap_SizeClass(t->Size, &cf, &cs);
        if (cf != f || cs != s) {
          HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグサイズエラー  MSB:%d  i:%d  SLI:%d  j:%d", cf, f,
                      cs, s);
        }
        if (t->FLI != f || t->SLI != s) {
          HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグカテゴリ情報エラー  MemTag->FLI:%d  MSB:%d  MemTag->SLI:%d  SLI:%d",
                      t->FLI, f, t->SLI, s);
        }
        if (IsUsed(t)) Fatal(u"HeapErrorCheck Error : TLSFエラー　　空きメモリタグリストに使用メモリタグが含まれていました", t);
        ++freeNum;
        freeSize += t->Size;
      }
    }
  }
  if (freeNum != h.FreeTagNum) {
    HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : 空きメモリタグの数が一致しません  FreeNum:%d  Heap->FreeTagNum:%d", freeNum,
                h.FreeTagNum);
  }
  if (freeSize != h.TotalFreeSize) {
    HEAP_FATAL_FORMAT(nullptr, u"HeapErrorCheck Error : 空きメモリのサイズが一致しません  TotalFreeSize:%lld  Heap->TotalFreeSize:%lld",
                static_cast<long long>(freeSize), static_cast<long long>(h.TotalFreeSize));
  }
  for (MemTag* t = h.firstUsed; t != nullptr; t = t->listNext) {
    if (reinterpret_cast<uintptr_t>(t->UserAddress) % h.Aligned != 0) {
      HEAP_FATAL_FORMAT(t, u"HeapErrorCheck Error : ユーザーメモリのアラインが指定されたアラインと異なります  MemTag->UserAddress:0x%016llx  Heap->Aligned:0x%08x",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(t->UserAddress)), h.Aligned);
    }
    // The back offset below the user address must still lead to this tag, otherwise a later
    // FreeMemory would look for the tag in the wrong place.
    if (TagOfUser(t->UserAddress) != t) {
      Fatal(u"HeapErrorCheck Error : ユーザーメモリが確保したヒープメモリの範囲にありません  Heap->UseSeparateInfo = FALSE", t);
    }
  }
  return 0;
}

// Returns the regions to the system whether or not blocks are still in use, so every address
// handed out from them is dead afterwards.
int Heap_Terminate(HEAP* heap) {
  {
    HeapLockGuard guard(heap);
    for (HeapMemInfo* r = heap->s.regions; r != nullptr;) {
      // Read before the release, because the header holding the link goes with the region.
      HeapMemInfo* next = r->next;
      FreeRegionToSystem(heap, r);
      r = next;
    }
    heap->s = HeapState{};
  }
  // The guard's scope has closed by now, so the lock is no longer held when it is deleted.
  Lock_Delete(&heap->lock);
  return 0;
}

}  // namespace ZeRad
