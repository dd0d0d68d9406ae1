// The Direct3D 9 targets of the graphics front end's platform calls that are not draws: image
// transfer into graphs, clearing, reading the target back, draw and render targets with their
// depth buffer, the draw area, the fog, address, additive-colour and blend-image pass-throughs,
// and the screen flip.
#pragma once

#include "library/graphics/graph_handle.h"
#include "library/graphics/shadow_map.h"
#include "library/image/base_image.h"
#include "library/core/vector_math.h"
#include "platform/d3d/d3d9.h"

namespace ZeRad {

struct MOVIE_HANDLE_DATA;

int Graphics_D3D9_Image_TransferToGraph(const RECT* sourceRect, int destX, int destY, GRAPHINFO* graph,
                                        const BASEIMAGE* color, const BASEIMAGE* alpha, int blendFlag, int keyFlag,
                                        int wholeSource, int async);
int Graphics_D3D9_ClearDrawTarget(const RECT* rect);
// Locks a rectangle of a graph (record) or of the screen (null) as a BASEIMAGE; one lock at a time.
// The rectangle is in the graph's coordinates and must lie in its texture piece `piece`.
int Graphics_D3D9_Screen_LockToBaseImage(const RECT* rect, BASEIMAGE* image, GRAPHINFO* record, int surface, int readOnly,
                                         int piece = 0);
int Graphics_D3D9_Screen_UnlockBaseImage();
int Graphics_D3D9_SetDrawTarget(int target, GRAPHINFO* newGraph, GRAPHINFO* oldGraph, int oldSurface);
int Graphics_D3D9_DrawTargetChanged();
int Graphics_D3D9_RefreshTargetAlphaFlag();
int Graphics_D3D9_SetShaderRenderTarget(int index, int graph, int surface, int mipLevel, int oldGraph, int oldSurface);
int Graphics_D3D9_ResetRenderTargets();
int Graphics_D3D9_ApplyDepthBuffer();
int Graphics_D3D9_CheckDrawTarget(GRAPHINFO* record);
int Graphics_D3D9_SetDrawClipArea(int left, int top, int right, int bottom);
int Graphics_D3D9_SetDrawAdditiveColor();
int Graphics_D3D9_SetBlendGraph(GRAPHINFO* blend, int type, int param1, int param2);
int Graphics_D3D9_SetTextureAddressMode(int modeU, int modeV, int stage);
int Graphics_D3D9_SetMaxAnisotropy(int value);
int Graphics_D3D9_CopyGraphRect(GRAPHINFO* dest, GRAPHINFO* source, int surface, int x1, int y1, int x2, int y2, int destX,
                                int destY);
int Graphics_D3D9_TrimUploadPools();
int Graphics_D3D9_PrepareSubBackBuffer();
int Graphics_D3D9_ScreenFlip();
// The surface drawing into a graph goes to: its multisample surface, else its face surface.
IDirect3DSurface9* Graphics_D3D9_GraphTargetSurface(const GRAPHINFO* graph, int surface, int piece = 0);
// The screen's surface: the sub back buffer when it exists, else the back buffer.
IDirect3DSurface9* Graphics_D3D9_ScreenSurface();
// The render-target surface of the shadow map being drawn into (made when still missing), or
// null when the draw target is no shadow map.
IDirect3DSurface9* Graphics_D3D9_ShadowMapTargetSurface();

// The transform targets. The projection sent is the draw-area matrix (the target's pixels to the
// draw area's clip space), after the camera projection and the camera viewport matrix in 3D mode;
// it also goes, transposed, into vertex float registers 2 to 5.
int Graphics_D3D9_DrawAreaMatrix(float out[4][4]);
int Graphics_D3D9_Camera_ApplyProjection();
int Graphics_D3D9_Camera_SetViewMatrix(const MATRIX4& view);
int Graphics_D3D9_SetTextureTransform(int use, const MATRIX4* transform, int stage);
// The three shadow-map slots as the shaders read them: biases and light flags in pixel float
// registers 18 to 21, each slot's light matrix, transposed, in vertex float registers 44 + 4i.
int Graphics_D3D9_ShadowMap_SetPixelParams();
int Graphics_D3D9_ShadowMap_SetMatrices();
// Releases a shadow map's depth-stencil surface, render-target surface and texture (unbinding
// them where the state cache holds them); 0.
int Graphics_D3D9_ShadowMap_Release(SHADOWMAPHANDLEDATA* map);
// After a release: the standard shader choice again, and the stages rebuilt at the next draw.
int Graphics_D3D9_ShadowMap_AfterRelease();
// The front end's shadow-map calls: a map put into a slot gets its objects (0 / -1; -1 without
// a device), the slots' textures are bound again by the next draw, a map's objects go.
int Graphics_D3D9_SetShadowMapSlot(int slot, void* shadowMap);
void Graphics_D3D9_ApplyShadowMapParams();
void Graphics_D3D9_ApplyShadowMapTextures();
int Graphics_D3D9_ReleaseShadowMap(void* shadowMap);
// Copies the movie decoder's own surface into the graph's first texture (0 / -1).
int Graphics_D3D9_Movie_CopyFrameToGraph(MOVIE_HANDLE_DATA* movie, GRAPHINFO* graph);

// User shaders (byte code refused unless it is a whole GLSL package of the stage asked for),
// the shader model, and the vertex and index buffers' updates and release.
int Graphics_D3D9_CreateShader(int handle, int kind, const void* code, int size, int option, void* context);
int Graphics_D3D9_ReleaseShader(void* shader);
int Graphics_D3D9_GetShaderModelVersion();
int Graphics_D3D9_RefreshShaderUse();
int Graphics_D3D9_UpdateVertexBuffer(void* buffer, int first, const void* data, int count);
int Graphics_D3D9_UpdateIndexBuffer(void* buffer, int first, const void* data, int count);
int Graphics_D3D9_ReleaseBuffer(void* buffer);

// The flip of the wrapper layer: presents the frame (0 / -1).
int Graphics_D3D9_ScreenFlipBase();
// Copies the source rectangle of the sub back buffer to the back buffer's full-screen fit.
int Graphics_D3D9_SubBackBuffer_Transfer(const RECT* source);

}  // namespace ZeRad
