// The operation table of a graphics back end: every device operation the front end, the mask
// layer, the camera and the lights need, one entry each. Each hardware back end fills a table
// with its own operations (Graphics_D3D11_FillBackend, Graphics_D3D9_FillBackend); the library
// start-up registers them before graphics starts, the back-end choice picks one by the selector,
// and the front end's dispatchers (Graphics_Platform_* in backend_dispatch.h, graph_platform.h,
// mask_platform.h, camera.h, light.h) call the active table. The front end therefore never names
// a back end. An entry a back end leaves alone keeps its default: the operation has nothing to do
// there and answers 0. The software renderer's table is the front end's own.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/image/base_image.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

struct LIGHT_BLOCK;
struct MATRIX4;
struct MOVIE_HANDLE_DATA;
struct QUADLIST_REQUEST;
struct SCREENVERTEX;

// Entries for an operation a back end has no work for: answer 0 (or nothing), or -1 where the
// back end answers as one without a device. Each converts to any entry of the table.
template <typename... Args>
int Backend_AnswerZero(Args...) {
  return 0;
}
template <typename... Args>
int Backend_AnswerNoDevice(Args...) {
  return -1;
}
template <typename... Args>
void Backend_DoNothing(Args...) {}

struct GRAPHICS_BACKEND {
  // ---- start-up, restore and shut-down ----
  // Starts the back end (0) or fails (-1, and the choice tries the next one).
  int (*startUp)() = Backend_AnswerNoDevice;
  int (*finishInitialize)() = Backend_AnswerZero;
  int (*end)() = Backend_AnswerZero;
  int (*reset)(int changeFlag, int width, int height, int colorBits, int refreshRate) =
      Backend_AnswerZero;
  int (*initDeviceState)() = Backend_AnswerZero;
  int (*present)() = Backend_AnswerZero;
  int (*releaseDeviceObjects)() = Backend_AnswerZero;
  int (*trimUploadPools)() = Backend_AnswerZero;
  int (*releaseUploadPools)() = Backend_AnswerZero;
  int (*setDialogBoxMode)(int flag) = Backend_AnswerZero;
  int (*checkDeviceOnActivate)() = Backend_AnswerZero;
  int (*reapplyDeviceState)() = Backend_AnswerZero;
  int (*hasDevice)() = Backend_AnswerZero;
  int (*getShaderModelVersion)() = Backend_AnswerZero;

  // ---- draw state ----
  int (*applyDrawColor)() = Backend_AnswerZero;
  int (*setSamplingMode)(int mode) = Backend_AnswerZero;
  int (*setMaxAnisotropy)(int value) = Backend_AnswerZero;
  int (*setFogEnable)(int flag) = Backend_AnswerZero;
  int (*reapplyFogEnable)() = Backend_AnswerZero;
  int (*setFogMode)(int mode) = Backend_AnswerZero;
  int (*setFogColor)(int colour) = Backend_AnswerZero;
  int (*setFogRange)(float start, float end) = Backend_AnswerZero;
  int (*setTextureAddress)(int modeU, int modeV, int stage) = Backend_AnswerZero;
  int (*setAdditiveColor)(int red, int green, int blue) = Backend_AnswerZero;
  int (*setDrawArea)(int left, int top, int right, int bottom) = Backend_AnswerZero;
  int (*flushVertices)(int async) = Backend_AnswerZero;
  int (*setBlendImage)(GRAPHINFO* blend, int kind, int param1, int param2) = Backend_AnswerZero;

  // ---- camera and lights ----
  int (*applyProjection)() = Backend_AnswerZero;
  int (*setWorldMatrix)(const MATRIX4* m) = Backend_AnswerZero;
  int (*setViewMatrix)(const MATRIX4* m) = Backend_AnswerZero;
  int (*setTextureTransform)(int use, const MATRIX4* m, int stage) = Backend_AnswerZero;
  int (*setLighting)(int flag) = Backend_AnswerZero;
  int (*setLight)(int index, const LIGHT_BLOCK* block) = Backend_AnswerZero;
  int (*setLightEnable)(int index, int flag) = Backend_AnswerZero;

  // ---- draw targets ----
  int (*prepareSubBackBuffer)() = Backend_AnswerZero;
  int (*resetRenderTargets)() = Backend_AnswerZero;
  // oldGraph, oldSurface: what the slot held before (the front end's table already holds the new
  // values), -1 for a graph that needs nothing more.
  int (*setRenderTarget)(int index, int graph, int surface, int mipLevel, int oldGraph, int oldSurface) =
      Backend_AnswerZero;
  // oldSurface: the surface index the previous target was drawn at (the front end's own index is
  // already reset for the new target).
  int (*setDrawTarget)(int target, GRAPHINFO* newGraph, GRAPHINFO* oldGraph, int oldSurface) =
      Backend_AnswerZero;
  // Arranges the front screen's presents after a change of draw target.
  int (*drawTargetChanged)() = Backend_AnswerZero;
  // 0 when the back end can draw into the target (record null for a screen).
  int (*checkDrawTarget)(GRAPHINFO* record) = Backend_AnswerZero;
  int (*applyDepthBuffer)() = Backend_AnswerZero;
  int (*clearDrawTarget)(const RECT* rect) = Backend_AnswerZero;
  int (*readPixel)(int x, int y) = Backend_AnswerZero;
  int (*lockTargetImage)(const RECT* rect, BASEIMAGE* image, GRAPHINFO* record, int surface,
                         int mipLevel, int flags) = Backend_AnswerZero;
  int (*unlockTargetImage)() = Backend_AnswerZero;

  // ---- graph textures ----
  int (*createSourceTextures)(GRAPHSOURCE* source, int asyncContext) = Backend_AnswerZero;
  int (*releaseSourceTextures)(GRAPHSOURCE* source) = Backend_AnswerZero;
  // Sets *convertColor and *convertAlpha (already 1) to 0 where the texture takes the image's
  // pixels as they are.
  int (*convertImageForTexture)(const GRAPHSOURCE* source, const BASEIMAGE* color,
                                const BASEIMAGE* alpha, int* convertColor,
                                int* convertAlpha) = Backend_AnswerZero;
  int (*uploadImageToTexture)(const RECT* srcRect, int x, int y, GRAPHINFO* graph,
                              const BASEIMAGE* color, const BASEIMAGE* alpha, int blendFlag,
                              int keyFlag, int wholeSource, int asyncContext) =
      Backend_AnswerZero;
  int (*copyGraphRect)(int source, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                       int destX, int destY, GRAPHINFO* dest) = Backend_AnswerZero;
  int (*fillGraph)(GRAPHINFO* graph, int r, int g, int b, int a) = Backend_AnswerZero;
  int (*updateGraphFromMovieSurface)(void* decoder, GRAPHINFO* record) = Backend_AnswerZero;
  int (*copyMovieFrameToGraph)(MOVIE_HANDLE_DATA* movie, GRAPHINFO* graph) = Backend_AnswerZero;

  // ---- draws ----
  int (*drawGraph)(int x, int y, float xf, float yf, GRAPHINFO* graph, GRAPHINFO* blend,
                   int trans, int intFlag) = Backend_AnswerZero;
  int (*drawStretched)(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f,
                       float y2f, GRAPHINFO* graph, GRAPHINFO* blend, int trans,
                       int intFlag) = Backend_AnswerZero;
  int (*drawQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                  float y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag) =
      Backend_AnswerZero;
  int (*drawRotated)(int x, int y, float xf, float yf, double scale, double angle,
                     GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX, int reverseY,
                     int intFlag) = Backend_AnswerZero;
  int (*drawRotatedFast)(float xf, float yf, float scale, float angle, GRAPHINFO* graph,
                         GRAPHINFO* blend, int trans, int reverseX, int reverseY) =
      Backend_AnswerZero;
  int (*fillRect)(int x1, int y1, int x2, int y2, uint32_t colour) = Backend_AnswerZero;
  int (*drawRectOutline)(int x1, int y1, int x2, int y2, uint32_t colour) = Backend_AnswerZero;
  int (*drawLine)(int x1, int y1, int x2, int y2, uint32_t colour) = Backend_AnswerZero;
  int (*drawCircle)(int x, int y, int r, uint32_t colour, int fill) = Backend_AnswerZero;
  int (*drawCircleThick)(int x, int y, int r, uint32_t colour, int thickness) =
      Backend_AnswerZero;
  int (*drawOval)(int x, int y, int rx, int ry, uint32_t colour, int fill) = Backend_AnswerZero;
  int (*drawOvalThick)(int x, int y, int rx, int ry, uint32_t colour, int thickness) =
      Backend_AnswerZero;
  int (*drawTriangle)(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                      int fill) = Backend_AnswerZero;
  int (*fillQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                  uint32_t colour, int fill) = Backend_AnswerZero;
  int (*drawQuadList)(const QUADLIST_REQUEST* request, GRAPHINFO* graph, GRAPHINFO* blend) =
      Backend_AnswerZero;
  int (*drawVertexList2D)(const SCREENVERTEX* vertices, int count, int primitiveType,
                          GRAPHINFO* graph, int trans, int a, int b, int c, int d) =
      Backend_AnswerZero;

  // ---- shaders, buffers and shadow maps ----
  // The handle records go to the back ends as opaque pointers: each owns its part's layout.
  int (*createShader)(int handle, int kind, const void* code, int size, int option,
                      void* context) = Backend_AnswerZero;
  int (*releaseShader)(void* shader) = Backend_AnswerZero;
  int (*releaseConstantBuffer)(void* buffer) = Backend_AnswerZero;
  int (*refreshShaderUse)() = Backend_AnswerZero;
  int (*updateVertexBuffer)(void* buffer, int first, const void* data,
                            int count) = Backend_AnswerZero;
  int (*updateIndexBuffer)(void* buffer, int first, const void* data,
                           int count) = Backend_AnswerZero;
  int (*releaseBuffer)(void* buffer) = Backend_AnswerZero;
  int (*setShadowMapSlot)(int slot, void* shadowMap) = Backend_AnswerZero;
  void (*applyShadowMapParams)() = Backend_DoNothing;
  void (*applyShadowMapTextures)() = Backend_DoNothing;
  int (*releaseShadowMap)(void* shadowMap) = Backend_AnswerZero;

  // ---- the mask layer ----
  int (*maskKeepOldSurfaces)() = Backend_AnswerZero;
  int (*maskCreateSurfaces)(int width, int height) = Backend_AnswerZero;
  int (*maskCopyOldSurfaces)(int oldWidth, int oldHeight) = Backend_AnswerZero;
  int (*maskReleaseSurfaces)() = Backend_AnswerZero;
  int (*maskBeginDraw)(const RECT* rect) = Backend_AnswerZero;
  int (*maskEndDraw)(const RECT* rect) = Backend_AnswerZero;
  int (*maskFill)(int flag) = Backend_AnswerZero;
  int (*maskApplyState)() = Backend_AnswerZero;
  int (*maskUpdateTexture)(const RECT* rect) = Backend_AnswerZero;
};

// Fills a back end's table: every entry it has work for.
using GraphicsBackendFill = void (*)(GRAPHICS_BACKEND* table);

// Registers the hardware back end of a selector (kGraphicsBackendD3D9 or kGraphicsBackendD3D11)
// by its fill function: the library start-up does so before graphics starts. A selector whose
// back end is not registered behaves as the software renderer and is never chosen.
void Graphics_RegisterBackend(int selector, GraphicsBackendFill fill);
// Whether a back end is registered for the selector.
bool Graphics_IsBackendRegistered(int selector);

// The tables by selector (0 software, 1 Direct3D 9, 2 Direct3D 11): those not registered are
// the software renderer's.
extern GRAPHICS_BACKEND Graphics_BackendTables[3];

// The active back end's table.
inline const GRAPHICS_BACKEND& Graphics_Backend() {
  const unsigned selector = static_cast<unsigned>(Graphics_BackendSelector);
  return Graphics_BackendTables[selector < 3 ? selector : 0];
}

}  // namespace ZeRad
