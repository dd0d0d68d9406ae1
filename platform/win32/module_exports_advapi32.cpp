// The functions the registry and COM stand-ins export to the run-time loader.
#include "platform/win32/advapi32.h"
#include "platform/win32/module_registry.h"
#include "platform/win32/ole32.h"

// Each entry pairs a function's name with its address. The span points into a static array, so it
// outlives the call, and the loader copies the entries once when it first reads the registry.
std::span<const Win32Export> Win32Registry_Advapi32Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(RegOpenKeyW),
      PLAVO_WIN32_EXPORT(RegOpenKeyExW),
      PLAVO_WIN32_EXPORT(RegEnumKeyW),
      PLAVO_WIN32_EXPORT(RegQueryValueExW),
      PLAVO_WIN32_EXPORT(RegCloseKey),
  };
  return exports;
}

std::span<const Win32Export> Win32Registry_Ole32Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(CLSIDFromString),
  };
  return exports;
}
