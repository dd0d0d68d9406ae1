// Start-up, restore and shut-down of the Direct3D 9 back end: loading the runtime, the Direct3D
// object and the device set-up with its retry without the extended interface, the depth buffer,
// shaders, vertex declarations and the sub back buffer; the probe that tunes the filled shapes'
// draw offset; the lost-device check with the release and re-creation of every device object;
// and the end.
#pragma once

namespace ZeRad {

int Graphics_D3D9_StartUpBackEnd();
int Graphics_D3D9_StartUp();
int Graphics_D3D9_ProbeDrawOffset();
void Graphics_D3D9_CheckDeviceLost();
// 0, or -1 when the device cannot be made again.
int Graphics_D3D9_RestoreDevice(int modeChange, int width, int height, int colorBits, int refreshRate);
int Graphics_D3D9_ReleaseDeviceObjects();
int Graphics_D3D9_ReleaseHandleObjects();
int Graphics_D3D9_ShutDown();
int Graphics_D3D9_TerminateAll();

// What start-up and shut-down use of the back end's shader and texture layers.
int Graphics_D3D9_Shader_StartUp();
int Graphics_D3D9_Shader_Release();
int Graphics_D3D9_ShaderPackage_Free();
void Graphics_D3D9_ShaderConstant_ClearAll();
int Graphics_D3D9_CreateMaxBrightnessVolumeTexture();
// The Direct3D objects of the shadow maps, vertex and index buffers and shaders.
int Graphics_D3D9_ReleaseResourceHandleObjects();
// After a restore: the staging pools' entries, every graph's textures, every shadow map that has a
// size, every vertex and index buffer (filled from its system copy) and every user shader get
// their device objects again. Failures never stop the walk; 0.
int Graphics_D3D9_RestoreDeviceResources();
// The system-memory staging pools: their entries' objects, or the pools themselves.
int Graphics_D3D9_ReleaseUploadPoolObjects();
int Graphics_D3D9_RestoreUploadPoolObjects();
int Graphics_D3D9_ReleaseUploadPools();

}  // namespace ZeRad
