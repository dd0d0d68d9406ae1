// Window targets of the Direct3D 11 back end: each pairs a window with a swap chain and the
// back buffer's views; target 0 is the main one. Also the depth buffer every draw uses, the sub
// back buffer that stands in for the back buffer in true full screen, the full-screen switch and
// the clearing of the draw screen.
#pragma once

#include <cstdint>

#include "platform/d3d/d3d11.h"

namespace ZeRad {

inline constexpr int kD3D11WindowTargetMax = 256;

struct D3D11WINDOWTARGET {
  int32_t used;
  HWND window;
  int32_t mainTarget;
  int32_t fullScreen;
  IDXGISwapChain* swapChain;
  DXGI_SWAP_CHAIN_DESC swapChainDesc;
  IDXGIOutput* output;
  IDXGIOutput1* output1;
  ID3D11Texture2D* backBuffer;
  D3D11_TEXTURE2D_DESC backBufferDesc;
  ID3D11ShaderResourceView* backBufferSRV;
  ID3D11RenderTargetView* backBufferRTV;
};

struct D3D11WINDOWTARGETS {
  D3D11WINDOWTARGET entries[kD3D11WindowTargetMax];
  int32_t count;
  int32_t mainIndex;
  int32_t fullScreenState;  // 1 while the main swap chain is in exclusive full screen
};
extern D3D11WINDOWTARGETS Graphics_D3D11_WindowTargets;

struct D3D11DEPTHBUFFER {
  ID3D11Texture2D* texture;
  ID3D11DepthStencilView* view;
  int32_t width, height;
  int32_t bits;
};
extern D3D11DEPTHBUFFER Graphics_D3D11_DepthBuffer;

struct D3D11SUBBACKBUFFER {
  int32_t width, height;
  ID3D11Texture2D* multisampleTexture;
  ID3D11Texture2D* texture;
  ID3D11RenderTargetView* rtv;
  ID3D11ShaderResourceView* srv;
  int32_t format;
  void* transferMemory;  // always null here
};
extern D3D11SUBBACKBUFFER Graphics_D3D11_SubBackBuffer;

int Graphics_D3D11_WindowTarget_Attach(HWND window, int mainTarget);
int Graphics_D3D11_CreateSwapChain(int index);
int Graphics_D3D11_WindowTarget_SetupBuffer(int index);
int Graphics_D3D11_WindowTarget_ReleaseBuffer(int index);
int Graphics_D3D11_WindowTarget_ReCreate(int index);
int Graphics_D3D11_WindowTarget_ResizeBuffer(int index, int width, int height);
int Graphics_D3D11_WindowTarget_Detach(HWND window, int index);
int Graphics_D3D11_SetFullscreenState(int flag);
int Graphics_D3D11_DepthBuffer_Create();
int Graphics_D3D11_DepthBuffer_Release();
int Graphics_D3D11_SubBackBuffer_Setup();
int Graphics_D3D11_SubBackBuffer_Release();
int Graphics_D3D11_ClearDrawScreen(const RECT* rect);
// The main target's entry, null before attach.
D3D11WINDOWTARGET* Graphics_D3D11_MainTarget();

}  // namespace ZeRad
