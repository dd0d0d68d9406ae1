// The modules of the Win32 stand-in. Modules not listed here (sockets, input methods, COM,
// windows, GDI, registry, shell, Media Foundation, Uniscribe, DPI and desktop composition)
// fail to load until a stand-in for them exists.
#include "platform/win32/module_registry.h"

std::span<const Win32ModuleDefinition> Win32Registry_Modules() {
  static const Win32ModuleDefinition modules[] = {
      {"kernel32.dll", Win32Registry_Kernel32Exports()},
      {"winmm.dll", Win32Registry_WinmmExports()},
      {"ntdll.dll", Win32Registry_NtdllExports()},
  };
  return modules;
}
