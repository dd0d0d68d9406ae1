// The dispatchers: each forwards to the active back end's operation table (graphics_backend.h).
// The software renderer's table lives here; the hardware back ends fill their own.
#include "library/graphics/backend_dispatch.h"

#include "library/core/library_state.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/draw_software.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/dxapi_ddraw.h"
#include "library/graphics/graphics_backend.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"

namespace ZeRad {

namespace {

// The software renderer waits for vertical blanks through the DirectX layer's DirectDraw 7 client.
int StartDirectDraw() {
  // An object that already exists counts as success and is kept, so calling this again neither
  // makes a second one nor fails.
  if (DxApi_IsDirectDraw7Created()) return 0;
  return DxApi_CreateDirectDraw7();
}

// Gives 0 in every case. It has the shape of a table entry, so it can stand as the software
// table's end operation, and the reset and the failed mode change below use it too.
int ReleaseDirectDraw() {
  DxApi_ReleaseDirectDraw7();
  return 0;
}

// The software renderer is the last back end, and it draws without DirectDraw 7: a start that
// cannot make the object goes on, its presents only not waiting for the blank. A reset makes the
// object anew and reports that it could not.
int SoftwareSetUp(bool startUp) {
  // With startUp true a failure here falls through to the display mode; with false it ends the
  // set-up before the display mode is touched.
  if (StartDirectDraw() != 0 && !startUp) return -1;
  // The order of the tests matters: the display mode is changed only when the program is not
  // windowed and a full-screen mode is set. If the change fails, the DirectDraw object goes again,
  // so a failed set-up leaves none behind.
  if (!IsWindowMode() && Screen.fullScreenMode != 0 && Graphics_Display_ChangeMode() != 0) {
    ReleaseDirectDraw();
    return -1;
  }
  // Runs on every set-up that gets this far, including a start that went on without the DirectDraw
  // object.
  DxApi_DirectDraw7_MeasureVSyncPeriod();
  return 0;
}

// The old object goes first, because StartDirectDraw would otherwise find it and keep it. Then the
// new screen values are stored, and the common set-up runs on them.
int SoftwareReset(int changeFlag, int width, int height, int colorBits, int refreshRate) {
  ReleaseDirectDraw();
  // Only the value 1 takes over the size, colour depth and refresh rate. With any other flag the
  // four arguments are ignored and the set-up works from what Screen already holds.
  if (changeFlag == 1) {
    Graphics_Screen_SetSize(width, height);
    Screen.colorBits = colorBits;
    Screen.refreshRate = refreshRate;
  }
  // The requested mode must be in place before SoftwareSetUp, which reads fullScreenMode to decide
  // whether the display changes. Taken over afterwards, the reset would still act on the old mode.
  Screen.fullScreenMode = Screen.fullScreenModeRequest;
  // Passing false makes a missing DirectDraw object an error here: the reset answers -1 where a
  // start would carry on.
  return SoftwareSetUp(false);
}

// The software renderer's table: the front end draws into MEMIMGs itself, so most operations
// have nothing to do and succeed; a software source has no textures, and the camera and lights
// have no device to reach.
constexpr GRAPHICS_BACKEND SoftwareTable() {
  // Starts from the default entries of GRAPHICS_BACKEND and replaces just the four below. The
  // dispatchers call entries without a null test, so an entry left alone has to be callable as it
  // stands.
  GRAPHICS_BACKEND t;
  t.end = ReleaseDirectDraw;
  t.reset = SoftwareReset;
  t.present = Graphics_Software_Present;
  t.drawTargetChanged = Graphics_Software_DrawTargetChanged;
  return t;
}

// One flag for each selector, true while a hardware back end has filled that slot. The software
// renderer's own flag stays false, because registration refuses its selector.
bool g_registered[3] = {};

}  // namespace

// All three slots begin as the software table, so a slot that no hardware back end has filled
// still has entries to call.
GRAPHICS_BACKEND Graphics_BackendTables[3] = {SoftwareTable(), SoftwareTable(), SoftwareTable()};

// Installs a hardware back end's table, or with a null fill takes it out again and puts the
// software table back in its slot. A selector other than the two Direct3D ones is ignored without
// an error, so the software slot cannot be replaced this way.
void Graphics_RegisterBackend(int selector, GraphicsBackendFill fill) {
  if (selector != kGraphicsBackendD3D9 && selector != kGraphicsBackendD3D11) return;
  // The fill function gets a fresh table of defaults, not the slot itself. An operation it does
  // not set therefore keeps the default and not the entry of an earlier registration.
  GRAPHICS_BACKEND table;
  if (fill != nullptr) fill(&table);
  Graphics_BackendTables[selector] = fill != nullptr ? table : SoftwareTable();
  // Table and flag change together: the start-up choice below looks at the flag alone before it
  // calls into the table.
  g_registered[selector] = fill != nullptr;
}

// The range tests come first, so a selector such as -1 or 3 answers false without reading outside
// the array.
bool Graphics_IsBackendRegistered(int selector) {
  return selector >= 0 && selector < 3 && g_registered[selector];
}

// Direct3D 11 first unless it is refused, then Direct3D 9, then the software renderer; the
// selector names each back end before its start-up runs, so a failed start routes to the next.
int Graphics_Platform_SelectAndInitialize() {
  // With this request set, both hardware attempts are skipped and the start goes straight to the
  // software renderer.
  if (!GraphSystem.NoHardwareRequest) {
    if (!Graphics_NoDirect3D11 && g_registered[kGraphicsBackendD3D11]) {
      Graphics_BackendSelector = kGraphicsBackendD3D11;
      // Only 0 counts as started. If Direct3D 11 answers -1 and no Direct3D 9 back end is
      // registered, control drops through to the software renderer below.
      if (Graphics_Backend().startUp() == 0) return 0;
      // A start cut short by the signal to end the program tries no other renderer.
      if (IsStartEndedBySignal()) return -1;
    }
    if (g_registered[kGraphicsBackendD3D9]) {
      Graphics_BackendSelector = kGraphicsBackendD3D9;
      if (Graphics_Backend().startUp() == 0) return 0;
      // Leaves with the selector still naming Direct3D 9 and none of the software settings below
      // made.
      if (IsStartEndedBySignal()) return -1;
    }
  }
  Graphics_BackendSelector = kGraphicsBackendSoftware;
  // These settings are written after the hardware attempts, so they hold whatever a failed attempt
  // may have stored in the same fields.
  GraphSystem.HardwareActive = 0;
  GraphSystem.HardwareSubtractBlend = 1;  // the software renderer subtracts itself
  GraphSystem.RenderTargetCount = 1;
  GraphSystem.ProgrammableShaders = 0;
  GraphSystem.NoHalfPixelOffset = 0;
  // As a start, this fails only when the full-screen display mode cannot be set; a missing
  // DirectDraw object does not stop it.
  return SoftwareSetUp(true);
}

int Graphics_Platform_FinishInitialize() { return Graphics_Backend().finishInitialize(); }

// The back end ends before the display data is freed. Its result is kept aside so that the display
// is freed even when the back end reports a failure, and that result is what the caller gets.
int Graphics_Platform_End() {
  const int result = Graphics_Backend().end();
  Graphics_Display_Free();
  return result;
}

int Graphics_Platform_Reset(int changeFlag, int width, int height, int colorBits,
                            int refreshRate) {
  // Loads on other threads can still be creating textures through the back end, so they must
  // finish before the reset changes the device under them.
  Graphics_WaitAllAsyncLoads();
  return Graphics_Backend().reset(changeFlag, width, height, colorBits, refreshRate);
}

// Like the other forwarders, this looks the table up at the moment of the call, so it follows the
// selector as it stands then.
int Graphics_Platform_InitDeviceState() { return Graphics_Backend().initDeviceState(); }
int Graphics_Platform_Present() { return Graphics_Backend().present(); }

// Waits only for the software renderer, and only while the DirectDraw object exists. In every
// other case it returns at once, and since the answer is 0 either way, a caller cannot tell
// whether a wait took place.
int Graphics_Platform_WaitVerticalBlank() {
  if (Graphics_BackendSelector != kGraphicsBackendSoftware || !DxApi_IsDirectDraw7Created()) return 0;
  DxApi_DirectDraw7_WaitVSync();
  return 0;
}

int Graphics_Platform_ReleaseDeviceObjects() { return Graphics_Backend().releaseDeviceObjects(); }
int Graphics_Platform_TrimUploadPools() { return Graphics_Backend().trimUploadPools(); }
int Graphics_Platform_ReleaseUploadPools() { return Graphics_Backend().releaseUploadPools(); }
int Graphics_Platform_SetDialogBoxMode(int flag) { return Graphics_Backend().setDialogBoxMode(flag); }
int Graphics_Platform_CheckDeviceOnActivate() { return Graphics_Backend().checkDeviceOnActivate(); }
int Graphics_Platform_ReapplyDeviceState() { return Graphics_Backend().reapplyDeviceState(); }
int Graphics_Platform_ApplyDrawColor() { return Graphics_Backend().applyDrawColor(); }
int Graphics_Platform_SetSamplingMode(int mode) { return Graphics_Backend().setSamplingMode(mode); }
int Graphics_Platform_SetFogEnable(int flag) { return Graphics_Backend().setFogEnable(flag); }
int Graphics_Platform_ReapplyFogEnable() { return Graphics_Backend().reapplyFogEnable(); }
int Graphics_Platform_SetFogMode(int mode) { return Graphics_Backend().setFogMode(mode); }
int Graphics_Platform_SetFogColor(int colour) { return Graphics_Backend().setFogColor(colour); }
int Graphics_Platform_SetFogRange(float start, float end) {
  return Graphics_Backend().setFogRange(start, end);
}
int Graphics_Platform_SetTextureAddress(int modeU, int modeV, int stage) {
  return Graphics_Backend().setTextureAddress(modeU, modeV, stage);
}
int Graphics_Platform_SetAdditiveColor(int red, int green, int blue) {
  return Graphics_Backend().setAdditiveColor(red, green, blue);
}
int Graphics_Platform_SetDrawArea(int left, int top, int right, int bottom) {
  return Graphics_Backend().setDrawArea(left, top, right, bottom);
}
// A non-zero async sends out the 2D vertices alone and leaves queued model geometry waiting. The
// answer is the back end's; the model hook's result is dropped.
int Graphics_Platform_FlushVertices(int async) {
  const int result = Graphics_Backend().flushVertices(async);
  // Queued model geometry goes out under the state it was queued with, after the 2D vertices.
  if (!async) Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::flushModelDraws);
  return result;
}
int Graphics_Platform_SetBlendImage(GRAPHINFO* blend, int kind, int param1, int param2) {
  return Graphics_Backend().setBlendImage(blend, kind, param1, param2);
}
// The argument is not passed on, so its value makes no difference.
int Graphics_Platform_PrepareSubBackBuffer(int) { return Graphics_Backend().prepareSubBackBuffer(); }
int Graphics_Platform_ResetRenderTargets() { return Graphics_Backend().resetRenderTargets(); }
int Graphics_Platform_SetRenderTarget(int index, int graph, int surface, int mipLevel, int oldGraph, int oldSurface) {
  return Graphics_Backend().setRenderTarget(index, graph, surface, mipLevel, oldGraph, oldSurface);
}
int Graphics_Platform_SetDrawTarget(int target, GRAPHINFO* newGraph, GRAPHINFO* oldGraph, int oldSurface) {
  return Graphics_Backend().setDrawTarget(target, newGraph, oldGraph, oldSurface);
}
// Every mode first makes sure the Windows functions are loaded (which also makes the process
// DPI aware); the back end then arranges the front screen's presents. The answer is always 0.
int Graphics_Platform_DrawTargetChanged() {
  WinApi_EnsureLoaded();
  // The back end's own answer is dropped here, so a failure in it does not reach the caller.
  Graphics_Backend().drawTargetChanged();
  return 0;
}
int Graphics_Platform_CreateSourceTextures(GRAPHSOURCE* source, int asyncContext) {
  return Graphics_Backend().createSourceTextures(source, asyncContext);
}
// The release goes to the back end selected now, not to the one that made the textures. Sources
// must therefore be released before the selector moves to another back end.
int Graphics_Platform_ReleaseSourceTextures(GRAPHSOURCE* source) {
  return Graphics_Backend().releaseSourceTextures(source);
}
int Graphics_Platform_FillGraph(GRAPHINFO* graph, int r, int g, int b, int a) {
  return Graphics_Backend().fillGraph(graph, r, g, b, a);
}
int Graphics_Platform_ReadPixel(int x, int y) { return Graphics_Backend().readPixel(x, y); }
int Graphics_Platform_ClearDrawTarget(const RECT* rect) { return Graphics_Backend().clearDrawTarget(rect); }
int Graphics_Platform_LockTargetImage(const RECT* rect, BASEIMAGE* image, GRAPHINFO* record,
                                      int surface, int mipLevel, int flags) {
  return Graphics_Backend().lockTargetImage(rect, image, record, surface, mipLevel, flags);
}
// Takes no argument, so the back end itself has to know which image is locked; each unlock belongs
// to the lock before it.
int Graphics_Platform_UnlockTargetImage() { return Graphics_Backend().unlockTargetImage(); }
// The target number is dropped and the back end judges by the record alone.
int Graphics_Platform_CheckDrawTarget(int, GRAPHINFO* record) {
  return Graphics_Backend().checkDrawTarget(record);
}
int Graphics_Platform_UpdateGraphFromMovieSurface(void* decoder, GRAPHINFO* record) {
  return Graphics_Backend().updateGraphFromMovieSurface(decoder, record);
}
int Graphics_Platform_SetMaxAnisotropy(int value) { return Graphics_Backend().setMaxAnisotropy(value); }

IDirectDraw7* Graphics_Platform_GetDirectDraw7() { return DxApi_GetDirectDraw7(); }
int Graphics_Platform_GetUseGDI() { return Graphics_GdiDrawingAllowed; }

// Hands over the position in both whole and fractional form together with intFlag; nothing is
// rounded or converted here, so the caller has to fill in both forms.
int Graphics_Platform_DrawGraph(int x, int y, float xf, float yf, GRAPHINFO* graph, GRAPHINFO* blend,
                                int trans, int intFlag) {
  return Graphics_Backend().drawGraph(x, y, xf, yf, graph, blend, trans, intFlag);
}
int Graphics_Platform_DrawStretched(int x1, int y1, int x2, int y2, float x1f, float y1f, float x2f,
                                    float y2f, GRAPHINFO* graph, GRAPHINFO* blend, int trans,
                                    int intFlag) {
  return Graphics_Backend().drawStretched(x1, y1, x2, y2, x1f, y1f, x2f, y2f, graph, blend, trans,
                                          intFlag);
}
int Graphics_Platform_DrawQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                               float y4, GRAPHINFO* graph, GRAPHINFO* blend, int trans, int intFlag) {
  return Graphics_Backend().drawQuad(x1, y1, x2, y2, x3, y3, x4, y4, graph, blend, trans, intFlag);
}
int Graphics_Platform_DrawRotated(int x, int y, float xf, float yf, double scale, double angle,
                                  GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                  int reverseY, int intFlag) {
  return Graphics_Backend().drawRotated(x, y, xf, yf, scale, angle, graph, blend, trans, reverseX,
                                        reverseY, intFlag);
}
// Unlike DrawRotated, this drops the whole-number position and the last flag. A call with x = 10
// and xf = 10.5 draws at 10.5, so the fractional position must be right even when the caller works
// in whole pixels.
int Graphics_Platform_DrawRotatedFast(int, int, float xf, float yf, float scale, float angle,
                                      GRAPHINFO* graph, GRAPHINFO* blend, int trans, int reverseX,
                                      int reverseY, int) {
  return Graphics_Backend().drawRotatedFast(xf, yf, scale, angle, graph, blend, trans, reverseX,
                                            reverseY);
}
// The corners go through as given; any ordering or clipping is left to the back end.
int Graphics_Platform_FillRect(int x1, int y1, int x2, int y2, uint32_t colour) {
  return Graphics_Backend().fillRect(x1, y1, x2, y2, colour);
}
int Graphics_Platform_DrawRectOutline(int x1, int y1, int x2, int y2, uint32_t colour) {
  return Graphics_Backend().drawRectOutline(x1, y1, x2, y2, colour);
}
int Graphics_Platform_DrawLine(int x1, int y1, int x2, int y2, uint32_t colour) {
  return Graphics_Backend().drawLine(x1, y1, x2, y2, colour);
}
// The last two arguments are accepted but not passed on, so they have no effect on the circle.
int Graphics_Platform_DrawCircle(int x, int y, int r, uint32_t colour, int fill, int, int) {
  return Graphics_Backend().drawCircle(x, y, r, colour, fill);
}
int Graphics_Platform_DrawCircleThick(int x, int y, int r, uint32_t colour, int thickness) {
  return Graphics_Backend().drawCircleThick(x, y, r, colour, thickness);
}
// As with DrawCircle, the last two arguments are dropped.
int Graphics_Platform_DrawOval(int x, int y, int rx, int ry, uint32_t colour, int fill, int, int) {
  return Graphics_Backend().drawOval(x, y, rx, ry, colour, fill);
}
int Graphics_Platform_DrawOvalThick(int x, int y, int rx, int ry, uint32_t colour, int thickness) {
  return Graphics_Backend().drawOvalThick(x, y, rx, ry, colour, thickness);
}
int Graphics_Platform_DrawTriangle(int x1, int y1, int x2, int y2, int x3, int y3, uint32_t colour,
                                   int fill) {
  return Graphics_Backend().drawTriangle(x1, y1, x2, y2, x3, y3, colour, fill);
}
int Graphics_Platform_FillQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                               float y4, uint32_t colour, int fill) {
  return Graphics_Backend().fillQuad(x1, y1, x2, y2, x3, y3, x4, y4, colour, fill);
}
int Graphics_Platform_DrawQuadList(const QUADLIST_REQUEST* request, GRAPHINFO* graph,
                                   GRAPHINFO* blend) {
  return Graphics_Backend().drawQuadList(request, graph, blend);
}
int Graphics_Platform_DrawVertexList2D(const SCREENVERTEX* vertices, int count,
                                       int primitiveType, GRAPHINFO* graph, int trans, int a,
                                       int b, int c, int d) {
  return Graphics_Backend().drawVertexList2D(vertices, count, primitiveType, graph, trans, a, b,
                                             c, d);
}

// The software table does not set this entry, so in software mode the answer comes from the
// table's default.
int Graphics_Platform_HasDevice() { return Graphics_Backend().hasDevice(); }
int Graphics_Platform_GetShaderModelVersion() { return Graphics_Backend().getShaderModelVersion(); }

int Graphics_Platform_CreateShader(int handle, int kind, const void* code, int size, int option,
                                   void* context) {
  return Graphics_Backend().createShader(handle, kind, code, size, option, context);
}
// The same rule as for textures holds for shaders, constant buffers, vertex and index buffers and
// shadow maps: release them while the back end that made them is still the selected one.
int Graphics_Platform_ReleaseShader(SHADERHANDLEDATA* shader) {
  return Graphics_Backend().releaseShader(shader);
}
int Graphics_Platform_ReleaseConstantBuffer(SHADERCONSTANTBUFFERHANDLEDATA* buffer) {
  return Graphics_Backend().releaseConstantBuffer(buffer);
}
int Graphics_Platform_RefreshShaderUse() { return Graphics_Backend().refreshShaderUse(); }
int Graphics_Platform_UpdateVertexBuffer(VERTEXBUFFERHANDLEDATA* buffer, int first,
                                         const void* data, int count) {
  return Graphics_Backend().updateVertexBuffer(buffer, first, data, count);
}
int Graphics_Platform_UpdateIndexBuffer(VERTEXBUFFERHANDLEDATA* buffer, int first,
                                        const void* data, int count) {
  return Graphics_Backend().updateIndexBuffer(buffer, first, data, count);
}
int Graphics_Platform_ReleaseBuffer(VERTEXBUFFERHANDLEDATA* buffer) {
  return Graphics_Backend().releaseBuffer(buffer);
}
int Graphics_Platform_SetShadowMapSlot(int slot, SHADOWMAPHANDLEDATA* shadowMap) {
  return Graphics_Backend().setShadowMapSlot(slot, shadowMap);
}
// This and the next call return nothing, so a caller cannot learn from them whether the values or
// textures were applied.
void Graphics_Platform_ApplyShadowMapParams() { Graphics_Backend().applyShadowMapParams(); }
void Graphics_Platform_ApplyShadowMapTextures() { Graphics_Backend().applyShadowMapTextures(); }
int Graphics_Platform_ReleaseShadowMap(SHADOWMAPHANDLEDATA* shadowMap) {
  return Graphics_Backend().releaseShadowMap(shadowMap);
}
int Graphics_Platform_ApplyDepthBuffer() { return Graphics_Backend().applyDepthBuffer(); }
int Graphics_Platform_CopyMovieFrameToGraph(MOVIE_HANDLE_DATA* movie, GRAPHINFO* graph) {
  return Graphics_Backend().copyMovieFrameToGraph(movie, graph);
}

}  // namespace ZeRad
