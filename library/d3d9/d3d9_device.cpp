// The Direct3D 9 back end's device record and device set-up (see d3d9_device.h).
#include "library/d3d9/d3d9_device.h"

#include "library/core/library_init.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

D3D9DEVICEINFO Graphics_D3D9_Device{};

const char16_t* Graphics_D3D9_FormatName(D3DFORMAT format) {
  switch (format) {
    case 21: return u"D3DFMT_A8R8G8B8";
    case 22: return u"D3DFMT_X8R8G8B8";
    case 23: return u"D3DFMT_R5G6B5";
    case 24: return u"D3DFMT_X1R5G5B5";
    case 25: return u"D3DFMT_A1R5G5B5";
    case 26: return u"D3DFMT_A4R4G4B4";
    case 34: return u"D3DFMT_G16R16";
    case 36: return u"D3DFMT_A16B16G16R16";
    case 50: return u"D3DFMT_L8";
    case 51: return u"D3DFMT_A8L8";
    case 71: return u"D3DFMT_D32";
    case 77: return u"D3DFMT_D24X8";
    case 80: return u"D3DFMT_D16";
    case 81: return u"D3DFMT_L16";
    case 111: return u"D3DFMT_R16F";
    case 112: return u"D3DFMT_G16R16F";
    case 113: return u"D3DFMT_A16B16G16R16F";
    case 114: return u"D3DFMT_R32F";
    case 115: return u"D3DFMT_G32R32F";
    case 116: return u"D3DFMT_A32B32G32R32F";
    case 0x31545844: return u"D3DFMT_DXT1";
    case 0x32545844: return u"D3DFMT_DXT2";
    case 0x33545844: return u"D3DFMT_DXT3";
    case 0x34545844: return u"D3DFMT_DXT4";
    case 0x35545844: return u"D3DFMT_DXT5";
    default: return nullptr;
  }
}

int Graphics_D3D9_SelectBackend(int useExtended) {
  if (IsLibraryInitialized()) return -1;
  SetUseHardwareRendering(1);
  SetUseDirect3D11(0);
  Graphics_D3D9_Device.ExDeviceFailed = useExtended ? 0 : 1;
  Graphics_D3D9NoExDevice = Graphics_D3D9_Device.ExDeviceFailed;
  return 0;
}

}  // namespace ZeRad
