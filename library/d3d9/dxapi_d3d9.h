// The Direct3D 9 half of the DirectX wrapper layer: it owns "d3d9.dll", the Direct3D 9 object
// (the extended one when its entry point makes it) and the device with its swap chain 0, and
// creates the device with the library's present parameters and its fallbacks (software vertex
// processing, then no extended interface).
#pragma once

#include "platform/d3d/d3d9.h"

namespace ZeRad {

int DxApi_LoadD3D9Dll();
int DxApi_UnloadD3D9Library();
// Creates the Direct3D 9 object, through the extended entry point unless that has failed before.
int DxApi_Direct3DCreate9();
int DxApi_ReleaseDirect3D9();
int DxApi_IsDirect3D9Created();
int DxApi_IsDirect3D9ExCreated();
// 0, -1, or -2: the extended device could not be made; the caller makes the Direct3D 9 object
// again (now without the extended entry point) and retries.
int DxApi_CreateD3D9Device();
int DxApi_IsD3D9DeviceCreated();
int DxApi_ReleaseD3D9Device();
// Lowers the multisample type (unless noReduce) until the colour format and the 16-bit depth
// format both take it, and limits the quality to what both offer: 0 / -1.
int DxApi_D3D9_AdjustMultisample(D3DFORMAT format, int* type, int* quality, int noReduce);
// 1 when the device is lost or not reset, else 0.
int DxApi_IDirect3DDevice9_TestCooperativeLevel();
// Whether the device has vertex and pixel shaders of version 2.0 or higher, and its vertex
// shader version word.
int DxApi_D3D9_IsShaderModel2();
DWORD DxApi_D3D9_GetVertexShaderVersion();
IDirect3DDevice9* DxApi_GetD3D9Device();
IDirect3D9* DxApi_GetDirect3D9();

}  // namespace ZeRad
