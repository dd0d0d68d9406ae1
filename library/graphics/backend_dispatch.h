// The back-end dispatch: every device operation of the graphics front end goes through one of
// these functions, which call the active back end's operation table (graphics_backend.h), chosen
// at start-up: Direct3D 11 (our stand-in over OpenGL, when it makes a hardware device), Direct3D 9
// (the same way, when Direct3D 11 fails), or the software renderer's own (often nothing to do,
// since the front end draws into MEMIMGs itself).
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"

struct IDirectDraw7;

namespace ZeRad {

struct BASEIMAGE;
struct GRAPHINFO;
struct MOVIE_HANDLE_DATA;
struct QUADLIST_REQUEST;
struct SCREENVERTEX;
struct SHADERHANDLEDATA;
struct SHADERCONSTANTBUFFERHANDLEDATA;
struct SHADOWMAPHANDLEDATA;
struct VERTEXBUFFERHANDLEDATA;

int Graphics_Platform_SelectAndInitialize();
int Graphics_Platform_FinishInitialize();
int Graphics_Platform_End();
int Graphics_Platform_Reset(int changeFlag, int width, int height, int colorBits, int refreshRate);
int Graphics_Platform_InitDeviceState();
int Graphics_Platform_Present();
int Graphics_Platform_ReleaseDeviceObjects();
int Graphics_Platform_TrimUploadPools();
int Graphics_Platform_ReleaseUploadPools();
int Graphics_Platform_SetDialogBoxMode(int flag);
int Graphics_Platform_CheckDeviceOnActivate();
int Graphics_Platform_ReapplyDeviceState();
int Graphics_Platform_WaitVerticalBlank();

int Graphics_Platform_ApplyDrawColor();
int Graphics_Platform_SetSamplingMode(int mode);
int Graphics_Platform_SetFogEnable(int flag);
int Graphics_Platform_ReapplyFogEnable();
int Graphics_Platform_SetFogMode(int mode);
int Graphics_Platform_SetFogColor(int color);
int Graphics_Platform_SetFogRange(float start, float end);
int Graphics_Platform_SetTextureAddress(int modeU, int modeV, int stage);
int Graphics_Platform_SetAdditiveColor(int red, int green, int blue);
int Graphics_Platform_SetDrawArea(int left, int top, int right, int bottom);
int Graphics_Platform_FlushVertices(int flag);
int Graphics_Platform_SetBlendImage(GRAPHINFO* blend, int type, int param1, int param2);
int Graphics_Platform_PrepareSubBackBuffer(int flag);
int Graphics_Platform_ResetRenderTargets();
int Graphics_Platform_SetRenderTarget(int index, int graph, int surface, int mipLevel, int oldGraph, int oldSurface);
int Graphics_Platform_SetDrawTarget(int target, GRAPHINFO* newGraph, GRAPHINFO* oldGraph, int oldSurface);
int Graphics_Platform_DrawTargetChanged();

int Graphics_Platform_CreateSourceTextures(GRAPHSOURCE* source, int asyncContext = 0);
int Graphics_Platform_ReleaseSourceTextures(GRAPHSOURCE* source);
int Graphics_Platform_FillGraph(GRAPHINFO* graph, int r, int g, int b, int a);
int Graphics_Platform_ReadPixel(int x, int y);
// 0 when the back end can draw into the target (record null for a screen).
int Graphics_Platform_CheckDrawTarget(int target, GRAPHINFO* record);
int Graphics_Platform_ClearDrawTarget(const RECT* rect);
int Graphics_Platform_LockTargetImage(const RECT* rect, BASEIMAGE* image, GRAPHINFO* record,
                                      int surface, int mipLevel, int flags);
int Graphics_Platform_UnlockTargetImage();
int Graphics_Platform_UpdateGraphFromMovieSurface(void* decoder, GRAPHINFO* record);
int Graphics_Platform_SetMaxAnisotropy(int value);
// The DirectDraw object of the vertical-blank waits, in every mode (null when none).
IDirectDraw7* Graphics_Platform_GetDirectDraw7();
// Whether GDI may draw into the window (`SetGdiDrawingAllowed`), whatever renders.
int Graphics_Platform_GetUseGDI();

// Hardware legs of the draw calls. In software mode they draw nothing and answer 0: the front
// end's software legs draw instead.
int Graphics_Platform_DrawGraph(int x, int y, float xf, float yf, GRAPHINFO* graph,
                                GRAPHINFO* blend, int trans, int intFlag);
int Graphics_Platform_DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f,
                                    float x2f, float y2f, GRAPHINFO* graph, GRAPHINFO* blend,
                                    int trans, int intFlag);
int Graphics_Platform_DrawQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans,
                               int intFlag);
int Graphics_Platform_DrawRotated(int x, int y, float xf, float yf, double scale, double angle,
                                  GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                  int reverseY, int intFlag);
int Graphics_Platform_DrawRotatedFast(int x, int y, float xf, float yf, float scale, float angle,
                                      GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                      int reverseY, int intFlag);
int Graphics_Platform_FillRect(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Platform_DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Platform_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour);
int Graphics_Platform_DrawCircle(int x, int y, int r, uint32_t colour, int fill, int a, int b);
int Graphics_Platform_DrawCircleThick(int x, int y, int r, uint32_t colour, int thickness);
int Graphics_Platform_DrawOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int a,
                               int b);
int Graphics_Platform_DrawOvalThick(int x, int y, int rx, int ry, uint32_t colour,
                                    int thickness);
int Graphics_Platform_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3,
                                   uint32_t colour, int fill);
int Graphics_Platform_FillQuad(float x1, float y1, float x2, float y2, float x3, float y3,
                               float x4, float y4, uint32_t colour, int fill);
// Free-vertex draws: hardware only, the software renderer draws nothing and answers 0.
int Graphics_Platform_DrawQuadList(const QUADLIST_REQUEST* request, GRAPHINFO* graph,
                                   GRAPHINFO* blend);
int Graphics_Platform_DrawVertexList2D(const SCREENVERTEX* vertices, int count,
                                       int primitiveType, GRAPHINFO* graph, int trans, int a,
                                       int b, int c, int d);

// Device queries outside the dispatch rule: software answers 0.
int Graphics_Platform_HasDevice();
int Graphics_Platform_GetShaderModelVersion();

// Shaders, buffers, shadow maps and depth buffers.
int Graphics_Platform_CreateShader(int handle, int kind, const void* code, int size, int option,
                                   void* context);
int Graphics_Platform_ReleaseShader(SHADERHANDLEDATA* shader);
int Graphics_Platform_ReleaseConstantBuffer(SHADERCONSTANTBUFFERHANDLEDATA* buffer);
int Graphics_Platform_RefreshShaderUse();
int Graphics_Platform_UpdateVertexBuffer(VERTEXBUFFERHANDLEDATA* buffer, int first,
                                         const void* data, int count);
int Graphics_Platform_UpdateIndexBuffer(VERTEXBUFFERHANDLEDATA* buffer, int first,
                                        const void* data, int count);
int Graphics_Platform_ReleaseBuffer(VERTEXBUFFERHANDLEDATA* buffer);
int Graphics_Platform_SetShadowMapSlot(int slot, SHADOWMAPHANDLEDATA* shadowMap);
// These two give no result in any mode.
void Graphics_Platform_ApplyShadowMapParams();
void Graphics_Platform_ApplyShadowMapTextures();
int Graphics_Platform_ReleaseShadowMap(SHADOWMAPHANDLEDATA* shadowMap);
int Graphics_Platform_ApplyDepthBuffer();
// Copies a movie decoder's own surface into the movie's graph: only Direct3D 9 has one (0 / -1).
int Graphics_Platform_CopyMovieFrameToGraph(MOVIE_HANDLE_DATA* movie, GRAPHINFO* graph);

}  // namespace ZeRad
