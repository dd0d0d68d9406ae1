// Registry types of advapi32. The stand-in offers no registry (the module does not load), so
// the library's registry readers find nothing; the types are here for their wrappers.
#pragma once

#include "platform/win32/windows_types.h"

using REGSAM = DWORD;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr DWORD REG_SZ = 1;

// Closes a registry key. The stand-in holds no registry and opens no key, so there is nothing to
// free; the call answers success for every key.
LONG RegCloseKey(HKEY key);
