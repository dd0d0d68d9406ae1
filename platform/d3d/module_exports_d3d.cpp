// The functions the Direct3D 11 and DXGI stand-ins export to the run-time loader.
#include "platform/d3d/d3d11.h"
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
