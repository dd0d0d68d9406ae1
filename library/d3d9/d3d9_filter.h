// The Direct3D 9 hardware filters: every filter type and blend except the float colour scale and
// the occlusion filter as pixel-shader passes over the device's fixed-function vertex stage, on
// the shared framework of filter_hardware.h. The shaders come from the back end's shader package
// by file name (the precompiled channel mixes by number), the constants go into the pixel float
// registers through the back end's layered constant record (layer 1).
#pragma once

namespace ZeRad {

// Registers the Direct3D 9 filters with the filter dispatchers (run at the back end's start-up).
// They are used while the back end draws with programmable shaders.
void GraphFilter_D3D9_Register();
// A Shader handle of the kind made from the named entry of the back end's shader package, or -1.
int GraphFilter_D3D9_CreateShader(const char* name, int kind);

}  // namespace ZeRad
