// The shape calls: flat-colour rectangles, lines of any thickness, circles, ovals and triangles
// on the current draw target through the shape form of the draw template, and the span builders
// that turn thick circle and oval outlines into per-row spans.
#pragma once

#include <cstdint>

#include "library/core/library_init.h"
#include "library/core/window.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"

namespace ZeRad {

int DrawRectangle(int x1, int y1, int x2, int y2, uint32_t colour, int fill);
int FillRectangle(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawRectangleOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int DrawLineSegment(int x1, int y1, int x2, int y2, uint32_t colour, int thickness = 1);
int Graphics_Draw_ThickLine(int x1, int y1, int x2, int y2, uint32_t colour, int thickness);
int DrawCircleShape(int x, int y, int radius, uint32_t colour, int fill, int thickness = 1);
int DrawOvalShape(int x, int y, int rx, int ry, uint32_t colour, int fill, int thickness = 1);
int DrawTriangleShape(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour, int fill);

int Graphics_Draw_CircleThicknessSpans(int cx, int cy, int radius, int thickness,
                                       OUTLINE_SPAN* table);
int Graphics_Draw_OvalThicknessSpans(int cx, int cy, int rx, int ry, int thickness,
                                     OUTLINE_SPAN* table);

// Draws wait while the window is inactive, unless its activation handling is what draws.
inline void Graphics_Draw_WaitIfInactive() {
  const WINDOW_STATE& window = GetWindowState();
  if (!window.active && !window.inActivation) WaitWhileInactive();
}

// A hardware back end draws 2D work with its 2D projection: switch to it before a draw.
inline void Graphics_Draw_Enter2D() {
  if (GraphSystem.HardwareActive && !DrawSettings.Is2DMode) Graphics_DrawSetting_Begin2D();
}

// Clamps a draw box into the clip area unless it lies wholly inside it.
void Graphics_Draw_ClampBox(RECT* box);

}  // namespace ZeRad
