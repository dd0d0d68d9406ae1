// System information, version, current directory and debug output of the kernel32 stand-in.
// The stand-in plays a 64-bit Windows 10 (10.0, build 19045) on the host's processors and
// memory.
#include <sys/sysinfo.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/kernel32.h"
#include "platform/win32/text_utf.h"

namespace {

// Answers questions about the Windows version, processors, memory and current directory, and
// writes debug text. The version comes from fixed constants, shared by the GetVersionEx records
// and the VerifyVersionInfo comparisons so that the two agree; processor count, page size and
// physical memory come from the host. VerSetConditionMask packs conditions into three-bit groups
// that ConditionOf later unpacks, so both must keep the same layout. The A and W version calls
// share templates, while the W text calls convert between UTF-16 and the host's UTF-8.
constexpr DWORD kMajorVersion = 10;
constexpr DWORD kMinorVersion = 0;
constexpr DWORD kBuildNumber = 19045;

// A template because the A and W records differ in the character type of szCSDVersion; sizeof
// clears the whole array in either width. The caller's size field stays as it was.
template <class Record>
void FillVersion(Record* info) {
  info->dwMajorVersion = kMajorVersion;
  info->dwMinorVersion = kMinorVersion;
  info->dwBuildNumber = kBuildNumber;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
}

// Call this for records whose size field announces the extended form; in a plain record these
// fields would lie past its end.
template <class Extended>
void FillVersionExtension(Extended* info) {
  info->wServicePackMajor = 0;
  info->wServicePackMinor = 0;
  info->wSuiteMask = 0x100;  // single user
  info->wProductType = 1;    // workstation
  info->wReserved = 0;
}

// Fills a plain or an extended version record, as its size field says.
template <class Extended, class Plain>
BOOL GetVersionRecord(Plain* info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller must set the size before the call: it is the one sign of which record the pointer
  // really leads to.
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(Plain) && size != sizeof(Extended)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  FillVersion(info);
  // The cast relies on the extended record starting with the same fields as the plain one.
  if (size == sizeof(Extended)) FillVersionExtension(reinterpret_cast<Extended*>(info));
  return TRUE;
}

// A condition outside these five, including the 0 read from a mask group that was never set, makes
// the comparison fail.
bool CompareCondition(DWORD actual, DWORD wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL: return actual == wanted;
    case VER_GREATER: return actual > wanted;
    case VER_GREATER_EQUAL: return actual >= wanted;
    case VER_LESS: return actual < wanted;
    case VER_LESS_EQUAL: return actual <= wanted;
    default: return false;
  }
}

// Expects a single type bit and turns it into its index by counting shifts. VER_BUILDNUMBER is 4,
// so the index is 2 and the condition sits in bits 6 to 8 of the mask.
BYTE ConditionOf(ULONGLONG mask, DWORD typeBit) {
  int index = 0;
  while (typeBit > 1) {
    typeBit >>= 1;
    ++index;
  }
  return static_cast<BYTE>((mask >> (index * 3)) & 7);
}

// Major, minor and service pack compare together, as one version number; build and platform
// compare on their own.
template <class Extended>
BOOL VerifyVersion(const Extended* info, DWORD typeMask, ULONGLONG mask) {
  if (info == nullptr || typeMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const DWORD versionBits = typeMask & (VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR);
  if (versionBits) {
    // Each pair holds this system's value first and the caller's second, from most to least
    // significant. The bits array below must keep the same order, since one index serves both.
    const DWORD fields[4][2] = {{kMajorVersion, info->dwMajorVersion},
                                {kMinorVersion, info->dwMinorVersion},
                                {0, info->wServicePackMajor},
                                {0, info->wServicePackMinor}};
    const DWORD bits[4] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
    // The first field present in the mask carries the condition of the whole comparison.
    BYTE condition = 0;
    for (const DWORD bit : bits) {
      if (versionBits & bit) {
        condition = ConditionOf(mask, bit);
        break;
      }
    }
    // Becomes -1, 0 or 1 as this system is older than, equal to or newer than the wanted version.
    // The first selected field that differs decides, and later ones no longer count.
    int order = 0;
    for (int i = 0; i < 4 && order == 0; ++i) {
      if (!(versionBits & bits[i])) continue;
      if (fields[i][0] != fields[i][1]) order = fields[i][0] < fields[i][1] ? -1 : 1;
    }
    // Adding 1 turns -1, 0 and 1 into 0, 1 and 2, because CompareCondition works on unsigned
    // values; 1 then stands for equal. With VER_GREATER_EQUAL, a wanted 6.1 gives order 1 and 2 >=
    // 1 holds, while a wanted 11.0 gives order -1 and 0 >= 1 fails.
    const bool holds = CompareCondition(static_cast<DWORD>(order + 1), 1, condition);
    if (!holds) {
      SetLastError(ERROR_OLD_WIN_VERSION);
      return FALSE;
    }
  }
  if ((typeMask & VER_BUILDNUMBER) && !CompareCondition(kBuildNumber, info->dwBuildNumber, ConditionOf(mask, VER_BUILDNUMBER))) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  if ((typeMask & VER_PLATFORMID) &&
      !CompareCondition(VER_PLATFORM_WIN32_NT, info->dwPlatformId, ConditionOf(mask, VER_PLATFORMID))) {
    SetLastError(ERROR_OLD_WIN_VERSION);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void GetSystemInfo(LPSYSTEM_INFO info) {
  // Members not assigned below read as 0.
  std::memset(info, 0, sizeof(*info));
  info->u.s.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  long processors = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 on failure, so at least one processor is reported. The upper limit of 64
  // matches the mask, which has one bit per processor.
  if (processors < 1) processors = 1;
  if (processors > 64) processors = 64;
  info->dwNumberOfProcessors = static_cast<DWORD>(processors);
  // 64 has its own case because shifting a 64-bit value by 64 is undefined. Four processors give
  // (1 << 4) - 1 = 0xF.
  info->dwActiveProcessorMask = processors == 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << processors) - 1);
  info->dwProcessorType = PROCESSOR_AMD_X8664;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  struct sysinfo host {};
  sysinfo(&host);
  // sysinfo counts memory in blocks of mem_unit bytes, so each amount is multiplied by it; a unit
  // of 0 is taken as single bytes.
  const SIZE_T unit = host.mem_unit ? host.mem_unit : 1;
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwTotalPhys = host.totalram * unit;
  status->dwAvailPhys = host.freeram * unit;
  // The page file figures are RAM plus swap together, not swap alone.
  status->dwTotalPageFile = (host.totalram + host.totalswap) * unit;
  status->dwAvailPageFile = (host.freeram + host.freeswap) * unit;
  status->dwTotalVirtual = 0x7FFFFFFE0000ull;
  status->dwAvailVirtual = 0x7FFFFFFE0000ull;
  // Percentage of RAM that is not free; the unit cancels out. With 8000 blocks in total and 2000
  // free, this is 100 - 25 = 75. The test for 0 avoids a division by zero.
  status->dwMemoryLoad =
      host.totalram ? static_cast<DWORD>(100 - (host.freeram * 100 / host.totalram)) : 0;
}

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  // dwLength must be filled in by the caller beforehand; another size is refused before anything
  // is written.
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  MEMORYSTATUS plain{};
  GlobalMemoryStatus(&plain);
  status->dwMemoryLoad = plain.dwMemoryLoad;
  status->ullTotalPhys = plain.dwTotalPhys;
  status->ullAvailPhys = plain.dwAvailPhys;
  status->ullTotalPageFile = plain.dwTotalPageFile;
  status->ullAvailPageFile = plain.dwAvailPageFile;
  status->ullTotalVirtual = plain.dwTotalVirtual;
  status->ullAvailVirtual = plain.dwAvailVirtual;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

// Only the extended type is named; the plain one is deduced from the pointer.
BOOL GetVersionExA(LPOSVERSIONINFOA info) { return GetVersionRecord<OSVERSIONINFOEXA>(info); }

BOOL GetVersionExW(LPOSVERSIONINFOW info) { return GetVersionRecord<OSVERSIONINFOEXW>(info); }

// Each type bit owns three bits of the mask, at three times the bit's index.
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  for (int index = 0; index < 8; ++index) {
    if (typeMask & (1u << index)) {
      // The old condition is cleared first, so a second call for the same type bit replaces it
      // instead of mixing the two. VER_GREATER_EQUAL (3) for the build number (index 2) becomes 3
      // << 6 = 0xC0.
      conditionMask &= ~(ULONGLONG{7} << (index * 3));
      conditionMask |= ULONGLONG{condition & 7u} << (index * 3);
    }
  }
  return conditionMask;
}

BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, ULONGLONG conditionMask) {
  return VerifyVersion(info, typeMask, conditionMask);
}

BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA info, DWORD typeMask, ULONGLONG conditionMask) {
  return VerifyVersion(info, typeMask, conditionMask);
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
  char path[PATH_MAX];
  if (getcwd(path, sizeof(path)) == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const DWORD length = static_cast<DWORD>(std::strlen(path));
  // When the buffer is too small the result is the size needed with the terminator; on success it
  // is the length without it. For "/tmp", a buffer of 4 returns 5 and stays untouched, and a
  // buffer of 5 receives the path and returns 4.
  if (buffer == nullptr || bufferLength <= length) return length + 1;
  std::memcpy(buffer, path, length + 1);
  return length;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  char path[PATH_MAX];
  if (getcwd(path, sizeof(path)) == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const std::u16string wide = Win32Text_Utf8ToUtf16(path);
  // Lengths count UTF-16 units, not the bytes of the host path, so they are taken after the
  // conversion: "é" is two bytes in UTF-8 but one unit here.
  const DWORD length = static_cast<DWORD>(wide.size());
  if (buffer == nullptr || bufferLength <= length) return length + 1;
  std::memcpy(buffer, wide.c_str(), (length + 1) * sizeof(WCHAR));
  return length;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  // Whatever makes chdir fail, a lack of permission included, is reported as a path that was not
  // found.
  if (path == nullptr || chdir(path) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The temporary string lives until the end of this statement, so the pointer stays valid
  // throughout the call.
  return SetCurrentDirectoryA(Win32Text_Utf16ToUtf8(path).c_str());
}

void OutputDebugStringA(LPCSTR text) {
  // Read once, at the first call, so later changes to the environment have no effect. The variable
  // only has to exist; an empty value also turns the output on.
  static const bool enabled = std::getenv("PLAVO_DEBUG_OUTPUT") != nullptr;
  if (enabled && text) std::fputs(text, stderr);
}

void OutputDebugStringW(LPCWSTR text) {
  if (text) OutputDebugStringA(Win32Text_Utf16ToUtf8(text).c_str());
}
