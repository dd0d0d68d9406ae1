// The functions the Direct3D 11, DXGI and Direct3D 9 stand-ins export to the run-time loader.
#include "platform/d3d/d3d11.h"
#include "platform/d3d/d3d9.h"
#include "platform/win32/module_registry.h"

std::span<const Win32Export> Win32Registry_D3D11Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(D3D11CreateDevice),
  };
  return exports;
}

std::span<const Win32Export> Win32Registry_DxgiExports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(CreateDXGIFactory),
      PLAVO_WIN32_EXPORT(CreateDXGIFactory1),
      PLAVO_WIN32_EXPORT(CreateDXGIFactory2),
  };
  return exports;
}

std::span<const Win32Export> Win32Registry_D3D9Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(Direct3DCreate9),
      PLAVO_WIN32_EXPORT(Direct3DCreate9Ex),
  };
  return exports;
}
