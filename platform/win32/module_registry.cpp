// The modules of the Win32 stand-in. Modules not listed here (most of COM, DPI and desktop
// composition) fail to load until a stand-in for them exists.
#include "platform/win32/module_registry.h"

std::span<const Win32ModuleDefinition> Win32Registry_Modules() {
  static const Win32ModuleDefinition modules[] = {
      {"kernel32.dll", Win32Registry_Kernel32Exports()},
      {"winmm.dll", Win32Registry_WinmmExports()},
      {"comctl32.dll", Win32Registry_Comctl32Exports()},
      {"ntdll.dll", Win32Registry_NtdllExports()},
      {"User32.dll", Win32Registry_User32Exports()},
      {"gdi32.dll", Win32Registry_Gdi32Exports()},
      {"shell32.dll", Win32Registry_Shell32Exports()},
      {"d3d11.dll", Win32Registry_D3D11Exports()},
      {"dxgi.dll", Win32Registry_DxgiExports()},
      {"d3d9.dll", Win32Registry_D3D9Exports()},
      {"usp10.dll", Win32Registry_Usp10Exports()},
      {"Imm32.dll", Win32Registry_Imm32Exports()},
      {"xinput1_4.dll", Win32Registry_XInputExports()},
      {"ws2_32.dll", Win32Registry_Ws2_32Exports()},
      {"advapi32.dll", Win32Registry_Advapi32Exports()},
      {"ole32.dll", Win32Registry_Ole32Exports()},
      {"XAudio2_8.dll", Win32Registry_XAudio2Exports()},
      {"Mfplat.dll", Win32Registry_MfplatExports()},
      {"Mfreadwrite.dll", Win32Registry_MfreadwriteExports()},
  };
  return modules;
}
