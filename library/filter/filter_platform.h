// The dispatchers of the graph filters over the back-end selector: the pass hooks (plan, per-pass
// input and output, end, final copy) and one hardware function per filter and blend type. A
// hardware back end that registered its filters (filter_hardware.h) gets every call while it
// runs programmable shaders; otherwise the pass hooks plan the software's one pass and the
// hardware functions draw nothing and report success.
#pragma once

#include <cstdint>

#include "library/filter/graph_filter.h"

namespace ZeRad {

// 1 when programmable shaders are on and the active back end runs the filters as its own shader
// passes (the type functions then call the hardware forms below); 0 while they compute in
// software (software rendering, or a back end that registered no filters).
int GraphFilter_Platform_UseShaders();

// ---- pass hooks ----
int GraphFilter_Platform_Begin(GRAPHFILTER_REQUEST* request, const GRAPHFILTER_PARAM* param);
int GraphFilter_Platform_BeginPass(GRAPHFILTER_REQUEST* request, int* input, int* output);
int GraphFilter_Platform_End();
int GraphFilter_Platform_Finish(GRAPHFILTER_REQUEST* request, int lastOutput, int result);

// ---- hardware forms of the type functions ----
int GraphBlend_Platform_Basic(GRAPHFILTER_REQUEST* request, int premultiplied);
int GraphBlend_Platform_RGBAMix(GRAPHFILTER_REQUEST* request, int red, int green, int blue,
                                int alpha, int premultiplied);
int GraphFilter_Platform_Mono(GRAPHFILTER_REQUEST* request, float cb, float cr);
int GraphFilter_Platform_Gauss(GRAPHFILTER_REQUEST* request, int width, float variance,
                               const float* weights);
int GraphFilter_Platform_DownScale(GRAPHFILTER_REQUEST* request, int divisor);
int GraphFilter_Platform_BrightClip(GRAPHFILTER_REQUEST* request, int comparison,
                                    float threshold, int fillFlag, const FLOAT4COLOR* fillColor,
                                    int premultiplied);
int GraphFilter_Platform_BrightnessScale(GRAPHFILTER_REQUEST* request, int low, int high,
                                         int premultiplied);
int GraphFilter_Platform_HSB(GRAPHFILTER_REQUEST* request, int kind, float hue, float saturation,
                             float brightness, int premultiplied);
int GraphFilter_Platform_Invert(GRAPHFILTER_REQUEST* request, int premultiplied);
int GraphFilter_Platform_Level(GRAPHFILTER_REQUEST* request, float inLow, float inHigh,
                               float gamma, float outLow, float outHigh, int premultiplied);
int GraphFilter_Platform_TwoColor(GRAPHFILTER_REQUEST* request, float threshold,
                                  const FLOAT4COLOR* low, const FLOAT4COLOR* high,
                                  int premultiplied);
int GraphFilter_Platform_GradientMap(GRAPHFILTER_REQUEST* request, int gradientGraph, int reverse,
                                     int premultiplied);
int GraphFilter_Platform_Replacement(GRAPHFILTER_REQUEST* request, uint32_t target,
                                     uint32_t color, int premultiplied);
int GraphFilter_Platform_PremultipliedAlpha(GRAPHFILTER_REQUEST* request);
int GraphFilter_Platform_InterpolatedAlpha(GRAPHFILTER_REQUEST* request);
int GraphFilter_Platform_YUVToRGB(GRAPHFILTER_REQUEST* request, int uvGraph);
int GraphFilter_Platform_Bicubic(GRAPHFILTER_REQUEST* request, int width, int height);
int GraphFilter_Platform_Lanczos3(GRAPHFILTER_REQUEST* request, int width, int height);
int GraphFilter_Platform_SSAO(GRAPHFILTER_REQUEST* request, int depthGraph, float p0, float p1,
                              float p2, float p3, int color, float intensity, int graph2);
int GraphFilter_Platform_FloatColorScale(GRAPHFILTER_REQUEST* request, const float scale[8]);

}  // namespace ZeRad
