// RtlGetVersion of the ntdll stand-in; it reports what GetVersionExW reports.
#include "platform/win32/ntdll.h"

NTSTATUS RtlGetVersion(PRTL_OSVERSIONINFOW info) {
  if (info == nullptr) return STATUS_INVALID_PARAMETER;
  return GetVersionExW(info) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}
