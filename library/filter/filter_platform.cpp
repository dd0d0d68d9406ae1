// The graph filter dispatchers over the back-end selector (see filter_platform.h).
#include "library/filter/filter_platform.h"

#include "library/graphics/graphics_system.h"

namespace ZeRad {

namespace {

// The answer of a hardware-only function: the Direct3D cases have no device here; software
// rendering has nothing to draw with them and reports success.
int HardwareOnly() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return -1;
    case kGraphicsBackendD3D9: return -1;
    default: return 0;
  }
}

}  // namespace

// The hardware filter passes are still to come on Direct3D 11 (and Direct3D 9 never starts
// here): its graphs are filtered in software, and every back end takes the software plan.
int GraphFilter_Platform_UseShaders() {
  return GraphSystem.ProgrammableShaders == 1 && Graphics_BackendSelector != kGraphicsBackendD3D11 ? 1 : 0;
}

int GraphFilter_Platform_Begin(GRAPHFILTER_REQUEST* request, const GRAPHFILTER_PARAM*) {
  // The software Gauss blurs both axes in one call, so every type needs one pass.
  request->passCount = 1;
  request->workFlag = 0;
  return 0;
}

int GraphFilter_Platform_BeginPass(GRAPHFILTER_REQUEST* request, int*, int* output) {
  *output = request->destination;
  return 0;
}

int GraphFilter_Platform_End() { return 0; }

int GraphFilter_Platform_Finish(GRAPHFILTER_REQUEST*, int, int) { return 0; }

int GraphBlend_Platform_Basic(GRAPHFILTER_REQUEST*, int) { return HardwareOnly(); }
int GraphBlend_Platform_RGBAMix(GRAPHFILTER_REQUEST*, int, int, int, int, int) {
  return HardwareOnly();
}
int GraphFilter_Platform_Mono(GRAPHFILTER_REQUEST*, float, float) { return HardwareOnly(); }
int GraphFilter_Platform_Gauss(GRAPHFILTER_REQUEST*, int, float, const float*) {
  return HardwareOnly();
}
int GraphFilter_Platform_DownScale(GRAPHFILTER_REQUEST*, int) { return HardwareOnly(); }
int GraphFilter_Platform_BrightClip(GRAPHFILTER_REQUEST*, int, float, int, const FLOAT4COLOR*,
                                    int) {
  return HardwareOnly();
}
int GraphFilter_Platform_BrightnessScale(GRAPHFILTER_REQUEST*, int, int, int) {
  return HardwareOnly();
}
int GraphFilter_Platform_HSB(GRAPHFILTER_REQUEST*, int, float, float, float, int) {
  return HardwareOnly();
}
int GraphFilter_Platform_Invert(GRAPHFILTER_REQUEST*, int) { return HardwareOnly(); }
int GraphFilter_Platform_Level(GRAPHFILTER_REQUEST*, float, float, float, float, float, int) {
  return HardwareOnly();
}
int GraphFilter_Platform_TwoColor(GRAPHFILTER_REQUEST*, float, const FLOAT4COLOR*,
                                  const FLOAT4COLOR*, int) {
  return HardwareOnly();
}
int GraphFilter_Platform_GradientMap(GRAPHFILTER_REQUEST*, int, int, int) {
  return HardwareOnly();
}
int GraphFilter_Platform_Replacement(GRAPHFILTER_REQUEST*, uint32_t, uint32_t, int) {
  return HardwareOnly();
}
int GraphFilter_Platform_PremultipliedAlpha(GRAPHFILTER_REQUEST*) { return HardwareOnly(); }
int GraphFilter_Platform_InterpolatedAlpha(GRAPHFILTER_REQUEST*) { return HardwareOnly(); }
int GraphFilter_Platform_YUVToRGB(GRAPHFILTER_REQUEST*, int) { return HardwareOnly(); }
int GraphFilter_Platform_Bicubic(GRAPHFILTER_REQUEST*, int, int) { return HardwareOnly(); }
int GraphFilter_Platform_Lanczos3(GRAPHFILTER_REQUEST*, int, int) { return HardwareOnly(); }
int GraphFilter_Platform_SSAO(GRAPHFILTER_REQUEST*, int, float, float, float, float, int, float,
                              int) {
  // Only Direct3D 11 has the occlusion passes; Direct3D 9 draws nothing and succeeds.
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return -1;
    default: return 0;
  }
}
int GraphFilter_Platform_FloatColorScale(GRAPHFILTER_REQUEST*, const float*) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return -1;
    default: return 0;
  }
}

}  // namespace ZeRad
