// Tests of the tagged TLSF heap on a private heap instance: block layout and splitting, merging,
// regions coming and going, tag contents, reallocation in place, a randomized workload checked
// by the heap's own consistency check, and the fatal paths (death tests).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "library/core/heap.h"
#include "library/core/log.h"

namespace ZeRad {
namespace {

MemTag* TagOf(void* user) {
  uint32_t back = 0;
  std::memcpy(&back, static_cast<uint8_t*>(user) - 4, 4);
  return reinterpret_cast<MemTag*>(static_cast<uint8_t*>(user) - back);
}

uint32_t IdOf(const MemTag* t) { return (static_cast<uint32_t>(t->idHigh) << 16) | t->idLow; }

class HeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log_SetOutputEnabled(0);
    Heap_Initialize(&heap_, 16, 4194304, nullptr, HeapRegion_Allocate, HeapRegion_GetAddress,
                    HeapRegion_GetSize, HeapRegion_Free);
  }
  void TearDown() override { Heap_Terminate(&heap_); }
  void* Alloc(uint32_t n, const char* file = "heap_test.cpp", int line = 1) {
    return Heap_Alloc(&heap_, n, 0, file, line);
  }
  HEAP heap_;
};

TEST_F(HeapTest, FirstAllocationOfARegionRecordsTheReservedSize) {
  void* first = Alloc(10);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetAllocSize(first), 16u);  // the retry after growing asks for R
  void* second = Alloc(10);
  EXPECT_EQ(GetAllocSize(second), 10u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 16, 0u);
  EXPECT_EQ(heap_.s.UseTagNum, 2);
  HeapErrorCheck(&heap_);
}

TEST_F(HeapTest, SplitBlockEndsSixteenBytesAfterTheReservedArea) {
  void* pin = Alloc(64);
  uint8_t* u = static_cast<uint8_t*>(Alloc(100));
  MemTag* t = TagOf(u);
  EXPECT_EQ(u - reinterpret_cast<uint8_t*>(t), 128);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t) + t->Size, u + 112 + 16);
  EXPECT_EQ(t->userSize, 100u);
  ASSERT_TRUE(t->flags & kMemTagHasNext);
  EXPECT_STREQ(t->Next->name, "Free");
  FreeMemory(u);
  FreeMemory(pin);
}

// A free block of 1152 bytes (a 1000-byte block between two used ones, freed) is carved for a
// reserved size that leaves 144 or 128 bytes behind.
TEST_F(HeapTest, RemainderSplitsOnlyFromOneHundredFortyFourBytes) {
  struct Case {
    uint32_t request;
    bool splits;
  };
  for (const Case c : {Case{864, true}, Case{880, false}}) {
    void* before = Alloc(32);
    void* hole = Alloc(1000);
    void* after = Alloc(32);
    MemTag* holeTag = TagOf(hole);
    ASSERT_EQ(holeTag->Size, 1152u);
    FreeMemory(hole);
    uint8_t* u = static_cast<uint8_t*>(Alloc(c.request));
    ASSERT_EQ(TagOf(u), holeTag) << c.request;
    EXPECT_EQ(holeTag->Size, c.splits ? 1008u : 1152u) << c.request;
    EXPECT_EQ((holeTag->Next->flags & kMemTagUsed) == 0, c.splits) << c.request;
    HeapErrorCheck(&heap_);
    FreeMemory(u);
    FreeMemory(before);
    FreeMemory(after);
  }
}

TEST_F(HeapTest, FreeingBetweenTwoFreeBlocksMergesAllThree) {
  void* a = Alloc(200);
  void* b = Alloc(300);
  void* c = Alloc(400);
  void* pin = Alloc(16);
  const uint32_t total = TagOf(a)->Size + TagOf(b)->Size + TagOf(c)->Size;
  FreeMemory(a);
  FreeMemory(c);
  const int freeBefore = heap_.s.FreeTagNum;
  FreeMemory(b);
  EXPECT_EQ(heap_.s.FreeTagNum, freeBefore - 1);
  MemTag* merged = heap_.s.firstTag;
  EXPECT_FALSE(merged->flags & kMemTagUsed);
  EXPECT_EQ(merged->Size, total);
  HeapErrorCheck(&heap_);
  FreeMemory(pin);
}

TEST_F(HeapTest, LastFreeOfARegionGivesItBack) {
  void* a = Alloc(1000);
  ASSERT_NE(heap_.s.regions, nullptr);
  FreeMemory(a);
  EXPECT_EQ(heap_.s.regions, nullptr);
  EXPECT_EQ(heap_.s.FreeTagNum, 0);
  EXPECT_EQ(heap_.s.TotalFreeSize, 0u);
  EXPECT_EQ(heap_.s.firstTag, nullptr);
}

TEST_F(HeapTest, TagRecordsTheTailOfTheSourcePathAndTheLine) {
  const char* longPath = "library/graphics/some_long_folder/a_file.cpp";  // 44 bytes
  ASSERT_EQ(std::strlen(longPath), 44u);
  void* a = Alloc(8, longPath, 262143);
  void* b = Alloc(8, "exactly_17_bytes.", 5);
  void* c = Alloc(8, nullptr, -7);
  EXPECT_EQ(std::string(TagOf(a)->name), std::string(longPath).substr(44 - 17));
  EXPECT_EQ(TagOf(a)->line | ((TagOf(a)->flags & kMemTagLineHighMask) << 16), 262143);
  EXPECT_STREQ(TagOf(b)->name, "exactly_17_bytes.");
  EXPECT_STREQ(TagOf(c)->name, "NoName");
  EXPECT_EQ(TagOf(c)->line, 0);
  FreeMemory(a);
  FreeMemory(b);
  FreeMemory(c);
}

TEST_F(HeapTest, AllocationIdWrapsToZero) {
  void* pin = Alloc(16);
  heap_.s.idCounter = 16777215;
  void* a = Alloc(16);
  EXPECT_EQ(IdOf(TagOf(a)), 16777215u);
  EXPECT_EQ(heap_.s.idCounter, 1u);  // the free tail split off after it took id 0
  EXPECT_EQ(IdOf(TagOf(a)->Next), 0u);
  FreeMemory(a);
  FreeMemory(pin);
}

TEST_F(HeapTest, ReallocKeepsTheAddressWhereItCan) {
  void* pin = Alloc(16);
  uint8_t* a = static_cast<uint8_t*>(Alloc(100));
  std::memset(a, 0x5C, 100);
  const uint32_t id = IdOf(TagOf(a));
  // Same size: same address, a new id.
  EXPECT_EQ(ReallocMemory(a, 100, 0, "x.cpp", 2), a);
  EXPECT_NE(IdOf(TagOf(a)), id);
  // Growing into the free neighbour keeps the address and the data.
  uint8_t* grown = static_cast<uint8_t*>(ReallocMemory(a, 5000, 0, "x.cpp", 3));
  EXPECT_EQ(grown, a);
  EXPECT_EQ(GetAllocSize(grown), 5000u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(grown[i], 0x5C);
  // Shrinking splits the tail off again.
  EXPECT_EQ(ReallocMemory(grown, 50, 0, "x.cpp", 4), a);
  EXPECT_EQ(TagOf(a)->Size, 128u + 64u + 16u);
  // Size 0 fails and leaves the block alone.
  EXPECT_EQ(ReallocMemory(a, 0, 0, "x.cpp", 5), nullptr);
  EXPECT_EQ(GetAllocSize(a), 50u);
  HeapErrorCheck(&heap_);
  FreeMemory(a);
  FreeMemory(pin);
}

TEST_F(HeapTest, ReallocMovesWhenTheNeighbourIsUsed) {
  uint8_t* a = static_cast<uint8_t*>(Alloc(64));
  void* blocker = Alloc(64);
  for (int i = 0; i < 64; ++i) a[i] = static_cast<uint8_t>(i);
  uint8_t* moved = static_cast<uint8_t*>(ReallocMemory(a, 4096, 0, "x.cpp", 1));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, a);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(moved[i], i);
  HeapErrorCheck(&heap_);
  FreeMemory(moved);
  FreeMemory(blocker);
}

// Any multiple of 16 is an alignment, not only the powers of two: each block's user address is
// a multiple of it, with room for the size raised to a multiple of it before the end guard, and
// so is a block moved or kept by a reallocation with it.
TEST_F(HeapTest, AlignmentsThatAreNoPowerOfTwo) {
  std::vector<void*> blocks;
  for (uint32_t align : {32u, 48u, 80u, 96u, 208u}) {
    for (uint32_t n : {1u, 47u, 48u, 100u, 1000u}) {
      auto* u = static_cast<uint8_t*>(Heap_Alloc(&heap_, n, align, "x.cpp", 1));
      ASSERT_NE(u, nullptr) << align << " " << n;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(u) % align, 0u) << align << " " << n;
      const MemTag* t = TagOf(u);
      const uint32_t reserved = (n + align - 1) / align * align;
      EXPECT_LE(u + reserved + 16, reinterpret_cast<const uint8_t*>(t) + t->Size) << align << " " << n;
      std::memset(u, 0x3C, n);
      blocks.push_back(u);
    }
    auto* grown = static_cast<uint8_t*>(ReallocMemory(blocks.back(), 3000, align, "x.cpp", 2));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grown) % align, 0u) << align;
    blocks.back() = grown;
    HeapErrorCheck(&heap_);
  }
  for (void* u : blocks) FreeMemory(u);
  // A heap whose own alignment is 48 passes its consistency check, which asks for multiples of it.
  HEAP heap;
  Heap_Initialize(&heap, 48, 4194304, nullptr, HeapRegion_Allocate, HeapRegion_GetAddress, HeapRegion_GetSize,
                  HeapRegion_Free);
  std::vector<void*> own;
  for (uint32_t n : {1u, 30u, 64u, 500u}) {
    own.push_back(Heap_Alloc(&heap, n, 0, "x.cpp", 3));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(own.back()) % 48, 0u) << n;
  }
  HeapErrorCheck(&heap);
  for (void* u : own) FreeMemory(u);
  Heap_Terminate(&heap);
}

TEST_F(HeapTest, SizesThatWouldWrapFail) {
  for (uint32_t n : {0xFFFFFFFFu, 0xFFFFFF70u, 0xFFFF0000u}) {
    EXPECT_EQ(Alloc(n), nullptr) << n;
  }
  EXPECT_EQ(Alloc(0), nullptr);
  void* a = Alloc(32);
  EXPECT_EQ(ReallocMemory(a, 0xFFFFFFF8u, 0, "x.cpp", 1), nullptr);
  EXPECT_EQ(GetAllocSize(a), 32u);
  FreeMemory(a);
}

TEST_F(HeapTest, RandomWorkloadKeepsTheHeapConsistent) {
  std::mt19937 random(1234);
  struct Block {
    uint8_t* p;
    uint32_t n;
    uint8_t fill;
  };
  std::vector<Block> live;
  for (int op = 0; op < 4000; ++op) {
    const int kind = static_cast<int>(random() % 10);
    if (kind < 5 || live.empty()) {
      const uint32_t n = 1 + random() % (random() % 8 == 0 ? 300000 : 2000);
      auto* p = static_cast<uint8_t*>(Alloc(n));
      ASSERT_NE(p, nullptr);
      const uint8_t fill = static_cast<uint8_t>(random());
      std::memset(p, fill, n);
      live.push_back({p, n, fill});
    } else {
      const size_t i = random() % live.size();
      Block& b = live[i];
      for (uint32_t k = 0; k < b.n; k += 97) ASSERT_EQ(b.p[k], b.fill);
      if (kind < 8) {
        FreeMemory(b.p);
        live[i] = live.back();
        live.pop_back();
      } else {
        const uint32_t n = 1 + random() % 5000;
        auto* q = static_cast<uint8_t*>(ReallocMemory(b.p, n, 0, "x.cpp", op));
        ASSERT_NE(q, nullptr);
        const uint32_t kept = n < b.n ? n : b.n;
        for (uint32_t k = 0; k < kept; k += 31) ASSERT_EQ(q[k], b.fill);
        std::memset(q, b.fill, n);
        b.p = q;
        b.n = n;
      }
    }
    if (op % 250 == 0) HeapErrorCheck(&heap_);
  }
  HeapErrorCheck(&heap_);
  for (Block& b : live) FreeMemory(b.p);
  EXPECT_EQ(heap_.s.regions, nullptr);
}

TEST_F(HeapTest, SizeClasses) {
  struct Case {
    uint32_t n;
    int f;
    int s;
  };
  for (const Case c : {Case{144, 7, 4}, Case{272, 8, 2}, Case{1024, 10, 0}, Case{1152, 10, 4},
                       Case{0xFFFFFFFFu, 31, 31}, Case{20, 4, 0}}) {
    int f = -1;
    int s = -1;
    Heap_SizeClass(c.n, &f, &s);
    EXPECT_EQ(f, c.f) << c.n;
    EXPECT_EQ(s, c.s) << c.n;
  }
}

using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, DoubleFreeEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* pin = Alloc(16);
        void* a = Alloc(32);
        void* pin2 = Alloc(16);
        FreeMemory(a);
        FreeMemory(a);
        (void)pin;
        (void)pin2;
      },
      "FreeMemory Error : 解放済みのメモリに対して再度解放しようとしました");
}

TEST_F(HeapDeathTest, SmashedEndGuardIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* guardMessage = "デバッグ領域の破壊を確認しました、メモリの不正なアクセスが発生したことが考えられます";
  EXPECT_DEATH(
      {
        void* pin = Alloc(16);
        auto* a = static_cast<uint8_t*>(Alloc(96));
        a[96] = 0;  // first byte of the end guard
        FreeMemory(a);
        (void)pin;
      },
      std::string("FreeMemory Error : ") + guardMessage);
  EXPECT_DEATH(
      {
        void* pin = Alloc(16);
        auto* a = static_cast<uint8_t*>(Alloc(96));
        a[96] = 0;
        HeapErrorCheck(&heap_);
        (void)pin;
      },
      std::string("HeapErrorCheck Error : ") + guardMessage);
  EXPECT_DEATH(
      {
        void* pin = Alloc(16);
        auto* a = static_cast<uint8_t*>(Alloc(96));
        a[96] = 0;
        ReallocMemory(a, 200, 0, "x.cpp", 1);
        (void)pin;
      },
      std::string("ReallocMemory Error : ") + guardMessage);
}

TEST_F(HeapDeathTest, ForeignPointerAndFreedReallocAreCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        alignas(16) static uint8_t fake[256] = {};
        const uint32_t back = 128;
        std::memcpy(fake + 124, &back, 4);
        FreeMemory(fake + 128);
      },
      "FreeMemory Error : メモリタグの MagicID が不正です");
  EXPECT_DEATH(
      {
        void* pin = Alloc(16);
        void* a = Alloc(32);
        void* pin2 = Alloc(16);
        FreeMemory(a);
        ReallocMemory(a, 32, 0, "x.cpp", 1);
        (void)pin;
        (void)pin2;
      },
      "ReallocMemory Error : 解放済みのメモリに対して再確保をしようとしました");
}

#if defined(__SANITIZE_ADDRESS__)
// In sanitizer builds the heap marks free blocks and the slack behind each block, so the
// sanitizer still reports what the custom heap would otherwise hide.
TEST_F(HeapDeathTest, SanitizerSeesFreedBlocksAndSlack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* pin = Alloc(16);
        auto* a = static_cast<volatile uint8_t*>(Alloc(64));
        void* pin2 = Alloc(16);
        FreeMemory(const_cast<uint8_t*>(a));
        (void)a[8];
        (void)pin;
        (void)pin2;
      },
      "use-after-poison");
  EXPECT_DEATH(
      {
        void* pin = Alloc(16);  // so that the next block records the 40 bytes asked for
        auto* a = static_cast<volatile uint8_t*>(Alloc(40));
        a[44] = 1;  // behind the 40 bytes, before the guard
        (void)pin;
      },
      "use-after-poison");
}
#endif

}  // namespace
}  // namespace ZeRad
