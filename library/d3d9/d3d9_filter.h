// The Direct3D 9 hardware filters: every filter type and blend except the float colour scale and
// the occlusion filter as pixel-shader passes over the device's fixed-function vertex stage, on
// the shared framework of filter_hardware.h. The shaders come from the back end's shader package
// by file name (the precompiled channel mixes by number), the constants go into the pixel float
// registers through the back end's layered constant record (layer 1).
#pragma once

namespace ZeRad {

// Registers the Direct3D 9 filters with the filter dispatchers (run at the back end's start-up).
// They are used while the device runs pixel shaders of model 2.0 or later and the package holds
// the filter shaders, whether or not the rest of the back end draws with shaders.
void GraphFilter_D3D9_Register();
// Releases the filters' pixel shaders (before the device goes).
void GraphFilter_D3D9_ReleaseShaders();

}  // namespace ZeRad
