// The registry of advapi32, read-only and fixed: the keys a Windows system would hold for what
// this platform provides. Today that is one ASIO driver, the platform's own (platform/audio/
// asio.h): HKEY_LOCAL_MACHINE\software\asio\<driver> with its "clsid" and "description", and
// HKEY_CLASSES_ROOT\clsid\<class>\InprocServer32 whose default value names the driver's file,
// the running program itself. Key and value names match without regard to case; every value is
// a string (REG_SZ). Opened keys need no closing, so RegCloseKey always succeeds.
#pragma once

#include "platform/win32/windows_types.h"

using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

LONG RegCloseKey(HKEY key);
// A sub-key path of parts split by '\'; an empty or null path opens the key itself.
LONG RegOpenKeyW(HKEY key, LPCWSTR subKey, PHKEY result);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// The name of sub-key `index` into `name` of `count` units with its terminator;
// ERROR_NO_MORE_ITEMS past the last, ERROR_MORE_DATA when it does not fit.
LONG RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD count);
// A value (null or empty name: the default value) with its terminator. With null data only
// its size in bytes is told; ERROR_MORE_DATA, with the size, when it does not fit.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
