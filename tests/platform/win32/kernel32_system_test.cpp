// Clocks, system information, versions, virtual memory and the current directory of the
// kernel32 stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/win32/kernel32.h"
#include "platform/win32/ntdll.h"
#include "platform/win32/winmm.h"

namespace {

// Calls the system functions with fixed inputs and compares the results with values worked out by
// hand or with a second call that must agree. The tests do not depend on each other. The memory
// tests first ask GetSystemInfo for the page size and express every offset and region size in
// pages. The directory test changes state of the whole process, so it saves the current folder
// first and restores it at the end.
TEST(Kernel32Clocks, CounterRunsAtTenMegahertzAndAdvances) {
  LARGE_INTEGER frequency{}, before{}, after{};
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  EXPECT_EQ(frequency.QuadPart, 10000000);
  QueryPerformanceCounter(&before);
  const DWORD tickBefore = timeGetTime();
  Sleep(20);
  QueryPerformanceCounter(&after);
  // At ten million ticks a second a millisecond is 10000 ticks, so 20 ms make 200000.
  EXPECT_GE(after.QuadPart - before.QuadPart, 20 * 10000);
  // The unsigned difference stays right even if the 32-bit millisecond count wraps between the two
  // readings.
  EXPECT_GE(timeGetTime() - tickBefore, 19u);
}

TEST(Kernel32Clocks, MulDivRoundsAndRefusesOverflow) {
  EXPECT_EQ(MulDiv(10, 3, 4), 8);  // 7.5 rounds away from zero
  EXPECT_EQ(MulDiv(-10, 3, 4), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  // 0x40000000 * 4 is 2^32, which does not fit the 32-bit result; -1 reports this just as it does
  // a zero divisor.
  EXPECT_EQ(MulDiv(0x40000000, 4, 1), -1);
}

TEST(Kernel32System, SystemInfoDescribesThisMachine) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.u.s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
  EXPECT_GE(info.dwPageSize, 4096u);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
}

// The extended memory status takes the record's size as its check and gives the plain status's
// physical figures.
TEST(Kernel32System, ExtendedMemoryStatusChecksItsSize) {
  MEMORYSTATUSEX ex{};
  EXPECT_FALSE(GlobalMemoryStatusEx(&ex));
  ex.dwLength = sizeof ex;
  ASSERT_TRUE(GlobalMemoryStatusEx(&ex));
  MEMORYSTATUS plain{};
  GlobalMemoryStatus(&plain);
  // Only the total is compared across the two calls, since the available amount can change between
  // them.
  EXPECT_EQ(ex.ullTotalPhys, plain.dwTotalPhys);
  EXPECT_GT(ex.ullTotalPhys, 0u);
  EXPECT_LE(ex.ullAvailPhys, ex.ullTotalPhys);
}

TEST(Kernel32System, VersionIsWindows10Build19045) {
  OSVERSIONINFOA narrow{};
  // Five DWORDs and 128 narrow characters: 20 + 128 = 148.
  narrow.dwOSVersionInfoSize = 148;
  ASSERT_TRUE(GetVersionExA(&narrow));
  EXPECT_EQ(narrow.dwMajorVersion, 10u);
  EXPECT_EQ(narrow.dwMinorVersion, 0u);
  EXPECT_EQ(narrow.dwBuildNumber, 19045u);
  EXPECT_EQ(narrow.dwPlatformId, VER_PLATFORM_WIN32_NT);

  OSVERSIONINFOEXW extended{};
  // Five DWORDs, 128 two-byte characters, three WORDs and two bytes: 20 + 256 + 6 + 2 = 284. The
  // larger size marks the extended record behind the cast pointer.
  extended.dwOSVersionInfoSize = 284;
  ASSERT_EQ(RtlGetVersion(reinterpret_cast<PRTL_OSVERSIONINFOW>(&extended)), STATUS_SUCCESS);
  EXPECT_EQ(extended.dwBuildNumber, 19045u);

  OSVERSIONINFOW wrongSize{};
  // Matches neither the plain nor the extended record, so the call must refuse it.
  wrongSize.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExW(&wrongSize));

  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = 6;
  wanted.dwMinorVersion = 3;
  // Each call adds one condition to the mask it is given, so the second must receive the result of
  // the first.
  ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  // 10.0 against 6.3: the higher major version decides, and the minor 0 below 3 does not count.
  EXPECT_TRUE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask));
  wanted.dwMajorVersion = 10;
  wanted.dwMinorVersion = 1;
  // 10.0 against 10.1: the majors are equal, so the minor decides, and 0 is below 1.
  EXPECT_FALSE(VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION, mask));
}

TEST(Kernel32VirtualMemory, CommitQueryDecommitRelease) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const SIZE_T page = info.dwPageSize;

  // Three pages and one byte take four pages; with 4096-byte pages, 12289 bytes become 16384.
  auto* block = static_cast<unsigned char*>(VirtualAlloc(nullptr, page * 3 + 1, MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(block, nullptr);
  block[0] = 1;
  block[page * 4 - 1] = 2;  // the size rounds up to whole pages
  MEMORY_BASIC_INFORMATION region{};
  // An address inside a page is enough; the answer starts at the base of that page.
  ASSERT_EQ(VirtualQuery(block + 10, &region, sizeof(region)), sizeof(region));
  EXPECT_EQ(region.BaseAddress, block);
  EXPECT_EQ(region.AllocationBase, block);
  EXPECT_EQ(region.RegionSize, page * 4);
  EXPECT_EQ(region.State, MEM_COMMIT);
  EXPECT_EQ(region.Protect, PAGE_READWRITE);

  // Taking back the second page splits the block into runs of differing state: one page committed,
  // one reserved, two committed. A query reports only the run that starts at the page asked about.
  ASSERT_TRUE(VirtualFree(block + page, page, MEM_DECOMMIT));
  ASSERT_EQ(VirtualQuery(block, &region, sizeof(region)), sizeof(region));
  EXPECT_EQ(region.RegionSize, page);
  ASSERT_EQ(VirtualQuery(block + page, &region, sizeof(region)), sizeof(region));
  EXPECT_EQ(region.State, MEM_RESERVE);
  EXPECT_EQ(region.RegionSize, page);

  EXPECT_FALSE(VirtualFree(block, page, MEM_RELEASE));  // release takes size 0
  EXPECT_FALSE(VirtualFree(block + page, 0, MEM_RELEASE));  // and the base address
  EXPECT_TRUE(VirtualFree(block, 0, MEM_RELEASE));
  // The query still succeeds for a released address and reports it as free.
  ASSERT_EQ(VirtualQuery(block, &region, sizeof(region)), sizeof(region));
  EXPECT_EQ(region.State, MEM_FREE);
}

TEST(Kernel32VirtualMemory, ReserveThenCommit) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const SIZE_T page = info.dwPageSize;
  auto* base = static_cast<unsigned char*>(VirtualAlloc(nullptr, page * 8, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(base, nullptr);
  MEMORY_BASIC_INFORMATION region{};
  VirtualQuery(base, &region, sizeof(region));
  EXPECT_EQ(region.State, MEM_RESERVE);
  EXPECT_EQ(region.RegionSize, page * 8);
  // Committing inside a reservation keeps the address asked for, and only this one page changes
  // state.
  ASSERT_EQ(VirtualAlloc(base + page * 2, page, MEM_COMMIT, PAGE_READWRITE), base + page * 2);
  base[page * 2] = 7;
  VirtualQuery(base + page * 2, &region, sizeof(region));
  EXPECT_EQ(region.State, MEM_COMMIT);
  EXPECT_EQ(region.RegionSize, page);
  // The reservation covers pages 0 to 7, so page 8 lies just past its end.
  EXPECT_EQ(VirtualAlloc(base + page * 8, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(Kernel32Directory, WideAndNarrowCurrentDirectoryAgree) {
  char narrow[4096];
  const DWORD length = GetCurrentDirectoryA(sizeof(narrow), narrow);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::strlen(narrow), length);
  WCHAR wide[4096];
  EXPECT_EQ(GetCurrentDirectoryW(4096, wide), length);  // the test's folder is ASCII
  EXPECT_EQ(GetCurrentDirectoryW(1, wide), length + 1);  // too small: the size needed
  EXPECT_FALSE(SetCurrentDirectoryA("/no/such/folder/here"));
  EXPECT_TRUE(SetCurrentDirectoryW(u"/"));
  char root[8];
  EXPECT_EQ(GetCurrentDirectoryA(sizeof(root), root), 1u);
  // Puts the saved folder back, as later tests in this process may use relative paths.
  EXPECT_TRUE(SetCurrentDirectoryA(narrow));
}

}  // namespace

namespace {

TEST(Kernel32Strings, LengthCompareAndBoundedCopy) {
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_LT(lstrcmpW(u"a", u"\x3042"), 0);  // units compare unsigned
  // As a signed char 0x80 would be -128 and sort below 'a'; compared unsigned it is 128 against
  // 97.
  EXPECT_GT(lstrcmpA("\x80", "a"), 0);
  EXPECT_EQ(lstrcmpW(u"same", u"same"), 0);
  WCHAR out[4];
  // The limit of 4 counts the terminator, which leaves room for three characters.
  EXPECT_EQ(std::u16string(lstrcpynW(out, u"abcdef", 4)), u"abc");
  char narrow[8];
  EXPECT_STREQ(lstrcpyA(narrow, "xyz"), "xyz");
}

TEST(Kernel32Time, FileTimesConvertToCalendarFields) {
  // 2000-01-02 03:04:05.678 UTC in 100 ns ticks since 1601.
  const ULONGLONG ticks = (946782245ull + 11644473600ull) * 10000000ull + 6780000ull;
  // The first cast keeps the low 32 bits and the shift supplies the high ones.
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME fields{};
  ASSERT_TRUE(FileTimeToSystemTime(&time, &fields));
  EXPECT_EQ(fields.wYear, 2000);
  EXPECT_EQ(fields.wMonth, 1);
  EXPECT_EQ(fields.wDay, 2);
  EXPECT_EQ(fields.wHour, 3);
  EXPECT_EQ(fields.wMinute, 4);
  EXPECT_EQ(fields.wSecond, 5);
  EXPECT_EQ(fields.wMilliseconds, 678);
  FILETIME local{};
  // Only success is checked, since the local value depends on the machine's time zone.
  EXPECT_TRUE(FileTimeToLocalFileTime(&time, &local));
}

}  // namespace
