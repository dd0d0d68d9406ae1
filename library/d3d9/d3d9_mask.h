// The mask screen of the Direct3D 9 back end: while the mask is active everything is drawn into a
// private copy of the draw target (the mask screen texture); when a masked call ends, the drawn
// area goes back into the real target only where the mask bitmap, uploaded into the alpha of the
// mask image texture, lets it through (alpha 0).
#pragma once

#include "platform/d3d/d3d9.h"

namespace ZeRad {

int Graphics_D3D9_Mask_SetAsideScreen();
int Graphics_D3D9_Mask_CreateScreenTiming1(int maskWidth, int maskHeight);
int Graphics_D3D9_Mask_CreateScreenTiming2(int oldWidth, int oldHeight);
int Graphics_D3D9_Mask_BeginDraw(const RECT* rect);
int Graphics_D3D9_Mask_EndDraw(const RECT* rect);
int Graphics_D3D9_Mask_Fill(int flag);
int Graphics_D3D9_Mask_UpdateImageTexture(const RECT* rect);
int Graphics_D3D9_Mask_ApplyEnabled();
int Graphics_D3D9_Mask_ReleaseSurfaces();
// The mask screen's surface, null while there is none.
IDirect3DSurface9* Graphics_D3D9_Mask_ScreenSurface();
IDirect3DTexture9* Graphics_D3D9_Mask_ImageTexture();
// The textures' size (powers of two not below the mask's).
int Graphics_D3D9_Mask_TextureSize(int* width, int* height);

}  // namespace ZeRad
