// Global memory blocks of the Win32 stand-in (GlobalAlloc and its companions), the currency of
// the clipboard: a block is a header with its size followed by the bytes; locking returns the
// bytes and never moves them.
#pragma once

#include "platform/win32/windows_types.h"

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;

// Null when the memory cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null for a null or foreign handle.
HGLOBAL GlobalFree(HGLOBAL block);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
// The size asked for at allocation; 0 for a null or foreign handle.
SIZE_T GlobalSize(HGLOBAL block);
