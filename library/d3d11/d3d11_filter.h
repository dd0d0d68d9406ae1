// The Direct3D 11 hardware filters: every filter type and blend as pixel-shader passes drawn with
// the back end's simple transfer, on the shared framework of filter_hardware.h. The shaders come
// from the back end's filter shader files by name, the precompiled channel mixes by number.
#pragma once

#include "library/filter/graph_filter.h"

namespace ZeRad {

// Registers the Direct3D 11 filters with the filter dispatchers (run at the back end's start-up).
void GraphFilter_D3D11_Register();

// A pixel shader (kind 1) from a named filter shader file; -1 when the packages are not loaded or
// the name is unknown.
int GraphFilter_D3D11_CreateShader(const char* fileName, int kind);
// A drawable work graph: format kind 0 (32-bit) or 1 (float), sizes raised to powers of two.
int GraphFilter_D3D11_GetWorkTexture(int floatFlag, int width, int height, int index);
// One full rectangle of the pass source through a filter shader into the pass output (see the
// framework): bilinear or point sampling, the output size divided by divisor, a second texture
// (a blend's second graph, else this graph or -1; with depthView its depth buffer), explicit
// four-vertex corners (84 bytes each) or null, a third texture and whether it wraps.
int GraphFilter_D3D11_DrawPass(int shader, GRAPHFILTER_REQUEST* request, int bilinear, int divisor,
                               int secondGraph, int depthView, const float* vertices, int thirdGraph,
                               int wrap);

// The occlusion pass's 64 sample vectors, uploaded as they stand.
extern const float GraphFilter_D3D11_SsaoSamples[64][4];

}  // namespace ZeRad
