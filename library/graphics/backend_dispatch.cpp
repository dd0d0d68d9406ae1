// The dispatchers over the back-end selector. Each keeps one case per back end: Direct3D 11
// carries the operation out, Direct3D 9 carries out what its back end has so far (start-up,
// restore, shut-down, the state cache and the vertex batch) and answers -1 for the rest, and
// the software case does the software renderer's part.
#include "library/graphics/backend_dispatch.h"

#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/core/window.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_draw_target.h"
#include "library/d3d11/d3d11_image_draw.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/d3d9/dxapi_ddraw.h"
#include "library/model/model_system.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_draw.h"
#include "library/d3d9/d3d9_image_draw.h"
#include "library/d3d9/d3d9_shape.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_vertex.h"
#include "platform/d3d/d3d_resources.h"

namespace ZeRad {

namespace {

// What a hardware case answers while its back end has no device.
constexpr int kNoDevice = -1;

// The software renderer waits for vertical blanks through the DirectX layer's DirectDraw 7 client.
int StartDirectDraw() {
  if (DxApi_IsDirectDraw7Created()) return 0;
  return DxApi_CreateDirectDraw7();
}

void ReleaseDirectDraw() { DxApi_ReleaseDirectDraw7(); }

int SoftwareSetUp() {
  if (StartDirectDraw() != 0) return -1;
  if (!IsWindowMode() && Screen.fullScreenMode != 0 && Graphics_Display_ChangeMode() != 0) {
    ReleaseDirectDraw();
    return -1;
  }
  DxApi_DirectDraw7_MeasureVSyncPeriod();
  return 0;
}

}  // namespace

int Graphics_Platform_SelectAndInitialize() {
  if (!GraphSystem.NoHardwareRequest) {
    if (!Graphics_NoDirect3D11) {
      Graphics_BackendSelector = kGraphicsBackendD3D11;
      if (Graphics_D3D11_InitializeTiming0() == 0) return 0;
    }
    Graphics_BackendSelector = kGraphicsBackendD3D9;
    if (Graphics_D3D9_StartUpBackEnd() == 0) return 0;
  }
  Graphics_BackendSelector = kGraphicsBackendSoftware;
  GraphSystem.HardwareActive = 0;
  GraphSystem.HardwareSubtractBlend = 1;  // the software renderer subtracts itself
  GraphSystem.RenderTargetCount = 1;
  GraphSystem.ProgrammableShaders = 0;
  GraphSystem.NoHalfPixelOffset = 0;
  return SoftwareSetUp();
}

int Graphics_Platform_FinishInitialize() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReapplyStateAndName();
    case kGraphicsBackendD3D9: return Graphics_D3D9_ProbeDrawOffset();
    default: return 0;
  }
}

int Graphics_Platform_End() {
  int result = 0;
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: result = Graphics_D3D11_TerminateBackEnd(); break;
    case kGraphicsBackendD3D9: result = Graphics_D3D9_TerminateAll(); break;
    default: ReleaseDirectDraw(); break;
  }
  Graphics_Display_Free();
  return result;
}

int Graphics_Platform_Reset(int changeFlag, int width, int height, int colorBits,
                            int refreshRate) {
  Graphics_WaitAllAsyncLoads();
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      return Graphics_D3D11_RestoreOrChangeScreen(changeFlag, width, height, colorBits,
                                                  refreshRate);
    case kGraphicsBackendD3D9: return Graphics_D3D9_RestoreDevice(changeFlag, width, height, colorBits, refreshRate);
    default: break;
  }
  ReleaseDirectDraw();
  if (changeFlag == 1) {
    Graphics_Screen_SetSize(width, height);
    Screen.colorBits = colorBits;
    Screen.refreshRate = refreshRate;
  }
  Screen.fullScreenMode = Screen.fullScreenModeRequest;
  return SoftwareSetUp();
}

int Graphics_Platform_InitDeviceState() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_StateCache_Initialize();
    case kGraphicsBackendD3D9: return Graphics_D3D9_StateCache_Initialize();
    default: return 0;
  }
}

int Graphics_Platform_Present() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_Flip();
    case kGraphicsBackendD3D9: return Graphics_D3D9_ScreenFlip();
    default: return Graphics_Software_Present();
  }
}

int Graphics_Platform_WaitVerticalBlank() {
  if (Graphics_BackendSelector != kGraphicsBackendSoftware || !DxApi_IsDirectDraw7Created()) return 0;
  DxApi_DirectDraw7_WaitVSync();
  return 0;
}

// Operations that only a hardware back end has work for: the software case does nothing.
// A device operation that only Direct3D 11 carries out so far.
#define PLAVO_D3D11_ONLY(call)                    \
  switch (Graphics_BackendSelector) {             \
    case kGraphicsBackendD3D11: return call;      \
    case kGraphicsBackendD3D9: return kNoDevice;  \
    default: return 0;                            \
  }

// A device operation both hardware back ends carry out.
#define PLAVO_HARDWARE_CALL(d3d11, d3d9)         \
  switch (Graphics_BackendSelector) {             \
    case kGraphicsBackendD3D11: return d3d11;     \
    case kGraphicsBackendD3D9: return d3d9;       \
    default: return 0;                            \
  }

#define PLAVO_HARDWARE_ONLY(call)                          \
  switch (Graphics_BackendSelector) {                      \
    case kGraphicsBackendD3D11: return kNoDevice;          \
    case kGraphicsBackendD3D9: return kNoDevice;           \
    default: return 0;                                     \
  }

int Graphics_Platform_ReleaseDeviceObjects() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReleaseDeviceObjects();
    case kGraphicsBackendD3D9: return Graphics_D3D9_ReleaseDeviceObjects();
    default: return 0;
  }
}
int Graphics_Platform_TrimUploadPools() { PLAVO_HARDWARE_CALL(kNoDevice, Graphics_D3D9_TrimUploadPools()) }
int Graphics_Platform_ReleaseUploadPools() { PLAVO_HARDWARE_CALL(kNoDevice, Graphics_D3D9_ReleaseUploadPools()) }
int Graphics_Platform_SetDialogBoxMode(int flag) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return kNoDevice;
    case kGraphicsBackendD3D9: return Graphics_D3D9_SetDialogBoxMode(flag);
    default: return 0;
  }
}
int Graphics_Platform_CheckDeviceOnActivate() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return kNoDevice;
    case kGraphicsBackendD3D9: Graphics_D3D9_CheckDeviceLost(); return 0;
    default: return 0;
  }
}
int Graphics_Platform_ReapplyDeviceState() {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_ReapplyAfterFlip(), Graphics_D3D9_ReapplyDeviceState())
}
int Graphics_Platform_ApplyDrawColor() {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_ApplyDrawColor(), Graphics_D3D9_ApplyDrawColor())
}
int Graphics_Platform_SetSamplingMode(int mode) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: Graphics_D3D11_StateCache_SetDrawMode(mode); return 0;
    case kGraphicsBackendD3D9: Graphics_D3D9_StateCache_SetDrawMode(mode); return 0;
    default: return 0;
  }
}
int Graphics_Platform_SetFogEnable(int flag) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_StoreFogEnable(flag);
    case kGraphicsBackendD3D9: return Graphics_D3D9_StateCache_SetFogEnable(flag);
    default: return 0;
  }
}
int Graphics_Platform_ReapplyFogEnable() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_StateCache_ApplyFrontFog();
    case kGraphicsBackendD3D9: return Graphics_D3D9_SyncFogEnable();
    default: return 0;
  }
}
int Graphics_Platform_SetFogMode(int mode) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_StoreFogMode(mode);
    case kGraphicsBackendD3D9: return Graphics_D3D9_StateCache_SetFogVertexMode(mode);
    default: return 0;
  }
}
int Graphics_Platform_SetFogColor(int colour) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      Graphics_D3D11_StateCache_SetFogColor(static_cast<uint32_t>(colour));
      return 0;
    case kGraphicsBackendD3D9: return Graphics_D3D9_StateCache_SetFogColor(static_cast<DWORD>(colour));
    default: return 0;
  }
}
int Graphics_Platform_SetFogRange(float start, float end) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: Graphics_D3D11_StateCache_SetFogStartEnd(start, end); return 0;
    case kGraphicsBackendD3D9: return Graphics_D3D9_StateCache_SetFogStartEnd(start, end);
    default: return 0;
  }
}
int Graphics_Platform_SetTextureAddress(int modeU, int modeV, int stage) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      Graphics_D3D11_StateCache_SetTextureAddressU(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(modeU), stage);
      Graphics_D3D11_StateCache_SetTextureAddressV(static_cast<D3D11_TEXTURE_ADDRESS_MODE>(modeV), stage);
      return 0;
    case kGraphicsBackendD3D9: return Graphics_D3D9_SetTextureAddressMode(modeU, modeV, stage);
    default: return 0;
  }
}
int Graphics_Platform_SetAdditiveColor(int red, int green, int blue) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_SetDrawAddColor(red, green, blue);
    case kGraphicsBackendD3D9: return Graphics_D3D9_SetDrawAdditiveColor();
    default: return 0;
  }
}
int Graphics_Platform_SetDrawArea(int left, int top, int right, int bottom) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_SetDrawArea(left, top, right, bottom);
    case kGraphicsBackendD3D9: return Graphics_D3D9_SetDrawClipArea(left, top, right, bottom);
    default: return 0;
  }
}
int Graphics_Platform_FlushVertices(int async) {
  int result = 0;
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: result = Graphics_D3D11_FlushVertexBatch(-1, async); break;
    case kGraphicsBackendD3D9: result = Graphics_D3D9_FlushVertexBatch(async); break;
    default: break;
  }
  // Queued model geometry goes out under the state it was queued with, after the 2D vertices.
  if (!async) MV1_FlushPendingDraw();
  return result;
}
int Graphics_Platform_SetBlendImage(GRAPHINFO* blend, int kind, int param1, int param2) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_SetBlendImage(blend, kind, param1, param2),
                      Graphics_D3D9_SetBlendGraph(blend, kind, param1, param2))
}
int Graphics_Platform_PrepareSubBackBuffer(int) { PLAVO_HARDWARE_CALL(kNoDevice, Graphics_D3D9_PrepareSubBackBuffer()) }
// Direct3D 11 sets each slot on its own: there is nothing to reset first.
int Graphics_Platform_ResetRenderTargets() { PLAVO_HARDWARE_CALL(0, Graphics_D3D9_ResetRenderTargets()) }
int Graphics_Platform_SetRenderTarget(int index, int graph, int surface, int mipLevel) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_SetRenderTargetSlot(index, graph, surface, mipLevel),
                      Graphics_D3D9_SetShaderRenderTarget(index, graph, surface, mipLevel))
}
int Graphics_Platform_SetDrawTarget(int target, GRAPHINFO* newGraph, GRAPHINFO* oldGraph) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_SetDrawTarget(target, newGraph, oldGraph);
    case kGraphicsBackendD3D9: return Graphics_D3D9_SetDrawTarget(target, newGraph, oldGraph);
    default: return 0;
  }
}
// Every mode first makes sure the Windows functions are loaded (which also makes the process
// DPI aware); the back end then arranges the front screen's presents. The answer is always 0.
int Graphics_Platform_DrawTargetChanged() {
  WinApi_EnsureLoaded();
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D9: Graphics_D3D9_DrawTargetChanged(); break;
    // Direct3D 11 presents the front screen on the same 32 ms window timer as the software.
    default: Graphics_Software_DrawTargetChanged(); break;
  }
  return 0;
}
int Graphics_Platform_CreateSourceTextures(GRAPHSOURCE* source, int asyncContext) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_CreateOrigTexture(source, asyncContext);
    case kGraphicsBackendD3D9: return Graphics_D3D9_CreateSourceTextures(source, asyncContext);
    default: return 0;
  }
}
int Graphics_Platform_ReleaseSourceTextures(GRAPHSOURCE* source) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReleaseSourceTextures(source);
    case kGraphicsBackendD3D9: return Graphics_D3D9_ReleaseSourceTextures(source);
    default: return 0;
  }
}
int Graphics_Platform_FillGraph(GRAPHINFO* graph, int r, int g, int b, int a) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_Graph_Clear(graph, r, g, b, a);
    case kGraphicsBackendD3D9: return Graphics_D3D9_FillGraph(graph, r, g, b, a, 0);
    default: return 0;
  }
}

// Hardware draw legs: reached only for graphs that live in hardware textures. Software mode
// draws nothing here and answers 0, like every other dispatcher.
#define PLAVO_HARDWARE_DRAW() PLAVO_HARDWARE_ONLY(draw)

int Graphics_Platform_ReadPixel(int x, int y) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReadPixel(x, y);
    case kGraphicsBackendD3D9: return Graphics_D3D9_ReadDrawTargetPixel(x, y);
    default: return 0;
  }
}
int Graphics_Platform_ClearDrawTarget(const RECT* rect) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ClearDrawScreen(rect);
    case kGraphicsBackendD3D9: return Graphics_D3D9_ClearDrawTarget(rect);
    default: return 0;
  }
}
int Graphics_Platform_LockTargetImage(const RECT* rect, BASEIMAGE* image, GRAPHINFO* record,
                                      int surface, int mipLevel, int piece) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      return Graphics_D3D11_Screen_Lock(rect, image, record, surface, mipLevel, piece);
    case kGraphicsBackendD3D9: return Graphics_D3D9_Screen_LockToBaseImage(rect, image, record, surface, 1, piece);
    default: return 0;
  }
}
int Graphics_Platform_UnlockTargetImage() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_Screen_Unlock();
    case kGraphicsBackendD3D9: return Graphics_D3D9_Screen_UnlockBaseImage();
    default: return 0;
  }
}
int Graphics_Platform_CopyGraphRect(GRAPHINFO*, const RECT*, GRAPHINFO*, const RECT*) {
  PLAVO_HARDWARE_ONLY(CopyGraphRect)
}

// Direct3D 9 draws into a graph only through its texture's render surface, which no texture
// has without a device; a screen (null record) is always drawable. Direct3D 11 has no check.
int Graphics_Platform_CheckDrawTarget(int, GRAPHINFO* record) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return 0;
    case kGraphicsBackendD3D9: return Graphics_D3D9_CheckDrawTarget(record);
    default: return 0;
  }
}

// Only Direct3D 9 copies a movie decoder's device surface; Direct3D 11 has no such operation.
int Graphics_Platform_UpdateGraphFromMovieSurface(void*, GRAPHINFO*) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return 0;
    case kGraphicsBackendD3D9: return kNoDevice;
    default: return 0;
  }
}

// Direct3D 11 sets anisotropy with its sampler states and has no operation of its own.
int Graphics_Platform_SetMaxAnisotropy(int value) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return 0;
    case kGraphicsBackendD3D9: return Graphics_D3D9_SetMaxAnisotropy(value);
    default: return 0;
  }
}

IDirectDraw7* Graphics_Platform_GetDirectDraw7() { return DxApi_GetDirectDraw7(); }
int Graphics_Platform_GetUseGDI() { return Graphics_GdiDrawingAllowed; }

int Graphics_Platform_DrawGraph(int x, int y, float xf, float yf, GRAPHINFO* graph, GRAPHINFO* blend,
                                int trans, int intFlag) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Image_Draw(x, y, xf, yf, graph, blend, trans, intFlag),
                      Graphics_D3D9_DrawGraphAt(x, y, xf, yf, graph, blend, trans, intFlag))
}
int Graphics_Platform_DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f,
                                    float y2f, GRAPHINFO* graph, GRAPHINFO* blend, int trans,
                                    int intFlag) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Image_DrawStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph,
                                                         blend, trans, intFlag),
                      Graphics_D3D9_DrawGraphStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blend,
                                                       trans, intFlag))
}
int Graphics_Platform_DrawQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                               float y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Image_DrawDeformed(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend,
                                                        trans, intFlag),
                      Graphics_D3D9_DrawGraphQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans))
}
int Graphics_Platform_DrawRotated(int x, int y, float xf, float yf, double scale, double angle,
                                  GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                  int reverseY, int intFlag) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Image_DrawRotated(x, y, xf, yf, scale, angle, graph, blend, trans,
                                                       reverseX, reverseY, intFlag),
                      Graphics_D3D9_DrawGraphRotated(x, y, xf, yf, scale, angle, graph, blend, trans,
                                                     reverseX, reverseY, 0))
}
int Graphics_Platform_DrawRotatedFast(int, int, float xf, float yf, float scale, float angle,
                                      GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                      int reverseY, int) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Image_DrawRotatedFast(xf, yf, scale, angle, graph, blend, trans,
                                                           reverseX, reverseY),
                      Graphics_D3D9_DrawGraphRotatedFast(xf, yf, scale, angle, graph, blend, trans,
                                                         reverseX, reverseY))
}
int Graphics_Platform_DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_RectOutline(x1, y1, x2, y2, colour),
                      Graphics_D3D9_DrawRectangleOutline(x1, y1, x2, y2, colour))
}
int Graphics_Platform_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_Line(x1, y1, x2, y2, colour),
                      Graphics_D3D9_DrawLineSegment(x1, y1, x2, y2, colour))
}
int Graphics_Platform_DrawCircle(int x, int y, int r, uint32_t colour, int fill, int, int) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_Circle(x, y, r, colour, fill),
                      Graphics_D3D9_DrawCircleShape(x, y, r, colour, fill, 0, 0))
}
int Graphics_Platform_DrawCircleThick(int x, int y, int r, uint32_t colour, int thickness) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_CircleThick(x, y, r, colour, thickness),
                      Graphics_D3D9_DrawCircleThick(x, y, r, colour, thickness))
}
int Graphics_Platform_DrawOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int, int) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_Oval(x, y, rx, ry, colour, fill),
                      Graphics_D3D9_DrawOvalShape(x, y, rx, ry, colour, fill, 0, 0))
}
int Graphics_Platform_DrawOvalThick(int x, int y, int rx, int ry, uint32_t colour, int thickness) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_OvalThick(x, y, rx, ry, colour, thickness),
                      Graphics_D3D9_DrawOvalThick(x, y, rx, ry, colour, thickness))
}
int Graphics_Platform_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                                   int fill) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_Triangle(x1, y1, x2, y2, x3, y3, colour, fill),
                      Graphics_D3D9_DrawTriangleShape(x1, y1, x2, y2, x3, y3, colour, fill))
}
int Graphics_Platform_FillQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                               float y4, uint32_t colour, int fill) {
  PLAVO_HARDWARE_CALL(Graphics_D3D11_Shape_Quadrangle(x1, y1, x2, y2, x3, y3, x4, y4, colour, fill),
                      Graphics_D3D9_DrawQuadShape(x1, y1, x2, y2, x3, y3, x4, y4, colour, fill))
}

// The rectangle fill also serves the subtractive emulation, which in software mode fills the
// software target directly.
int Graphics_Platform_FillRect(int x1, int y1, int x2, int y2, uint32_t colour) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_Shape_FillRect(x1, y1, x2, y2, colour);
    case kGraphicsBackendD3D9: return Graphics_D3D9_FillRectangle(x1, y1, x2, y2, colour);
    default: return Graphics_Software_FillRect(x1, y1, x2, y2, colour);
  }
}

// The free-vertex draws have no software leg: the software renderer draws nothing.
int Graphics_Platform_DrawQuadList(const QUADLIST_REQUEST* request, GRAPHINFO* graph,
                                   GRAPHINFO* blend) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_Image_DrawQuadList(request, graph, blend);
    case kGraphicsBackendD3D9: return Graphics_D3D9_DrawQuadList(request, graph, blend);
    default: return 0;
  }
}

int Graphics_Platform_DrawVertexList2D(const SCREENVERTEX* vertices, int count,
                                       int primitiveType, GRAPHINFO* graph, int trans, int a,
                                       int b, int c, int d) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      return Graphics_D3D11_DrawUserVertices2D(vertices, count, primitiveType, graph, trans);
    case kGraphicsBackendD3D9:
      return Graphics_D3D9_DrawVertexList2D(vertices, count, primitiveType, graph, trans, a, b,
                                            c, d);
    default: return 0;
  }
}

int Graphics_Platform_HasDevice() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return DxApi_IsD3D11DeviceCreated();
    case kGraphicsBackendD3D9: return DxApi_IsD3D9DeviceCreated();
    default: return 0;
  }
}

int Graphics_Platform_GetShaderModelVersion() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_GetShaderModel();
    case kGraphicsBackendD3D9: return Graphics_D3D9_GetShaderModelVersion();
    default: return 0;
  }
}

int Graphics_Platform_CreateShader(int handle, int kind, const void* code, int size, int option,
                                   void* context) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      return Graphics_D3D11_CreateShader(handle, kind, code, size, option, context);
    case kGraphicsBackendD3D9:
      return Graphics_D3D9_CreateShader(handle, kind, code, size, option, context);
    default: return 0;
  }
}

int Graphics_Platform_ReleaseShader(SHADERHANDLEDATA* shader) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReleaseShader(shader);
    case kGraphicsBackendD3D9: return Graphics_D3D9_ReleaseShader(shader);
    default: return 0;
  }
}

// Direct3D 9 has no constant-buffer objects: it refuses without doing anything.
int Graphics_Platform_ReleaseConstantBuffer(SHADERCONSTANTBUFFERHANDLEDATA* buffer) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReleaseConstantBuffer(buffer);
    case kGraphicsBackendD3D9: return -1;
    default: return 0;
  }
}

int Graphics_Platform_RefreshShaderUse() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return 0;
    case kGraphicsBackendD3D9: return Graphics_D3D9_RefreshShaderUse();
    default: return 0;
  }
}

int Graphics_Platform_UpdateVertexBuffer(VERTEXBUFFERHANDLEDATA* buffer, int first,
                                         const void* data, int count) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      return Graphics_D3D11_Buffer_UpdateRange(buffer, first, data, count);
    case kGraphicsBackendD3D9:
      return Graphics_D3D9_UpdateVertexBuffer(buffer, first, data, count);
    default: return 0;
  }
}

int Graphics_Platform_UpdateIndexBuffer(VERTEXBUFFERHANDLEDATA* buffer, int first,
                                        const void* data, int count) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11:
      return Graphics_D3D11_Buffer_UpdateRange(buffer, first, data, count);
    case kGraphicsBackendD3D9:
      return Graphics_D3D9_UpdateIndexBuffer(buffer, first, data, count);
    default: return 0;
  }
}

int Graphics_Platform_ReleaseBuffer(VERTEXBUFFERHANDLEDATA* buffer) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReleaseBuffer(buffer);
    case kGraphicsBackendD3D9: return Graphics_D3D9_ReleaseBuffer(buffer);
    default: return 0;
  }
}

int Graphics_Platform_SetShadowMapSlot(int slot, SHADOWMAPHANDLEDATA* shadowMap) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_SetShadowMapSlot(slot, shadowMap);
    case kGraphicsBackendD3D9: return Graphics_D3D9_SetShadowMapSlot(slot, shadowMap);
    default: return 0;
  }
}

void Graphics_Platform_ApplyShadowMapParams() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: Graphics_D3D11_ApplyShadowMapParams(); break;
    case kGraphicsBackendD3D9: Graphics_D3D9_ApplyShadowMapParams(); break;
    default: break;
  }
}

int Graphics_Platform_CopyMovieFrameToGraph(MOVIE_HANDLE_DATA* movie, GRAPHINFO* graph) {
  if (Graphics_BackendSelector == kGraphicsBackendD3D9) return Graphics_D3D9_Movie_CopyFrameToGraph(movie, graph);
  return -1;
}

void Graphics_Platform_ApplyShadowMapTextures() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: Graphics_D3D11_ApplyShadowMapTextures(); break;
    case kGraphicsBackendD3D9: Graphics_D3D9_ApplyShadowMapTextures(); break;
    default: break;
  }
}

int Graphics_Platform_ReleaseShadowMap(SHADOWMAPHANDLEDATA* shadowMap) {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ReleaseShadowMap(shadowMap);
    case kGraphicsBackendD3D9: return Graphics_D3D9_ReleaseShadowMap(shadowMap);
    default: return 0;
  }
}

int Graphics_Platform_ApplyDepthBuffer() {
  switch (Graphics_BackendSelector) {
    case kGraphicsBackendD3D11: return Graphics_D3D11_ApplyDepthBuffer();
    case kGraphicsBackendD3D9: return Graphics_D3D9_ApplyDepthBuffer();
    default: return 0;
  }
}

}  // namespace ZeRad
