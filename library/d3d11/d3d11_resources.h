// The Direct3D 11 objects of buffer and shadow-map handles (see d3d11_resources.cpp).
#pragma once

#include "platform/d3d/d3d11.h"

namespace ZeRad {

struct SHADOWMAPHANDLEDATA;

// A shadow map's device objects, kept in its record's back-end part.
struct D3D11SHADOWMAP {
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView* target;
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView* depthView;
};

// The map's objects, null before they were made.
D3D11SHADOWMAP* Graphics_D3D11_ShadowMapObjects(SHADOWMAPHANDLEDATA* map);
int Graphics_D3D11_ShadowMap_CreateTextures(SHADOWMAPHANDLEDATA* map, int async);
int Graphics_D3D11_ShadowMap_ReleaseTextures(SHADOWMAPHANDLEDATA* map);
// The view the shaders sample of a ShadowMap handle (its colour texture, which holds the depth
// the shadow draw wrote), null for anything else or a map without textures.
ID3D11ShaderResourceView* Graphics_D3D11_ShadowMapView(int handle);
// Binds the maps of the three slots at pixel slots 8 to 10, sampled clamped and linear; an
// empty slot unbinds its view.
void Graphics_D3D11_BindShadowMapViews();
// The shadow maps of the three slots as the shaders read them: per slot its two depth biases in
// the pixel-extra buffer (1, 0 for an empty slot) and its light view-projection matrix, transposed,
// in the first 192 bytes of the other-matrix buffer (identity for an empty slot).
int Graphics_D3D11_ShadowMap_UpdateParams();
int Graphics_D3D11_ShadowMap_UpdateMatrices();

}  // namespace ZeRad
