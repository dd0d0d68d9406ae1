// VirtualAlloc, VirtualFree and VirtualQuery of the kernel32 stand-in, over mmap. Each
// reservation is one mapping; the stand-in remembers the state and protection of each of its
// pages so that VirtualQuery can describe runs of like pages and MEM_RELEASE can unmap the whole
// reservation from its base.
#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win32/kernel32.h"

namespace {

// Hands out, takes back and describes anonymous private memory, with a page-by-page record kept
// beside each mapping. VirtualAlloc adds a reservation or commits pages inside one, VirtualFree
// returns pages to the reserved state or drops the whole entry, and VirtualQuery answers from the
// record alone. Each holds the one lock in Regions while it works, so that mappings and record
// change together. Page indexes count from the base of the reservation.
struct PageState {
  DWORD state;    // MEM_RESERVE or MEM_COMMIT
  DWORD protect;  // 0 while only reserved
};

// size is a whole number of pages and pages has one entry for each. allocationProtect keeps the
// protection given when reserving, even if pages are later committed with another.
struct Reservation {
  SIZE_T size;
  DWORD allocationProtect;
  std::vector<PageState> pages;
};

// The map must stay ordered, as FindReservation searches by neighbouring base. Hold the mutex for
// as long as an iterator into it is in use.
struct Regions {
  std::mutex mutex;
  std::map<std::uintptr_t, Reservation> reservations;  // by base address
};

Regions& AllRegions() {
  static Regions regions;
  return regions;
}

SIZE_T PageSize() {
  static const SIZE_T size = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
  return size;
}

// -1 marks a protection that is not offered; PROT_NONE is 0, so callers must test for a negative
// value. The switch compares the whole value, so a protection combined with a modifier such as
// PAGE_GUARD is refused too.
int PosixProtection(DWORD protect) {
  switch (protect) {
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    case PAGE_NOACCESS: return PROT_NONE;
    default: return -1;
  }
}

// The reservation holding address, or end().
std::map<std::uintptr_t, Reservation>::iterator FindReservation(Regions& regions, std::uintptr_t address) {
  // Finds the first base above the address, so only the reservation just before it can hold the
  // address. With a base of 0x10000 and a size of 0x2000, 0x11000 is found, while 0x12000 is one
  // past the end and is not.
  auto next = regions.reservations.upper_bound(address);
  // No base lies at or below the address, or the map is empty; stepping back from begin() would be
  // undefined.
  if (next == regions.reservations.begin()) return regions.reservations.end();
  auto candidate = std::prev(next);
  return address < candidate->first + candidate->second.size ? candidate : regions.reservations.end();
}

LPVOID Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  const int protection = PosixProtection(protect);
  const bool reserve = (allocationType & MEM_RESERVE) != 0;
  const bool commit = (allocationType & MEM_COMMIT) != 0;
  // The protection is checked even for a plain reserve, where it is only recorded.
  if (size == 0 || protection < 0 || (!reserve && !commit) || (allocationType & ~(MEM_RESERVE | MEM_COMMIT))) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const SIZE_T page = PageSize();
  Regions& regions = AllRegions();
  std::lock_guard lock(regions.mutex);

  // A commit without an address reserves and commits in one step.
  if (address == nullptr || reserve) {
    if (address != nullptr) return Fail(ERROR_INVALID_ADDRESS);  // placed reservations are not offered
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
    const SIZE_T rounded = (size + page - 1) / page * page;
    // Pages that are only reserved get PROT_NONE, so touching them faults until they are
    // committed.
    void* mapped = mmap(nullptr, rounded, commit ? protection : PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    const PageState each = commit ? PageState{MEM_COMMIT, protect} : PageState{MEM_RESERVE, 0};
    regions.reservations.emplace(reinterpret_cast<std::uintptr_t>(mapped),
                                 Reservation{rounded, protect, std::vector<PageState>(rounded / page, each)});
    return mapped;
  }

  // Committing pages of an existing reservation.
  const auto start = reinterpret_cast<std::uintptr_t>(address) / page * page;
  // Taken from the unrounded address, so that each page the range touches is covered. With
  // 4096-byte pages, 2 bytes at 0x1FFF span 0x1000 to 0x3000, two pages.
  const auto end = (reinterpret_cast<std::uintptr_t>(address) + size + page - 1) / page * page;
  auto found = FindReservation(regions, start);
  // The range must lie within a single reservation, even where two happen to be adjacent.
  if (found == regions.reservations.end() || end > found->first + found->second.size) {
    return Fail(ERROR_INVALID_ADDRESS);
  }
  // mprotect leaves the contents alone, so committing a page again keeps its data and only changes
  // its protection. The record is updated after this has succeeded.
  if (mprotect(reinterpret_cast<void*>(start), end - start, protection) != 0) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  for (auto at = start; at < end; at += page) found->second.pages[(at - found->first) / page] = {MEM_COMMIT, protect};
  // Returns the start of the first page, which can lie below the address passed in.
  return reinterpret_cast<LPVOID>(start);
}

BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  const SIZE_T page = PageSize();
  Regions& regions = AllRegions();
  std::lock_guard lock(regions.mutex);
  const auto base = reinterpret_cast<std::uintptr_t>(address);
  if (freeType == MEM_RELEASE) {
    // Releasing needs the exact base and a size of 0; an address further inside the reservation is
    // refused.
    const auto found = regions.reservations.find(base);
    if (size != 0 || found == regions.reservations.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // The size is read before the erase, which invalidates the iterator.
    munmap(address, found->second.size);
    regions.reservations.erase(found);
    return TRUE;
  }
  if (freeType != MEM_DECOMMIT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto found = FindReservation(regions, base);
  if (found == regions.reservations.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  const auto start = base / page * page;
  // A size of 0 means up to the end of the reservation.
  const auto end = size == 0 ? found->first + found->second.size : (base + size + page - 1) / page * page;
  if (end > found->first + found->second.size) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  // Fresh anonymous pages in place of the old ones: the memory goes back to the system.
  mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  // The pages stay part of the reservation but must be committed again before use, and then read
  // as zero.
  for (auto at = start; at < end; at += page) found->second.pages[(at - found->first) / page] = {MEM_RESERVE, 0};
  return TRUE;
}

SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
  if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const SIZE_T page = PageSize();
  Regions& regions = AllRegions();
  std::lock_guard lock(regions.mutex);
  const auto at = reinterpret_cast<std::uintptr_t>(address) / page * page;
  const auto found = FindReservation(regions, at);
  if (found == regions.reservations.end()) {
    // Memory the stand-in did not hand out: one page, described as free.
    *info = MEMORY_BASIC_INFORMATION{reinterpret_cast<PVOID>(at), nullptr, 0, 0, page, MEM_FREE, PAGE_NOACCESS, 0};
    return sizeof(MEMORY_BASIC_INFORMATION);
  }
  const Reservation& reservation = found->second;
  const std::size_t first = (at - found->first) / page;
  std::size_t last = first + 1;
  // The run grows forward only and stops at the end of the reservation. If pages 1 and 2 of four
  // are committed alike, a query in page 1 reports 8192 bytes with 4096-byte pages, and one in
  // page 2 reports 4096.
  while (last < reservation.pages.size() && reservation.pages[last].state == reservation.pages[first].state &&
         reservation.pages[last].protect == reservation.pages[first].protect) {
    ++last;
  }
  *info = MEMORY_BASIC_INFORMATION{reinterpret_cast<PVOID>(at),
                                   reinterpret_cast<PVOID>(found->first),
                                   reservation.allocationProtect,
                                   0,
                                   (last - first) * page,
                                   reservation.pages[first].state,
                                   reservation.pages[first].protect,
                                   MEM_PRIVATE};
  return sizeof(MEMORY_BASIC_INFORMATION);
}
