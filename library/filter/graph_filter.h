// Graph filters and blends: the public filter operations, the core that checks handles, clips
// the rectangles, normalises the type's parameters and runs the passes, the software prologue
// and epilogue that carry a graph rectangle into an A8R8G8B8 image and back, and the type
// functions. Each type function hands its work to the active back end's pixel shaders when the
// graphics system runs them, and computes it in software otherwise.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// Filter types (the type's name is its function's suffix).
enum : int {
  kFilterMono = 0,
  kFilterGauss = 1,
  kFilterDownScale = 2,
  kFilterBrightClip = 3,
  kFilterBrightnessScale = 4,
  kFilterHSB = 5,
  kFilterInvert = 6,
  kFilterLevel = 7,
  kFilterTwoColor = 8,
  kFilterGradientMap = 9,
  kFilterReplacement = 10,
  kFilterPremultipliedAlpha = 11,
  kFilterInterpolatedAlpha = 12,
  kFilterYUVToRGB = 13,  // 13..16: Y/UV layouts
  kFilterYUVToRGBWithUV = 14,
  kFilterYUVToRGBRRA = 15,
  kFilterYUVToRGBRRAWithUV = 16,
  kFilterBicubic = 17,
  kFilterLanczos3 = 18,
  kFilterSSAO = 19,
  kFilterFloatColorScale = 20,
  kFilterPmaFirst = 21,  // 21..28: types 3..10 on premultiplied images
  kFilterTypeCount = 29,
};

// Blend types 0..33 (17..33 are 0..16 on premultiplied images; 1 and 18 mix channels).
enum : int {
  kBlendNormal = 0,
  kBlendRGBAMix = 1,
  kBlendMultiple = 2,
  kBlendPmaFirst = 17,
  kBlendRGBAMixPma = 18,
  kBlendTypeCount = 34,
};

inline constexpr int kBackScreen = -2;  // the destination code of the back screen
inline constexpr int kFilterShaderTableSize = 638;

// The normalised parameters of every type side by side; the core fills the present type's part.
struct GRAPHFILTER_PARAM {
  int32_t gaussWidth;
  float gaussVariance;
  int32_t clipComparison;
  float clipThreshold;
  int32_t clipFillFlag;
  FLOAT4COLOR clipFillColor;
  int32_t scaleLow;
  int32_t scaleHigh;
  int32_t hsbKind;
  float hsbHue;
  float hsbSaturation;
  float hsbBrightness;
  float monoCb;
  float monoCr;
  float levelInLow, levelInHigh;
  float levelGamma;
  float levelOutLow, levelOutHigh;
  float twoColorThreshold;
  FLOAT4COLOR twoColorLow;
  FLOAT4COLOR twoColorHigh;
  int32_t gradientGraph;
  int32_t gradientReverse;
  int32_t uvGraph;
  int32_t resampleWidth, resampleHeight;
  uint32_t replaceTarget;
  uint32_t replaceColor;
  int32_t ssaoGraph;
  float ssaoReals[4];
  int32_t ssaoColor;
  float ssaoIntensity;
  int32_t ssaoGraph2;
  float floatColorScale[8];
  int32_t blendSelect[4];
};

// One filter or blend call, built by the core and handed to every pass hook and type function.
struct GRAPHFILTER_REQUEST {
  int32_t samplingFlag;
  int32_t outputBlendMode;
  int32_t blendFlag;
  int32_t type;
  int32_t source;       // the current pass's input
  int32_t secondGraph;  // the blend's second graph (-1 for filters)
  int32_t destination;  // the current pass's output, or kBackScreen
  int32_t downScaleFlag;
  float blendRatio;
  int32_t passIndex;
  int32_t x1, y1, x2, y2;  // the clipped source rectangle, right and bottom exclusive
  int32_t divisor;
  int32_t secondX, secondY;
  int32_t secondPosFlag, secondEndX, secondEndY, secondEndFlag;
  int32_t destX, destY;
  int32_t passCount;
  int32_t workFlag;
  int32_t outputWidth, outputHeight;  // set by the software prologue
  BASEIMAGE sourceImage;
  BASEIMAGE secondImage;
  BASEIMAGE destImage;
  GRAPHINFO* sourceRecord;  // null for a ShadowMap
  GRAPHINFO* destRecord;    // null for the back screen or a ShadowMap
  GRAPHINFO* secondRecord;  // null for filters
  GRAPHINFO* drawTargetRecord;
  // Set by the core for the in-place down-scale: the software form clears the source rectangle
  // after reading it and before writing its result.
  int32_t clearSourceInPlace;
};

// ---- public operations ----
// The type's parameters follow the type: ints as int, reals as double.
int ApplyGraphFilter(int graph, int type, ...);
int ApplyGraphFilterToGraph(int source, int destination, int type, ...);
int ApplyGraphFilterRect(int source, int destination, int x1, int y1, int x2, int y2, int destX,
                         int destY, int type, ...);

// The core. Returns 0 when every pass ran and the type's function reported success, -1 for a
// refused call or a failed pass, 0 with nothing changed when clipping leaves nothing.
int GraphFilter_Dispatch(int blendFlag, int source, int secondGraph, int destination,
                         int blendRatio, int type, int x1, int y1, int x2, int y2, int secondX,
                         int secondY, int secondPosFlag, int secondEndX, int secondEndY,
                         int secondEndFlag, int destX, int destY, ...);
int GraphFilter_DispatchV(int blendFlag, int source, int secondGraph, int destination,
                          int blendRatio, int type, int x1, int y1, int x2, int y2, int secondX,
                          int secondY, int secondPosFlag, int secondEndX, int secondEndY,
                          int secondEndFlag, int destX, int destY, va_list args);

// Blurs a shadow map in place (the end of a draw into it): Gauss, the given width and strength.
int GraphFilter_ShadowMapGauss(int shadowMap, int width, int strength);

// Converts a movie's Y graph and UV graph into `graph`. With `rightHalfAlpha` the frame (width x
// height) carries its alpha in the right half, which the conversion folds into the left half's
// picture.
int GraphFilter_ConvertYuvPlanes(int yGraph, int uvGraph, int graph, int rightHalfAlpha, int width, int height);

// ---- software prologue and epilogue ----
// Makes the request's source (and, for a blend, second) image from the read rectangle (rect, or
// the request's rectangle) and the destination image: new when createDest, else read from the
// destination at the destination position. width and height, when both are 0 or more, replace
// the output size. On failure nothing stays allocated and the result is -1.
int GraphFilter_BeginImages(GRAPHFILTER_REQUEST* request, int createDest, int width, int height,
                            const RECT* rect);
// Frees the source images and writes the destination image to the destination: -1 when the
// write fails (the images are freed either way).
int GraphFilter_EndImages(GRAPHFILTER_REQUEST* request);
// Frees all three images without writing anything.
void GraphFilter_FreeImages(GRAPHFILTER_REQUEST* request);
// Reads a rectangle (or, without one, the whole graph) of a graph or of the back screen into a
// new A8R8G8B8 image.
int GraphFilter_ReadGraphRect(int graph, BASEIMAGE* out, const RECT* rect);

int ResetFilterShaderTable();
// Ends the filters with the library: the shaders and graphs the table named went with the
// graphics system, so the table forgets them.
int Filter_Terminate();
// The filter shader table of the hardware filters (kFilterShaderTableSize words).
int32_t* GraphFilter_ShaderTable();

// ---- type functions ----
// Each answers 0, or -1 when its hardware or software form could not filter: the caller learns
// that the destination does not hold the filtered picture instead of being told it does.
int GraphFilter_Mono(GRAPHFILTER_REQUEST* request, float cb, float cr);
int GraphFilter_Gauss(GRAPHFILTER_REQUEST* request, int width, float variance);
int GraphFilter_DownScale(GRAPHFILTER_REQUEST* request, int divisor);
int GraphFilter_BrightClip(GRAPHFILTER_REQUEST* request, int comparison, float threshold,
                           int fillFlag, const FLOAT4COLOR* fillColor, int premultiplied);
int GraphFilter_BrightnessScale(GRAPHFILTER_REQUEST* request, int low, int high,
                                int premultiplied);
int GraphFilter_HSB(GRAPHFILTER_REQUEST* request, int kind, float hue, float saturation,
                    float brightness, int premultiplied);
int GraphFilter_Invert(GRAPHFILTER_REQUEST* request, int premultiplied);
int GraphFilter_Level(GRAPHFILTER_REQUEST* request, float inLow, float inHigh, float gamma,
                      float outLow, float outHigh, int premultiplied);
int GraphFilter_TwoColor(GRAPHFILTER_REQUEST* request, float threshold, const FLOAT4COLOR* low,
                         const FLOAT4COLOR* high, int premultiplied);
int GraphFilter_GradientMap(GRAPHFILTER_REQUEST* request, int gradientGraph, int reverse,
                            int premultiplied);
int GraphFilter_Replacement(GRAPHFILTER_REQUEST* request, uint32_t target, uint32_t color,
                            int premultiplied);
int GraphFilter_PremultipliedAlpha(GRAPHFILTER_REQUEST* request);
int GraphFilter_InterpolatedAlpha(GRAPHFILTER_REQUEST* request);
int GraphFilter_YUVToRGB(GRAPHFILTER_REQUEST* request, int uvGraph);
int GraphFilter_Bicubic(GRAPHFILTER_REQUEST* request, int width, int height);
int GraphFilter_Lanczos3(GRAPHFILTER_REQUEST* request, int width, int height);
int GraphFilter_SSAO(GRAPHFILTER_REQUEST* request, int depthGraph, float p0, float p1, float p2,
                     float p3, int color, float intensity, int graph2);
int GraphFilter_FloatColorScale(GRAPHFILTER_REQUEST* request, const float scale[8]);

int GraphBlend_Basic(GRAPHFILTER_REQUEST* request, int premultiplied);
int GraphBlend_RGBAMix(GRAPHFILTER_REQUEST* request, int red, int green, int blue, int alpha,
                       int premultiplied);

// ---- caches the software filters keep (exposed for tests) ----
struct GAUSS_WEIGHT_TABLE {
  float weights[16];
  float variance;
  int32_t width;
  uint32_t computeCount;  // how often the weights were computed
};
const GAUSS_WEIGHT_TABLE& GraphFilter_GetGaussWeights();

}  // namespace ZeRad
