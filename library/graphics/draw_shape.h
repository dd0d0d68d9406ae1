// The shape calls: flat-colour rectangles, lines of any thickness, circles, ovals and triangles
// on the current draw target through the shape form of the draw template, and the span builders
// that turn thick circle and oval outlines into per-row spans.
#pragma once

#include <cstdint>

#include "library/core/library_state.h"
#include "library/core/window_state.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"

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

// The draw template from the choice of leg on, for graphs and shapes alike: the leg alone in the
// common case, else the box (clamped into the clip area on request; computed only then)
// brackets the leg with the mask layer and the subtractive emulation, which a hardware leg
// draws through when the device cannot subtract.
template <typename BoxFn, typename Hardware, typename Software>
int Graphics_Draw_RunLegs(bool hwTexture, bool clampBox, BoxFn box, Hardware hardware,
                          Software software) {
  const bool emulate =
      DrawSettings.BlendMode == 3 && !GraphSystem.HardwareSubtractBlend && hwTexture;
  const bool mask = Mask_IsActive() != 0;
  if (!emulate && !mask) return hwTexture ? hardware() : software();
  RECT b = box();
  if (clampBox) Graphics_Draw_ClampBox(&b);
  if (mask) Mask_BeginDraw(b);
  int result;
  if (emulate) {
    Graphics_Draw_SubtractEmulationBegin(&b);
    result = hardware();
    Graphics_Draw_SubtractEmulationEnd(&b);
  } else {
    result = hwTexture ? hardware() : software();
  }
  if (mask) Mask_EndDraw(b);
  return result;
}

}  // namespace ZeRad
