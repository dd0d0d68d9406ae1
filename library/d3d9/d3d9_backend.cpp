// The Direct3D 9 operation table (see d3d9_backend.h). Operations this back end has no work for
// keep the table's default answer of 0; those it answers as a back end without a device give -1.
#include "library/d3d9/d3d9_backend.h"

#include <cstring>

#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_image_draw.h"
#include "library/d3d9/d3d9_mask.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_shape.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/camera.h"
#include "library/graphics/light.h"

namespace ZeRad {

// Writes one function pointer after another into the caller's table, through which the graphics
// front end then reaches the Direct3D 9 code. A slot whose signature already matches takes the
// back end's function directly. The others take a small lambda that drops an argument, fills in a
// fixed one, converts a type or replaces the result. No lambda captures anything, so the table
// carries no state of its own. The pointer is written through at once and must not be null, and a
// slot left unassigned here keeps what it held before the call.
void Graphics_D3D9_FillBackend(GRAPHICS_BACKEND* t) {
  t->startUp = Graphics_D3D9_StartUpBackEnd;
  t->finishInitialize = Graphics_D3D9_ProbeDrawOffset;
  t->end = Graphics_D3D9_TerminateAll;
  t->reset = Graphics_D3D9_RestoreDevice;
  t->initDeviceState = Graphics_D3D9_StateCache_Initialize;
  t->present = Graphics_D3D9_ScreenFlip;
  t->releaseDeviceObjects = Graphics_D3D9_ReleaseDeviceObjects;
  t->trimUploadPools = Graphics_D3D9_TrimUploadPools;
  t->releaseUploadPools = Graphics_D3D9_ReleaseUploadPools;
  t->setDialogBoxMode = Graphics_D3D9_SetDialogBoxMode;
  // The result of the device check is dropped and the slot answers 0, so a caller cannot learn
  // from this return value whether the device was lost.
  t->checkDeviceOnActivate = [] {
    Graphics_D3D9_CheckDeviceLost();
    return 0;
  };
  t->reapplyDeviceState = Graphics_D3D9_ReapplyDeviceState;
  t->hasDevice = DxApi_IsD3D9DeviceCreated;
  t->getShaderModelVersion = Graphics_D3D9_GetShaderModelVersion;

  t->applyDrawColor = Graphics_D3D9_ApplyDrawColor;
  // The answer is 0 whatever the state cache did with the mode, so a mode it refuses is not
  // reported to the caller.
  t->setSamplingMode = [](int mode) {
    Graphics_D3D9_StateCache_SetDrawMode(mode);
    return 0;
  };
  t->setMaxAnisotropy = Graphics_D3D9_SetMaxAnisotropy;
  t->setFogEnable = Graphics_D3D9_StateCache_SetFogEnable;
  t->reapplyFogEnable = Graphics_D3D9_SyncFogEnable;
  t->setFogMode = Graphics_D3D9_StateCache_SetFogVertexMode;
  // The cast keeps the bits and changes only the type: a colour passed as -1 arrives as
  // 0xFFFFFFFF.
  t->setFogColor = [](int colour) {
    return Graphics_D3D9_StateCache_SetFogColor(static_cast<DWORD>(colour));
  };
  t->setFogRange = Graphics_D3D9_StateCache_SetFogStartEnd;
  t->setTextureAddress = Graphics_D3D9_SetTextureAddressMode;
  // The additive colour is read from the draw settings.
  t->setAdditiveColor = [](int, int, int) { return Graphics_D3D9_SetDrawAdditiveColor(); };
  t->setDrawArea = Graphics_D3D9_SetDrawClipArea;
  t->flushVertices = Graphics_D3D9_FlushVertexBatch;
  t->setBlendImage = Graphics_D3D9_SetBlendGraph;

  t->applyProjection = Graphics_D3D9_Camera_ApplyProjection;
  // The two matrix types are unrelated, so the bytes are copied rather than the pointer cast. The
  // elements keep their order, with no transposing, and the pointer must not be null.
  t->setWorldMatrix = [](const MATRIX4* m) {
    D3DMATRIX matrix;
    static_assert(sizeof matrix == sizeof *m);
    std::memcpy(&matrix, m, sizeof matrix);
    return Graphics_D3D9_StateCache_SetWorldMatrix(matrix);
  };
  // The pointer is dereferenced to form the reference the camera function takes, so null is not
  // allowed here.
  t->setViewMatrix = [](const MATRIX4* m) { return Graphics_D3D9_Camera_SetViewMatrix(*m); };
  t->setTextureTransform = Graphics_D3D9_SetTextureTransform;
  t->setLighting = Graphics_D3D9_StateCache_SetLighting;
  t->setLight = [](int index, const LIGHT_BLOCK* block) {
    // The light record has the device's light layout.
    D3DLIGHT9 light;
    // This guards the size alone. Reordering fields in either structure would still compile and
    // would hand the device scrambled light values, so both layouts have to change together.
    static_assert(sizeof light == sizeof *block);
    std::memcpy(&light, block, sizeof light);
    return Graphics_D3D9_StateCache_SetLight(index, light);
  };
  t->setLightEnable = Graphics_D3D9_StateCache_SetLightEnable;

  t->prepareSubBackBuffer = Graphics_D3D9_PrepareSubBackBuffer;
  t->resetRenderTargets = Graphics_D3D9_ResetRenderTargets;
  t->setRenderTarget = Graphics_D3D9_SetShaderRenderTarget;
  t->setDrawTarget = Graphics_D3D9_SetDrawTarget;
  t->drawTargetChanged = Graphics_D3D9_DrawTargetChanged;
  // Draws into a graph only through its texture's render surface, which no texture has without
  // a device; a screen (null record) is always drawable.
  t->checkDrawTarget = Graphics_D3D9_CheckDrawTarget;
  t->applyDepthBuffer = Graphics_D3D9_ApplyDepthBuffer;
  t->clearDrawTarget = Graphics_D3D9_ClearDrawTarget;
  t->readPixel = Graphics_D3D9_ReadDrawTargetPixel;
  // The caller's fifth argument, unnamed here, is ignored and a fixed 1 goes to the lock function
  // in its place. Surface and flags pass through unchanged.
  t->lockTargetImage = [](const RECT* rect, BASEIMAGE* image, GRAPHINFO* record, int surface, int,
                          int flags) {
    return Graphics_D3D9_Screen_LockToBaseImage(rect, image, record, surface, 1, flags);
  };
  t->unlockTargetImage = Graphics_D3D9_Screen_UnlockBaseImage;

  t->createSourceTextures = Graphics_D3D9_CreateSourceTextures;
  t->releaseSourceTextures = Graphics_D3D9_ReleaseSourceTextures;
  // Converts nothing itself: it passes on the two formats, and the answers come back through the
  // two output pointers. A missing colour image is given as format 0. An alpha image that is null
  // or has no pixels is given as -1, which keeps it apart from a real format 0. A null source
  // gives -1 before anything is read.
  t->convertImageForTexture = [](const GRAPHSOURCE* source, const BASEIMAGE* color,
                                 const BASEIMAGE* alpha, int* convertColor, int* convertAlpha) {
    if (source == nullptr) return -1;
    return Graphics_D3D9_GetImageDecompressFlags(
        source, color != nullptr ? color->ColorFormat.Format : 0, convertColor,
        alpha != nullptr && alpha->Pixels != nullptr ? alpha->ColorFormat.Format : -1,
        convertAlpha);
  };
  t->uploadImageToTexture = Graphics_D3D9_Image_TransferToGraph;
  // The destination comes last in the slot but first in the function called, and the third
  // argument is dropped. A negative source handle is not looked up but passed on as a null record,
  // while handle 0 and above go through the lookup.
  t->copyGraphRect = [](int source, int surface, int, int x1, int y1, int x2, int y2, int destX,
                        int destY, GRAPHINFO* dest) {
    return Graphics_D3D9_CopyGraphRect(dest, source >= 0 ? Graphics_Image_GetGraphInfo(source) : nullptr,
                                       surface, x1, y1, x2, y2, destX, destY);
  };
  t->fillGraph = [](GRAPHINFO* graph, int r, int g, int b, int a) {
    return Graphics_D3D9_FillGraph(graph, r, g, b, a, 0);
  };
  t->updateGraphFromMovieSurface = Backend_AnswerNoDevice;
  t->copyMovieFrameToGraph = Graphics_D3D9_Movie_CopyFrameToGraph;

  t->drawGraph = Graphics_D3D9_DrawGraphAt;
  t->drawStretched = Graphics_D3D9_DrawGraphStretched;
  // Same call as the back end's, less the last argument, which has no effect on this back end.
  t->drawQuad = [](float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   GRAPHINFO* graph, GRAPHINFO* blend, int trans, int) {
    return Graphics_D3D9_DrawGraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans);
  };
  // The slot's last argument is ignored and 0 is passed instead, so a caller's value there changes
  // nothing.
  t->drawRotated = [](int x, int y, float xf, float yf, double scale, double angle,
                      GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX, int reverseY,
                      int) {
    return Graphics_D3D9_DrawGraphRotated(x, y, xf, yf, scale, angle, graph, blend, trans,
                                          reverseX, reverseY, 0);
  };
  t->drawRotatedFast = Graphics_D3D9_DrawGraphRotatedFast;
  t->fillRect = Graphics_D3D9_FillRectangle;
  t->drawRectOutline = Graphics_D3D9_DrawRectangleOutline;
  t->drawLine = Graphics_D3D9_DrawLineSegment;
  // The shape function takes two more arguments than the slot has; both are fixed at 0 here, as
  // they are for the oval below.
  t->drawCircle = [](int x, int y, int r, uint32_t colour, int fill) {
    return Graphics_D3D9_DrawCircleShape(x, y, r, colour, fill, 0, 0);
  };
  t->drawCircleThick = Graphics_D3D9_DrawCircleThick;
  t->drawOval = [](int x, int y, int rx, int ry, uint32_t colour, int fill) {
    return Graphics_D3D9_DrawOvalShape(x, y, rx, ry, colour, fill, 0, 0);
  };
  t->drawOvalThick = Graphics_D3D9_DrawOvalThick;
  t->drawTriangle = Graphics_D3D9_DrawTriangleShape;
  t->fillQuad = Graphics_D3D9_DrawQuadShape;
  t->drawQuadList = Graphics_D3D9_DrawQuadList;
  t->drawVertexList2D = Graphics_D3D9_DrawVertexList2D;

  t->createShader = Graphics_D3D9_CreateShader;
  t->releaseShader = Graphics_D3D9_ReleaseShader;
  // No constant-buffer objects: the release is refused without doing anything.
  t->releaseConstantBuffer = Backend_AnswerNoDevice;
  t->refreshShaderUse = Graphics_D3D9_RefreshShaderUse;
  t->updateVertexBuffer = Graphics_D3D9_UpdateVertexBuffer;
  t->updateIndexBuffer = Graphics_D3D9_UpdateIndexBuffer;
  t->releaseBuffer = Graphics_D3D9_ReleaseBuffer;
  t->setShadowMapSlot = Graphics_D3D9_SetShadowMapSlot;
  t->applyShadowMapParams = Graphics_D3D9_ApplyShadowMapParams;
  t->applyShadowMapTextures = Graphics_D3D9_ApplyShadowMapTextures;
  t->releaseShadowMap = Graphics_D3D9_ReleaseShadowMap;

  // The mask screen's creation is split over two functions, and the second sits in the slot named
  // for copying the old surfaces. Go by the functions, not the slot names, when changing either
  // step.
  t->maskKeepOldSurfaces = Graphics_D3D9_Mask_SetAsideScreen;
  t->maskCreateSurfaces = Graphics_D3D9_Mask_CreateScreenTiming1;
  t->maskCopyOldSurfaces = Graphics_D3D9_Mask_CreateScreenTiming2;
  t->maskReleaseSurfaces = Graphics_D3D9_Mask_ReleaseSurfaces;
  t->maskBeginDraw = Graphics_D3D9_Mask_BeginDraw;
  t->maskEndDraw = Graphics_D3D9_Mask_EndDraw;
  t->maskFill = Graphics_D3D9_Mask_Fill;
  t->maskApplyState = Graphics_D3D9_Mask_ApplyEnabled;
  t->maskUpdateTexture = Graphics_D3D9_Mask_UpdateImageTexture;
}

}  // namespace ZeRad
