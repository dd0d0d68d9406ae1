// The mask layer's bracket around draws: while the mask is active, every draw is bracketed by
// Mask_BeginDraw and Mask_EndDraw with the box it may touch.
#pragma once

#include "platform/win32/windows_types.h"

namespace ZeRad {

struct MASK_STATE {
  int enableRequest;  // the mask is wanted
  int active;         // draws are bracketed
  int bracketOpen;    // a bracket is open and not yet closed
  int nesting;        // Mask_BeginDraw calls not yet ended
};
extern MASK_STATE MaskState;

int Mask_IsActive();
int Mask_BeginDraw(RECT box);
int Mask_EndDraw(RECT box);
// Closes an open bracket as the clip-area change and the present do.
int Mask_CloseBracket();
int SetMaskEnabled(int flag);
int GetMaskEnabled();
int Mask_Initialize();
int Mask_Terminate();

}  // namespace ZeRad
