// The registry of modules the Win32 stand-in provides to its run-time loader: for each module
// name, the functions it exports. A stand-in that implements a new Windows function adds it to
// its module's export list (module_exports_<module>.cpp) with PLAVO_WIN32_EXPORT; a stand-in
// for a new module adds its list to the registry in module_registry.cpp.
#pragma once

#include <span>

#include "platform/win32/windows_types.h"

struct Win32Export {
  const char* name;
  FARPROC function;
};

struct Win32ModuleDefinition {
  const char* name;
  std::span<const Win32Export> exports;
};

#define PLAVO_WIN32_EXPORT(function) \
  Win32Export { #function, reinterpret_cast<FARPROC>(&function) }

std::span<const Win32ModuleDefinition> Win32Registry_Modules();

// The export lists of the modules, one file each.
std::span<const Win32Export> Win32Registry_Kernel32Exports();
std::span<const Win32Export> Win32Registry_WinmmExports();
std::span<const Win32Export> Win32Registry_Comctl32Exports();
std::span<const Win32Export> Win32Registry_NtdllExports();
std::span<const Win32Export> Win32Registry_User32Exports();
std::span<const Win32Export> Win32Registry_Gdi32Exports();
std::span<const Win32Export> Win32Registry_Shell32Exports();
std::span<const Win32Export> Win32Registry_Usp10Exports();
std::span<const Win32Export> Win32Registry_Imm32Exports();
std::span<const Win32Export> Win32Registry_XInputExports();
std::span<const Win32Export> Win32Registry_Ws2_32Exports();
// The fixed registry, and of COM only the class-identifier parser.
std::span<const Win32Export> Win32Registry_Advapi32Exports();
std::span<const Win32Export> Win32Registry_Ole32Exports();
// platform/d3d: the Direct3D 11, DXGI and Direct3D 9 stand-ins.
std::span<const Win32Export> Win32Registry_D3D11Exports();
std::span<const Win32Export> Win32Registry_D3D9Exports();
std::span<const Win32Export> Win32Registry_DxgiExports();
// platform/audio: XAudio2 version 2.8 with X3DAudio.
std::span<const Win32Export> Win32Registry_XAudio2Exports();
// platform/media: the Media Foundation stand-in.
std::span<const Win32Export> Win32Registry_MfplatExports();
std::span<const Win32Export> Win32Registry_MfreadwriteExports();
