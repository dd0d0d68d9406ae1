// The base of every COM interface the stand-ins hand out (sound outputs, Direct3D, DirectDraw):
// reference-counted interfaces with QueryInterface, and the GUID comparisons their callers use.
#pragma once

#include <cstring>

#include "platform/win32/windows_types.h"

struct IUnknown {
  virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual ~IUnknown() = default;
};

// The class contexts callers pass when creating an object.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

inline bool IsEqualGUID(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
