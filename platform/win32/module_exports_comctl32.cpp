// The functions the comctl32 stand-in exports to the run-time loader.
#include "platform/win32/comctl32.h"
#include "platform/win32/module_registry.h"

std::span<const Win32Export> Win32Registry_Comctl32Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(InitCommonControls),
  };
  return exports;
}
