// Textures of the Direct3D 11 back end: each texture piece of a graph's source owns a
// GRAPHTEX_D3D11 (texture, multisample texture, views, own depth buffer). Creation, release,
// image transfer with or without mip levels, read-back, clearing, and the colour formats of the
// DXGI formats.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"
#include "platform/d3d/d3d11.h"

namespace ZeRad {

struct GRAPHTEX_D3D11 {
  ID3D11Texture2D* multisampleTexture;
  ID3D11Texture2D* texture;
  ID3D11ShaderResourceView* view;
  ID3D11RenderTargetView** targetViews;  // faces x mips, face-major (drawable sources)
  ID3D11Texture2D* depthTexture;
  ID3D11DepthStencilView** depthViews;   // one per mip level
  ID3D11ShaderResourceView* depthView;
};

// The piece's record (null when the back end made none for it).
GRAPHTEX_D3D11* Graphics_D3D11_PieceTexture(const GRAPHTEXPIECE* piece);
// The DXGI format a source's textures take.
DXGI_FORMAT Graphics_D3D11_SourceFormat(const GRAPHSOURCE* source);

int Graphics_D3D11_CreateOrigTexture(GRAPHSOURCE* source, int async);
int Graphics_D3D11_ReleaseSourceTextures(GRAPHSOURCE* source);
// Releases a view after unbinding it from every pixel-stage slot of the state cache.
int Graphics_D3D11_ReleaseShaderResourceView(ID3D11ShaderResourceView* view);
// Every graph's device objects: released before a device goes, made again after a new one.
int Graphics_D3D11_ReleaseHandleObjects();
int Graphics_D3D11_RestoreHandleObjects();
int Graphics_D3D11_Image_TransferToGraph(const RECT* sourceRect, int destX, int destY,
                                         GRAPHINFO* graph, const BASEIMAGE* image,
                                         const BASEIMAGE* alpha, int blendFlag, int keyFlag,
                                         int wholeSource, int async);
// Whether an image must be decompressed before it goes into the source's textures: block data
// goes in as it is only into a texture of the same block format.
int Graphics_D3D11_NeedsDecompression(const GRAPHSOURCE* source, const BASEIMAGE* image);
int Graphics_D3D11_Texture_SetupCommonBuffer(uint32_t bytes);
void Graphics_D3D11_Texture_FreeCommonBuffer();
// Reads a subresource into a BASEIMAGE over a mapped staging texture, which the caller unmaps
// and releases.
int Graphics_D3D11_Texture_ReadBack(ID3D11Texture2D* texture, int arraySlice, int mipLevel,
                                    const RECT* rect, BASEIMAGE* out, ID3D11Texture2D** staging);
int Graphics_D3D11_Texture_ResolveMultisample(GRAPHTEX_D3D11* piece, UINT subresource,
                                              DXGI_FORMAT format);
int Graphics_D3D11_Graph_Clear(GRAPHINFO* graph, int r, int g, int b, int a);
// Copies (x1, y1)-(x2, y2) of a graph's face and mip (source null: the screen) to (destX, destY)
// of another graph: drawn on the device into a drawable graph, through the CPU otherwise.
int Graphics_D3D11_Graph_CopyFromScreen(GRAPHINFO* dest, GRAPHINFO* source, int surface, int mipLevel, int x1,
                                        int y1, int x2, int y2, int destX, int destY);
const COLORFORMAT* Graphics_D3D11_GetColorFormat(DXGI_FORMAT format);

}  // namespace ZeRad
