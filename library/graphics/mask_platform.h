// The mask layer's device operations: each calls the table of the back end chosen at start-up.
// The hardware back ends keep the layer as a mask texture and a work render target (or a mask
// screen). Software mode needs none of them.
#pragma once

#include "platform/win32/windows_types.h"

namespace ZeRad {

int Mask_Platform_KeepOldSurfaces();
int Mask_Platform_CreateSurfaces(int width, int height);
int Mask_Platform_CopyOldSurfaces(int oldWidth, int oldHeight);
int Mask_Platform_ReleaseSurfaces();
int Mask_Platform_BeginDraw(const RECT* rect);
int Mask_Platform_EndDraw(const RECT* rect);
int Mask_Platform_Fill(int flag);
int Mask_Platform_ApplyState();
int Mask_Platform_UpdateTexture(const RECT* rect);

}  // namespace ZeRad
