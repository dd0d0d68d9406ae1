// The kernel32 subset of the Win32 stand-in: threads, events, semaphores, critical sections,
// waits, sleeping, clocks, system and version information, virtual memory, code pages, the
// current directory and the last error. The functions keep their Windows names, types and
// meaning; they stand on POSIX threads, CLOCK_MONOTONIC, mmap and glibc iconv.
//
// Suspending threads: POSIX cannot stop another running thread, so SuspendThread stops a thread
// only when it suspends itself (SuspendThread on GetCurrentThread()) or when it has not started
// running its routine yet (created with CREATE_SUSPENDED, or suspended before it got going).
// Suspending some other running thread fails with ERROR_NOT_SUPPORTED. ResumeThread works on
// every thread and returns the previous suspend count, as on Windows. The library only ever
// suspends a thread from inside itself, so this is all it needs.
#pragma once

#include <pthread.h>

#include "platform/win32/windows_types.h"

// ---- last error ----
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- handles and waits ----
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

BOOL CloseHandle(HANDLE object);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, BOOL waitAll, DWORD milliseconds);

// ---- threads ----
using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x4;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId);
[[noreturn]] void ExitThread(DWORD exitCode);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD SuspendThread(HANDLE thread);
DWORD ResumeThread(HANDLE thread);
// Priorities are recorded and reported back; the scheduler of an unprivileged Linux process
// cannot raise a thread, so they do not change how threads are scheduled.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// ---- events and semaphores ----
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// ---- critical sections (recursive) ----
struct CRITICAL_SECTION {
  pthread_mutex_t Mutex;
  LONG RecursionCount;
  DWORD OwningThread;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// ---- sleeping and clocks ----
// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
// The counter runs at 10 MHz on CLOCK_MONOTONIC.
BOOL QueryPerformanceCounter(LARGE_INTEGER* counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
void GetLocalTime(LPSYSTEMTIME time);
// File times count 100 ns since 1601-01-01 UTC. The local form adds the host's offset from UTC
// at that moment.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
void GetSystemTime(LPSYSTEMTIME time);
int MulDiv(int number, int numerator, int denominator);

// ---- system information and version ----
inline constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
inline constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
  union {
    DWORD dwOemId;
    struct {
      WORD wProcessorArchitecture;
      WORD wReserved;
    } s;
  } u;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;
void GetSystemInfo(LPSYSTEM_INFO info);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;
void GlobalMemoryStatus(LPMEMORYSTATUS status);

struct MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  ULONGLONG ullTotalPhys;
  ULONGLONG ullAvailPhys;
  ULONGLONG ullTotalPageFile;
  ULONGLONG ullAvailPageFile;
  ULONGLONG ullTotalVirtual;
  ULONGLONG ullAvailVirtual;
  ULONGLONG ullAvailExtendedVirtual;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;
// FALSE (nothing filled) when dwLength is not the record's size.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// The fields the plain and extended version records share, with their text in CharType.
#define PLAVO_WIN32_OSVERSIONINFO_FIELDS(CharType) \
  DWORD dwOSVersionInfoSize;                       \
  DWORD dwMajorVersion;                            \
  DWORD dwMinorVersion;                            \
  DWORD dwBuildNumber;                             \
  DWORD dwPlatformId;                              \
  CharType szCSDVersion[128];
#define PLAVO_WIN32_OSVERSIONINFOEX_FIELDS(CharType) \
  PLAVO_WIN32_OSVERSIONINFO_FIELDS(CharType)         \
  WORD wServicePackMajor;                            \
  WORD wServicePackMinor;                            \
  WORD wSuiteMask;                                   \
  BYTE wProductType;                                 \
  BYTE wReserved;
struct OSVERSIONINFOA {
  PLAVO_WIN32_OSVERSIONINFO_FIELDS(CHAR)
};
struct OSVERSIONINFOW {
  PLAVO_WIN32_OSVERSIONINFO_FIELDS(WCHAR)
};
struct OSVERSIONINFOEXA {
  PLAVO_WIN32_OSVERSIONINFOEX_FIELDS(CHAR)
};
struct OSVERSIONINFOEXW {
  PLAVO_WIN32_OSVERSIONINFOEX_FIELDS(WCHAR)
};
#undef PLAVO_WIN32_OSVERSIONINFOEX_FIELDS
#undef PLAVO_WIN32_OSVERSIONINFO_FIELDS
using LPOSVERSIONINFOA = OSVERSIONINFOA*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;
using LPOSVERSIONINFOEXA = OSVERSIONINFOEXA*;
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOW) == 276);
static_assert(sizeof(OSVERSIONINFOEXA) == 156 && sizeof(OSVERSIONINFOEXW) == 284);

// The stand-in reports Windows 10, version 10.0 build 19045, NT platform. The size field must
// name one of the plain or extended record sizes.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetVersionExW(LPOSVERSIONINFOW info);

inline constexpr DWORD VER_MINORVERSION = 0x1;
inline constexpr DWORD VER_MAJORVERSION = 0x2;
inline constexpr DWORD VER_BUILDNUMBER = 0x4;
inline constexpr DWORD VER_PLATFORMID = 0x8;
inline constexpr DWORD VER_SERVICEPACKMINOR = 0x10;
inline constexpr DWORD VER_SERVICEPACKMAJOR = 0x20;
inline constexpr BYTE VER_EQUAL = 1;
inline constexpr BYTE VER_GREATER = 2;
inline constexpr BYTE VER_GREATER_EQUAL = 3;
inline constexpr BYTE VER_LESS = 4;
inline constexpr BYTE VER_LESS_EQUAL = 5;
inline constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, ULONGLONG conditionMask);
BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA info, DWORD typeMask, ULONGLONG conditionMask);

// ---- virtual memory (over mmap) ----
inline constexpr DWORD MEM_COMMIT = 0x1000;
inline constexpr DWORD MEM_RESERVE = 0x2000;
inline constexpr DWORD MEM_DECOMMIT = 0x4000;
inline constexpr DWORD MEM_RELEASE = 0x8000;
inline constexpr DWORD MEM_FREE = 0x10000;
inline constexpr DWORD MEM_PRIVATE = 0x20000;
inline constexpr DWORD PAGE_NOACCESS = 0x01;
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD PAGE_EXECUTE = 0x10;
inline constexpr DWORD PAGE_EXECUTE_READ = 0x20;
inline constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

struct MEMORY_BASIC_INFORMATION {
  PVOID BaseAddress;
  PVOID AllocationBase;
  DWORD AllocationProtect;
  WORD PartitionId;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};
using PMEMORY_BASIC_INFORMATION = MEMORY_BASIC_INFORMATION*;

LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
SIZE_T VirtualQuery(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length);

// ---- code pages (over glibc iconv) ----
// Supported: 932, 936, 949, 950, 1252, 65001, and 1200 (UTF-16LE) for the wide side;
// CP_ACP and CP_OEMCP name the system's code pages (see Win32_SetSystemCodePages).
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_OEMCP = 1;
inline constexpr UINT CP_THREAD_ACP = 3;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD MB_PRECOMPOSED = 0x1;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x8;
inline constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceBytes, LPWSTR out, int outUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceUnits, LPSTR out, int outBytes,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);
// Stand-in setting: the code pages the "system" reports (932 and 932 by default, as on a
// Japanese system). Tests use it to play other systems.
void Win32_SetSystemCodePages(UINT ansiCodePage, UINT oemCodePage);

// ---- current directory ----
// Paths are the host's paths; the A forms are UTF-8 and the W forms UTF-16.
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
BOOL SetCurrentDirectoryW(LPCWSTR path);

// ---- wide and narrow string functions ----
// lstrcmp compares code units as unsigned numbers (no locale); lstrcpyn copies at most
// count - 1 units and always terminates.
int lstrlenA(LPCSTR text);
int lstrlenW(LPCWSTR text);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int count);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int count);

// ---- process, process heap, resources, power ----
[[noreturn]] void ExitProcess(UINT exitCode);
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x8;
HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
// The program carries no resources: every lookup finds nothing.
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource type of bitmaps.
#define RT_BITMAP (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(2)))
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);
struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};
using LPSYSTEM_POWER_STATUS = SYSTEM_POWER_STATUS*;
// Reports mains power and no battery.
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);

// ---- debug output ----
// Debug output has no debugger to go to; it is dropped unless PLAVO_DEBUG_OUTPUT is set in the
// environment, which sends it to standard error.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
