// The Direct3D 11 back end's adapter table: every adapter's description and its outputs, built
// once per process (Graphics_D3D11_EnumAdapters) and read by the device creation's adapter choice.
#pragma once

#include <cstdint>

#include "platform/d3d/dxgi.h"

namespace ZeRad {

inline constexpr int kD3D11MaxAdapters = 16;
inline constexpr int kD3D11MaxOutputs = 32;

struct D3D11ADAPTERINFO {
  DXGI_ADAPTER_DESC desc;
  int32_t outputCount;
  DXGI_OUTPUT_DESC outputs[kD3D11MaxOutputs];
};

struct D3D11ADAPTERTABLE {
  D3D11ADAPTERINFO adapters[kD3D11MaxAdapters];
  int32_t count;
  int32_t built;
};
extern D3D11ADAPTERTABLE Graphics_D3D11_Adapters;

int Graphics_D3D11_EnumAdapters();

}  // namespace ZeRad
