// The object model the Direct3D stand-ins share: the COM base (com_base.h) and interface ids
// that are GUID values of our own, except where the library names one itself; only equality
// matters between the two sides.
#pragma once

#include <atomic>

#include "platform/win32/com_base.h"
#include "platform/win32/windows_types.h"

// Our own interface ids: one family, told apart by the last byte.
constexpr GUID PlavoInterfaceId(BYTE n) {
  return GUID{0x706C6176u, 0x6F33, 0x4431, {0x91, 0x1D, 0x3E, 0x0A, 0x50, 0x1A, 0x00, n}};
}

// S_OK and the HRESULTs the stand-ins answer beyond the general ones.
inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);
inline constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004u);
inline constexpr HRESULT DXGI_ERROR_DEVICE_REMOVED = static_cast<HRESULT>(0x887A0005u);
inline constexpr HRESULT DXGI_ERROR_WAS_STILL_DRAWING = static_cast<HRESULT>(0x887A000Au);

namespace ZeRad {

// The reference count every stand-in object carries; the object deletes itself at zero.
class RefCount {
 public:
  ULONG Add() { return ++count_; }
  ULONG Sub() { return --count_; }

 private:
  std::atomic<ULONG> count_{1};
};

}  // namespace ZeRad
