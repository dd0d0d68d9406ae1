// Masks on Direct3D 11 (D3D11MASKSCREEN): while the mask is active, drawing goes into a colour
// buffer that each masked draw first fills from the real target and afterwards composes back
// onto it through the mask image (the front end's mask bitmap as a texture).
#pragma once

#include "platform/d3d/d3d11.h"

namespace ZeRad {

struct D3D11MASKSCREEN {
  int32_t width, height;
  ID3D11Texture2D* colour;
  ID3D11ShaderResourceView* colourView;
  ID3D11RenderTargetView* colourTarget;
  ID3D11Texture2D* previous;
  ID3D11ShaderResourceView* previousView;
  ID3D11RenderTargetView* previousTarget;
  ID3D11Texture2D* image;
  ID3D11ShaderResourceView* imageView;
};
extern D3D11MASKSCREEN Graphics_D3D11_MaskScreen;

int Graphics_D3D11_Mask_CreateScreenPrepare();
int Graphics_D3D11_Mask_CreateScreen(int width, int height);
int Graphics_D3D11_Mask_CreateScreenFinish(int oldWidth, int oldHeight);
int Graphics_D3D11_Mask_BeginDraw(const RECT* rect);
int Graphics_D3D11_Mask_EndDraw(const RECT* rect);
int Graphics_D3D11_Mask_FillImage();
int Graphics_D3D11_Mask_ReleaseScreen();
int Graphics_D3D11_Mask_ApplyEnable();
int Graphics_D3D11_Mask_UpdateImageRect(const RECT* rect);
// The texture and view the masked draws go to while the mask is active (nulls otherwise).
void Graphics_D3D11_Mask_DrawTarget(ID3D11Texture2D** texture, ID3D11RenderTargetView** view);

}  // namespace ZeRad
