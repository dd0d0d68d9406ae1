// The DirectDraw 7 object the library uses only to wait for the display's vertical blank. It
// is made through the one COM creation call the library makes for it (D3D_CoCreateInstance,
// which knows this class only); its blanks come from the display's refresh rate (60 Hz when the
// display does not tell) on a steady clock.
#pragma once

#include "platform/d3d/d3d_com.h"

inline constexpr GUID CLSID_DirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
inline constexpr GUID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
inline constexpr DWORD CLSCTX_ALL_D3D = 0x17;
inline constexpr DWORD DDSCL_NORMAL = 0x8;
inline constexpr DWORD DDSCL_FPUPRESERVE = 0x1000;
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
inline constexpr HRESULT DDERR_NOTINITIALIZED = static_cast<HRESULT>(0x887600D0u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG_D3D = static_cast<HRESULT>(0x80040154u);

struct IDirectDraw7 : IUnknown {
  virtual HRESULT Initialize(GUID* driver) = 0;
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
  // Returns at the start of the next vertical blank.
  virtual HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

// Creates the DirectDraw 7 object; every other class is not registered.
HRESULT D3D_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object);

namespace ZeRad {
// Test setting: a factory that makes the DirectDraw 7 object instead of the stand-in's own
// (null puts the stand-in back).
using DirectDrawFactory = HRESULT (*)(REFIID interfaceId, void** object);
void DirectDrawStandIn_SetFactory(DirectDrawFactory factory);
}  // namespace ZeRad
