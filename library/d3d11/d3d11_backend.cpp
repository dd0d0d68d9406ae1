// The Direct3D 11 operation table (see d3d11_backend.h). Operations this back end has no work
// for keep the table's default answer of 0; those it answers as a back end without a device give
// -1.
#include "library/d3d11/d3d11_backend.h"

#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_draw_target.h"
#include "library/d3d11/d3d11_image_draw.h"
#include "library/d3d11/d3d11_mask.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/camera.h"
#include "library/graphics/light.h"
#include "library/graphics/screen_flip.h"
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

// Connects the graphics front end to the Direct3D 11 code by storing one function pointer per
// operation in the caller's table; nothing is drawn or created here. Functions whose signature
// already fits are stored directly, and the others go through small lambdas that reorder, cast or
// drop arguments or supply the return value. The lambdas capture nothing, which is what lets them
// convert to plain function pointers. An operation not assigned here keeps whatever the table held
// before the call.
void Graphics_D3D11_FillBackend(GRAPHICS_BACKEND* t) {
  // Reduces the start's result to 0 or -1; on -1 the start has already undone its own partial
  // work.
  t->startUp = Graphics_D3D11_InitializeTiming0;
  t->finishInitialize = Graphics_D3D11_ReapplyStateAndName;
  // Full shut-down: besides the device it frees the shader packages, which releaseDeviceObjects
  // below leaves loaded for a later restart.
  t->end = Graphics_D3D11_TerminateBackEnd;
  t->reset = Graphics_D3D11_RestoreOrChangeScreen;
  t->initDeviceState = Graphics_D3D11_StateCache_Initialize;
  t->present = Graphics_D3D11_Flip;
  t->releaseDeviceObjects = Graphics_D3D11_ReleaseDeviceObjects;
  t->trimUploadPools = Backend_AnswerNoDevice;
  // No upload pools: the table's answer of 0.
  t->setDialogBoxMode = Backend_AnswerNoDevice;
  t->checkDeviceOnActivate = Backend_AnswerNoDevice;
  t->reapplyDeviceState = Graphics_D3D11_ReapplyAfterFlip;
  t->hasDevice = DxApi_IsD3D11DeviceCreated;
  t->getShaderModelVersion = Graphics_D3D11_GetShaderModel;

  t->applyDrawColor = Graphics_D3D11_ApplyDrawColor;
  // The cache call's result is not passed on: the table's signature wants an int, so the lambda
  // supplies 0. The fog colour, fog range and texture address entries do the same.
  t->setSamplingMode = [](int mode) {
    Graphics_D3D11_StateCache_SetDrawMode(mode);
    return 0;
  };
  // Anisotropy goes with the sampler states: there is no operation of its own.
  t->setFogEnable = Graphics_D3D11_StoreFogEnable;
  t->reapplyFogEnable = Graphics_D3D11_StateCache_ApplyFrontFog;
  t->setFogMode = Graphics_D3D11_StoreFogMode;
  t->setFogColor = [](int colour) {
    Graphics_D3D11_StateCache_SetFogColor(static_cast<uint32_t>(colour));
    return 0;
  };
  t->setFogRange = [](float start, float end) {
    Graphics_D3D11_StateCache_SetFogStartEnd(start, end);
    return 0;
  };
  // One table operation covers both axes, so U and V are sent one after the other for the same
  // stage. The modes are cast unchanged, so callers must pass D3D11_TEXTURE_ADDRESS_MODE values.
  t->setTextureAddress = [](int modeU, int modeV, int stage) {
    Graphics_D3D11_StateCache_SetTextureAddressU(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(modeU), stage);
    Graphics_D3D11_StateCache_SetTextureAddressV(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(modeV), stage);
    return 0;
  };
  t->setAdditiveColor = Graphics_D3D11_SetDrawAddColor;
  t->setDrawArea = Graphics_D3D11_SetDrawArea;
  t->flushVertices = [](int async) { return Graphics_D3D11_FlushVertexBatch(-1, async); };
  t->setBlendImage = Graphics_D3D11_SetBlendImage;

  // The matrices go into the constant buffers (the screen matrix from the projection or the 2D
  // matrix).
  t->applyProjection = Graphics_D3D11_UpdateScreenMatrix;
  // The cache takes a pointer to the first float of the matrix, so m must not be null here or in
  // setViewMatrix; only setTextureTransform below accepts null.
  t->setWorldMatrix = [](const MATRIX4* m) { return Graphics_D3D11_StateCache_SetWorldMatrix(&m->m[0][0]); };
  t->setViewMatrix = [](const MATRIX4* m) { return Graphics_D3D11_StateCache_SetViewMatrix(&m->m[0][0]); };
  // A null matrix is passed on as null instead of being dereferenced, so the transform can be
  // switched without giving one. The last argument has no use in this back end.
  t->setTextureTransform = [](int use, const MATRIX4* m, int) {
    return Graphics_D3D11_StateCache_SetTextureMatrix(use, m != nullptr ? &m->m[0][0] : nullptr);
  };
  t->setLighting = Graphics_D3D11_StateCache_SetLighting;
  // The block is handed over by reference, so it must not be null, even for a light that is about
  // to be disabled.
  t->setLight = [](int index, const LIGHT_BLOCK* block) {
    return Graphics_D3D11_StateCache_SetLightState(index, *block);
  };
  t->setLightEnable = Graphics_D3D11_StateCache_SetLightEnable;

  t->prepareSubBackBuffer = Graphics_D3D11_SubBackBuffer_EnsureForFullScreen;
  // Each render-target slot is set on its own: there is nothing to reset first.
  t->setRenderTarget = Graphics_D3D11_SetRenderTargetSlot;
  t->setDrawTarget = Graphics_D3D11_SetDrawTarget;
  // The front screen is presented on the same 32 ms window timer as the software renderer's.
  t->drawTargetChanged = Graphics_Software_DrawTargetChanged;
  t->applyDepthBuffer = Graphics_D3D11_ApplyDepthBuffer;
  t->clearDrawTarget = Graphics_D3D11_ClearDrawScreen;
  t->readPixel = Graphics_D3D11_ReadPixel;
  t->lockTargetImage = Graphics_D3D11_Screen_Lock;
  t->unlockTargetImage = Graphics_D3D11_Screen_Unlock;

  t->createSourceTextures = Graphics_D3D11_CreateOrigTexture;
  t->releaseSourceTextures = Graphics_D3D11_ReleaseSourceTextures;
  // Colour and alpha are judged separately, and a null result pointer skips that question. Both
  // answers depend on the source as well as the image, so the same image can need conversion for
  // one source and not for another.
  t->convertImageForTexture = [](const GRAPHSOURCE* source, const BASEIMAGE* color,
                                 const BASEIMAGE* alpha, int* convertColor, int* convertAlpha) {
    if (convertColor != nullptr) *convertColor = Graphics_D3D11_NeedsDecompression(source, color);
    if (convertAlpha != nullptr) *convertAlpha = Graphics_D3D11_NeedsDecompression(source, alpha);
    return 0;
  };
  t->uploadImageToTexture = Graphics_D3D11_Image_TransferToGraph;
  // The source handle is resolved to its GRAPHINFO here, and the destination, last in the table's
  // order, becomes the first argument. The rectangle and the destination position keep their
  // order.
  t->copyGraphRect = [](int source, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                        int destX, int destY, GRAPHINFO* dest) {
    return Graphics_D3D11_Graph_CopyFromScreen(dest, Graphics_Image_GetGraphInfo(source), surface,
                                               mipLevel, x1, y1, x2, y2, destX, destY);
  };
  t->fillGraph = Graphics_D3D11_Graph_Clear;
  t->copyMovieFrameToGraph = Backend_AnswerNoDevice;

  t->drawGraph = Graphics_D3D11_Image_Draw;
  t->drawStretched = Graphics_D3D11_Image_DrawStretched;
  t->drawQuad = Graphics_D3D11_Image_DrawDeformed;
  t->drawRotated = Graphics_D3D11_Image_DrawRotated;
  t->drawRotatedFast = Graphics_D3D11_Image_DrawRotatedFast;
  t->fillRect = Graphics_D3D11_Shape_FillRect;
  t->drawRectOutline = Graphics_D3D11_Shape_RectOutline;
  t->drawLine = Graphics_D3D11_Shape_Line;
  t->drawCircle = Graphics_D3D11_Shape_Circle;
  t->drawCircleThick = Graphics_D3D11_Shape_CircleThick;
  t->drawOval = Graphics_D3D11_Shape_Oval;
  t->drawOvalThick = Graphics_D3D11_Shape_OvalThick;
  t->drawTriangle = Graphics_D3D11_Shape_Triangle;
  t->fillQuad = Graphics_D3D11_Shape_Quadrangle;
  t->drawQuadList = Graphics_D3D11_Image_DrawQuadList;
  // The four trailing integers of the table's signature are ignored; only the vertices, their
  // count, the primitive type, the graph and the transparency flag reach the draw.
  t->drawVertexList2D = [](const SCREENVERTEX* vertices, int count, int primitiveType,
                           GRAPHINFO* graph, int trans, int, int, int, int) {
    return Graphics_D3D11_DrawUserVertices2D(vertices, count, primitiveType, graph, trans);
  };

  t->createShader = Graphics_D3D11_CreateShader;
  t->releaseShader = Graphics_D3D11_ReleaseShader;
  t->releaseConstantBuffer = Graphics_D3D11_ReleaseConstantBuffer;
  // Vertex and index buffers share one update function, so a change to
  // Graphics_D3D11_Buffer_UpdateRange affects both entries.
  t->updateVertexBuffer = Graphics_D3D11_Buffer_UpdateRange;
  t->updateIndexBuffer = Graphics_D3D11_Buffer_UpdateRange;
  t->releaseBuffer = Graphics_D3D11_ReleaseBuffer;
  t->setShadowMapSlot = Graphics_D3D11_SetShadowMapSlot;
  t->applyShadowMapParams = Graphics_D3D11_ApplyShadowMapParams;
  t->applyShadowMapTextures = Graphics_D3D11_ApplyShadowMapTextures;
  t->releaseShadowMap = Graphics_D3D11_ReleaseShadowMap;

  t->maskKeepOldSurfaces = Graphics_D3D11_Mask_CreateScreenPrepare;
  t->maskCreateSurfaces = Graphics_D3D11_Mask_CreateScreen;
  t->maskCopyOldSurfaces = Graphics_D3D11_Mask_CreateScreenFinish;
  t->maskReleaseSurfaces = Graphics_D3D11_Mask_ReleaseScreen;
  t->maskBeginDraw = Graphics_D3D11_Mask_BeginDraw;
  t->maskEndDraw = Graphics_D3D11_Mask_EndDraw;
  // The argument is dropped, so the fill does the same whatever value the front end passes.
  t->maskFill = [](int) { return Graphics_D3D11_Mask_FillImage(); };
  t->maskApplyState = Graphics_D3D11_Mask_ApplyEnable;
  t->maskUpdateTexture = Graphics_D3D11_Mask_UpdateImageRect;
}

}  // namespace ZeRad
