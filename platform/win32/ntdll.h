// The ntdll subset of the Win32 stand-in: the true system version.
#pragma once

#include "platform/win32/kernel32.h"

using NTSTATUS = LONG;
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000Du);

using RTL_OSVERSIONINFOW = OSVERSIONINFOW;
using PRTL_OSVERSIONINFOW = OSVERSIONINFOW*;
using RTL_OSVERSIONINFOEXW = OSVERSIONINFOEXW;

// Fills the plain (276-byte) or extended (284-byte) record with the stand-in's version,
// Windows 10.0 build 19045.
NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info);
