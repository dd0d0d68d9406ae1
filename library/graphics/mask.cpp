// The mask layer's state and draw bracket. The nesting count never drops below zero, so an
// unmatched end leaves the layer consistent.
#include "library/graphics/mask.h"

#include "library/graphics/draw_state.h"

namespace ZeRad {

MASK_STATE MaskState{};

int Mask_IsActive() { return MaskState.active; }

int Mask_BeginDraw(RECT) {
  ++MaskState.nesting;
  MaskState.bracketOpen = 1;
  return 0;
}

int Mask_EndDraw(RECT) {
  if (MaskState.nesting > 0) --MaskState.nesting;
  if (MaskState.nesting == 0) MaskState.bracketOpen = 0;
  return 0;
}

int Mask_CloseBracket() {
  if (MaskState.bracketOpen && MaskState.active) Mask_EndDraw(DrawSettings.ClipArea);
  MaskState.bracketOpen = 0;
  return 0;
}

int SetMaskEnabled(int flag) {
  MaskState.enableRequest = flag ? 1 : 0;
  return 0;
}

int GetMaskEnabled() { return MaskState.enableRequest; }

int Mask_Initialize() {
  MaskState = MASK_STATE{};
  MaskState.enableRequest = 1;
  return 0;
}

int Mask_Terminate() {
  MaskState = MASK_STATE{};
  return 0;
}

}  // namespace ZeRad
