// The graph filter dispatchers over the back-end selector (see filter_platform.h): the active
// back end's registered filters while it runs programmable shaders, else the software branch.
#include "library/filter/filter_platform.h"

#include "library/filter/filter_hardware.h"

namespace ZeRad {

namespace {

// Calls the back end's function when it has one; a back end without it draws nothing and
// succeeds, as software rendering does.
template <class Fn, class... Args>
int Call(Fn GRAPHFILTER_BACKEND::*member, Args... args) {
  // The back end is looked up anew on every call rather than kept, so a change of back end or
  // shader state takes effect with the next call.
  const GRAPHFILTER_BACKEND* b = GraphFilter_ActiveBackend();
  // The order matters: b must be known to be non-null before its member is read. A caller cannot
  // tell a missing filter from a drawn one, as both can return 0.
  if (b == nullptr || b->*member == nullptr) return 0;
  // The parentheses are needed because a call binds tighter than ->*.
  return (b->*member)(args...);
}

}  // namespace

// Tells only that a back end is active, not that it has a particular filter. GraphFilter_Gauss and
// GraphFilter_DownScale branch on it before opening any image, so with a null type function they
// return 0 without falling back to software.
int GraphFilter_Platform_UseShaders() { return GraphFilter_ActiveBackend() != nullptr ? 1 : 0; }

// The hook is called without a null test, unlike the type functions in Call. The software branch
// leaves param unread.
int GraphFilter_Platform_Begin(GRAPHFILTER_REQUEST* request, const GRAPHFILTER_PARAM* param) {
  if (const GRAPHFILTER_BACKEND* b = GraphFilter_ActiveBackend(); b != nullptr)
    return b->begin(request, param);
  // The software Gauss blurs both axes in one call, so every type needs one pass.
  request->passCount = 1;
  request->workFlag = 0;
  return 0;
}

// In the software branch input is not written, so the value the caller put there stands.
int GraphFilter_Platform_BeginPass(GRAPHFILTER_REQUEST* request, int* input, int* output) {
  if (const GRAPHFILTER_BACKEND* b = GraphFilter_ActiveBackend(); b != nullptr)
    return b->beginPass(request, input, output);
  *output = request->destination;
  return 0;
}

int GraphFilter_Platform_End() {
  if (const GRAPHFILTER_BACKEND* b = GraphFilter_ActiveBackend(); b != nullptr) return b->end();
  return 0;
}

// Without a back end neither lastOutput nor result is read: the single pass had the destination as
// its output, so no copy remains.
int GraphFilter_Platform_Finish(GRAPHFILTER_REQUEST* request, int lastOutput, int result) {
  if (const GRAPHFILTER_BACKEND* b = GraphFilter_ActiveBackend(); b != nullptr)
    return b->finish(request, lastOutput, result);
  return 0;
}

int GraphBlend_Platform_Basic(GRAPHFILTER_REQUEST* r, int pma) {
  return Call(&GRAPHFILTER_BACKEND::blendBasic, r, pma);
}
// Selectors go through unchanged, for example 5 for channel 1 of the second graph; any exchange of
// the two graphs happens later, in GraphFilter_DrawChannelMix.
int GraphBlend_Platform_RGBAMix(GRAPHFILTER_REQUEST* r, int red, int green, int blue, int alpha,
                                int pma) {
  return Call(&GRAPHFILTER_BACKEND::blendRGBAMix, r, red, green, blue, alpha, pma);
}
int GraphFilter_Platform_Mono(GRAPHFILTER_REQUEST* r, float cb, float cr) {
  return Call(&GRAPHFILTER_BACKEND::mono, r, cb, cr);
}
// GraphFilter_Gauss has already rounded width to 8, 16 or 32, so 10 arrives as 16. The weights
// point into its shared table, which a later blur may rewrite; entries from width / 2 on are zero.
int GraphFilter_Platform_Gauss(GRAPHFILTER_REQUEST* r, int width, float variance,
                               const float* weights) {
  return Call(&GRAPHFILTER_BACKEND::gauss, r, width, variance, weights);
}
// The divisor arrives as the caller gave it: 3 stays 3 here, while the software path treats it as
// 2.
int GraphFilter_Platform_DownScale(GRAPHFILTER_REQUEST* r, int divisor) {
  return Call(&GRAPHFILTER_BACKEND::downScale, r, divisor);
}
int GraphFilter_Platform_BrightClip(GRAPHFILTER_REQUEST* r, int comparison, float threshold,
                                    int fillFlag, const FLOAT4COLOR* fillColor, int pma) {
  return Call(&GRAPHFILTER_BACKEND::brightClip, r, comparison, threshold, fillFlag, fillColor, pma);
}
int GraphFilter_Platform_BrightnessScale(GRAPHFILTER_REQUEST* r, int low, int high, int pma) {
  return Call(&GRAPHFILTER_BACKEND::brightnessScale, r, low, high, pma);
}
int GraphFilter_Platform_HSB(GRAPHFILTER_REQUEST* r, int kind, float hue, float saturation,
                             float brightness, int pma) {
  return Call(&GRAPHFILTER_BACKEND::hsb, r, kind, hue, saturation, brightness, pma);
}
int GraphFilter_Platform_Invert(GRAPHFILTER_REQUEST* r, int pma) {
  return Call(&GRAPHFILTER_BACKEND::invert, r, pma);
}
// Arguments are matched by position alone, so swapping two of these floats would still compile.
int GraphFilter_Platform_Level(GRAPHFILTER_REQUEST* r, float inLow, float inHigh, float gamma,
                               float outLow, float outHigh, int pma) {
  return Call(&GRAPHFILTER_BACKEND::level, r, inLow, inHigh, gamma, outLow, outHigh, pma);
}
int GraphFilter_Platform_TwoColor(GRAPHFILTER_REQUEST* r, float threshold, const FLOAT4COLOR* low,
                                  const FLOAT4COLOR* high, int pma) {
  return Call(&GRAPHFILTER_BACKEND::twoColor, r, threshold, low, high, pma);
}
int GraphFilter_Platform_GradientMap(GRAPHFILTER_REQUEST* r, int gradientGraph, int reverse,
                                     int pma) {
  return Call(&GRAPHFILTER_BACKEND::gradientMap, r, gradientGraph, reverse, pma);
}
int GraphFilter_Platform_Replacement(GRAPHFILTER_REQUEST* r, uint32_t target, uint32_t color,
                                     int pma) {
  return Call(&GRAPHFILTER_BACKEND::replacement, r, target, color, pma);
}
int GraphFilter_Platform_PremultipliedAlpha(GRAPHFILTER_REQUEST* r) {
  return Call(&GRAPHFILTER_BACKEND::premultipliedAlpha, r);
}
int GraphFilter_Platform_InterpolatedAlpha(GRAPHFILTER_REQUEST* r) {
  return Call(&GRAPHFILTER_BACKEND::interpolatedAlpha, r);
}
int GraphFilter_Platform_YUVToRGB(GRAPHFILTER_REQUEST* r, int uvGraph) {
  return Call(&GRAPHFILTER_BACKEND::yuvToRgb, r, uvGraph);
}
int GraphFilter_Platform_Bicubic(GRAPHFILTER_REQUEST* r, int width, int height) {
  return Call(&GRAPHFILTER_BACKEND::bicubic, r, width, height);
}
int GraphFilter_Platform_Lanczos3(GRAPHFILTER_REQUEST* r, int width, int height) {
  return Call(&GRAPHFILTER_BACKEND::lanczos3, r, width, height);
}
int GraphFilter_Platform_SSAO(GRAPHFILTER_REQUEST* r, int depthGraph, float p0, float p1, float p2,
                              float p3, int color, float intensity, int graph2) {
  return Call(&GRAPHFILTER_BACKEND::ssao, r, depthGraph, p0, p1, p2, p3, color, intensity, graph2);
}
// The array parameter is really a pointer: the 8 is not checked, and the floats are passed on
// without being copied.
int GraphFilter_Platform_FloatColorScale(GRAPHFILTER_REQUEST* r, const float scale[8]) {
  return Call(&GRAPHFILTER_BACKEND::floatColorScale, r, scale);
}

}  // namespace ZeRad
