// The hardware filter framework that the Direct3D back ends share: the table of a back end's
// filter functions that the dispatchers of filter_platform.h call, the filter shader table's
// lazily created shaders, the pooled work textures, and the pass set-up and final copy both back
// ends run around their draw passes. Nothing here touches a device: each back end hands in what
// only it can do (make a work graph of its formats, copy a texture piece, create a shader).
#pragma once

#include <cstdint>
#include <utility>

#include "library/filter/graph_filter.h"

namespace ZeRad {

// A back end's filter functions, one per hardware type function and pass hook of
// filter_platform.h with the same arguments. A null type function does nothing and reports
// success (a filter the back end has no shader for); the four pass hooks must all be given.
struct GRAPHFILTER_BACKEND {
  int (*begin)(GRAPHFILTER_REQUEST* request, const GRAPHFILTER_PARAM* param);
  int (*beginPass)(GRAPHFILTER_REQUEST* request, int* input, int* output);
  int (*end)();
  int (*finish)(GRAPHFILTER_REQUEST* request, int lastOutput, int result);

  int (*blendBasic)(GRAPHFILTER_REQUEST* request, int premultiplied);
  int (*blendRGBAMix)(GRAPHFILTER_REQUEST* request, int red, int green, int blue, int alpha,
                      int premultiplied);
  int (*bicubic)(GRAPHFILTER_REQUEST* request, int width, int height);
  int (*brightClip)(GRAPHFILTER_REQUEST* request, int comparison, float threshold, int fillFlag,
                    const FLOAT4COLOR* fillColor, int premultiplied);
  int (*brightnessScale)(GRAPHFILTER_REQUEST* request, int low, int high, int premultiplied);
  int (*downScale)(GRAPHFILTER_REQUEST* request, int divisor);
  int (*floatColorScale)(GRAPHFILTER_REQUEST* request, const float scale[8]);
  int (*gauss)(GRAPHFILTER_REQUEST* request, int width, float variance, const float* weights);
  int (*gradientMap)(GRAPHFILTER_REQUEST* request, int gradientGraph, int reverse,
                     int premultiplied);
  int (*hsb)(GRAPHFILTER_REQUEST* request, int kind, float hue, float saturation, float brightness,
             int premultiplied);
  int (*interpolatedAlpha)(GRAPHFILTER_REQUEST* request);
  int (*invert)(GRAPHFILTER_REQUEST* request, int premultiplied);
  int (*lanczos3)(GRAPHFILTER_REQUEST* request, int width, int height);
  int (*level)(GRAPHFILTER_REQUEST* request, float inLow, float inHigh, float gamma, float outLow,
               float outHigh, int premultiplied);
  int (*mono)(GRAPHFILTER_REQUEST* request, float cb, float cr);
  int (*premultipliedAlpha)(GRAPHFILTER_REQUEST* request);
  int (*replacement)(GRAPHFILTER_REQUEST* request, uint32_t target, uint32_t color,
                     int premultiplied);
  int (*ssao)(GRAPHFILTER_REQUEST* request, int depthGraph, float p0, float p1, float p2, float p3,
              int color, float intensity, int graph2);
  int (*twoColor)(GRAPHFILTER_REQUEST* request, float threshold, const FLOAT4COLOR* low,
                  const FLOAT4COLOR* high, int premultiplied);
  int (*yuvToRgb)(GRAPHFILTER_REQUEST* request, int uvGraph);

  // Null: the filters run while the back end runs programmable shaders. Else whether they run
  // now (a back end whose filter shaders do not need the rest of its programmable pipeline).
  int (*usable)() = nullptr;
};

// Makes the back end's filters the ones the dispatchers call while the back-end selector has
// that value and programmable shaders run (null: none, the filters compute in software). A
// hardware back end registers at start-up; nothing registers for software rendering.
void GraphFilter_RegisterBackend(int selector, const GRAPHFILTER_BACKEND* backend);
// The registered filters of the active back end while it runs programmable shaders, else null.
const GRAPHFILTER_BACKEND* GraphFilter_ActiveBackend();

// ---- the filter shader table ----

// Filter shader table slots by role (see GraphFilter_ShaderFileName for the file names).
enum : int {
  kFilterSlotGauss = 0,
  kFilterSlotBrightClip = 3,
  kFilterSlotBrightnessScale = 11,
  kFilterSlotDownScale = 13,
  kFilterSlotHsb = 16,
  kFilterSlotMono = 22,
  kFilterSlotInvert = 23,
  kFilterSlotLevel = 25,
  kFilterSlotLevelLookupGraph = 27,
  kFilterSlotLevelLookupGamma = 28,
  kFilterSlotTwoColor = 29,
  kFilterSlotGradientMap = 31,
  kFilterSlotReplacement = 35,
  kFilterSlotPremultipliedAlpha = 37,
  kFilterSlotInterpolatedAlpha = 38,
  kFilterSlotYuvToRgb = 39,
  kFilterSlotBicubic = 43,
  kFilterSlotLanczos3 = 44,
  kFilterSlotSsao = 45,
  kFilterSlotFloatColorScale = 49,
  kFilterSlotBlend = 50,
  kFilterSlotRGBAMixBase = 84,
  kFilterSlotRGBAMixFormed = 86,
  kFilterSlotRGBAMixPrecompiled = 126,
};

// The file name a slot's shader is asked for by (slots 0..125); null for slots without one.
// The six HSB slots hold different programs on the two back ends: Direct3D 11 uses the first four
// for the base and hue-lock shaders, Direct3D 9 all six for its two-pass conversion.
const char* GraphFilter_ShaderFileName(int slot, int selector);

// Creates a pixel shader from a named file of the back end's filter shader files; -1 when the
// back end has none or the name is unknown.
using GraphFilterCreateShaderFn = int (*)(const char* fileName, int kind);

// The shader of a slot: the cached handle, or one created now from the file name and kept in the
// slot until the shader is released. A failure logs the name and leaves the slot for the next try.
int GraphFilter_SlotShader(int slot, const char* fileName, GraphFilterCreateShaderFn create);
// The same failure report for a shader made otherwise (formed RGBA mix names, precompiled code).
void GraphFilter_LogShaderFailure(const char16_t* prefix, const char* fileName);

// ---- work textures ----

// The exponent of the power of two a size is raised to (0 and 1 give 0); up to 17.
int GraphFilter_WorkSizeExponent(int size);
// A drawable work graph of a format kind (0 ordinary 32-bit; the back end numbers its float
// kinds), the requested size raised to powers of two, and index 0 or 1: made on first request
// with the float flag and, when not 0, the channel bit depth, then kept until released. -1 with
// the size logged when it cannot be made or the size is out of range.
int GraphFilter_WorkGraph(int kind, int floatFlag, int channelBits, int width, int height,
                          int index);

// ---- the pass set-up and final copy ----

// What a back end adds to the shared pass set-up.
struct GRAPHFILTER_PASS_SETUP {
  // A work graph of the given format (float flag, channel bits) and at least the given size.
  int (*workTexture)(int floatFlag, int channelBits, int width, int height, int index);
  // Copies texture piece `piece` of the source graph into the work graph, at the piece's place
  // in the graph, without filtering.
  int (*copyPiece)(const GRAPHINFO* source, int piece, int workGraph);
  // 1: a destination that is the source itself needs a work texture only with the work flag.
  int sourceIsDestinationNeedsWorkFlag;
};

// The shared GraphFilter_Platform_BeginPass: chooses the pass output (the destination, or a work
// texture when the destination cannot be drawn directly or the passes alternate) and assembles a
// source made of several texture pieces, or not at (0, 0) in its texture, into a work texture.
int GraphFilter_BeginPassShared(GRAPHFILTER_REQUEST* request, int* input, int* output,
                                const GRAPHFILTER_PASS_SETUP& setup);
// The shared GraphFilter_Platform_Finish: copies the output rectangle of the last pass into the
// destination unless the last pass already wrote there.
int GraphFilter_FinishShared(GRAPHFILTER_REQUEST* request, int lastOutput, int result);

// The output rectangle of a pass (where it writes, in work textures as in the destination), and
// the rectangle the pass reads from its source.
RECT GraphFilter_PassOutputRect(const GRAPHFILTER_REQUEST* request);
RECT GraphFilter_PassSourceRect(const GRAPHFILTER_REQUEST* request);

// The luminance weights the filter shaders use, and the register writers both hardware back
// ends fill their constants with.
constexpr float kLumR = 0.299f, kLumG = 0.587f, kLumB = 0.114f;
inline void PutLuminance(float* c) {
  c[0] = kLumR;
  c[1] = kLumG;
  c[2] = kLumB;
  c[3] = 0.0f;
}
inline void PutColor(float* c, const FLOAT4COLOR& color) {
  c[0] = color.r;
  c[1] = color.g;
  c[2] = color.b;
  c[3] = color.a;
}
// A packed A8R8G8B8 colour as red, green, blue, alpha.
inline void PutPacked(float* c, uint32_t v) {
  c[0] = static_cast<float>((v >> 16) & 0xFF) / 255.0f;
  c[1] = static_cast<float>((v >> 8) & 0xFF) / 255.0f;
  c[2] = static_cast<float>(v & 0xFF) / 255.0f;
  c[3] = static_cast<float>(v >> 24) / 255.0f;
}

// Which shader a channel mix takes on a hardware back end. The selectors (0-3 the source's
// channels, 4-7 the second graph's, 8 and up nothing) are rewritten in place when the two
// graphs are to be exchanged, so that the precompiled and formed mixes need only one numbering.
enum class ChannelMixShader { General, Precompiled, Formed };
struct CHANNELMIX_CHOICE {
  ChannelMixShader kind = ChannelMixShader::General;
  int number = 0;         // the precompiled mix's number, or the formed mix's slot
  bool exchange = false;  // swap the source and the second graph before drawing
};
CHANNELMIX_CHOICE GraphFilter_ChooseChannelMix(int selectors[4], int premultiplied);

// Draws a channel mix with a back end's own shader lookups: the chosen precompiled mix, formed
// mix or general shader (by slot), with the source and the second graph exchanged for the draw
// where the choice asks it and put back afterwards. draw(shader, selectors) gets the rewritten
// selectors, is called also with a shader that could not be made, and returns the result.
template <class Shader, class Draw>
int GraphFilter_DrawChannelMix(GRAPHFILTER_REQUEST* r, int red, int green, int blue, int alpha, int premultiplied,
                               Shader (*precompiled)(int), Shader (*formed)(int), Shader (*slotShader)(int),
                               Draw draw) {
  int s[4] = {red, green, blue, alpha};
  const CHANNELMIX_CHOICE choice = GraphFilter_ChooseChannelMix(s, premultiplied);
  if (choice.exchange) std::swap(r->source, r->secondGraph);
  Shader shader;
  switch (choice.kind) {
    case ChannelMixShader::Precompiled: shader = precompiled(choice.number); break;
    case ChannelMixShader::Formed: shader = formed(choice.number); break;
    default: shader = slotShader(kFilterSlotRGBAMixBase + premultiplied); break;
  }
  const int result = draw(shader, s);
  if (choice.exchange) std::swap(r->source, r->secondGraph);
  return result;
}

}  // namespace ZeRad
