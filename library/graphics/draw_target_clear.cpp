// Clearing the current draw target to the background colour: the draw target graph's own
// pixels, or the screen's, never the mask's work image that draws go through while the mask
// layer is on.
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"

namespace ZeRad {

int ClearDrawTarget(const RECT* rect) {
  Mask_CloseBracket();
  // A rectangle starting left of or above the target stands for the whole target.
  if (rect != nullptr && (rect->left < 0 || rect->top < 0)) rect = nullptr;
  // Hardware back ends clear their render targets themselves; the clear answers 0 either way.
  if (GraphSystem.HardwareActive) {
    Graphics_Platform_ClearDrawTarget(rect);
    return 0;
  }
  MEMIMG* target = &Graphics_SoftScreen;
  if (const int graph = DrawSettings.DrawTarget[0]; graph >= 0) {
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
    if (g != nullptr && g->source != nullptr) target = &g->soft;
  }
  if (!MemImg_IsValid(target)) return 0;
  const BACKGROUND_COLOR& c = Graphics_BackgroundColor;
  MemImg_ClearRect(target, rect, MemImg_PackColor(target, c.r, c.g, c.b, c.a));
  return 0;
}

int ClearWholeDrawTarget() { return ClearDrawTarget(nullptr); }

}  // namespace ZeRad
