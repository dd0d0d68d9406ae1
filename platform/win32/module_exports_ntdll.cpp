// The functions the ntdll stand-in exports to the run-time loader.
#include "platform/win32/module_registry.h"
#include "platform/win32/ntdll.h"

std::span<const Win32Export> Win32Registry_NtdllExports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(RtlGetVersion),
  };
  return exports;
}
