// The draw target on Direct3D 11: render target 0 for the screen or a drawable graph, the depth
// buffer that goes with it, the render-target views of graphs, and the draw area's viewport.
#pragma once

#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"
#include "platform/d3d/d3d11.h"

namespace ZeRad {

// The view a graph draw target is drawn through (face, mip); *valid tells whether the handle is
// a graph at all. Null for a graph that is not drawable.
ID3D11RenderTargetView* Graphics_D3D11_TargetViewOf(int graph, int surface, int mipLevel, bool* valid);
int Graphics_D3D11_SetDrawTarget(int target, GRAPHINFO* graph, GRAPHINFO* previous, int previousSurface = 0);
int Graphics_D3D11_ApplyDepthBuffer();
// The draw-target alpha flag: 1 while the only render target is a graph with an alpha channel
// (plain draws then keep the alpha they draw); a change makes the shader choice again.
int Graphics_D3D11_UpdateTargetAlphaFlag();
// Render target slot 0..7 for shader draws: a drawable graph's face and mip level, or (for any
// other handle) nothing. -1 without programmable shaders or a device, for a slot out of range,
// and for a graph that cannot be drawn into (the slot then stays as it was).
int Graphics_D3D11_SetRenderTargetSlot(int slot, int graph, int surface, int mipLevel, int oldGraph = -1,
                                      int oldSurface = 0);
int Graphics_D3D11_SetDrawArea(int left, int top, int right, int bottom);
// The screen matrix of the 2D draws: target pixels to the draw area's clip space.
int Graphics_D3D11_UpdateScreenMatrix();
// Reads a rectangle of the screen (graph null) or of a graph's face and mip into a CPU image,
// through a staging texture kept mapped until the unlock. The rectangle is in the graph's
// coordinates and must lie in its texture piece `piece`.
int Graphics_D3D11_Screen_Lock(const RECT* rect, BASEIMAGE* image, GRAPHINFO* graph, int surface,
                               int mipLevel, int piece = 0);
int Graphics_D3D11_Screen_Unlock();
// One pixel of the draw target as 0xFFRRGGBB; -1 when it cannot be read.
int Graphics_D3D11_ReadPixel(int x, int y);

}  // namespace ZeRad
